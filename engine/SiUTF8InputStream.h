// UTF-8 decoding of a host byte input stream into 16-bit characters, with look-ahead.
//
// Bytes are asked from the host one at a time, and only when a character needs them; the
// 65535-byte buffer holds the bytes fetched by look-ahead until they are read. A host stream
// that offers XBufferedInputStream (the runtime's memory and file streams) is read through its
// buffer instead: the bytes are taken from its view as they are needed (whole runs of
// ordinary characters at once, see readOrdinaryRun) and consumed exactly (before any other
// call on the stream, and when this object goes), so the host's position is the same as with
// one-byte reads. The end of the
// stream is the first host read that delivers no byte, look-ahead reads included; from then on
// every read returns 0. Nothing here raises an error of its own; host exceptions pass through.
//
// Decoding is the system encoding's (the UTF-8 core in platform/TextEncoding.h: every
// multi-byte character goes through utf8::decode and utf8::toUtf16). Only the widening of
// ASCII runs is this stream's own: readOrdinaryRun finds the run's stop bytes in the same
// 16-byte scan that widens it, which a plain decoder (utf8::decodeTo) cannot do. The
// differences an iCalendar stream needs are all here:
//                           system encoding (fromSystemBytes)   this stream
//   C0 80                   two invalid bytes                    character 0 (how the writer,
//                                                                SiUTF8OutputStream, writes it)
//   a fold inside a         the bytes as they stand              skipped (see below)
//   multi-byte character
//   EF BB BF at the start   U+FEFF                               skipped
// A character above U+FFFF comes out as its surrogate pair: readWChar returns the high half,
// the next readWChar the low half. An invalid byte is one that starts no sequence, or whose
// sequence is cut short or badly formed: it reads as U+FFFD, as in the system encoding (a
// Latin-1 letter stays visible and is written back as valid UTF-8), only that byte is used,
// and the next one starts the next character, so a broken character never takes a line end
// with it.
// A fold (CR LF, LF or CR followed by a space or a tab) standing where a continuation byte is
// due and followed by a continuation byte is skipped, so that a character split by a writer
// that folds at 75 octets comes out whole (RFC 5545 3.1); foldsSkipped() counts them. A UTF-8 byte-order mark at the very start of
// the stream is skipped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Interface.h"
#include "platform/Sequence.h"
#include "platform/Streams.h"

namespace si {

// The ASCII bytes that end a run of ordinary characters (SiUTF8InputStream::readOrdinaryRun),
// at most kMaxBytes of them. Every byte from 0x80 on ends the plain ASCII part of a run too: it
// starts a multi-byte character.
class SiRunStops {
 public:
  static constexpr std::size_t kMaxBytes = 8;
  static constexpr std::size_t kLane = 16;

  constexpr explicit SiRunStops(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) throw "too many stop bytes";  // not a constant expression: fails to compile
    for (std::size_t b = 0x80; b < 0x100; ++b) ends_[b] = true;
    for (char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b >= 0x80) throw "a stop byte is ASCII";
      ends_[b] = true;
      // Each printable stop byte repeated across a lane, for comparing 16 bytes at once (a
      // scan finds the control characters, CR and LF among them, in one comparison).
      if (b >= kFirstPrintable) {
        for (std::size_t k = 0; k < kLane; ++k) lanes_[printable_][k] = b;
        ++printable_;
      }
    }
  }
  // True for a stop byte and for every byte from 0x80 on.
  [[nodiscard]] constexpr bool ends(std::uint8_t b) const noexcept { return ends_[b]; }
  // True when the character `c` is one of the stop bytes.
  [[nodiscard]] constexpr bool stops(char16_t c) const noexcept { return c < 0x80 && ends_[c]; }
  // The stop bytes from kFirstPrintable on, and lane `i` (below printable()): 16 copies of
  // the i-th of them, aligned to 16.
  static constexpr std::uint8_t kFirstPrintable = 0x20;
  [[nodiscard]] constexpr std::size_t printable() const noexcept { return printable_; }
  [[nodiscard]] constexpr const std::uint8_t* lane(std::size_t i) const noexcept { return lanes_[i]; }

 private:
  alignas(kLane) std::uint8_t lanes_[kMaxBytes][kLane] = {};
  bool ends_[256] = {};
  std::size_t printable_ = 0;
};

class SiUTF8InputStream {
 public:
  explicit SiUTF8InputStream(Reference<XInputStream> stream);
  // Gives the host back the bytes of a buffered view that were used (see below).
  ~SiUTF8InputStream();
  SiUTF8InputStream(const SiUTF8InputStream&) = delete;
  SiUTF8InputStream& operator=(const SiUTF8InputStream&) = delete;

