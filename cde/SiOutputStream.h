// Byte lines onto a host output stream, collected in blocks of ten bytes.
//
// WriteByte stores into the block and hands the whole block to the stream when it is full;
// WriteLine ends a line with a line feed (no carriage return) and flushes, so every line
// reaches the stream once it is complete. Errors of the stream pass through. The object does
// not own the stream beyond its reference.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Sequence.h"
#include "platform/Streams.h"

namespace si {

class SiOutputStream {
 public:
  static constexpr std::int32_t kBlockSize = 10;

  explicit SiOutputStream(Reference<XOutputStream> stream);

  void WriteByte(char byte);
  void WriteString(std::string_view bytes);
  void WriteLine(std::string_view bytes);
  // Writes the bytes collected so far (nothing when there are none).
  void Flush();

 private:
  Reference<XOutputStream> stream_;
  Sequence<std::int8_t> block_;
  std::int32_t fill_ = 0;
};

}  // namespace si
