/*
 * Reads a private copy of a text through one forward-moving index; clock times are built from the
 * digit and character reads, each continuing where the last stopped.
 */
#include "cde/StrValueConverter.h"

#include <algorithm>

namespace si {

namespace {

// Clamps before narrowing, since a plain cast to 16 bits would turn 65536 into 0.
std::uint16_t clampField(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

}  // namespace

StrValueConverter::StrValueConverter(std::string_view text) { InitConverter(text); }

void StrValueConverter::InitConverter(std::string_view text) {
  text_.assign(text);
  position_ = 0;
}

char StrValueConverter::PeekChar() const noexcept { return position_ < text_.size() ? text_[position_] : '\0'; }

char StrValueConverter::GetChar() noexcept {
  if (position_ >= text_.size()) return '\0';
  return text_[position_++];
}

std::int32_t StrValueConverter::GetDigit() noexcept {
  std::int64_t value = 0;
  while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
    // Capped at each step, so the next multiplication by ten stays within 64 bits.
    value = std::min<std::int64_t>(value * 10 + (text_[position_] - '0'), kMaxCdeNumber);
    ++position_;
  }
  return static_cast<std::int32_t>(value);
}

Time StrValueConverter::GetTime() noexcept {
  while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  std::int64_t hour = GetDigit();
  GetChar();
  const std::int64_t minute = GetDigit();
  // At the end of the text GetChar gives 0, which counts as after noon: "9:05" becomes 21:05.
  if (const char c = GetChar(); c == 'a' || c == 'A') {
    // "12:15am" becomes 0:15, while "12:15pm" takes neither adjustment and stays 12:15.
    if (hour == 12) hour = 0;
  } else if (hour != 12) {
    hour += 12;
  }
  return Time(clampField(hour), clampField(minute), 0, 0);
}

}  // namespace si
