#include "engine/SiValueFormat.h"

namespace si {
namespace {

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kDay = 86400;

void appendNumber(std::string& out, std::int64_t value, char unit) {
  out += std::to_string(value);
  out += unit;
}

void appendTwoDigits(std::u16string& out, std::int64_t value) {
  out += static_cast<char16_t>(u'0' + (value / 10) % 10);
  out += static_cast<char16_t>(u'0' + value % 10);
}

}  // namespace

std::u16string SiValueFormat::EscapeString(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
      case u',':
      case u';':
        escaped += u'\\';
        escaped += c;
        break;
      case u'\n':
        escaped += u"\\n";
        break;
      case u'\r':
        break;
      default:
        escaped += c;
    }
  }
  // The content-line parser decodes "%x" followed by hexadecimal digits anywhere in a line,
  // and drops the characters of a malformed "%x" escape; only there does '%' need protecting.
  std::u16string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char16_t c = escaped[i];
    if (c == u'%' && i + 1 < escaped.size() && (escaped[i + 1] == u'x' || escaped[i + 1] == u'X')) {
      out += u"%x25";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string SiValueFormat::UnEscapeString(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    if (c == u'\\' && (next == u'\\' || next == u',' || next == u';')) {
      out += next;
      ++i;
    } else if (c == u'\\' && next == u'n') {
      out += u'\n';
      ++i;
    } else if (c == u'%' && text.substr(i, 4) == u"%x25") {
      out += u'%';
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
}

std::string SiValueFormat::SecondsToDuration(std::int32_t seconds) {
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
  appendTwoDigits(out, rest / 3600);
  appendTwoDigits(out, (rest / 60) % 60);
  return out;
}

}  // namespace si
