// Value text for the writer: escaping of TEXT values (RFC 2445 4.3.11), the DURATION (4.3.6)
// and UTC-OFFSET (4.3.14) forms of a number of seconds, and the text forms of the typed values
// the reader makes (dates and times with their kind, their lists, recurrence rules).
//
// A tree holds its values plain (SiiCalendarProperty.h), whoever built it: the text writer
// escapes each value by its value type as the content-line parser unescapes it
// (AppendEscaped, EscapingOf) and formats a typed value that has no text (FormatValue). Every
// text these operations produce reads back through the engine's own content-line parser and
// value converter as what went in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SiTimeValue.h"
#include "platform/Any.h"

namespace si {

struct SiRecurrence;
struct SiiCalendarProperty;
struct SiDataTypeList;

// How a value held as text is escaped in a content line, by its value type:
// - Text: TEXT (RFC 5545 3.3.11): a backslash goes before '\', ';' and ',', a line break (CR LF,
//   LF or a lone CR) becomes "\n";
// - TextList: a list of TEXT values (CATEGORIES, RESOURCES) held as one text whose commas
//   separate the entries: as Text, but ',' stays;
// - Verbatim: URI and CAL-ADDRESS (RFC 5545 3.3.3, 3.3.13) take no backslash escapes; the
//   reader keeps their backslashes as it finds them, and a line break, which they cannot
//   hold, is left out;
// - Structured: the other types when held as text (a malformed value kept as read, BINARY,
//   PERIOD): ',' and ';' are their own structure and stay, a backslash is doubled, a line
//   break becomes "\n".
// In every form a '%' that the content-line parser would take for the start of one of its two
// "%x" escapes ("%x22", "%x25") becomes "%x25"; any other "%x" stays as it stands.
enum class SiEscaping : std::uint8_t { Text, TextList, Verbatim, Structured };

class SiValueFormat {
 public:
  // The escaping of the value text of property `name` with value type `type`.
  [[nodiscard]] static SiEscaping EscapingOf(std::uint16_t type, std::u16string_view name) noexcept;
  // Appends `text` escaped as `escaping` says to `out`. A text that needs no escape is
  // appended in one piece.
  static void AppendEscaped(std::u16string& out, std::u16string_view text, SiEscaping escaping);
  // `text` escaped as `escaping` says (AppendEscaped into a new string).
  [[nodiscard]] static std::u16string EscapeValueText(std::u16string_view text, SiEscaping escaping);
  // The reverse of the Text form, in one pass from left to right: "\\" gives a backslash,
  // "\n" LF, "\," ',' "\;" ';' and "%x25" '%'; everything else is kept, so
  // UnEscapeString(EscapeValueText(t, SiEscaping::Text)) is t for every text t without CR.
  // For formats whose own text carries iCalendar escapes (the XML draft format).
  [[nodiscard]] static std::u16string UnEscapeString(std::u16string_view text);
  // The DURATION text of `seconds`: an optional '-', 'P', then either nW when the amount is a
  // whole, non-zero number of weeks, or nD (when there are days) followed by 'T' and nH, nM,
  // nS (each only when not zero). 0 gives "P"; 8 days give "P8D", 14 days "P2W".
  [[nodiscard]] static std::string SecondsToDuration(std::int32_t seconds);
  // The UTC-OFFSET text of `seconds`: '-' for a negative number, '+' otherwise, then hours and
  // minutes of the absolute value as two digits each; leftover seconds are dropped.
  [[nodiscard]] static std::u16string UTCOffset(std::int32_t seconds);

  // A parameter name or value in the form the writer can carry: the parameter syntax has no
  // form for a CR or an LF, nor in a name for '\\', ':' and ';', so those are dropped; a '%'
  // the parser would take for "%x22" or "%x25" becomes "%x25". A value keeps its backslashes: it goes out quoted
  // (SiParameter::maybeDoubleQuote), where the parser takes them as they stand.
  [[nodiscard]] static std::u16string WritableParameterText(std::u16string_view text, bool isName);

  // YYYYMMDD for a date, else YYYYMMDDTHHMMSS with a 'Z' for UTC; the zone goes in the TZID
  // parameter, which is not the value's to write.
  [[nodiscard]] static std::u16string FormatTime(const SiTimeValue& value);
  // A recurrence rule as the export has always written one: FREQ, BYMONTH, BYDAY (an ordinal
  // in front of a weekday where it has one), INTERVAL, UNTIL, then COUNT, the other BY parts
  // (BYSECOND, BYMINUTE, BYHOUR, BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYSETPOS) and WKST; a part
  // goes out only when the rule has it (a number other than 0, a list with entries, a BYDAY
  // entry with a known weekday).
  [[nodiscard]] static std::u16string FormatRecur(const SiRecurrence& rule);
  // The value text of the typed value `value` of a property whose value type is `type`: a
  // time or a list of them (entries separated by ','), a rule, TRUE or FALSE, an integer in
  // decimal (seconds in the DURATION or UTC-OFFSET form when the type says so), a string as
  // it stands. Empty for an empty Any and for any other type.
  [[nodiscard]] static std::u16string FormatValue(const Any& value, std::uint16_t type);
  // The plain value text of the leaf `node` of grammar row `row`: its ValueText, or when it
  // has none its typed Value formatted by the value type the row and the node's VALUE
  // parameter give it (FormatValue). Escaping is the caller's.
  [[nodiscard]] static std::u16string ValueTextOf(const SiiCalendarProperty& node, const SiDataTypeList& row);
  // The value text as a content line holds it: ValueTextOf, a text escaped by its type
  // (EscapingOf; a formatted typed value needs no escape).
  [[nodiscard]] static std::u16string EscapedValueTextOf(const SiiCalendarProperty& node, const SiDataTypeList& row);
};

}  // namespace si
