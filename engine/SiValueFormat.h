// Value text for the writer: escaping of TEXT values (RFC 2445 4.3.11), the DURATION (4.3.6)
// and UTC-OFFSET (4.3.14) forms of a number of seconds, and the text forms of the typed values
// the reader makes (dates and times with their kind, their lists, recurrence rules).
//
// Two kinds of callers use them. A builder of a tree (the export, SiiCalendarProperty.h)
// escapes its TEXT values through EscapeString and leaves typed values to the writers. The writer, given a tree
// in read form, escapes each value as the content-line parser unescapes it (EscapeValueText)
// and formats a typed value that has no text (FormatValue). Every text these operations
// produce reads back through the engine's own content-line parser and value converter as
// what went in.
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

class SiValueFormat {
 public:
  // `text` escaped for a TEXT value: backslash, ',' and ';' get a backslash in front, LF
  // becomes "\n", CR is removed, and a '%' that the content-line parser would otherwise take
  // for the start of a "%x" hexadecimal escape (a '%' followed by 'x' or 'X') becomes "%x25".
  // Any other '%', colons and double quotes stay as they are.
  [[nodiscard]] static std::u16string EscapeString(std::u16string_view text);
  // The reverse, in one pass from left to right: "\\" gives a backslash, "\n" LF, "\," ','
  // "\;" ';' and "%x25" '%'; everything else is kept, so UnEscapeString(EscapeString(t)) is t
  // for every text t without CR.
  [[nodiscard]] static std::u16string UnEscapeString(std::u16string_view text);
  // The DURATION text of `seconds`: an optional '-', 'P', then either nW when the amount is a
  // whole, non-zero number of weeks, or nD (when there are days) followed by 'T' and nH, nM,
  // nS (each only when not zero). 0 gives "P"; 8 days give "P8D", 14 days "P2W".
  [[nodiscard]] static std::string SecondsToDuration(std::int32_t seconds);
  // The UTC-OFFSET text of `seconds`: '-' for a negative number, '+' otherwise, then hours and
  // minutes of the absolute value as two digits each; leftover seconds are dropped.
  [[nodiscard]] static std::u16string UTCOffset(std::int32_t seconds);

  // A value as a reader left it (escapes resolved), escaped so that the content-line parser
  // reads it back as the same text. For a value held as text (`textType`, see
  // SiValueDataType::isTextType) a backslash goes before '\', ',' and ';', and LF becomes
  // "\n"; in any value a '%' in front of 'x' or 'X' becomes "%x25" and, for the other types,
  // a backslash is doubled (their ',' and ';' are their own structure, which the parser keeps
  // as it finds it). A CR stays: the writer turns line breaks into "\n".
  [[nodiscard]] static std::u16string EscapeValueText(std::u16string_view text, bool textType);
  // A parameter name or value in the form the writer can carry: the parameter syntax has no
  // form for a backslash that the parser would take for an escape, for a CR or an LF, or (in a
  // name) for ':' and ';', so those are dropped; a '%' in front of 'x' or 'X' becomes "%x25".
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
  // The value text a writer puts out for the leaf `node` of grammar row `row`: its ValueText,
  // or when it has none its typed Value formatted by the value type the row and the node's
  // VALUE parameter give it (FormatValue). Escaping is the caller's (the tree's form).
  [[nodiscard]] static std::u16string ValueTextOf(const SiiCalendarProperty& node, const SiDataTypeList& row);
};

}  // namespace si
