// The jCal reader: an RFC 7265 document (iCalendar as JSON) read into the property tree, in
// the read form the text reader makes (engine/SiiCalendarProperty.h).
//
// The document is parsed as it streams in by RapidJSON's event reader, which holds no more
// than the string being read and a stack of what is open; the tree is built from its events
// in one pass. The document is one component array, ["vcalendar", [properties], [components]],
// or an array of them. A component is [name, [properties], [components]]; a property is
// [name, {parameters}, type, value, ...]. Names are taken in any case and upper-cased, as the
// text reader has them.
//
// What enters the tree is what the component grammar allows at its place, as in the text
// reader: a component it does not name is skipped with everything inside it (UnknownComponent),
// a property it does not name is dropped (UnknownProperty), and a component a calendar holds
// that stands outside any is read into a VCALENDAR of its own (OutsideCalendar). Values become
// iCalendar value text and are converted as the text reader converts them:
// - the type element is the value type; one other than the property's default becomes a
//   VALUE parameter after the others ("date" on a DTSTART gives VALUE=DATE), and so does a
//   name no table knows other than "unknown" (as an X- type);
// - dates, date-times, times and offsets lose jCal's separators ("2024-03-01T10:00:00Z" gives
//   20240301T100000Z); numbers stand as written; true and false give TRUE and FALSE;
// - several values are joined by ',' (EXDATE, CATEGORIES), a period array [start, end] by '/',
//   a recurrence object by its parts (NAME=value, a list joined by ','; UNTIL without
//   separators) joined by ';', another array (GEO, REQUEST-STATUS) by ';';
// - text stays as it is: its escapes are already resolved, as the read form has them. A
//   parameter value is a string or an array of strings (one value each).
// A typed value whose text holds none is kept as text and reported (MalformedValue).
//
// What does not have jCal's shape at its place (a property that is no array, a value that is
// an object where no rule may stand, null) is left out with the property or component it
// stands in, and reading goes on (NotJCal). Bounds (platform/InputLimits.h): nesting
// (kMaxJsonDepth: the document is read no further, JsonTooDeep), string length
// (kMaxJsonStringBytes: the string is read past without being held and its property dropped,
// ValueTooLong), values per property and parameters (kept up to the bound, the rest left out:
// TooManyValues, TooManyParameters) and the parts of one structured value (its property
// dropped, TooManyValues). Every report carries the input line where it arose.
//
// A document that is no JSON (or whose outermost value is no array) is read as far as it is
// well-formed: the components complete by then are kept, those still open are closed with
// what they hold (ComponentLeftOpen, as the text reader reports a missing END), and the reason
// with its line is reported (JsonNotRead). The context's cancel flag is tested before every
// property; once it is set, reading stops with the components read whole (in their calendar),
// and the import that runs the reader reports the cancel. Each component read, and the document as a whole, is told to the
// context (LevelRead); a listener's veto means nothing there. Errors of the input stream and of
// the context's listeners other than vetoes pass through.
#pragma once

#include <cstddef>

#include "engine/SiFormatContext.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/InputLimits.h"
#include "platform/Streams.h"

namespace si {

// The reader's bounds; the defaults are the named ones. Tests lower them to reach them cheaply.
struct SiJCalBounds {
  std::size_t maxDepth = kMaxJsonDepth;
  std::size_t maxStringBytes = kMaxJsonStringBytes;
  std::size_t maxPropertyValues = kMaxJsonPropertyValues;
  std::size_t maxValueParts = kMaxJsonValueParts;
  std::size_t maxParameters = kMaxJsonParameters;
  std::size_t maxParameterValues = kMaxJsonParameterValues;
};

class SiJCalReader {
 public:
  // Reads the whole of `input` into `output` (passed empty). False when the document is no
  // JSON, holds no jCal, or nests beyond the bound: the reason is reported then (JsonNotRead,
  // JsonTooDeep), and `output` holds what was read before.
  [[nodiscard]] static bool Read(const Reference<XInputStream>& input, SiPropertySequence& output,
                                 SiFormatContext* context, const SiJCalBounds& bounds = {});
};

}  // namespace si
