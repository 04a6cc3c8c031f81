/*
 * Calendar text becomes terminal output here in two independent halves. One walks UTF-16 and
 * appends UTF-8 to the caller's string, building parameters from quoted text and quoted text from
 * escaped text. The other measures UTF-8 by code point against two range tables, then cuts or pads
 * it to a column count. Nothing is kept between calls.
 */
#include "cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// Judges one UTF-16 unit, so both surrogate halves count as invisible; appendEscaped must take
// whole pairs out first, or an emoji would come out as two escapes.
bool isInvisible(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == 0xFEFF ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0xFFFD;
}

const char* namedEscape(char16_t c) {
  switch (c) {
    case u'\n':
      return "\\n";
    case u'\r':
      return "\\r";
    case u'\t':
      return "\\t";
    case u'"':
      return "\\\"";
    case u'\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

}  // namespace

void appendEscaped(std::string& out, std::u16string_view text) {
  std::u16string plain;
  auto flushPlain = [&] {
    out += toUtf8(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A surrogate pair is a visible character; only a lone half is escaped.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      plain += c;
      plain += text[++i];
      continue;
    }
    const char* named = namedEscape(c);
    if (named == nullptr && !isInvisible(c)) {
      plain += c;
      continue;
    }
    // The gathered run goes out before the escape; otherwise the escape would overtake the text in
    // front of it.
    flushPlain();
    if (named != nullptr) {
      out += named;
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  flushPlain();
}

void appendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

void appendParameters(std::string& out, const Sequence<CalendarTreeParameter>& parameters) {
  for (const CalendarTreeParameter& p : parameters) {
    out += "  ";
    appendEscaped(out, p.Name);
    for (std::int32_t i = 0; i < p.Values.getLength(); ++i) {
      out += i == 0 ? "=" : ",";
      appendQuoted(out, p.Values[i]);
    }
  }
}

}  // namespace si::cli

namespace si::cli {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that take no column of their own: combining marks of the common scripts,
// zero-width spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji blocks terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x2614, 0x2615},   {0x26AA, 0x26AB},
    {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2795, 0x2797},   {0x2B1B, 0x2B1C},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x3FFFD},
};

// Needs ascending ranges that do not overlap: a range added out of order would be missed. For 'A'
// (0x41) the first range, starting at 0x0300, already answers false.
template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges) {
    if (c < r.first) return false;  // the tables are sorted
    if (c <= r.last) return true;
  }
  return false;
}

}  // namespace

int terminalColumns(char32_t c) noexcept {
  if (inRanges(kZeroWidth, c)) return 0;
  return inRanges(kWide, c) ? 2 : 1;
}

// One pass tracks two cuts, because only an overflow shows whether dots are needed. "abcdef" at
// width 5: the cut beside the dots stays after "ab", 'f' overflows, and the result is "ab...".
std::string fitColumns(std::string text, std::size_t width) {
  // Replacing single bytes cannot split a character, as the bytes of a multibyte UTF-8 sequence
  // are all 0x80 or above.
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::size_t columns = 0;
  std::size_t i = 0;
  // The longest start of the text that leaves room for "..." within width, and its columns.
  std::size_t besideEllipsis = 0;
  std::size_t columnsBesideEllipsis = 0;
  bool cut = false;
  while (i < text.size()) {
    const utf8::Decoded d = utf8::decode(reinterpret_cast<const std::uint8_t*>(text.data()) + i, text.size() - i);
    const std::size_t w = d.valid ? static_cast<std::size_t>(terminalColumns(d.codePoint)) : 1;
    // A combining mark adds 0, so it still fits when the columns are full and stays with its
    // letter.
    if (columns + w > width) {
      cut = true;
      break;
    }
    columns += w;
    i += d.length;
    if (columns + 3 <= width) {
      besideEllipsis = i;
      columnsBesideEllipsis = columns;
    }
  }
  // There is no room for three dots below width 3, so the text just ends at the last character
  // that fitted.
  if (cut && width < 3) {
    text.resize(i);
  } else if (cut) {
    text.resize(besideEllipsis);
    text += "...";
    columns = columnsBesideEllipsis + 3;
  }
  // Blanks can be due after a cut as well: three wide characters and an 'x' at width 6 leave one
  // wide character and the dots, 5 columns, and one blank.
  text.append(width > columns ? width - columns : 0, ' ');
  return text;
}

}  // namespace si::cli
