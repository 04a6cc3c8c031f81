#include "engine/SiUTF8OutputStream.h"

#include <utility>

#include "platform/TextEncoding.h"

namespace si {

SiUTF8OutputStream::SiUTF8OutputStream(Reference<XOutputStream> stream)
    : stream_(std::move(stream)), block_(kBlockSize) {}

void SiUTF8OutputStream::writeByte(std::uint8_t byte) {
  block_[count_++] = static_cast<std::int8_t>(byte);
  if (count_ == kBlockSize) {
    count_ = 0;
    stream_->writeBytes(block_);
  }
}

void SiUTF8OutputStream::writeWChar(char16_t character) {
  if (pendingHigh_ != 0) {
    char16_t high = std::exchange(pendingHigh_, char16_t{0});
    if (utf8::isLowSurrogate(character)) {
      // RFC 3629 3: a pair stands for one character above FFFF, written as four bytes.
      encode(utf8::fromSurrogates(high, character));
      return;
    }
    encode(high);
  }
  if (utf8::isHighSurrogate(character)) {
    pendingHigh_ = character;
    return;
  }
  encode(character);
}

void SiUTF8OutputStream::writeText(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = 0;
    while (i + run < text.size() && text[i + run] >= 1 && text[i + run] <= 0x7F) ++run;
    if (run > 0) {
      writeAscii(text.data() + i, run);
      i += run;
    } else {
      writeWChar(text[i++]);
    }
  }
}

void SiUTF8OutputStream::writeAscii(const char16_t* text, std::size_t count) {
  // A high surrogate waiting for its partner is followed by none: it goes out on its own.
  if (pendingHigh_ != 0) encode(std::exchange(pendingHigh_, char16_t{0}));
  std::int8_t* block = block_.getArray();
  while (count > 0) {
    const std::size_t room = static_cast<std::size_t>(kBlockSize - count_);
    const std::size_t n = count < room ? count : room;
    for (std::size_t k = 0; k < n; ++k) block[count_ + k] = static_cast<std::int8_t>(text[k]);
    count_ = static_cast<std::uint16_t>(count_ + n);
    text += n;
    count -= n;
    if (count_ == kBlockSize) {
      count_ = 0;
      stream_->writeBytes(block_);
      block = block_.getArray();  // the host may have taken the sequence's array
    }
  }
}

// The system encoding's UTF-8 (utf8::encode), except that the character 0 goes out as C0 80,
// so that no NUL byte stands in the text.
void SiUTF8OutputStream::encode(char32_t c) {
  if (c >= 1 && c <= 0x7F) {
    writeByte(static_cast<std::uint8_t>(c));
    return;
  }
  if (c == 0) {
    writeByte(0xC0);
    writeByte(0x80);
    return;
  }
  std::uint8_t bytes[4];
  const std::size_t n = utf8::encode(c, bytes);
  for (std::size_t i = 0; i < n; ++i) writeByte(bytes[i]);
}

void SiUTF8OutputStream::flush() {
  if (pendingHigh_ != 0) encode(std::exchange(pendingHigh_, char16_t{0}));
  if (count_ == 0) return;
  Sequence<std::int8_t> rest(block_.getConstArray(), count_);
  count_ = 0;
  stream_->writeBytes(rest);
}

}  // namespace si
