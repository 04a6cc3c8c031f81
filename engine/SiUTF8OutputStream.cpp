#include "engine/SiUTF8OutputStream.h"

#include <utility>

namespace si {
namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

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
    if (isLowSurrogate(character)) {
      // RFC 3629 3: a pair stands for one character above FFFF, written as four bytes.
      encode(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (character - 0xDC00u));
      return;
    }
    encode(high);
  }
  if (isHighSurrogate(character)) {
    pendingHigh_ = character;
    return;
  }
  encode(character);
}

void SiUTF8OutputStream::writeText(std::u16string_view text) {
  for (char16_t c : text) writeWChar(c);
}

void SiUTF8OutputStream::encode(char32_t c) {
  if (c >= 1 && c <= 0x7F) {
    writeByte(static_cast<std::uint8_t>(c));
  } else if (c <= 0x7FF) {
    writeByte(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
    writeByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else if (c <= 0xFFFF) {
    writeByte(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
    writeByte(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    writeByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    writeByte(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
    writeByte(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    writeByte(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    writeByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

void SiUTF8OutputStream::flush() {
  if (pendingHigh_ != 0) encode(std::exchange(pendingHigh_, char16_t{0}));
  if (count_ == 0) return;
  Sequence<std::int8_t> rest(block_.getConstArray(), count_);
  count_ = 0;
  stream_->writeBytes(rest);
}

}  // namespace si
