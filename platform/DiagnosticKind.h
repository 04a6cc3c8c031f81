// The kinds of diagnostics: what a reader, a mapping or a filter can leave out, and why.
//
// Every diagnostic a component reports carries one of these kinds; hosts and tools group,
// count and decide by the kind, never by its words. Each kind has a short, fixed description
// ("malformed line", "record vetoed") that is what a person reads: describe() answers it, and
// it stays the same from one version to the next so that listings of diagnostics stay
// comparable. The numbers cross the component boundary (DiagnosticEvent::Kind) and are
// stable: a new kind takes a new number, a kind no longer reported keeps its number unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace si {

enum class DiagnosticKind : std::int32_t {
  // The iCalendar text reader, one line or component at a time.
  MalformedLine = 1,       // a line without ':' after its name and parameters
  UnterminatedQuote = 2,   // a parameter value whose double quote is not closed on its line
  LineTooLong = 3,         // a line beyond the line bound (text reader and CDE reader)
  TooManyParameters = 4,   // parameters or parameter values beyond the bounds of one line
  StrayEnd = 5,            // an END that names no open component
  UnknownComponent = 6,    // a component the grammar does not name at that level
  UnknownProperty = 7,     // a property the grammar does not name at that level
  ComponentLeftOpen = 8,   // a component whose END never came
  OutsideCalendar = 9,     // a component read into a VCALENDAR of its own
  MalformedValue = 10,     // a typed value whose text holds none (text and XML readers)

  // The XML readers and writers.
  XmlNotRead = 20,           // the document could not be parsed at all
  XmlNotWritten = 21,        // the document could not be written at all
  ComponentLeftOut = 22,     // an XML component element not read
  ElementLeftOut = 23,       // an XML element not read
  UnknownElement = 24,       // an XML element no table names
  AttributeLeftOut = 25,     // an XML attribute not read
  ValueTooLong = 26,         // XML character data or a JSON string beyond the value bound
  PropertyNotWritten = 27,   // a property the XML writer cannot name
  ParameterNotWritten = 28,  // a parameter the XML writer cannot name

  // The CDE reader and writer.
  NoAppointment = 40,          // an input without any appointment block
  NotAnAppointment = 41,       // a block without the lines of an appointment
  TimeOutsideDay = 42,         // a start or end time that does not fit in a day
  TitleNotUtf8 = 43,           // a title read as ISO-8859-1 because it is no UTF-8
  DateDoesNotParse = 44,       // a block whose date cannot be read
  RepeatCountOutOfRange = 45,  // a "For" count beyond what the host holds
  UnknownRepeatPhrase = 46,    // a "Repeat" phrase no table names
  EndNotKept = 47,             // an end the block cannot express
  NoStartDate = 48,            // a record without a start date, not written
  RecurrenceNotKept = 49,      // a recurrence the block cannot express

  // The mappings between the tree and the host's records.
  ValueNotMapped = 60,             // a value no table maps
  ValueOutOfRange = 61,            // a number beyond the bounds of its host property
  TimeZoneUnknown = 62,            // a TZID neither the file nor the host defines
  TimeZoneNotMatched = 63,         // a VTIMEZONE that matches no host zone
  PropertyDropped = 64,            // a property the host has no place for
  ReminderDropped = 65,            // a VALARM the host cannot hold
  RecurrencePartDropped = 66,      // a part of a rule the host cannot hold
  ReminderTypeNotExported = 67,    // a host reminder with no iCalendar form
  RecurrenceTypeNotExported = 68,  // a host recurrence with no iCalendar form
  NulLeftOut = 69,                 // NUL characters taken out of exported text
  RecordRefused = 70,              // a record the host refused; nothing of it stored
  RecordVetoed = 71,               // a record a listener vetoed; nothing of it stored
  ImportCancelled = 72,            // the import stopped at the cancel flag
  RuleKeptAsText = 73,             // a rule the host's fields cannot hold, kept as its text
  TimeReadAsDay = 79,              // a date-time value written as a date alone, read as that day

  // The filter services, before any record.
  NoContainerType = 80,    // the container descriptor names no "ContainerType"
  ScheduleNotOpened = 81,  // the filter cannot open the host's schedule and does not run

  // The jCal (JSON) reader; it reports UnknownComponent, UnknownProperty, OutsideCalendar,
  // MalformedValue, ValueTooLong and TooManyParameters as the other readers do.
  JsonNotRead = 100,    // the document is no JSON, or holds no jCal at all: read no further
  NotJCal = 101,        // a value without the shape jCal gives it at its place, left out
  JsonTooDeep = 102,    // arrays and objects nested beyond the bound: read no further
  TooManyValues = 103,  // values of a property or parts of one value beyond their bounds
};

