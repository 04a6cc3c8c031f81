// Text conversion between 16-bit strings and byte strings in the system text encoding, which
// is UTF-8: no text is lost either way. Surrogate pairs become four-byte sequences and back;
// a lone surrogate is written as its three-byte form, and an invalid byte reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace si {

[[nodiscard]] std::string toSystemBytes(std::u16string_view text);
[[nodiscard]] std::u16string fromSystemBytes(std::string_view bytes);

// Short names used throughout for UTF-8.
[[nodiscard]] inline std::string toUtf8(std::u16string_view text) { return toSystemBytes(text); }
[[nodiscard]] inline std::u16string fromUtf8(std::string_view bytes) { return fromSystemBytes(bytes); }

}  // namespace si
