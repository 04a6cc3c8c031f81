// Text conversion between 16-bit strings and byte strings in the system text encoding, which
// is UTF-8: no text is lost either way. Surrogate pairs become four-byte sequences and back;
// a lone surrogate is written as its three-byte form, and each byte of an invalid sequence
// reads as U+FFFD.
//
// The UTF-8 core (namespace utf8) is the one validator, decoder and encoder of the project:
// the system conversions below, the iCalendar engine's byte streams, the SAX parser and
// writer and the CDE reader are built on it. Its rules are RFC 3629 4, except that the
// three-byte forms of surrogate code points (ED A0..BF ..) are accepted, since lone
// surrogates are written that way and must read back; a validation may refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/RuntimeExport.h"

namespace si {

namespace utf8 {

// The length of the sequence that `lead` starts (1 to 4), or 0 for a byte that starts none
// (a continuation byte, C0, C1, F5..FF).
[[nodiscard]] constexpr int sequenceLength(std::uint8_t lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

[[nodiscard]] constexpr bool isContinuation(std::uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Whether `second` may follow `lead` (RFC 3629 4: E0 A0..BF, F0 90..BF, F4 80..8F, otherwise
// any continuation byte; ED 80..BF, surrogates included, see above).
[[nodiscard]] constexpr bool isValidSecond(std::uint8_t lead, std::uint8_t second) noexcept {
  if (!isContinuation(second)) return false;
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second <= 0x8F;
  return true;
}

// The code point of a validated sequence of `length` bytes.
[[nodiscard]] constexpr char32_t combine(const std::uint8_t* bytes, int length) noexcept {
  constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = bytes[0] & kLeadMask[length];
  for (int i = 1; i < length; ++i) c = (c << 6) | (bytes[i] & 0x3Fu);
  return c;
}

struct Decoded {
  char32_t codePoint;  // meaningful only when valid
  std::uint8_t length;  // bytes used: the sequence's, or 1 for an invalid byte
  bool valid;
};

// Decodes the sequence at the start of `bytes` (`n` of them, at least 1).
[[nodiscard]] constexpr Decoded decode(const std::uint8_t* bytes, std::size_t n) noexcept {
  const int length = sequenceLength(bytes[0]);
  if (length == 0 || n < static_cast<std::size_t>(length)) return {0, 1, false};
  if (length > 1 && !isValidSecond(bytes[0], bytes[1])) return {0, 1, false};
  for (int i = 2; i < length; ++i) {
    if (!isContinuation(bytes[i])) return {0, 1, false};
  }
  return {combine(bytes, length), static_cast<std::uint8_t>(length), true};
}

// Writes the UTF-8 form of `codePoint` (up to U+10FFFF; a surrogate code point as three bytes)
// into `out` and returns its length.
[[nodiscard]] constexpr std::size_t encode(char32_t c, std::uint8_t* out) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `c` (as encode) to `out`.
inline void append(std::string& out, char32_t c) {
  std::uint8_t bytes[4];
  const std::size_t n = encode(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), n);
}

[[nodiscard]] constexpr bool isHighSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
[[nodiscard]] constexpr bool isLowSurrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
[[nodiscard]] constexpr bool isSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }
[[nodiscard]] constexpr char32_t fromSurrogates(char16_t high, char16_t low) noexcept {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

// Writes `c` as UTF-16 to `out` (room for two units): itself below U+10000, else its
// surrogate pair. Returns the number of units written.
[[nodiscard]] constexpr std::size_t toUtf16(char32_t c, char16_t* out) noexcept {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// Whether a validation takes the three-byte forms of surrogate code points (see above).
enum class Surrogates { Accepted, Refused };

// The offset of the first byte of `bytes` that starts no well-formed sequence (a stray
// continuation byte, a sequence cut short or badly formed, with Surrogates::Refused a
// surrogate code point), or npos when all of it is well-formed.
[[nodiscard]] inline std::size_t firstInvalid(std::string_view bytes, Surrogates surrogates = Surrogates::Accepted) noexcept {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(data + i, bytes.size() - i);
    if (!d.valid || (surrogates == Surrogates::Refused && isSurrogate(d.codePoint))) return i;
    i += d.length;
  }
  return std::string_view::npos;
}

// Decodes `n` bytes into `out`, which has room for one unit per byte, and returns the end of
// what was written: each character as its UTF-16 units (toUtf16), each byte of an invalid
// sequence as U+FFFD. Runs of ASCII, most of markup and calendar text, are widened eight bytes
// at a time.
inline char16_t* decodeTo(char16_t* out, const std::uint8_t* bytes, std::size_t n) noexcept {
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + n;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        for (int i = 0; i < 8; ++i) out[i] = p[i];
        out += 8;
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      *out++ = *p++;
      continue;
    }
    const Decoded d = decode(p, static_cast<std::size_t>(end - p));
    p += d.length;
    if (d.valid) {
      out += toUtf16(d.codePoint, out);
    } else {
      *out++ = u'\uFFFD';
    }
  }
  return out;
}

}  // namespace utf8

[[nodiscard]] SI_RUNTIME_API std::string toSystemBytes(std::u16string_view text);
[[nodiscard]] SI_RUNTIME_API std::u16string fromSystemBytes(std::string_view bytes);

// Short names used throughout for UTF-8.
[[nodiscard]] inline std::string toUtf8(std::u16string_view text) { return toSystemBytes(text); }
[[nodiscard]] inline std::u16string fromUtf8(std::string_view bytes) { return fromSystemBytes(bytes); }

}  // namespace si
