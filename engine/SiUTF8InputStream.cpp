#include "engine/SiUTF8InputStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace si {
namespace {

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }
bool isBlank(std::uint8_t b) { return b == ' ' || b == '\t'; }

}  // namespace

SiUTF8InputStream::SiUTF8InputStream(Reference<XInputStream> stream)
    : stream_(std::move(stream)), hostBytes_(1), buffer_(new std::uint8_t[kBufferSize]) {}

std::int32_t SiUTF8InputStream::readBytes(std::uint8_t* destination, std::int32_t count) {
  if (count <= 0) return 0;
  if (hostBytes_.getLength() != count) hostBytes_.realloc(count);
  std::int32_t n = std::min(stream_->readBytes(hostBytes_, count), std::min(count, hostBytes_.getLength()));
  if (n <= 0) {
    endOfStream_ = true;
    return 0;
  }
  if (n == 1) {
    *destination = static_cast<std::uint8_t>(hostBytes_[0]);
  } else {
    std::memcpy(destination, hostBytes_.getConstArray(), static_cast<std::size_t>(n));
  }
  return n;
}

// During look-ahead the next byte is appended to the buffer, so that the look-ahead can be
// rewound.
std::uint8_t SiUTF8InputStream::fetchLookAheadByte() {
  if (valid_ == kBufferSize) compact();
  if (!readHostByte(&buffer_[valid_])) return 0;
  ++valid_;
  return buffer_[pos_++];
}

// A long run of look-aheads that never let the buffer be read up (a run of CRs or '%'s) would
// fill it; only the bytes from the start of the current look-ahead on are still needed.
void SiUTF8InputStream::compact() {
  std::size_t keep = static_cast<std::size_t>(lookStart_ - base_);
  assert(keep > 0 && "a single look-ahead spans the whole byte buffer");
  std::memmove(&buffer_[0], &buffer_[keep], valid_ - keep);
  valid_ -= keep;
  pos_ -= keep;
  base_ += keep;
}

SiUTF8InputStream::Mark SiUTF8InputStream::beginLookAhead() {
  Mark mark{offset(), folds_, !lookAhead_};
  if (mark.outermost) {
    lookAhead_ = true;
    lookStart_ = mark.offset;
  }
  return mark;
}

void SiUTF8InputStream::rewind(const Mark& mark) {
  pos_ = static_cast<std::size_t>(mark.offset - base_);
  folds_ = mark.folds;
  commit(mark);
}

void SiUTF8InputStream::commit(const Mark& mark) {
  if (mark.outermost) lookAhead_ = false;
}

bool SiUTF8InputStream::lineFeedAhead(std::size_t bytes) {
  Mark mark = beginLookAhead();
  bool found = false;
  for (std::size_t i = 0; i < bytes && !found; ++i) {
    const std::uint8_t b = readByte();
    if (b == 0 && pos_ == valid_ && endOfStream_) break;
    found = b == '\n';
  }
  rewind(mark);
  return found;
}

char16_t SiUTF8InputStream::peekPastEnd(std::size_t left) {
  for (; left > 0; --left) {
    std::uint8_t ignored = 0;
    readHostByte(&ignored);
  }
  return 0;
}

char16_t SiUTF8InputStream::peekDecoded(int n) {
  Mark mark = beginLookAhead();
  char16_t savedLow = pendingLow_;
  std::uint16_t unused = 0;
  char16_t c = 0;
  for (int i = 0; i <= n; ++i) c = readWChar(unused);
  pendingLow_ = savedLow;
  rewind(mark);
  return c;
}

char16_t SiUTF8InputStream::decodeSequence(std::uint8_t b, std::uint16_t& counter) {
  if (b < 0xC0) return 0;
  std::uint64_t start = offset() - 1;
  if (b < 0xE0) {
    std::uint8_t b1 = continuationByte();
    counter = static_cast<std::uint16_t>(counter + (offset() - start));
    return static_cast<char16_t>(((b & 0x1F) << 6) | (b1 & 0x3F));
  }
  if (b < 0xF0) {
    std::uint8_t b1 = continuationByte();
    std::uint8_t b2 = continuationByte();
    counter = static_cast<std::uint16_t>(counter + (offset() - start));
    auto c = static_cast<char16_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    // A byte-order mark says nothing about the text; skip it where a file begins with it.
    if (c == 0xFEFF && start == 0) return readWChar(counter);
    return c;
  }
  if (b <= 0xF4) {
    char16_t high = decodeFourBytes(b);
    if (high != 0) counter = static_cast<std::uint16_t>(counter + (offset() - start));
    return high;
  }
  return 0;
}

// The byte where a continuation byte is due, taken whatever it is, except that a fold in
// front of a continuation byte is skipped.
std::uint8_t SiUTF8InputStream::continuationByte() {
  std::uint8_t b = readByte();
  if ((b == '\r' || b == '\n') && skipFoldBeforeContinuation(b)) return readByte();
  return b;
}

// A continuation byte, possibly behind a fold; consumes nothing when there is none.
bool SiUTF8InputStream::takeContinuation(std::uint8_t& byte) {
  Mark mark = beginLookAhead();
  std::uint8_t b = readByte();
  if ((b == '\r' || b == '\n') && skipFoldBeforeContinuation(b)) b = readByte();
  if (!isContinuation(b)) {
    rewind(mark);
    return false;
  }
  commit(mark);
  byte = b;
  return true;
}

// After the line end `lineEnd` (CR or LF) was read: when a blank and a continuation byte
// follow (after a CR, also an LF before them), consumes the rest of the fold and answers true;
// otherwise consumes nothing.
bool SiUTF8InputStream::skipFoldBeforeContinuation(std::uint8_t lineEnd) {
  Mark mark = beginLookAhead();
  std::uint8_t b = readByte();
  int rest = 1;
  if (lineEnd == '\r' && b == '\n') {
    b = readByte();
    rest = 2;
  }
  const bool fold = isBlank(b) && isContinuation(readByte());
  rewind(mark);
  if (fold) {
    for (int i = 0; i < rest; ++i) readByte();
    ++folds_;
  }
  return fold;
}

// RFC 3629 4: F0 90..BF, F1..F3 80..BF, F4 80..8F, then two continuation bytes.
char16_t SiUTF8InputStream::decodeFourBytes(std::uint8_t lead) {
  Mark mark = beginLookAhead();
  std::uint8_t b1 = 0;
  std::uint8_t b2 = 0;
  std::uint8_t b3 = 0;
  bool valid = takeContinuation(b1) && !(lead == 0xF0 && b1 < 0x90) && !(lead == 0xF4 && b1 > 0x8F) &&
               takeContinuation(b2) && takeContinuation(b3);
  if (!valid) {
    rewind(mark);
    return 0;
  }
  commit(mark);
  char32_t cp = (static_cast<char32_t>(lead & 0x07) << 18) | (static_cast<char32_t>(b1 & 0x3F) << 12) |
                (static_cast<char32_t>(b2 & 0x3F) << 6) | (b3 & 0x3F);
  cp -= 0x10000;
  pendingLow_ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return static_cast<char16_t>(0xD800 + (cp >> 10));
}

}  // namespace si
