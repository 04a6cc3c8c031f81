/*
 * Copies a host stream into a temporary C file while it is being read, then turns that file into a
 * second stream. Calls go in a fixed order: Create opens the file, Tee wraps the host stream, the
 * caller reads the tee, and Reread rewinds the file and gives it away. The tee borrows the file
 * handle without owning it, so it must not be used after Reread.
 */
#include "service/SiSpooledInput.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace si {
namespace {

class TeeInput final : public ImplHelper<XInputStream, XBufferedInputStream> {
 public:
  TeeInput(Reference<XInputStream> inner, std::FILE* copy)
      : inner_(std::move(inner)), lent_(Reference<XBufferedInputStream>::query(inner_)), copy_(copy) {}

  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    // With a lent buffer own_ stays empty, so such streams take this direct path on each call.
    if (held() == 0) return readInner(data, count, false);
    // The bytes held first (copied when they were taken in), then the rest from the stream.
    const std::int32_t first = takeHeld(data, count);
    if (first == count) return first;
    // Example: with 10 bytes held and 25 asked for, takeHeld gives 10, the stream is asked for 15,
    // and data grows to 25 before the tail is copied in behind the first 10.
    Sequence<std::int8_t> rest;
    const std::int32_t more = readInner(rest, count - first, false);
    if (more > 0) {
      data.realloc(first + more);
      std::copy(rest.begin(), rest.begin() + more, data.getArray() + first);
    }
    // A negative answer from the stream counts as 0 here, so the held bytes already delivered are
    // still reported.
    return first + std::max(more, 0);
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) override {
    return held() > 0 ? takeHeld(data, maxCount) : readInner(data, maxCount, true);
  }
  void skipBytes(std::int32_t count) override {
    Sequence<std::int8_t> skipped;
    while (count > 0) {
      // Skipping reads the bytes instead of calling the inner skipBytes, because skipped bytes
      // must reach the copy as well.
      const std::int32_t n = readSomeBytes(skipped, count);
      if (n <= 0) break;
      count -= n;
    }
  }
  std::int32_t available() override { return held() > 0 ? held() : inner_->available(); }
  void closeInput() override { inner_->closeInput(); }
  std::int32_t peekBuffer(const std::uint8_t*& bytes) override {
    if (lent_) {
      const std::int32_t n = lent_->peekBuffer(bytes);
      // consumeBuffer receives only a count, so the start of the view is remembered here for
      // copying.
      view_ = bytes;
      return n;
    }
    if (held() == 0) {
      // A stream without a buffer of its own: a block of it is taken into one here (and copied).
      ownPos_ = 0;
      // At the end of the input the buffer is emptied, so held() is 0 and the peek answers 0.
      if (inner_->readSomeBytes(own_, kOwnBufferSize) <= 0) own_.realloc(0);
      if (own_.getLength() > 0) keep(own_.getConstArray(), own_.getLength());
    }
    bytes = reinterpret_cast<const std::uint8_t*>(own_.getConstArray()) + ownPos_;
    return held();
  }
  void consumeBuffer(std::int32_t count) override {
    if (lent_) {
      // The bytes are copied before the inner stream is told to move on, while its view still
      // stands.
      if (count > 0) keep(reinterpret_cast<const std::int8_t*>(view_), count);
      lent_->consumeBuffer(count);
      return;
    }
    // Nothing is written here, since peekBuffer copied the whole block when it filled the buffer.
    // The count is clamped: consuming 100 with 40 held moves on by 40.
    ownPos_ += std::min(std::max(count, 0), held());
  }

 private:
  static constexpr std::int32_t kOwnBufferSize = 65536;

  [[nodiscard]] std::int32_t held() const noexcept { return own_.getLength() - ownPos_; }
  // Bytes of the own buffer, copied to the file when they were taken in.
  std::int32_t takeHeld(Sequence<std::int8_t>& data, std::int32_t count) {
    const std::int32_t n = std::min(std::max(count, 0), held());
    data = Sequence<std::int8_t>(own_.getConstArray() + ownPos_, n);
    ownPos_ += n;
    return n;
  }
  // Bytes from the stream itself, copied to the file.
  std::int32_t readInner(Sequence<std::int8_t>& data, std::int32_t count, bool some) {
    const std::int32_t n = some ? inner_->readSomeBytes(data, count) : inner_->readBytes(data, count);
    if (n > 0) keep(data.getConstArray(), n);
    return n;
  }
  void keep(const std::int8_t* bytes, std::int32_t count) {
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), copy_) != static_cast<std::size_t>(count)) {
      throw IOException(u"cannot write the temporary copy of the input");
    }
  }

  Reference<XInputStream> inner_;
  Reference<XBufferedInputStream> lent_;
  std::FILE* copy_;
  const std::uint8_t* view_ = nullptr;  // the inner stream's last view
  Sequence<std::int8_t> own_;
  std::int32_t ownPos_ = 0;
};

}  // namespace

std::unique_ptr<SiSpooledInput> SiSpooledInput::Create() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  return std::unique_ptr<SiSpooledInput>(new SiSpooledInput(file));
}

SiSpooledInput::~SiSpooledInput() {
  if (file_ != nullptr) std::fclose(file_);
}

Reference<XInputStream> SiSpooledInput::Tee(const Reference<XInputStream>& input) {
  return make<TeeInput>(input, file_);
}

Reference<XInputStream> SiSpooledInput::Reread() {
  // Buffered bytes may fail to reach the file only now, so a failed flush is reported like a
  // failed write.
  if (std::fflush(file_) != 0) throw IOException(u"cannot write the temporary copy of the input");
  std::rewind(file_);
  std::FILE* file = file_;
  // The handle now belongs to the new stream; clearing the field keeps the destructor from closing
  // it a second time.
  file_ = nullptr;
  return createFileInputStream(file);
}

}  // namespace si
