#include "platform/NumberParse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace si {
namespace {

struct Scan {
  bool negative = false;
  bool hasDigits = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
  std::size_t end = 0;  // one past the last character taken
};

// Reads [sign] digits from `i`; the magnitude saturates just above the 32-bit range.
template <class Char>
Scan scanInteger(std::basic_string_view<Char> text, std::size_t i, bool allowMinus) {
  Scan s;
  if (i < text.size() && (text[i] == Char('+') || (allowMinus && text[i] == Char('-')))) {
    s.negative = text[i] == Char('-');
    ++i;
  }
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    s.hasDigits = true;
    if (s.magnitude <= std::numeric_limits<std::uint32_t>::max()) {
      s.magnitude = s.magnitude * 10 + static_cast<std::uint64_t>(text[i] - Char('0'));
    } else {
      s.overflow = true;
    }
  }
  if (s.magnitude > std::numeric_limits<std::uint32_t>::max()) s.overflow = true;
  s.end = i;
  return s;
}

template <class Char>
std::size_t skipBlanks(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == Char(' ') || text[i] == Char('\t'))) ++i;
  return i;
}

std::optional<std::int32_t> asInt32(const Scan& s) {
  if (!s.hasDigits || s.overflow) return std::nullopt;
  constexpr std::uint64_t maxPositive = std::numeric_limits<std::int32_t>::max();
  if (s.magnitude > maxPositive + (s.negative ? 1 : 0)) return std::nullopt;
  auto v = static_cast<std::int64_t>(s.magnitude);
  return static_cast<std::int32_t>(s.negative ? -v : v);
}

std::optional<std::uint32_t> asUInt32(const Scan& s) {
  if (!s.hasDigits || s.overflow) return std::nullopt;
  return static_cast<std::uint32_t>(s.magnitude);
}

template <class Char>
std::int32_t toInt32Of(std::basic_string_view<Char> text) {
  return asInt32(scanInteger(text, skipBlanks(text), true)).value_or(0);
}

template <class Char>
std::uint32_t toUInt32Of(std::basic_string_view<Char> text) {
  return asUInt32(scanInteger(text, skipBlanks(text), false)).value_or(0);
}

template <class Char>
std::optional<std::int32_t> parseInt32Of(std::basic_string_view<Char> text) {
  Scan s = scanInteger(text, 0, true);
  if (s.end != text.size()) return std::nullopt;
  return asInt32(s);
}

template <class Char>
std::optional<std::uint32_t> parseUInt32Of(std::basic_string_view<Char> text) {
  Scan s = scanInteger(text, 0, false);
  if (s.end != text.size()) return std::nullopt;
  return asUInt32(s);
}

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
  bool digits = false;
  for (; isDigit(i); ++i, digits = true) ascii += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == Char('.')) {
    ascii += '.';
    for (++i; isDigit(i); ++i, digits = true) ascii += static_cast<char>(text[i]);
  }
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == Char('e') || text[i] == Char('E'))) {
    std::size_t k = i + 1;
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
  if (ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

}  // namespace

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
