/*
 * Turns bytes into Base64 text and back, three bytes to four characters of six bits each. Both
 * directions rest on one alphabet string: the encoder indexes it, and the decoder uses a reverse
 * table built from it at compile time, so the two cannot drift apart.
 */
#include "platform/Base64.h"

#include <array>

namespace si {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  for (char c : {'\r', '\n', ' ', '\t'}) t[static_cast<unsigned char>(c)] = kSkip;
  return t;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes, std::size_t lineLength) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t column = 0;
  auto put = [&](char c) {
    // Breaking before a character, not after one, keeps a CR LF from ending the text: with
    // lineLength 4, eight characters give one break.
    if (lineLength != 0 && column == lineLength) {
      out += "\r\n";
      column = 0;
    }
    out += c;
    ++column;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) put(kAlphabet[(v >> shift) & 0x3F]);
  }
  if (std::size_t rest = bytes.size() - i; rest != 0) {
    // A single byte 0x4D gives the sextets 19 and 16, hence "TQ=="; the unused low bits are zero.
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    put(kAlphabet[(v >> 18) & 0x3F]);
    put(kAlphabet[(v >> 12) & 0x3F]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
    put('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int filled = 0;   // sextets in the current group
  int padding = 0;  // "=" seen
  for (char c : text) {
    std::int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    // Tested before kBad, since "=" is outside the alphabet and so marked kBad in the table.
    if (c == '=') {
      // RFC 2045 6.8: "=" only closes the last group, after two or three sextets.
      if (filled + padding < 2 || ++padding > 2) return std::nullopt;
      continue;
    }
    if (v == kBad || padding != 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++filled == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      filled = 0;
    }
  }
  // Padding may be left out but not be partial: "TQ" and "TQ==" pass, while "TQ=" has 2 + 1 and
  // fails.
  if (padding != 0 && filled + padding != 4) return std::nullopt;
  switch (filled) {
    case 0:
      break;
    case 1:
      return std::nullopt;
    case 2:
      // Two sextets hold 12 bits, of which the low 4 are dropped: for "TQ", 1232 >> 4 is 77, or
      // 0x4D.
      out.push_back(static_cast<std::uint8_t>(group >> 4));
      break;
    case 3:
      out.push_back(static_cast<std::uint8_t>(group >> 10));
      out.push_back(static_cast<std::uint8_t>(group >> 2));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace si