  // Asks the host for `count` bytes, copies what it delivers to `destination` and returns the
  // number; when it delivers none, sets the end-of-stream flag and returns 0.
  std::int32_t readBytes(std::uint8_t* destination, std::int32_t count);
  // The next byte, or 0 at the end of the stream.
  std::uint8_t readByte() {
    if (pos_ != valid_) return buffer_[pos_++];
    if (lookAhead_) return fetchLookAheadByte();
    // The buffer is read up: it starts again at its first place.
    std::uint8_t b = 0;
    bool got = readHostByte(&b);
    base_ += valid_;
    buffer_[0] = b;
    pos_ = got ? 1 : 0;
    valid_ = pos_;
    return b;
  }
  // Decodes one character and adds the number of bytes it used to `counter` (a fold skipped
  // inside the character included; all four bytes of a surrogate pair go with its high half;
  // one for an invalid byte).
  char16_t readWChar(std::uint16_t& counter) {
    if (pendingLow_ != 0) return takePendingLow();
    std::uint8_t b = readByte();
    if (b < 0x80) {
      counter = static_cast<std::uint16_t>(counter + 1);
      return b;
    }
    return decodeSequence(b, counter);
  }
  // Reads the next character into `c` and answers true; answers false, consuming nothing, when
  // the stream has no more characters (the host delivered none).
  bool next(char16_t& c) {
    if (pendingLow_ != 0) {
      c = takePendingLow();
      return true;
    }
    if (pos_ == valid_ && endOfStream_) return false;
    const std::uint64_t before = offset();
    std::uint16_t unused = 0;
    c = readWChar(unused);
    return offset() != before;
  }
  // True when every character has been read: the host found the end and nothing fetched by a
  // look-ahead is left. (isEndOfStream() is set as soon as any read, a look-ahead included,
  // finds the end.)
  [[nodiscard]] bool exhausted() const noexcept { return endOfStream_ && pos_ == valid_ && pendingLow_ == 0; }
  // True when an LF byte stands within the next `bytes` bytes; consumes nothing (the bytes
  // looked at stay buffered for the following reads).
  bool lineFeedAhead(std::size_t bytes);
  // How many folds the decoding skipped inside characters so far.
  [[nodiscard]] std::uint64_t foldsSkipped() const noexcept { return folds_; }

  // The character n places ahead of the next one (0 is the next), consuming nothing.
  char16_t peekWChar(int n) {
    // The common case, at line ends and folds: the characters up to the one asked for are
    // ASCII, one byte each, so the bytes need no decoding. In a lent buffer they are looked at
    // where they stand (and count as fetched, see releaseView); otherwise they are fetched
    // exactly as the decoding look-ahead would fetch them.
    const auto want = static_cast<std::size_t>(n);
    if (n < 0 || pendingLow_ != 0 || lookAhead_) return peekDecoded(n);
    if (pos_ == valid_ && viewPos_ + want < viewLength_) {
      const std::uint8_t* bytes = view_ + viewPos_;
      std::size_t i = 0;
      while (i <= want && bytes[i] < 0x80) ++i;
      if (i > want) {
        viewPeeked_ = std::max(viewPeeked_, viewPos_ + want + 1);
        return bytes[want];
      }
    }
    for (std::size_t i = 0; i <= want; ++i) {
      if (pos_ + i == valid_) {
        if (valid_ == kBufferSize) return peekDecoded(n);
        if (!readHostByte(&buffer_[valid_])) return peekPastEnd(want - i);
        ++valid_;
      }
      if (buffer_[pos_ + i] >= 0x80) return peekDecoded(n);
    }
    return buffer_[pos_ + want];
  }

  // Reads a run of ordinary characters into `out` (at most `room` code units) and returns the
  // number of code units: ASCII characters that are not among `stops`, and, from a stream
  // that lends its buffer, multi-byte characters that stand whole and valid in its view
  // (decoded as readWChar decodes them; a four-byte one as its surrogate pair, both halves).
  // The byte that ends the run (a stop byte, or the start of a character the run leaves to
  // readWChar: an invalid or cut one, one split by a fold or by the end of the view, a
  // byte-order mark at the start of the stream) is kept for the next read; except that an
  // ASCII stop byte of a lent buffer is read at once and stored in `stop` (left alone
  // otherwise; a stop byte is never 0). Reads nothing (returns 0) while a look-ahead has bytes
  // buffered or the low half of a surrogate pair is due: readWChar delivers those. A host
  // stream without a buffer to lend is asked for one byte at a time, as readWChar asks it,
  // and its run ends at the first non-ASCII byte.
  std::size_t readOrdinaryRun(char16_t* out, std::size_t room, const SiRunStops& stops, char16_t& stop) {
    if (pendingLow_ != 0 || lookAhead_ || pos_ != valid_ || endOfStream_) return 0;
    if (buffered_) return readRunFromView(out, room, stops, stop);
    const std::uint64_t next = base_ + valid_;  // stream offset of the run's next byte
    std::size_t n = 0;
    XInputStream* stream = stream_.get();
    // The host gets a one-byte sequence each time; its length is tested once, after the read
    // (a host may resize it), and set back to one only when the host changed it.
    if (hostBytes_.getLength() != 1) hostBytes_.realloc(1);
    while (n < room) {
      const std::int32_t got = stream->readBytes(hostBytes_, 1);
      if (got <= 0 || hostBytes_.getLength() != 1) [[unlikely]] {
        if (got <= 0 || hostBytes_.getLength() < 1) {
          endOfStream_ = true;
          break;
        }
        hostBytes_.realloc(1);  // the host grew it; its first byte is the one read
      }
      const auto b = static_cast<std::uint8_t>(hostBytes_[0]);
      if (stops.ends(b)) {
        buffer_[0] = b;  // read next, from the buffer
        base_ = next + n;
        pos_ = 0;
        valid_ = 1;
        return n;
      }
      out[n++] = b;
    }
    base_ = next + n;
    pos_ = 0;
    valid_ = 0;
    return n;
  }

