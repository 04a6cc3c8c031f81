// The tool's counting input stream: every byte arrives once and in order, and is counted once,
// whether the reader takes the lent buffer, reads bytes, or mixes both, over an inner stream
// that lends its buffer and over one that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/FilterRun.h"
#include "engine/SiTextFormat.h"
#include "engine/SiiCalendarProperty.h"

namespace si::cli {
namespace {

// An inner stream that lends no buffer and answers at most `chunk` bytes per call.
class TrickleInput final : public ImplHelper<XInputStream> {
 public:
  TrickleInput(std::string bytes, std::int32_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    std::string got;
    while (static_cast<std::int32_t>(got.size()) < count && pos_ < bytes_.size()) {
      Sequence<std::int8_t> part;
      readSomeBytes(part, count - static_cast<std::int32_t>(got.size()));
      got.append(reinterpret_cast<const char*>(part.getConstArray()), static_cast<std::size_t>(part.getLength()));
    }
    data = Sequence<std::int8_t>(reinterpret_cast<const std::int8_t*>(got.data()), static_cast<std::int32_t>(got.size()));
    return data.getLength();
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) override {
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(std::max(maxCount, 0)),
                                                 static_cast<std::size_t>(chunk_), bytes_.size() - pos_});
    data = Sequence<std::int8_t>(reinterpret_cast<const std::int8_t*>(bytes_.data() + pos_), static_cast<std::int32_t>(n));
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  void skipBytes(std::int32_t count) override {
    pos_ += std::min(static_cast<std::size_t>(std::max(count, 0)), bytes_.size() - pos_);
  }
  std::int32_t available() override { return static_cast<std::int32_t>(bytes_.size() - pos_); }
  void closeInput() override {}

 private:
  std::string bytes_;
  std::int32_t chunk_;
  std::size_t pos_ = 0;
};

std::string sampleBytes() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "LINE:" + std::to_string(i) + "\r\n";
  return s;
}

enum class Inner { Lending, Trickle };

// Reads the whole stream, alternating: a view of up to 7 bytes consumed, then readBytes of 5,
// then skipBytes of 3 (kept as what it skipped, for the comparison).
std::string readMixed(CountingInputStream& in, const std::string& expected) {
  std::string got;
  for (int step = 0; got.size() < expected.size(); ++step) {
    if (step % 3 == 0) {
      const std::uint8_t* view = nullptr;
      const std::int32_t n = in.peekBuffer(view);
      if (n == 0) break;
      const std::int32_t take = std::min(n, 7);
      got.append(reinterpret_cast<const char*>(view), static_cast<std::size_t>(take));
      in.consumeBuffer(take);
    } else if (step % 3 == 1) {
      Sequence<std::int8_t> data;
      if (in.readBytes(data, 5) == 0) break;
      got.append(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(data.getLength()));
    } else {
      const std::size_t n = std::min<std::size_t>(3, expected.size() - got.size());
      in.skipBytes(static_cast<std::int32_t>(n));
      got.append(expected, got.size(), n);
    }
  }
  return got;
}

TEST(CountingInputStream, LendsItsBufferAndCountsEveryByteOnce) {
  const std::string bytes = sampleBytes();
  for (Inner inner : {Inner::Lending, Inner::Trickle}) {
    for (std::size_t peeked : {0, 1, 12, 300}) {
      SCOPED_TRACE(inner == Inner::Lending ? "inner stream lends its buffer" : "inner stream lends none");
      SCOPED_TRACE("bytes peeked first: " + std::to_string(peeked));
      Reference<XInputStream> raw = inner == Inner::Lending ? createMemoryInputStream(bytes)
                                                            : Reference<XInputStream>(make<TrickleInput>(bytes, 100));
      auto counting = make<CountingInputStream>(raw);
      if (peeked > 0) {
        EXPECT_EQ(counting->peek(peeked), bytes.substr(0, peeked));
        EXPECT_EQ(counting->bytesRead(), 0u);
      }
      EXPECT_TRUE(Reference<XBufferedInputStream>::query(Reference<XInputStream>(counting)));
      EXPECT_EQ(readMixed(*counting, bytes), bytes);
      EXPECT_EQ(counting->bytesRead(), bytes.size());
      const std::uint8_t* view = nullptr;
      EXPECT_EQ(counting->peekBuffer(view), 0);
      Sequence<std::int8_t> data;
      EXPECT_EQ(counting->readBytes(data, 10), 0);
    }
  }
}

// The text reader builds the same tree through the counting stream as from the bytes
// themselves, whichever way the stream takes them.
TEST(CountingInputStream, TheTextReaderReadsTheSameTree) {
  SiTypeRegistration types;
  std::string bytes = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < 300; ++i) {
    bytes += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) +
             "@example.org\r\nDTSTART:20240101T100000Z\r\nSUMMARY:M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80 a long "
             "summary that is folded at seventy-five octets by the wri\r\n ter\\, once\r\nEND:VEVENT\r\n";
  }
  bytes += "END:VCALENDAR\r\n";
  SiTextFormat text;
  SiPropertySequence expected;
  text.ReadItemsFrom(createMemoryInputStream(bytes), expected, nullptr);
  ASSERT_EQ(expected.getLength(), 1);
  for (Inner inner : {Inner::Lending, Inner::Trickle}) {
    SCOPED_TRACE(inner == Inner::Lending ? "inner stream lends its buffer" : "inner stream lends none");
    Reference<XInputStream> raw = inner == Inner::Lending ? createMemoryInputStream(bytes)
                                                          : Reference<XInputStream>(make<TrickleInput>(bytes, 3));
    auto counting = make<CountingInputStream>(raw);
    SiPropertySequence tree;
    text.ReadItemsFrom(counting, tree, nullptr);
    EXPECT_TRUE(tree == expected);
    EXPECT_EQ(counting->bytesRead(), bytes.size());
  }
}

}  // namespace
}  // namespace si::cli
