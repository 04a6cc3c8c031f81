/*
 * Implements the byte streams over a string in memory and over stdio files. Both inputs keep one
 * read position that readBytes and the peekBuffer/consumeBuffer pair share, so a reader can switch
 * between them. File input goes through the stream's own buffer, while output goes straight to the
 * string or to stdio. An `owned` flag decides whether a file is closed with its stream; standard
 * input and output are not owned.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// Reads errno, so call it straight after the failing operation, before another library call can
// change it.
std::u16string systemError(const std::string& what) {
  return fromUtf8(what + ": " + std::strerror(errno));
}

// pos_ never passes bytes_.size(), so the subtraction that gives the bytes left cannot wrap
// around.
class MemoryInput final : public ImplHelper<XInputStream, XBufferedInputStream> {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    // Needs `data` to hold one element already, so nothing is resized. At the end of the bytes the
    // call falls through to copyBytes, which empties `data` and returns 0.
    if (count == 1 && pos_ < bytes_.size() && data.getLength() == 1) {  // the text reader's one-byte reads
      data[0] = static_cast<std::int8_t>(bytes_[pos_++]);
      return 1;
    }
    return copyBytes(data, count);
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) override {
    return readBytes(data, maxCount);
  }
  void skipBytes(std::int32_t count) override {
    // A negative count skips nothing and a large one stops at the end: with 10 bytes and pos_ 7,
    // skipping 5 adds min(5, 3) = 3.
    pos_ += std::min(static_cast<std::size_t>(std::max(count, 0)), bytes_.size() - pos_);
  }
  std::int32_t available() override {
    // Capped so that more than INT32_MAX remaining bytes do not turn into a negative number.
    return static_cast<std::int32_t>(std::min<std::size_t>(bytes_.size() - pos_, INT32_MAX));
  }
  void closeInput() override {}
  std::int32_t peekBuffer(const std::uint8_t*& bytes) override {
    bytes = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + pos_;
    return static_cast<std::int32_t>(std::min<std::size_t>(bytes_.size() - pos_, INT32_MAX));
  }
  void consumeBuffer(std::int32_t count) override {
    pos_ += std::min(static_cast<std::size_t>(std::max(count, 0)), bytes_.size() - pos_);
  }

 private:
  // Out of line, so that the one-byte path above stays a leaf.
  [[gnu::noinline]] std::int32_t copyBytes(Sequence<std::int8_t>& data, std::int32_t count) {
    // With 2 bytes left and a count of 8, `data` is resized to 2 and 2 is returned.
    std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), bytes_.size() - pos_);
    if (data.getLength() != static_cast<std::int32_t>(n)) data.realloc(static_cast<std::int32_t>(n));
    if (n > 0) std::memcpy(data.getArray(), bytes_.data() + pos_, n);  // an empty sequence has no array
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }

  std::string bytes_;
  std::size_t pos_ = 0;
};

// A stdio stream with its own buffer, so that the one-byte reads of the text reader stay cheap.
class FileInput final : public ImplHelper<XInputStream, XBufferedInputStream> {
 public:
  FileInput(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
  ~FileInput() override { closeInput(); }
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    std::size_t want = static_cast<std::size_t>(std::max(count, 0));
    if (data.getLength() != count) data.realloc(std::max(count, 0));
    std::size_t got = 0;
    // Loops over refills, so fewer bytes than asked for means the end of the file. For 100000
    // bytes from a long file and an empty buffer, one full fill gives 65536 and the next the other
    // 34464, leaving 31072 buffered.
    while (got < want) {
      if (pos_ == end_ && !fill()) break;
      std::size_t n = std::min(want - got, end_ - pos_);
      std::memcpy(data.getArray() + got, buf_ + pos_, n);
      pos_ += n;
      got += n;
    }
    if (got != want) data.realloc(static_cast<std::int32_t>(got));
    return static_cast<std::int32_t>(got);
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) override {
    return readBytes(data, maxCount);
  }
  void skipBytes(std::int32_t count) override {
    Sequence<std::int8_t> sink;
    // Reads and discards instead of seeking, so it also works on a pipe.
    readBytes(sink, count);
  }
  // Counts just the buffered bytes; 0 here does not mean the end of the stream.
  std::int32_t available() override { return static_cast<std::int32_t>(end_ - pos_); }
  void closeInput() override {
    if (f_ && owned_) std::fclose(f_);
    // Makes a second close harmless and lets fill() tell that the stream is closed.
    f_ = nullptr;
  }
  std::int32_t peekBuffer(const std::uint8_t*& bytes) override {
    if (pos_ == end_ && !fill()) return 0;
    bytes = reinterpret_cast<const std::uint8_t*>(buf_) + pos_;
    return static_cast<std::int32_t>(end_ - pos_);
  }
  void consumeBuffer(std::int32_t count) override {
    pos_ += std::min(static_cast<std::size_t>(std::max(count, 0)), end_ - pos_);
  }

 private:
  // Call it just when pos_ == end_: it overwrites buf_ from the start, and unread bytes would be
  // lost. Returns false at the end of the file.
  bool fill() {
    if (!f_) throw NotConnectedException(u"input stream is closed");
    std::size_t n = std::fread(buf_, 1, sizeof buf_, f_);
    // fread gives 0 both at the end and on an error; ferror tells them apart. Bytes read before an
    // error are still delivered first.
    if (n == 0 && std::ferror(f_)) throw IOException(systemError("read failed"));
    pos_ = 0;
    end_ = n;
    return n > 0;
  }
  std::FILE* f_;
  bool owned_;
  char buf_[65536];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

class FileOutput final : public ImplHelper<XOutputStream> {
 public:
  FileOutput(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
  ~FileOutput() override {
    // The result is ignored because a destructor must not throw; call closeOutput() first to learn
    // whether the last buffered bytes were written.
    if (f_ && owned_) std::fclose(f_);
  }
  void writeBytes(const Sequence<std::int8_t>& data) override {
    if (!f_) throw NotConnectedException(u"output stream is closed");
    auto n = static_cast<std::size_t>(data.getLength());
    if (n && std::fwrite(data.getConstArray(), 1, n, f_) != n) throw IOException(systemError("write failed"));
  }
  void flush() override {
    if (f_ && std::fflush(f_) != 0) throw IOException(systemError("flush failed"));
  }
  void closeOutput() override {
    if (!f_) return;
    std::FILE* f = f_;
    // Cleared before closing, because fclose ends the stream even when it fails and the destructor
    // must not close it again.
    f_ = nullptr;
    // A file that is not owned stays open, so it is flushed instead.
    bool failed = owned_ ? std::fclose(f) != 0 : std::fflush(f) != 0;
    if (failed) throw IOException(systemError("close failed"));
  }

 private:
  std::FILE* f_;
  bool owned_;
};

}  // namespace

// Stands outside the unnamed namespace because Streams.h declares this name in si; inside, it
// would be a different type.
class MemoryOutputStream final : public ImplHelper<XOutputStream> {
 public:
  void writeBytes(const Sequence<std::int8_t>& data) override {
    bytes_.append(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(data.getLength()));
  }
  void flush() override {}
  void closeOutput() override {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

Reference<XInputStream> createMemoryInputStream(std::string bytes) { return make<MemoryInput>(std::move(bytes)); }

Reference<XInputStream> createFileInputStream(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw IOException(systemError("cannot open " + path));
  return make<FileInput>(f, true);
}

Reference<XInputStream> createFileInputStream(std::FILE* file) { return make<FileInput>(file, true); }

// Not owned, so stdin stays open after the stream goes, but bytes it has read ahead into its
// buffer go with it.
Reference<XInputStream> createStdInputStream() { return make<FileInput>(stdin, false); }

Reference<XOutputStream> createMemoryOutputStream() { return make<MemoryOutputStream>(); }

std::string memoryStreamBytes(const Reference<XOutputStream>& stream) {
  // The cast fails for other kinds of stream, so an empty result does not show whether nothing was
  // written or the stream was of another kind.
  auto* m = dynamic_cast<MemoryOutputStream*>(stream.get());
  return m ? m->bytes() : std::string();
}

Reference<XOutputStream> createFileOutputStream(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw IOException(systemError("cannot create " + path));
  return make<FileOutput>(f, true);
}

Reference<XOutputStream> createStdOutputStream() { return make<FileOutput>(stdout, false); }

}  // namespace si
