// The jCal writer: a property tree written as an RFC 7265 document (iCalendar as JSON) through
// RapidJSON's streaming writer, which escapes every string as JSON needs and nothing else.
//
// The document is the tree's one VCALENDAR as a component array, or an array of them when the
// tree holds several (none: an empty array). A component is [name, [properties], [components]]
// with its properties first whatever their order in the tree; a property is
// [name, {parameters}, type, value, ...]. Names are the lower-cased iCalendar names. One
// component or property stands on each line, indented by its depth, so that a document reads
// and compares line by line.
//
// The type element names the value type: for a typed time the kind of the time itself
// ("date" or "date-time"), else the VALUE parameter's type in lower case (also one the grammar
// does not follow, LOCATION;VALUE=URI, or no table knows), else the grammar's type
// (engine/SiValueDataType.h), else "unknown". The VALUE parameter is therefore never written.
// Values are written by the type the grammar and the VALUE parameter give
// (SiValueDataType::GetDataType), as the reader converts them:
// - typed times and their lists from their typed values (SiTimeValue), in jCal's forms
//   ("2024-03-01T10:00:00Z"; a file's lenient spelling of a time is not kept, its meaning is),
//   one value per entry of a list (EXDATE, RDATE); offsets as "+01:00";
// - INTEGER and FLOAT as JSON numbers (a number the text form writes in a shape JSON lacks,
//   "+5" or ".5", in JSON's: 5, 0.5), BOOLEAN as true or false, GEO as [latitude, longitude];
//   a value whose text is no number or boolean stays a string, as the reader then reports it;
// - a recurrence rule as an object of its parts in the rule's order: "until" in jCal's form,
//   counts, intervals and numeric BY lists as numbers (a list of several as an array), the
//   others as strings;
// - a period as [start, end or duration];
// - text as a JSON string without iCalendar escaping; CATEGORIES and RESOURCES one string per
//   entry, REQUEST-STATUS an array of its parts;
// - a value held as text only (a reader's, or a rule the export keeps as its text) in the
//   form of its type; one in which no reader finds a value of its type (a rule without FREQ, a
//   date without its digits) as the string it is, so that it reads back as it was read.
// A parameter is a string, or an array for several values (an empty array for a parameter
// without any). Only what the component grammar allows at its place is written.
//
// The tree's text is plain (engine/SiiCalendarProperty.h) and goes out as it is, as UTF-8; a
// lone surrogate, which no UTF-8 or JSON text can carry, goes out as U+FFFD.
#pragma once

#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace si {

class SiJCalWriter {
 public:
  // Writes `tree` onto `output` and flushes it. Errors of the output stream pass through.
  static void Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree);
};

}  // namespace si
