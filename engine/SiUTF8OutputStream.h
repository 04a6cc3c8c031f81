// UTF-8 encoding of 16-bit characters onto a host byte output stream.
//
// Each character is encoded on its own (1 to 7F as one byte, 0 and 80 to 7FF as two bytes,
// so character 0 becomes C0 80, 800 to FFFF as three bytes), except that a high surrogate
// followed by a low surrogate is written as the one four-byte sequence of the character they
// stand for. A surrogate half that is not part of such a pair is written as its three-byte
// form. Bytes leave in blocks of 10 (a 10-byte Sequence handed to the host's writeBytes);
// flush() hands over what is left, including a high surrogate still waiting for its partner.
// The host stream itself is never flushed or closed here, and nothing is written on
// destruction: the owner calls flush() when the write is finished. Exceptions of the host
// stream pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Interface.h"
#include "platform/Sequence.h"
#include "platform/Streams.h"

namespace si {

class SiUTF8OutputStream {
 public:
  explicit SiUTF8OutputStream(Reference<XOutputStream> stream);
  SiUTF8OutputStream(const SiUTF8OutputStream&) = delete;
  SiUTF8OutputStream& operator=(const SiUTF8OutputStream&) = delete;

  void writeByte(std::uint8_t byte);
  void writeWChar(char16_t character);
  // Writes every character of `text` as writeWChar does, runs of ASCII characters at once.
  void writeText(std::u16string_view text);
  // Writes `count` characters from `text`, each of them from 1 to 7F, as one byte each: what
  // writeWChar would write for them, copied into the block a run at a time.
  void writeAscii(const char16_t* text, std::size_t count);
  // Hands the bytes still in the block (if any) to the host as a Sequence of that length.
  void flush();

 private:
  static constexpr std::int32_t kBlockSize = 10;

  void encode(char32_t codePoint);

  Reference<XOutputStream> stream_;
  Sequence<std::int8_t> block_;
  std::uint16_t count_ = 0;
  char16_t pendingHigh_ = 0;  // a high surrogate waiting for its low half, or 0
};

}  // namespace si
