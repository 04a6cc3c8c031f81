// Byte lines from a host input stream.
//
// The stream is asked for one byte at a time into a buffer the caller supplies. A line ends
// at a line feed, which is consumed and not returned; the last line of a stream that does
// not end with a line feed is returned too. Lines are bounded: the bytes of a line beyond
// kMaxCdeLineBytes are read and dropped, and lineCut() tells that it happened, so a stream
// without line feeds costs bounded memory. Errors of the stream pass through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/InputLimits.h"
#include "platform/Sequence.h"
#include "platform/Streams.h"

namespace si {

class SiInputStream {
 public:
  static constexpr std::int32_t kUsedUp = 2147483647;

  // `buffer` must hold at least one byte and outlive the object.
  SiInputStream(Reference<XInputStream> stream, Sequence<std::int8_t>& buffer);

  // Asks the stream for `n` bytes into `destination`; sets the end when none came. Returns
  // the number delivered.
  std::int32_t ReadBytes(std::int8_t* destination, std::int32_t n);
  // The next byte; 0 once the stream is exhausted.
  char ReadByte();
  // The bytes up to the next line feed; a carriage return stays in the line. Empty at once
  // after the end was reached.
  std::string ReadLine();
  // ReadLine without one carriage return at its end (CR LF line ends read like LF ones),
  // then without leading and trailing blanks, then without leading and trailing tabs.
  std::string ReadTrimmedLine();

  [[nodiscard]] bool atEnd() const noexcept { return end_; }
  // True when the last line read was longer than kMaxCdeLineBytes and was cut.
  [[nodiscard]] bool lineCut() const noexcept { return cut_; }
  // The number of lines read so far (the 1-based number of the last one).
  [[nodiscard]] std::uint64_t lineNumber() const noexcept { return lines_; }

 private:
  Reference<XInputStream> stream_;
  Sequence<std::int8_t>& buffer_;
  Sequence<std::int8_t> request_;
  std::int32_t position_ = 0;
  std::int32_t count_ = 0;
  bool end_ = false;
  bool cut_ = false;
  std::uint64_t lines_ = 0;
};

}  // namespace si
