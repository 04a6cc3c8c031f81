/*
 * Turns decimal text, narrow or UTF-16, into integers and doubles without consulting the locale.
 * Integer calls all run through one scanner that works in 64 bits under a set of options; the
 * 32-bit forms then narrow its result by a range check. The to... forms read a leading number and
 * answer 0 on failure, while the parse... forms need the whole text to be a number and answer
 * nullopt. Doubles have a scanner of their own.
 */
#include "platform/NumberParse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace si {
namespace {

// Counts leading spaces and tabs only; a line break is not a blank here and ends the number before
// it starts.
template <class Char>
std::size_t skipBlanks(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == Char(' ') || text[i] == Char('\t'))) ++i;
  return i;
}

template <class Char>
DecimalResult scanDecimal(std::basic_string_view<Char> text, const DecimalOptions& options) {
  DecimalResult r;
  std::size_t i = options.skipBlanks ? skipBlanks(text) : 0;
  bool negative = false;
  // A minus that is not allowed stays unread, so no digits follow and the scan fails: even "-0" is
  // refused for the unsigned forms.
  if (i < text.size() && (text[i] == Char('+') || (options.allowMinus && text[i] == Char('-')))) {
    negative = text[i] == Char('-');
    ++i;
  }
  std::size_t digits = i;
  while (i < text.size() && text[i] >= Char('0') && text[i] <= Char('9')) ++i;
  // Set before the digit check, so without digits it still points past the blanks and sign that
  // were read.
  r.end = i;
  if (i == digits) return r;
  // Leading zeros carry nothing; beyond 19 significant digits no 64-bit value fits.
  while (digits + 1 < i && text[digits] == Char('0')) ++digits;
  // Room for a minus and 19 digits. A plus is never copied, because from_chars does not accept
  // one.
  char ascii[21];
  std::size_t n = 0;
  if (negative) ascii[n++] = '-';
  if (i - digits > 19) {
    r.overflow = true;
  } else {
    // Nineteen digits may still be too many: 9223372036854775807 fits and 9223372036854775808 does
    // not, which from_chars reports. Converting with the sign in place lets the lowest value,
    // -9223372036854775808, through.
    for (std::size_t k = digits; k < i; ++k) ascii[n++] = static_cast<char>(text[k]);
    auto [ptr, ec] = std::from_chars(ascii, ascii + n, r.value);
    (void)ptr;
    r.overflow = ec == std::errc::result_out_of_range;
  }
  if (r.overflow) r.value = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  // "12ab" succeeds with end at 2 unless the whole text must match. An overflow counts as success
  // only for a caller that asked for saturation.
  r.ok = (!r.overflow || options.saturate) && (!options.wholeText || i == text.size());
  return r;
}

template <class Char>
std::optional<std::int32_t> inInt32(const DecimalResult& r) {
  if (!r.ok || r.value < std::numeric_limits<std::int32_t>::min() || r.value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(r.value);
}

template <class Char>
std::optional<std::uint32_t> inUInt32(const DecimalResult& r) {
  if (!r.ok || r.value < 0 || r.value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(r.value);
}

// The leading number, blanks before it skipped: toInt32 and toUInt32.
constexpr DecimalOptions kLeading{true, true, false, false};
constexpr DecimalOptions kLeadingUnsigned{true, false, false, false};
// The whole text: parseInt32 and parseUInt32.
constexpr DecimalOptions kWhole{false, true, true, false};
constexpr DecimalOptions kWholeUnsigned{false, false, true, false};

// Out of range gives 0, not the nearest limit: "3000000000" yields 0, and " -42x" yields -42.
template <class Char>
std::int32_t toInt32Of(std::basic_string_view<Char> text) {
  return inInt32<Char>(scanDecimal(text, kLeading)).value_or(0);
}

template <class Char>
std::uint32_t toUInt32Of(std::basic_string_view<Char> text) {
  return inUInt32<Char>(scanDecimal(text, kLeadingUnsigned)).value_or(0);
}

template <class Char>
std::optional<std::int32_t> parseInt32Of(std::basic_string_view<Char> text) {
  return inInt32<Char>(scanDecimal(text, kWhole));
}

template <class Char>
std::optional<std::uint32_t> parseUInt32Of(std::basic_string_view<Char> text) {
  return inUInt32<Char>(scanDecimal(text, kWholeUnsigned));
}

// Only digits, a point and an exponent are collected, so words such as "inf" or "nan" give 0.
template <class Char>
double toDoubleOf(std::basic_string_view<Char> text) {
  // Collect the characters of the number as ASCII for from_chars, which is locale-free.
  std::string ascii;
  std::size_t i = skipBlanks(text);
  auto isDigit = [&text](std::size_t k) { return k < text.size() && text[k] >= Char('0') && text[k] <= Char('9'); };
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
    if (text[i] == Char('-')) ascii += '-';
    ++i;
  }
  // Digits on either side of the point suffice: ".5" and "5." are numbers, "." is not.
  bool digits = false;
  for (; isDigit(i); ++i, digits = true) ascii += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == Char('.')) {
    ascii += '.';
    for (++i; isDigit(i); ++i, digits = true) ascii += static_cast<char>(text[i]);
  }
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == Char('e') || text[i] == Char('E'))) {
    std::size_t k = i + 1;
    // The exponent is held apart until a digit confirms it, so "2e+" reads as 2 rather than
    // failing.
    std::string exponent = "e";
    if (k < text.size() && (text[k] == Char('+') || text[k] == Char('-'))) exponent += static_cast<char>(text[k++]);
    if (isDigit(k)) {
      for (; isDigit(k); ++k) exponent += static_cast<char>(text[k]);
      ascii += exponent;
    }
  }
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  (void)ptr;
  // A magnitude too large or too small for a double, such as 1e999, also gives 0, so callers
  // cannot tell it from a real zero.
  if (ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

}  // namespace

DecimalResult parseDecimal(std::string_view text, const DecimalOptions& options) noexcept {
  return scanDecimal(text, options);
}
DecimalResult parseDecimal(std::u16string_view text, const DecimalOptions& options) noexcept {
  return scanDecimal(text, options);
}
std::int32_t toInt32(std::string_view text) noexcept { return toInt32Of(text); }
std::int32_t toInt32(std::u16string_view text) noexcept { return toInt32Of(text); }
std::uint32_t toUInt32(std::string_view text) noexcept { return toUInt32Of(text); }
std::uint32_t toUInt32(std::u16string_view text) noexcept { return toUInt32Of(text); }
double toDouble(std::string_view text) { return toDoubleOf(text); }
double toDouble(std::u16string_view text) { return toDoubleOf(text); }
std::optional<std::int32_t> parseInt32(std::string_view text) noexcept { return parseInt32Of(text); }
std::optional<std::int32_t> parseInt32(std::u16string_view text) noexcept { return parseInt32Of(text); }
std::optional<std::uint32_t> parseUInt32(std::string_view text) noexcept { return parseUInt32Of(text); }
std::optional<std::uint32_t> parseUInt32(std::u16string_view text) noexcept { return parseUInt32Of(text); }

}  // namespace si
