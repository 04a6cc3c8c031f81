/*
 * Converts value text between its iCalendar and jCal spellings, and maps value type codes to names
 * and back. The conversions test the shape by digits and separators alone, so month 13 passes, and
 * text of another shape comes back unchanged instead of raising an error. Both type lookups walk
 * one shared table up to its null name. Nothing here keeps state, so the calls may come in any
 * order.
 */
#include "jcal/SiJCalValues.h"

#include "engine/SiValueTypes.h"

namespace si {
namespace {

// A range running past the end gives false, so callers may use this as their length check too.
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
  // A bare time such as "100000" fails here and leaves `at` at 0, so the code below reads it from
  // the start.
  if (digits(text, 0, 8) && (text.size() == 8 || text[8] == u'T')) {
    out.append(text.substr(0, 4)).append(u"-").append(text.substr(4, 2)).append(u"-").append(text.substr(6, 2));
    if (text.size() == 8) return out;
    out += u'T';
    at = 9;
  }
  // Returns the whole input and drops the date already built in `out`: "20240301T10" stays as it
  // is.
  if (!digits(text, at, 6)) return std::u16string(text);
  // The last piece runs to the end of the text, which carries a trailing Z along with the seconds.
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

// The reverse of TimeForm and OffsetForm, for exactly the shapes they make: any other text is
// given back as it stands, so that a text no form was made of reads back as it was written.
std::u16string SiJCalValues::ICalendarForm(std::u16string_view text, bool offset) {
  if (offset) {
    const bool sign = !text.empty() && (text[0] == u'+' || text[0] == u'-');
    if (sign && text.size() >= 6 && digits(text, 1, 2) && text[3] == u':' && digits(text, 4, 2) &&
        (text.size() == 6 || (text.size() == 9 && text[6] == u':' && digits(text, 7, 2)))) {
      std::u16string out(text.substr(0, 3));
      out.append(text.substr(4, 2));
      if (text.size() == 9) out.append(text.substr(7, 2));
      return out;
    }
    return std::u16string(text);
  }
  std::u16string out;
  std::size_t at = 0;
  // The size test must precede the indexing of positions 4 and 7.
  if (digits(text, 0, 4) && text.size() >= 10 && text[4] == u'-' && digits(text, 5, 2) && text[7] == u'-' &&
      digits(text, 8, 2) && (text.size() == 10 || text[10] == u'T')) {
    out.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
    if (text.size() == 10) return out;
    out += u'T';
    at = 11;
  }
  if (!(digits(text, at, 2) && text.size() >= at + 8 && text[at + 2] == u':' && digits(text, at + 3, 2) &&
        text[at + 5] == u':' && digits(text, at + 6, 2))) {
    return std::u16string(text);
  }
  out.append(text.substr(at, 2)).append(text.substr(at + 3, 2)).append(text.substr(at + 6));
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
    // Only the input is upper-cased, so the table's names must be in upper case to match.
    std::size_t i = 0;
    for (; t->name[i] != '\0' && i < name.size(); ++i) {
      char16_t c = name[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
      if (c != static_cast<unsigned char>(t->name[i])) break;
    }
    // Both must end together, or "date" would match the entry DATE-TIME after four characters.
    if (t->name[i] == '\0' && i == name.size()) return t->code;
  }
  return SiValueType::None;
}

// The writer puts text that passes out as a raw JSON value, so a looser test would let malformed
// numbers into the document.
bool SiJCalValues::IsJsonNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i == text.size()) return false;
  if (text[i] == '0') {
    // Takes a single zero, so "007" stops at index 1 and fails the final length test.
    ++i;
  } else if (isDigit(text[i])) {
    while (i < text.size() && isDigit(text[i])) ++i;
  } else {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    // A point needs a digit after it: "5." is refused.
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
