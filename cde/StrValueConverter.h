// A cursor over an 8-bit text that takes decimal numbers and 12-hour clock times out of it.
//
// The position is a full-size index and never moves past the end of the text. Numbers are
// bounded: a digit run is consumed whole, but its value stops growing at kMaxCdeNumber, so
// a run of any length neither overflows nor wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/InputLimits.h"

namespace si {

class StrValueConverter {
 public:

  explicit StrValueConverter(std::string_view text);

  void InitConverter(std::string_view text);
  // The character at the position; 0 at or past the end.
  [[nodiscard]] char PeekChar() const noexcept;
  // The character at the position, moving one further; 0 at the end, without moving.
  char GetChar() noexcept;
  // The value of the decimal digits at the position (no sign or blank before them), moving
  // past them; 0 without moving when there is no digit. Saturates at kMaxCdeNumber.
  std::int32_t GetDigit() noexcept;
  // A 12-hour clock time ("11:30pm", " 9:05am"): leading blanks, the hour digits, any one
  // separator character, the minute digits, then one character: 'a' or 'A' means
  // before noon (hour 12 becomes 0), anything else after noon (12 is added to hours other
  // than 12). The rest of the text is ignored; the result is not range-checked and each
  // field saturates at 65535.
  Time GetTime() noexcept;

  [[nodiscard]] std::size_t position() const noexcept { return position_; }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace si
