/*
 * Writes typed values back as iCalendar value text and escapes text for a content line.
 * ValueTextOf() and EscapedValueTextOf() start from a property node: its stored ValueText wins,
 * and FormatValue() is used only when that is empty and a typed Value is present. FormatValue()
 * goes by the type the Any holds and passes times and rules on to FormatTime() and FormatRecur().
 * For stored text, EscapingOf() picks the rules that AppendEscaped() applies. The functions keep
 * no state between calls.
 */
#include "engine/SiValueFormat.h"

#include "engine/SiDateTime.h"
#include "engine/SiGrammar.h"
#include "engine/SiRecurMapper.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueTypes.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Sequence.h"

namespace si {
namespace {

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kDay = 86400;

void appendNumber(std::string& out, std::int64_t value, char unit) {
  out += std::to_string(value);
  out += unit;
}

// Expects a value that is not negative and writes its last two digits: 5 gives "05".
void appendTwoDigits(std::u16string& out, std::int64_t value) {
  out += static_cast<char16_t>(u'0' + (value / 10) % 10);
  out += static_cast<char16_t>(u'0' + value % 10);
}

// Each byte becomes one character, which is right for ASCII only.
void appendAscii(std::u16string& out, const std::string& ascii) { out.append(ascii.begin(), ascii.end()); }

void appendNumber16(std::u16string& out, std::int64_t value) { appendAscii(out, std::to_string(value)); }

// True where the content-line parser would read one of its two "%x" escapes ("%x22", "%x25",
// the x in either case) at `i`.
bool isHexEscapeStart(std::u16string_view text, std::size_t i) {
  // The length is tested before the three characters behind the '%' are read.
  return text[i] == u'%' && i + 3 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
         text[i + 2] == u'2' && (text[i + 3] == u'2' || text[i + 3] == u'5');
}

void appendPart(std::u16string& out, std::u16string_view name) {
  out += u';';
  out += name;
  out += u'=';
}

void appendList(std::u16string& out, std::u16string_view name, const SiRecurrence::List& values) {
  // An empty list writes nothing at all, not a name without values.
  if (values.empty()) return;
  appendPart(out, name);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += u',';
    appendNumber16(out, values[i]);
  }
}

std::u16string keywordOf(std::int16_t value, const SiMapper::QxPrefINT16Map* table) {
  std::u16string keyword;
  (void)SiMapper::MapUStringFor(value, table, keyword);
  return keyword;
}

}  // namespace