  [[nodiscard]] bool isEndOfStream() const noexcept { return endOfStream_; }

 private:
  static constexpr std::size_t kBufferSize = 65535;
  static constexpr char16_t kReplacement = 0xFFFD;

  // readOrdinaryRun from the lent buffer (nothing is due from the look-ahead buffer).
  std::size_t readRunFromView(char16_t* out, std::size_t room, const SiRunStops& stops, char16_t& stop);
  // Why a scan of the view stopped: at a byte the run leaves to readWChar, at the end of the
  // view, or with no room left.
  enum class RunEnd : std::uint8_t { Byte, View, Room };
  struct RunScan {
    std::size_t bytes;  // bytes taken
    std::size_t units;  // code units written
    RunEnd end;
  };
  // The ordinary characters at the start of `bytes` (`available` of them), written to `out`;
  // `atStreamStart` when bytes[0] is the first byte of the stream. `Printable` is
  // stops.printable().
  template <std::size_t Printable>
  [[gnu::always_inline]] static RunScan scanRun(const std::uint8_t* bytes, std::size_t available, char16_t* out, std::size_t room,
                         const SiRunStops& stops, bool atStreamStart) noexcept;

  // Where a look-ahead began, as a stream offset, and whether it is the outermost one.
  struct Mark {
    std::uint64_t offset;
    std::uint64_t folds;
    bool outermost;
  };

  // One byte from the host: the read the buffer is filled by.
  bool readHostByte(std::uint8_t* destination) {
    if (buffered_) {
      if (viewPos_ == viewLength_ && !refillView()) return false;
      *destination = view_[viewPos_++];
      return true;
    }
    if (hostBytes_.getLength() != 1) hostBytes_.realloc(1);
    if (stream_->readBytes(hostBytes_, 1) <= 0 || hostBytes_.getLength() < 1) {
      endOfStream_ = true;
      return false;
    }
    *destination = static_cast<std::uint8_t>(hostBytes_[0]);
    return true;
  }
  std::uint8_t fetchLookAheadByte();
  // Consumes the bytes taken from the view and asks the host for a new one; false (and the end
  // of the stream) when it has none.
  bool refillView();
  // Consumes the bytes taken from the view, before the host stream is called otherwise.
  void releaseView();
  // peekWChar by decoding each character up to the one asked for.
  char16_t peekDecoded(int n);
  // peekWChar where the host found the end `left` characters before the one asked for: 0,
  // after asking the host once more for each of those, as the decoding look-ahead does.
  char16_t peekPastEnd(std::size_t left);
  void compact();
  [[nodiscard]] std::uint64_t offset() const noexcept { return base_ + pos_; }
  Mark beginLookAhead();
  void rewind(const Mark& mark);
  void commit(const Mark& mark);

  // The character that starts with the non-ASCII byte `b`.
  char16_t decodeSequence(std::uint8_t b, std::uint16_t& counter);
  char16_t takePendingLow() noexcept {
    char16_t low = pendingLow_;
    pendingLow_ = 0;
    return low;
  }
  bool takeContinuation(std::uint8_t& byte);
  bool skipFoldBeforeContinuation(std::uint8_t lineEnd);
  // The high surrogate of a valid four-byte sequence after `lead` (keeping the low one for
  // the next read), or 0 with nothing consumed.
  char16_t decodeFourBytes(std::uint8_t lead);

  Reference<XInputStream> stream_;
  Reference<XBufferedInputStream> buffered_;  // the same stream, when it lends its buffer
  const std::uint8_t* view_ = nullptr;
  std::size_t viewLength_ = 0;
  std::size_t viewPos_ = 0;  // bytes of the view taken, not yet consumed
  std::size_t viewPeeked_ = 0;  // bytes of the view looked at by peekWChar where they stand
  Sequence<std::int8_t> hostBytes_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t valid_ = 0;
  bool lookAhead_ = false;
  bool endOfStream_ = false;
  std::uint64_t base_ = 0;       // stream offset of buffer_[0]
  std::uint64_t lookStart_ = 0;  // stream offset where the outermost look-ahead began
  char16_t pendingLow_ = 0;      // low surrogate still to be returned, or 0
  std::uint64_t folds_ = 0;      // folds skipped inside characters
};

}  // namespace si
