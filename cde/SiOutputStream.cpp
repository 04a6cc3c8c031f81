/*
 * Gathers bytes in a fixed block, sent when full or at a line's end: 12 bytes and their line feed
 * go out as 10, then 3.
 */
#include "cde/SiOutputStream.h"

#include <utility>

namespace si {

SiOutputStream::SiOutputStream(Reference<XOutputStream> stream) : stream_(std::move(stream)), block_(kBlockSize) {}

void SiOutputStream::WriteByte(char byte) {
  block_[fill_++] = static_cast<std::int8_t>(byte);
  if (fill_ == kBlockSize) {
    // Reset before the call, so bytes of a write that throws are not sent again.
    fill_ = 0;
    stream_->writeBytes(block_);
  }
}

void SiOutputStream::WriteString(std::string_view bytes) {
  for (char c : bytes) WriteByte(c);
}

void SiOutputStream::WriteLine(std::string_view bytes) {
  WriteString(bytes);
  WriteByte('\n');
  Flush();
}

void SiOutputStream::Flush() {
  if (fill_ == 0) return;
  const Sequence<std::int8_t> part(block_.getConstArray(), fill_);
  fill_ = 0;
  stream_->writeBytes(part);
}

}  // namespace si
