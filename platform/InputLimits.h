// The bounds every reader of outside input keeps: what each one bounds, and what happens when
// a file reaches it. A reader never crashes, hangs or grows without end on hostile input;
// where a bound drops something, the reader says so in a diagnostic (platform/DiagnosticKind.h)
// or refuses the input with an exception that names the bound. Real calendars stay far below
// every one of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace si {

// --- iCalendar text (engine/SiContentLineParser, engine/SiiCalendarContainer) ---

// The longest content line kept by default, in characters after unfolding: room for any real
// attachment. A longer line is read to its end and dropped (LineTooLong); a host can lower
// the bound (SiiCalendarContainer::setMaxLineLength).
inline constexpr std::uint64_t kMaxContentLineLength = std::uint64_t{64} << 20;
// Parameters kept per content line; further ones are left out, the line is kept
// (TooManyParameters, with how many were left out).
inline constexpr std::size_t kMaxLineParameters = 256;
// Values kept per parameter (a comma list); further ones are left out as above.
inline constexpr std::size_t kMaxParameterValues = 256;

// --- XML (platform/SaxParser, xml/SiXMLImport) ---

// Elements open at once; a deeper document is refused (SAXParseException naming the bound).
inline constexpr std::uint32_t kMaxXmlElementDepth = 1024;
// Entity declarations in the internal DTD subset; more are refused as above.
inline constexpr std::uint32_t kMaxXmlEntityDeclarations = 256;
// Entity expansion: once the parser has produced kXmlAmplificationThreshold bytes, its output
// may be at most kMaxXmlAmplification times its input; beyond, the document is refused (the
// billion-laughs protection of the XML library).
inline constexpr std::uint64_t kXmlAmplificationThreshold = 1u << 20;
inline constexpr float kMaxXmlAmplification = 20.0f;
// Character data is handed to the document handler in pieces of at most this many bytes, so
// that the parser never holds a long text whole; nothing is dropped.
inline constexpr std::size_t kMaxXmlTextPiece = 1u << 20;
// The longest property text the XML import takes, in characters (the text reader's line
// bound); a longer one drops its property (ValueTooLong).
inline constexpr std::size_t kMaxXmlValueLength = std::size_t{64} << 20;
// Distinct element and attribute names whose mapping the XML import remembers; further names
// are worked out at each use, so endless distinct names cost time, not memory.
inline constexpr std::size_t kMaxXmlKnownNames = 1024;

// --- jCal, the JSON rendering (jcal/SiJCalReader) ---

// Arrays and objects open at once. A jCal document nests a few levels per component (an
// alarm's period value stands at depth 8); a deeper document is read no further
// (JsonTooDeep) and keeps what was read before the point where it went too deep.
inline constexpr std::size_t kMaxJsonDepth = 64;
// The longest JSON string kept, in bytes as written (escapes counted as they stand): the text
// reader's line bound. The rest of a longer string is read past without being held, and the
// property, parameter or component it belongs to is dropped (ValueTooLong).
inline constexpr std::size_t kMaxJsonStringBytes = std::size_t{64} << 20;
// Values kept per property (the entries of an EXDATE, the texts of CATEGORIES); further ones
// are left out, the property is kept (TooManyValues, with how many were left out).
inline constexpr std::size_t kMaxJsonPropertyValues = 65536;
// Parts of one structured value: the members of a recurrence object, the entries of one of
// its BY lists, the elements of a period or GEO array. A value with more drops its property
// (TooManyValues): a rule cut short would mean other dates.
inline constexpr std::size_t kMaxJsonValueParts = 1024;
// Members of a property's parameter object and values of one parameter: the bounds of a
// content line (kMaxLineParameters, kMaxParameterValues); further ones are left out, the
// property is kept (TooManyParameters).
inline constexpr std::size_t kMaxJsonParameters = kMaxLineParameters;
inline constexpr std::size_t kMaxJsonParameterValues = kMaxParameterValues;

// --- CDE appointment blocks (cde/) ---

// The longest CDE line kept, in bytes; the rest of a longer line is read and dropped
// (LineTooLong, with where it was cut). An appointment line is far shorter.
inline constexpr std::size_t kMaxCdeLineBytes = 64 * 1024;
// The latest year a CDE date or a recurrence's end may have (the host and iCalendar write
// four-digit years); a later date does not parse (DateDoesNotParse), and a repeat that would
// end later is out of range (RepeatCountOutOfRange).
inline constexpr int kMaxCdeYear = 9999;
// A CDE number (a day, a count) stops growing here: a digit run is read whole but saturates,
// and a count that saturated is out of range (RepeatCountOutOfRange).
inline constexpr std::int32_t kMaxCdeNumber = 2147483647;

// --- Zone files of the reference host (host/TimeZones) ---

// Transitions a zone file may hold; a file with more is refused and listed among the skipped
// zone files (a real zone has a few hundred, up to 2037 in files written in the "fat" form).
inline constexpr std::uint32_t kMaxZoneTransitions = 8192;
// Local time types a zone file may hold: a transition names its type by one byte.
inline constexpr std::uint32_t kMaxZoneTypes = 256;
// Bytes of time zone abbreviations a zone file may hold (a real one has a few dozen).
inline constexpr std::uint32_t kMaxZoneDesignationBytes = 4096;
// Leap second records a zone file may hold (the host does not use them; tzdata has 27).
inline constexpr std::uint32_t kMaxZoneLeapRecords = 1024;
// The longest footer TZ rule read, in bytes (real ones are below 64).
inline constexpr std::size_t kMaxZoneFooterBytes = 1024;

// --- The registry file (platform/Registry) ---

// Keys nested in one path; a deeper path or tree is refused (InvalidRegistryException), which
// keeps every walk over the tree shallow.
inline constexpr std::size_t kMaxRegistryDepth = 256;

}  // namespace si
