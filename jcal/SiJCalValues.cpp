#include "jcal/SiJCalValues.h"

#include "engine/SiValueTypes.h"

namespace si {
namespace {

bool digits(std::u16string_view text, std::size_t from, std::size_t n) {
  if (from + n > text.size()) return false;
  for (std::size_t i = from; i < from + n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// RFC 7265 3.6.4, 3.6.5, 3.6.12.
std::u16string SiJCalValues::TimeForm(std::u16string_view text) {
  std::u16string out;
  std::size_t at = 0;
  if (digits(text, 0, 8) && (text.size() == 8 || text[8] == u'T')) {
    out.append(text.substr(0, 4)).append(u"-").append(text.substr(4, 2)).append(u"-").append(text.substr(6, 2));
    if (text.size() == 8) return out;
    out += u'T';
    at = 9;
  }
  if (!digits(text, at, 6)) return std::u16string(text);
  out.append(text.substr(at, 2)).append(u":").append(text.substr(at + 2, 2)).append(u":").append(text.substr(at + 4));
  return out;
}

// RFC 7265 3.6.14.
std::u16string SiJCalValues::OffsetForm(std::u16string_view text) {
  if (text.size() < 5 || (text[0] != u'+' && text[0] != u'-') || !digits(text, 1, 4)) return std::u16string(text);
  std::u16string out(text.substr(0, 3));
  out.append(u":").append(text.substr(3, 2));
  if (text.size() > 5) out.append(u":").append(text.substr(5));
  return out;
}

namespace {

// One date, date-time, time or UTC offset of the jCal form in its iCalendar form; any other
// text as it stands (a value that was no time when it was written, "186P4TION:DISPLAY",
// keeps its colons).
std::u16string iCalendarPiece(std::u16string_view text) {
  auto at = [&](std::size_t i, char16_t c) { return i < text.size() && text[i] == c; };
  auto twoDigits = [&](std::size_t i) {
    return i + 1 < text.size() && text[i] >= u'0' && text[i] <= u'9' && text[i + 1] >= u'0' && text[i + 1] <= u'9';
  };
  // HH:MM:SS at `i`, the rest (fractions, 'Z') as it stands.
  auto time = [&](std::size_t i, std::u16string& out) {
    if (!twoDigits(i) || !at(i + 2, u':') || !twoDigits(i + 3) || !at(i + 5, u':') || !twoDigits(i + 6)) return false;
    out.append(text.substr(i, 2)).append(text.substr(i + 3, 2)).append(text.substr(i + 6));
    return true;
  };
  std::u16string out;
  if (twoDigits(0) && twoDigits(2) && at(4, u'-') && twoDigits(5) && at(7, u'-') && twoDigits(8)) {
    out.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
    if (text.size() == 10) return out;
    out += u'T';
    if (at(10, u'T') && time(11, out)) return out;
    return std::u16string(text);
  }
  if (time(0, out)) return out;
  // [+|-]HH:MM[:SS]
  if ((at(0, u'+') || at(0, u'-')) && twoDigits(1) && at(3, u':') && twoDigits(4)) {
    out.append(text.substr(0, 3)).append(text.substr(4, 2));
    if (text.size() == 6) return out;
    if (at(6, u':') && twoDigits(7) && text.size() == 9) return out.append(text.substr(7, 2));
  }
  return std::u16string(text);
}

}  // namespace

std::u16string SiJCalValues::ICalendarForm(std::u16string_view text) {
  // Piece by piece: a period's start and end, a list's entries.
  std::u16string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'/' && text[i] != u',') continue;
    out += iCalendarPiece(text.substr(from, i - from));
    if (i < text.size()) out += text[i];
    from = i + 1;
  }
  return out;
}

std::string SiJCalValues::TypeName(std::uint16_t type) {
  for (const SiValueTypeName* t = aSiValueTypeNames; t->name != nullptr; ++t) {
    if (t->code != type) continue;
    std::string name(t->name);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return name;
  }
  return "unknown";
}

std::uint16_t SiJCalValues::TypeOf(std::u16string_view name) {
  for (const SiValueTypeName* t = aSiValueTypeNames; t->name != nullptr; ++t) {
    std::size_t i = 0;
    for (; t->name[i] != '\0' && i < name.size(); ++i) {
      char16_t c = name[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
      if (c != static_cast<unsigned char>(t->name[i])) break;
    }
    if (t->name[i] == '\0' && i == name.size()) return t->code;
  }
  return SiValueType::None;
}

bool SiJCalValues::IsJsonNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i == text.size()) return false;
  if (text[i] == '0') {
    ++i;
  } else if (isDigit(text[i])) {
    while (i < text.size() && isDigit(text[i])) ++i;
  } else {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i == text.size() || !isDigit(text[i])) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !isDigit(text[i])) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  return i == text.size();
}

}  // namespace si