namespace diagnostic_detail {

struct KindText {
  DiagnosticKind kind;
  std::string_view text;
};

inline constexpr KindText kKindTexts[] = {
    {DiagnosticKind::MalformedLine, "malformed line"},
    {DiagnosticKind::UnterminatedQuote, "unterminated quote"},
    {DiagnosticKind::LineTooLong, "line too long"},
    {DiagnosticKind::TooManyParameters, "too many parameters"},
    {DiagnosticKind::StrayEnd, "stray END"},
    {DiagnosticKind::UnknownComponent, "unknown component"},
    {DiagnosticKind::UnknownProperty, "unknown property"},
    {DiagnosticKind::ComponentLeftOpen, "component left open"},
    {DiagnosticKind::OutsideCalendar, "outside VCALENDAR"},
    {DiagnosticKind::MalformedValue, "malformed value"},
    {DiagnosticKind::XmlNotRead, "XML not read"},
    {DiagnosticKind::XmlNotWritten, "XML not written"},
    {DiagnosticKind::ComponentLeftOut, "component left out"},
    {DiagnosticKind::ElementLeftOut, "element left out"},
    {DiagnosticKind::UnknownElement, "unknown element"},
    {DiagnosticKind::AttributeLeftOut, "attribute left out"},
    {DiagnosticKind::ValueTooLong, "value too long"},
    {DiagnosticKind::PropertyNotWritten, "property not written"},
    {DiagnosticKind::ParameterNotWritten, "parameter not written"},
    {DiagnosticKind::NoAppointment, "no appointment"},
    {DiagnosticKind::NotAnAppointment, "not a CDE appointment"},
    {DiagnosticKind::TimeOutsideDay, "time outside the day"},
    {DiagnosticKind::TitleNotUtf8, "title not UTF-8"},
    {DiagnosticKind::DateDoesNotParse, "date does not parse"},
    {DiagnosticKind::RepeatCountOutOfRange, "repeat count out of range"},
    {DiagnosticKind::UnknownRepeatPhrase, "unknown repeat phrase"},
    {DiagnosticKind::EndNotKept, "end not kept"},
    {DiagnosticKind::NoStartDate, "no start date"},
    {DiagnosticKind::RecurrenceNotKept, "recurrence not kept"},
    {DiagnosticKind::ValueNotMapped, "value not mapped"},
    {DiagnosticKind::ValueOutOfRange, "value out of range"},
    {DiagnosticKind::TimeZoneUnknown, "time zone unknown"},
    {DiagnosticKind::TimeZoneNotMatched, "time zone not matched"},
    {DiagnosticKind::PropertyDropped, "property dropped"},
    {DiagnosticKind::ReminderDropped, "reminder dropped"},
    {DiagnosticKind::RecurrencePartDropped, "recurrence part dropped"},
    {DiagnosticKind::ReminderTypeNotExported, "reminder type not exported"},
    {DiagnosticKind::RecurrenceTypeNotExported, "recurrence type not exported"},
    {DiagnosticKind::NulLeftOut, "NUL left out"},
    {DiagnosticKind::RecordRefused, "record refused"},
    {DiagnosticKind::RecordVetoed, "record vetoed"},
    {DiagnosticKind::ImportCancelled, "import cancelled"},
    {DiagnosticKind::RuleKeptAsText, "rule kept as text"},
    {DiagnosticKind::TimeReadAsDay, "time read as a day"},
    {DiagnosticKind::NoContainerType, "container has no type"},
    {DiagnosticKind::ScheduleNotOpened, "schedule not opened"},
    {DiagnosticKind::JsonNotRead, "JSON not read"},
    {DiagnosticKind::NotJCal, "not jCal"},
    {DiagnosticKind::JsonTooDeep, "nesting too deep"},
    {DiagnosticKind::TooManyValues, "too many values"},
};

}  // namespace diagnostic_detail

// Every kind, in the order of their numbers: for tools that list them and for tests.
inline constexpr std::size_t kDiagnosticKindCount = std::size(diagnostic_detail::kKindTexts);
[[nodiscard]] constexpr DiagnosticKind diagnosticKindAt(std::size_t index) noexcept {
  return diagnostic_detail::kKindTexts[index].kind;
}

// The description of `kind` (ASCII); empty for a number that names no kind, such as one
// reported by a newer component than the host knows.
[[nodiscard]] constexpr std::string_view describe(DiagnosticKind kind) noexcept {
  for (const auto& entry : diagnostic_detail::kKindTexts) {
    if (entry.kind == kind) return entry.text;
  }
  return {};
}

// How much of a dropped line a reader quotes, in 16-bit units: the start of its name and of
// its text, so that a report of a damaged line stays a line a person can read.
inline constexpr std::size_t kDiagnosticExcerptLength = 60;

// The longest Detail a component passes on to its diagnostic listeners, in 16-bit units; a
// longer one (a megabyte value that no table maps) is cut there. Far above what a person
// reads, so that whole values such as a dropped rule stay whole.
inline constexpr std::size_t kMaxDiagnosticDetail = 1024;

// `text` cut to `limit` units, never inside a surrogate pair.
[[nodiscard]] constexpr std::u16string_view diagnosticExcerpt(std::u16string_view text,
                                                              std::size_t limit = kDiagnosticExcerptLength) noexcept {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

}  // namespace si
