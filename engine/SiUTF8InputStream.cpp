#include "engine/SiUTF8InputStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "platform/TextEncoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace si {
namespace {

using utf8::isContinuation;
bool isBlank(std::uint8_t b) { return b == ' ' || b == '\t'; }

}  // namespace

SiUTF8InputStream::SiUTF8InputStream(Reference<XInputStream> stream)
    : stream_(std::move(stream)), buffered_(Reference<XBufferedInputStream>::query(stream_)), hostBytes_(1), buffer_(new std::uint8_t[kBufferSize]) {}

SiUTF8InputStream::~SiUTF8InputStream() {
  // A destructor must not throw; a host that fails here cannot be read on anyway.
  try {
    releaseView();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

bool SiUTF8InputStream::refillView() {
  releaseView();
  const std::uint8_t* bytes = nullptr;
  const std::int32_t n = buffered_->peekBuffer(bytes);
  if (n <= 0 || bytes == nullptr) {
    view_ = nullptr;
    viewLength_ = 0;
    endOfStream_ = true;
    return false;
  }
  view_ = bytes;
  viewLength_ = static_cast<std::size_t>(n);
  return true;
}

// The bytes peekWChar looked at in the view count as used, as the bytes it fetches into the
// look-ahead buffer do: the host's position is the one one-byte reads would leave.
void SiUTF8InputStream::releaseView() {
  const std::size_t taken = std::max(viewPos_, viewPeeked_);
  if (!buffered_ || taken == 0) return;
  const auto used = static_cast<std::int32_t>(taken);
  viewPos_ = 0;
  viewPeeked_ = 0;
  viewLength_ = 0;
  view_ = nullptr;
  buffered_->consumeBuffer(used);
}

std::int32_t SiUTF8InputStream::readBytes(std::uint8_t* destination, std::int32_t count) {
  if (count <= 0) return 0;
  releaseView();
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

template <std::size_t Printable>
inline SiUTF8InputStream::RunScan SiUTF8InputStream::scanRun(const std::uint8_t* bytes, std::size_t available,
                                                      char16_t* out, std::size_t room, const SiRunStops& stops,
                                                      bool atStreamStart) noexcept {
  std::size_t i = 0;
  std::size_t o = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstPrintable = _mm_set1_epi8(static_cast<char>(SiRunStops::kFirstPrintable));
  __m128i lanes[Printable > 0 ? Printable : 1];
  for (std::size_t k = 0; k < Printable; ++k) lanes[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.lane(k)));
#endif
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while neither the view nor the room runs short. A byte may end
    // the plain part when it is a control character or from 0x80 on (one signed comparison
    // finds both) or a printable stop byte; the loop below decides each such byte (a tab is
    // simply taken). All sixteen are widened and stored; only those before the first such
    // byte count.
    while (available - i >= 16 && room - o >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      __m128i hits = _mm_cmplt_epi8(chunk, firstPrintable);
      for (std::size_t k = 0; k < Printable; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, lanes[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(chunk, zero));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (mask == 0) {
        i += 16;
        o += 16;
        continue;
      }
      const auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
      i += plain;
      o += plain;
      break;
    }
#endif
    if (i == available) return {i, o, RunEnd::View};
    if (o == room) return {i, o, RunEnd::Room};
    const std::uint8_t b = bytes[i];
    if (!stops.ends(b)) {
      out[o++] = b;
      ++i;
      continue;
    }
    if (b < 0x80) return {i, o, RunEnd::Byte};
    // A multi-byte character whole in the view. Everything else about non-ASCII bytes (invalid
    // and cut sequences, C0 80, folds inside a character, the byte-order mark) is readWChar's.
    const utf8::Decoded d = utf8::decode(bytes + i, available - i);
    if (!d.valid || (d.codePoint == 0xFEFF && atStreamStart && i == 0)) return {i, o, RunEnd::Byte};
    if (d.codePoint >= 0x10000 && room - o < 2) return {i, o, RunEnd::Room};
    o += utf8::toUtf16(d.codePoint, out + o);
    i += d.length;
  }
}

std::size_t SiUTF8InputStream::readRunFromView(char16_t* out, std::size_t room, const SiRunStops& stops,
                                               char16_t& stop) {
  std::uint64_t next = base_ + valid_;  // stream offset of the run's next byte
  std::size_t n = 0;
  while (n < room) {
    if (viewPos_ == viewLength_ && !refillView()) break;
    const std::uint8_t* bytes = view_ + viewPos_;
    const std::size_t available = viewLength_ - viewPos_;
    RunScan scan{};
    // One scan for each number of printable stop bytes, so that each compares with no more.
    switch (stops.printable()) {
      case 0: scan = scanRun<0>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 1: scan = scanRun<1>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 2: scan = scanRun<2>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 3: scan = scanRun<3>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 4: scan = scanRun<4>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 5: scan = scanRun<5>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 6: scan = scanRun<6>(bytes, available, out + n, room - n, stops, next == 0); break;
      case 7: scan = scanRun<7>(bytes, available, out + n, room - n, stops, next == 0); break;
      default: scan = scanRun<8>(bytes, available, out + n, room - n, stops, next == 0); break;
    }
    static_assert(SiRunStops::kMaxBytes == 8, "one scan for each number of stop bytes");
    viewPos_ += scan.bytes;
    next += scan.bytes;
    n += scan.units;
    if (scan.end == RunEnd::Byte) {
      const std::uint8_t b = view_[viewPos_++];
      pos_ = 0;
      if (b < 0x80) {
        stop = b;
        base_ = next + 1;
        valid_ = 0;
      } else {
        buffer_[0] = b;  // read next, from the buffer
        base_ = next;
        valid_ = 1;
      }
      return n;
    }
    if (scan.end == RunEnd::Room) break;
  }
  base_ = next;
  pos_ = 0;
  valid_ = 0;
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

// The system encoding's decoding (utf8::), byte by byte from the host, with the differences
// listed in the header: C0 80 is character 0, a fold inside a sequence is skipped, a
// byte-order mark at the start is skipped. An invalid byte is U+FFFD, as there.
char16_t SiUTF8InputStream::decodeSequence(std::uint8_t b, std::uint16_t& counter) {
  const std::uint64_t start = offset() - 1;
  const int length = utf8::sequenceLength(b);
  if (length == 4) {
    const char16_t high = decodeFourBytes(b);
    counter = static_cast<std::uint16_t>(counter + (offset() - start));
    return high != 0 ? high : kReplacement;
  }
  std::uint8_t bytes[3] = {b, 0, 0};
  Mark mark = beginLookAhead();
  bool valid = false;
  if (b == 0xC0) {
    // How the writer puts out the character 0 (and Java's modified UTF-8 does).
    valid = takeContinuation(bytes[1]) && bytes[1] == 0x80;
  } else if (length >= 2) {
    valid = takeContinuation(bytes[1]) && utf8::isValidSecond(b, bytes[1]) &&
            (length == 2 || takeContinuation(bytes[2]));
  }
  if (!valid) {
    rewind(mark);
    counter = static_cast<std::uint16_t>(counter + 1);
    return kReplacement;
  }
  commit(mark);
  counter = static_cast<std::uint16_t>(counter + (offset() - start));
  const auto c = static_cast<char16_t>(b == 0xC0 ? 0 : utf8::combine(bytes, length));
  // A byte-order mark says nothing about the text; skip it where a file begins with it.
  if (c == 0xFEFF && start == 0) return readWChar(counter);
  return c;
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
  bool valid = takeContinuation(b1) && utf8::isValidSecond(lead, b1) && takeContinuation(b2) &&
               takeContinuation(b3);
  if (!valid) {
    rewind(mark);
    return 0;
  }
  commit(mark);
  const std::uint8_t bytes[4] = {lead, b1, b2, b3};
  char16_t pair[2] = {};
  (void)utf8::toUtf16(utf8::combine(bytes, 4), pair);
  pendingLow_ = pair[1];
  return pair[0];
}

}  // namespace si
