// Decimal number conversion of text, independent of the locale.
//
// The to... functions convert the leading number of a text and never fail: blanks and tabs
// before it are skipped, then an optional sign ('+' or '-'; toUInt32 takes only '+'), then the
// digits '0' to '9' up to the first other character. No digit, or a value outside the
// result's range, gives 0. So "42abc" gives 42, "abc" and "-" give 0, "2147483648" gives 0
// as an int32. toDouble also reads a fraction ('.' and digits) and an exponent ('e' or 'E',
// optional sign, digits); a value too large for a double gives 0, one too small 0 as well.
//
// The parse... functions take the whole text or nothing: an optional sign and at least one
// digit and nothing else (no blanks); anything else, or a value out of range, gives nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/RuntimeExport.h"

namespace si {

// The one decimal integer reader the functions below are made of (on std::from_chars): an
// optional sign, then the digits '0' to '9' up to the first other character.
struct DecimalOptions {
  bool skipBlanks = false;  // blanks and tabs before the sign are skipped
  bool allowMinus = true;   // '-' is taken (else only '+')
  bool wholeText = true;    // anything after the digits makes the result not ok
  bool saturate = false;    // a value beyond 64 bits is ok, as the nearest 64-bit limit
};
struct DecimalResult {
  std::int64_t value = 0;  // 0 without digits; the nearest limit on overflow
  std::size_t end = 0;     // one past the last digit taken (where the sign or blanks end without digits)
  bool ok = false;         // digits were read and the options hold
  bool overflow = false;   // the digits are beyond 64 bits
};
[[nodiscard]] SI_RUNTIME_API DecimalResult parseDecimal(std::string_view text,
                                                        const DecimalOptions& options = {}) noexcept;
[[nodiscard]] SI_RUNTIME_API DecimalResult parseDecimal(std::u16string_view text,
                                                        const DecimalOptions& options = {}) noexcept;

[[nodiscard]] SI_RUNTIME_API std::int32_t toInt32(std::string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::int32_t toInt32(std::u16string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::uint32_t toUInt32(std::string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::uint32_t toUInt32(std::u16string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API double toDouble(std::string_view text);
[[nodiscard]] SI_RUNTIME_API double toDouble(std::u16string_view text);

[[nodiscard]] SI_RUNTIME_API std::optional<std::int32_t> parseInt32(std::string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::optional<std::int32_t> parseInt32(std::u16string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::optional<std::uint32_t> parseUInt32(std::string_view text) noexcept;
[[nodiscard]] SI_RUNTIME_API std::optional<std::uint32_t> parseUInt32(std::u16string_view text) noexcept;

}  // namespace si