std::u16string SiValueFormat::UnEscapeString(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A backslash at the very end sees 0 here, matches no escape and is copied as it is.
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    // Both characters are consumed together, so an escaped backslash followed by n gives a
    // backslash and an n, not a line break.
    if (c == u'\\' && (next == u'\\' || next == u',' || next == u';')) {
      out += next;
      ++i;
    } else if (c == u'\\' && next == u'n') {
      out += u'\n';
      ++i;
    } else if (c == u'%' && text.substr(i, 4) == u"%x25") {
      out += u'%';
      // Three here and one from the loop step over the four characters of the escape.
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
}

std::string SiValueFormat::SecondsToDuration(std::int32_t seconds) {
  // 64 bits wide, so that the lowest 32-bit value can be negated.
  std::int64_t rest = seconds;
  std::string out;
  if (rest < 0) {
    out += '-';
    rest = -rest;
  }
  out += 'P';
  // RFC 2445 4.3.6: a duration is either weeks alone or days and time.
  if (rest != 0 && rest % kWeek == 0) {
    appendNumber(out, rest / kWeek, 'W');
    return out;
  }
  // 93600 splits into 1 day, 2 hours and no minutes or seconds and gives "P1DT2H"; units that are
  // 0 are left out, and the 'T' goes with them when no time remains.
  const std::int64_t days = rest / kDay;
  const std::int64_t hours = (rest % kDay) / 3600;
  const std::int64_t minutes = (rest % 3600) / 60;
  const std::int64_t secs = rest % 60;
  if (days != 0) appendNumber(out, days, 'D');
  if (hours != 0 || minutes != 0 || secs != 0) {
    out += 'T';
    if (hours != 0) appendNumber(out, hours, 'H');
    if (minutes != 0) appendNumber(out, minutes, 'M');
    if (secs != 0) appendNumber(out, secs, 'S');
  }
  return out;
}

std::u16string SiValueFormat::UTCOffset(std::int32_t seconds) {
  std::int64_t rest = seconds;
  std::u16string out;
  out += rest < 0 ? u'-' : u'+';
  if (rest < 0) rest = -rest;
  // -19800 is written as "-0530": 19800 / 3600 is 5, and 330 minutes leave 30. Seconds below a
  // full minute are dropped.
  appendTwoDigits(out, rest / 3600);
  appendTwoDigits(out, (rest / 60) % 60);
  return out;
}

SiEscaping SiValueFormat::EscapingOf(std::uint16_t type, std::u16string_view name) noexcept {
  // Comes first because isTextType() is true for these two types as well, and they would otherwise
  // be escaped as text.
  if (type == SiValueType::Uri || type == SiValueType::CalAddress) return SiEscaping::Verbatim;
  if (!SiValueDataType::isTextType(type)) return SiEscaping::Structured;
  return SiIsTextListProperty(name) ? SiEscaping::TextList : SiEscaping::Text;
}

void SiValueFormat::AppendEscaped(std::u16string& out, std::u16string_view text, SiEscaping escaping) {
  // Most values hold none of the characters an escape is made for.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'\\' || c == u';' || c == u',' || c == u'\r' || c == u'\n' || c == u'%') break;
    ++i;
  }
  if (i == n) {
    out.append(text);
    return;
  }
  // Leaves room for one escape in eight characters; with more of them the string grows as usual.
  out.reserve(out.size() + n + n / 8);
  out.append(text.substr(0, i));
  const bool text_ = escaping == SiEscaping::Text || escaping == SiEscaping::TextList;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\':
        if (escaping != SiEscaping::Verbatim) out += u'\\';
        out += c;
        break;
      case u';':
        if (text_) out += u'\\';
        out += c;
        break;
      case u',':
        // In a text list the comma separates the values and stays bare, so "a,b;c" becomes
        // "a,b\;c" there and "a\,b\;c" as plain text.
        if (escaping == SiEscaping::Text) out += u'\\';
        out += c;
        break;
      case u'\r':
        // CR LF is one line break: the LF writes it.
        if (i + 1 < n && text[i + 1] == u'\n') break;
        [[fallthrough]];
      case u'\n':
        // Verbatim text has no escape for a line break, so the break is dropped.
        if (escaping != SiEscaping::Verbatim) out += u"\\n";
        break;
      case u'%':
        // Applies to every kind of escaping. Text that happens to spell an escape must not be read
        // as one: "%x22" is written as "%x25x22", which UnEscapeString() turns back into "%x22".
        // Any other '%' is copied.
        if (isHexEscapeStart(text, i)) {
          out += u"%x25";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
}

std::u16string SiValueFormat::EscapeValueText(std::u16string_view text, SiEscaping escaping) {
  std::u16string out;
  AppendEscaped(out, text, escaping);
  return out;
}

std::u16string SiValueFormat::WritableParameterText(std::u16string_view text, bool isName) {
  // Most names and values hold nothing to drop or escape: one copy.
  bool plain = true;
  for (char16_t c : text) {
    // Any '%' leads to the slower loop, where the one that starts no escape is simply copied.
    // Backslash, colon and semicolon are dropped from names only.
    plain = plain && c != u'\r' && c != u'\n' && c != u'%' && (!isName || (c != u'\\' && c != u':' && c != u';'));
  }
  if (plain) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n' || (isName && (c == u'\\' || c == u':' || c == u';'))) continue;
    if (isHexEscapeStart(text, i)) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string SiValueFormat::FormatTime(const SiTimeValue& value) {
  std::u16string out;
  if (value.isDate()) {
    appendAscii(out, SiDateTime::Date2String(value.Value.date));
    return out;
  }
  appendAscii(out, SiDateTime::DateTime2String(value.Value));
  // Only UTC shows in the text; a zoned time is written like a floating one.
  if (value.isUtc()) out += u'Z';
  return out;
}

std::u16string SiValueFormat::FormatRecur(const SiRecurrence& rule) {
  std::u16string out = u"FREQ=" + keywordOf(rule.Freq, SiRecurMapper::_FrequenceMappings);
  appendList(out, u"BYMONTH", rule.ByMonth);
  // Entries can be skipped, so a flag and not the index tells whether the next one needs the part
  // name or a comma.
  bool byDay = false;
  for (std::size_t i = 0; i < rule.ByDayWeekday.size(); ++i) {
    const std::u16string weekday = keywordOf(rule.ByDayWeekday[i], SiRecurMapper::_WeekDayMappings);
    if (rule.ByDayWeekday[i] == 0 || weekday.empty()) continue;
    if (byDay) {
      out += u',';
    } else {
      appendPart(out, u"BYDAY");
      byDay = true;
    }
    // The ordinal list may be shorter than the weekday list. A 0, as getByDayLists() stores for an
    // entry without a number, is not written: "MO", but "-1FR".
    const std::int16_t ordinal = i < rule.ByDayOrdinal.size() ? rule.ByDayOrdinal[i] : std::int16_t{0};
    if (ordinal != 0) appendNumber16(out, ordinal);
    out += weekday;
  }
  // 0 stands for a part that is not there, here and for Count and Wkst below.
  if (rule.Interval != 0) {
    appendPart(out, u"INTERVAL");
    appendNumber16(out, rule.Interval);
  }
  if (rule.HasUntil) {
    appendPart(out, u"UNTIL");
    out += FormatTime(rule.until());
  }
  if (rule.Count != 0) {
    appendPart(out, u"COUNT");
    appendNumber16(out, rule.Count);
  }
  appendList(out, u"BYSECOND", rule.BySecond);
  appendList(out, u"BYMINUTE", rule.ByMinute);
  appendList(out, u"BYHOUR", rule.ByHour);
  appendList(out, u"BYMONTHDAY", rule.ByMonthDay);
  appendList(out, u"BYYEARDAY", rule.ByYearDay);
  appendList(out, u"BYWEEKNO", rule.ByWeekNo);
  appendList(out, u"BYSETPOS", rule.BySetPos);
  if (rule.Wkst != 0) {
    const std::u16string weekday = keywordOf(rule.Wkst, SiRecurMapper::_WeekDayMappings);
    if (!weekday.empty()) {
      appendPart(out, u"WKST");
      out += weekday;
    }
  }
  return out;
}

std::u16string SiValueFormat::ValueTextOf(const SiiCalendarProperty& node, const SiDataTypeList& row) {
  if (!node.ValueText.empty() || !node.Value.hasValue()) return node.ValueText.str();
  const std::uint16_t type =
      SiValueDataType().GetDataType(row, std::span<const SiParameter>(node.Parameters.data(), node.Parameters.size()));
  return FormatValue(node.Value, type);
}

std::u16string SiValueFormat::EscapedValueTextOf(const SiiCalendarProperty& node, const SiDataTypeList& row) {
  const std::uint16_t type =
      SiValueDataType().GetDataType(row, std::span<const SiParameter>(node.Parameters.data(), node.Parameters.size()));
  // A formatted value is returned as it is; only stored text goes through the escaping.
  if (node.ValueText.empty() && node.Value.hasValue()) return FormatValue(node.Value, type);
  return EscapeValueText(node.ValueText, EscapingOf(type, node.Name));
}

std::u16string SiValueFormat::FormatValue(const Any& value, std::uint16_t type) {
  if (const SiTimeValue* time = value.get<SiTimeValue>()) return FormatTime(*time);
  if (const auto* times = value.get<Sequence<SiTimeValue>>()) {
    std::u16string out;
    for (const SiTimeValue& entry : *times) {
      if (!out.empty()) out += u',';
      out += FormatTime(entry);
    }
    return out;
  }
  if (const SiRecurrence* rule = value.get<SiRecurrence>()) return FormatRecur(*rule);
  if (const bool* flag = value.get<bool>()) return *flag ? u"TRUE" : u"FALSE";
  if (const std::int32_t* number = value.get<std::int32_t>()) {
    std::u16string out;
    // The type matters only for integers, since three value types share them: 3600 gives "PT1H" as
    // a duration, "+0100" as an offset and "3600" otherwise.
    if (type == SiValueType::Duration) {
      // A duration needs at least one element: no time is "PT0S".
      appendAscii(out, *number == 0 ? std::string("PT0S") : SecondsToDuration(*number));
    } else if (type == SiValueType::UtcOffset) {
      out = UTCOffset(*number);
    } else {
      appendNumber16(out, *number);
    }
    return out;
  }
  if (const std::u16string* text = value.get<std::u16string>()) return *text;
  return {};
}

}  // namespace si
