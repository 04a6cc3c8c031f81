#include "platform/Casing.h"

namespace si {

char16_t Casing::upper(char16_t c) noexcept {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c;
  if (c == 0xFF) return 0x178;
  // Dotless i is the small letter of plain I in English; U+0130 is not its capital.
  if (c == 0x131) return u'I';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  // Latin Extended-A pairs capital/small on even/odd code points, except 0x138 and the
  // odd-paired block 0x139..0x148 and 0x179..0x17E.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  return c;
}

char16_t Casing::lower(char16_t c) noexcept {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
  if (c == 0x178) return 0xFF;
  // Capital I with dot above lowers to plain i in English (Unicode's one-character mapping).
  if (c == 0x130) return u'i';
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : static_cast<char16_t>(c + 1);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  return c;
}

std::u16string Casing::toUpper(std::u16string_view text) const {
  std::u16string s(text);
  toUpperInPlace(s);
  return s;
}

void Casing::toUpperInPlace(std::u16string& text) const {
  // Names and keywords are nearly always ASCII: those characters without a call each.
  for (auto& c : text) {
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
    } else {
      c = upper(c);
    }
  }
}

std::u16string Casing::toLower(std::u16string_view text) const {
  std::u16string s(text);
  for (auto& c : s) c = lower(c);
  return s;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace si
