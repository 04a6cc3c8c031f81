#include "engine/SiUTF8InputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SiContentLineParser.h"
#include "engine/SiUTF8OutputStream.h"
#include "ContentLineSupport.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// A host input stream that records how many bytes each read asked for.
class RecordingInput final : public ImplHelper<XInputStream> {
 public:
  explicit RecordingInput(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) override {
    requests.push_back(count);
    auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), bytes_.size() - pos_));
    data.realloc(n);
    for (std::int32_t i = 0; i < n; ++i) data[i] = static_cast<std::int8_t>(bytes_[pos_++]);
    return n;
  }
  std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t n) override { return readBytes(data, n); }
  void skipBytes(std::int32_t) override {}
  std::int32_t available() override { return 0; }
  void closeInput() override {}
  [[nodiscard]] std::size_t delivered() const { return pos_; }
  std::vector<std::int32_t> requests;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// A host output stream that records each block handed to it.
class RecordingOutput final : public ImplHelper<XOutputStream> {
 public:
  void writeBytes(const Sequence<std::int8_t>& data) override {
    blocks.emplace_back(reinterpret_cast<const char*>(data.getConstArray()), static_cast<std::size_t>(data.getLength()));
  }
  void flush() override { ++hostFlushes; }
  void closeOutput() override { ++hostCloses; }
  std::vector<std::string> blocks;
  int hostFlushes = 0;
  int hostCloses = 0;
};

struct Decoded {
  std::u16string chars;
  std::vector<int> counters;  // the counter after each character
};

Decoded decodeAll(const std::string& bytes) {
  SiUTF8InputStream in(createMemoryInputStream(bytes));
  Decoded d;
  std::uint16_t counter = 0;
  for (;;) {
    char16_t c = in.readWChar(counter);
    if (in.isEndOfStream()) break;
    d.chars += c;
    d.counters.push_back(counter);
  }
  return d;
}

TEST(Utf8InputStreamTest, DecodingTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string chars;
    std::vector<int> counters;
  };
  const Case cases[] = {
      {"ASCII", "Az", u"Az", {1, 2}},
      {"two bytes", "\xC3\xA9", u"\u00E9", {2}},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC", {3}},
      {"encoded NUL", "\xC0\x80", std::u16string(1, u'\0'), {2}},
      {"four bytes: surrogate pair", "\xF0\x9F\x98\x80" "a", u"\U0001F600a", {4, 4, 5}},
      {"highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", {4, 4}},
      {"lowest four-byte character", "\xF0\x90\x80\x80", u"\U00010000", {4, 4}},
      {"stray continuation: U+FFFD, one byte", "\x80" "a", u"\uFFFDa", {1, 2}},
      {"F5: U+FFFD", "\xF5" "a", u"\uFFFDa", {1, 2}},
      {"F0 without tail", "\xF0" "ab", u"\uFFFDab", {1, 2, 3}},
      {"a lead without its continuation: the next byte read on its own", "\xC3" "A", u"\uFFFDA", {1, 2}},
      {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", {1, 2, 3}},
      {"C1 never leads", "\xC1\xBF", u"\uFFFD\uFFFD", {1, 2}},
      {"encoded surrogate reads back", "\xED\xA0\x80", u"\xD800", {3}},
      {"BOM at the start skipped", "\xEF\xBB\xBF" "a", u"a", {4}},
      {"second BOM kept", "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF", {6}},
      {"BOM later kept", "a\xEF\xBB\xBF", u"a\uFEFF", {1, 4}},
      {"fold inside a character", "\xE2\r\n \x82\r\n\t\xAC", u"\u20AC", {9}},
      {"fold outside characters stays", "a\r\n b", u"a\r\n b", {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decodeAll(c.bytes);
    EXPECT_EQ(d.chars, c.chars);
    EXPECT_EQ(d.counters, c.counters);
  }
}

// The host is asked for one byte at a time and never for more than the characters need.
TEST(Utf8InputStreamTest, ReadsTheHostOneByteAtATime) {
  Reference<RecordingInput> host = make<RecordingInput>("a\xC3\xA9" "bcd");
  SiUTF8InputStream in(host);
  std::uint16_t counter = 0;
  EXPECT_EQ(in.readWChar(counter), u'a');
  EXPECT_EQ(host->delivered(), 1u);
  EXPECT_EQ(in.peekWChar(1), u'b');
  EXPECT_EQ(host->delivered(), 4u);
  EXPECT_EQ(in.readWChar(counter), u'\u00E9');
  EXPECT_EQ(in.readWChar(counter), u'b');
  EXPECT_EQ(host->delivered(), 4u);
  EXPECT_EQ(in.readWChar(counter), u'c');
  EXPECT_EQ(host->delivered(), 5u);
  for (std::int32_t r : host->requests) EXPECT_EQ(r, 1);
}

// A stream that lends its buffer is read through it, and ends up where one-byte reads leave
// a stream: the reader consumes exactly the bytes it used, look-ahead included.
TEST(Utf8InputStreamTest, BufferedHostEndsWhereOneByteReadsEnd) {
  const std::string text = "A:1\r\nB;P=\"x\":caf\xC3\r\n \xA9\nC:%x41\\,\r\nD:rest\r\n";
  for (int lines = 0; lines <= 4; ++lines) {
    SCOPED_TRACE(lines);
    Reference<XInputStream> buffered = createMemoryInputStream(text);
    ASSERT_TRUE(Reference<XBufferedInputStream>::query(buffered));
    Reference<RecordingInput> plain = make<RecordingInput>(text);
    std::vector<std::string> fromBuffered, fromPlain;
    {
      SiContentLineParser a(buffered);
      SiContentLineParser b(plain);
      for (int i = 0; i < lines; ++i) {
        a.ParseLine();
        b.ParseLine();
        fromBuffered.push_back(testing::render(a.line()));
        fromPlain.push_back(testing::render(b.line()));
      }
    }
    EXPECT_EQ(fromBuffered, fromPlain);
    EXPECT_EQ(static_cast<std::size_t>(buffered->available()), text.size() - plain->delivered());
  }
}

// Runs of characters are read straight from a lent buffer, multi-byte characters decoded on
// the spot; wherever the views end (in pieces of any size) and whatever the bytes, the lines,
// their numbers and faults, and the host's position after each line are those of a host read
// one byte at a time.
TEST(Utf8InputStreamTest, AnyPiecesOfALentBufferReadAsOneByteReads) {
  std::vector<std::string> inputs = {
      "BEGIN:VCALENDAR\r\nSUMMARY:\xCE\xA3\xCF\x85\xCE\xBD\xCE\xAC\xCE\xBD\xCF\x84\xCE\xB7\xCF\x83\xCE\xB7 "
      "\xCE\xBF\xCE\xBC\xCE\xAC\xCE\xB4\xCE\xB1\xCF\x82\r\nEND:VCALENDAR\r\n",
      "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\nX:\xEF\xBB\xBF" "a\r\n",
      "\xEF\xBB\xBF\xEF\xBB\xBF:v\n",
      "D:caf\xC3\r\n \xA9 \xE2\x82\r\n\t\xAC \xF0\x9F\r\n \x98\x80!\r\n",
      "D:\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80" "abcdefghijklmnopq\xF0\x9F\x98\x80\r\n",
      "D:\xC0\x80\xC0\xC1\xBF\xFF\xF5\x80\xE0\x80\x80\xED\xA0\x80\xC3" "A\xE2\x82" "B\xF0\x9F\x98" "C\r\n",
      "A;B=\"x\xC3\xA9:y;z\",w\xE2\x82\xAC;C=1,,2;;D:%x41\\,\\n%\r\n x4\r\n 2%xZ%x4Zq\r\n",
      "A:one\rB:two\r \xC3\xA9\rC:\xC3\r \xA9\r",
      "A:x\r\n\r\n\n \nB;P=\"open\r\nC\r\nD:last without end",
      "X-LONG;P=" + std::string(70, 'p') + ":" + std::string(100, 'v') + "\xC3\xA9" + std::string(30, 'w') + "\r\nN:after\r\n",
  };
  // A multi-byte character and a stop byte at every place relative to a 16-byte block.
  for (int at = 0; at < 34; ++at) {
    inputs.push_back("V:" + std::string(static_cast<std::size_t>(at), 'a') + "\xE2\x82\xAC" + std::string(20, 'b') + "\\;" +
                     std::string(static_cast<std::size_t>(at), 'c') + "\r\nN;" + std::string(static_cast<std::size_t>(at), 'n') +
                     "=1:x\r\n");
  }
  const std::size_t pieces[] = {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 64, 4096};
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    for (std::uint64_t maxLength : {std::uint64_t{0}, std::uint64_t{40}}) {
      const std::size_t lines = testing::traceLines(make<testing::OneByteInput>(bytes), maxLength).size();
      for (std::size_t limit = 0; limit < lines; ++limit) {
        const auto expected = testing::traceLines(make<testing::OneByteInput>(bytes), maxLength, limit);
        EXPECT_EQ(testing::traceLines(createMemoryInputStream(bytes), maxLength, limit), expected)
            << limit << " lines, longest " << maxLength;
        for (std::size_t piece : pieces) {
          EXPECT_EQ(testing::traceLines(make<testing::PiecewiseInput>(bytes, piece), maxLength, limit), expected)
              << "pieces of " << piece << ", " << limit << " lines, longest " << maxLength;
        }
      }
    }
  }
}

TEST(Utf8InputStreamTest, PeekConsumesNothing) {
  SiUTF8InputStream in(createMemoryInputStream("\xEF\xBB\xBF" "a\xF0\x9F\x98\x80z"));
  EXPECT_EQ(in.peekWChar(0), u'a');
  EXPECT_EQ(in.peekWChar(1), u'\xD83D');
  EXPECT_EQ(in.peekWChar(2), u'\xDE00');
  EXPECT_EQ(in.peekWChar(3), u'z');
  std::uint16_t counter = 0;
  EXPECT_EQ(in.readWChar(counter), u'a');
  EXPECT_EQ(in.readWChar(counter), u'\xD83D');
  EXPECT_EQ(in.peekWChar(0), u'\xDE00');
  EXPECT_EQ(in.peekWChar(1), u'z');
  EXPECT_EQ(in.readWChar(counter), u'\xDE00');
  EXPECT_FALSE(in.isEndOfStream());
  EXPECT_EQ(in.peekWChar(1), 0);
  EXPECT_TRUE(in.isEndOfStream());  // the look-ahead reached the end
  EXPECT_EQ(in.readWChar(counter), u'z');
  EXPECT_EQ(in.readWChar(counter), 0);
}

// Each look-ahead gives the characters the reads then give, and sets the end-of-stream flag
// exactly when it reaches past the last one: ASCII look-aheads take a short way, everything
// else decodes, and both must agree also where bytes decode to ASCII characters.
TEST(Utf8InputStreamTest, PeeksAgreeWithTheReadsThatFollow) {
  const std::string inputs[] = {
      "ab\r\n c\n\td",
      "\xC0\x8A \xC0\xA0x",             // overlong LF and space
      "a\r\xC0\x8A\xC0\xA0" "b",          // CR, then LF and blank in two bytes each
      "\xEF\xBB\xBF\r\n a",              // BOM before a fold
      "x\xE2\r\n \x82\r\n\t\xAC\r\n",   // folds inside a character
      "\r\xF0\x9F\x98\x80\n\x80 \xF5\n",  // surrogate pair, stray bytes
      "%\r\n x2\r\n 2",
  };
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const std::u16string chars = decodeAll(bytes).chars;
    const std::size_t n = chars.size();
    SiUTF8InputStream in(createMemoryInputStream(bytes));
    std::uint16_t counter = 0;
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(in.peekWChar(static_cast<int>(k)), i + k < n ? chars[i + k] : u'\0') << i << "+" << k;
        EXPECT_EQ(in.isEndOfStream(), i + k >= n || (i > 0 && i + 2 >= n)) << i << "+" << k;
      }
      EXPECT_EQ(in.readWChar(counter), i < n ? chars[i] : u'\0') << i;
    }
  }
}

TEST(Utf8InputStreamTest, EndOfStream) {
  SiUTF8InputStream in(createMemoryInputStream("ab"));
  std::uint8_t dest[4] = {};
  EXPECT_EQ(in.readBytes(dest, 4), 2);
  EXPECT_EQ(dest[1], 'b');
  EXPECT_FALSE(in.isEndOfStream());
  EXPECT_EQ(in.readByte(), 0);
  EXPECT_TRUE(in.isEndOfStream());
  EXPECT_EQ(in.readBytes(dest, 1), 0);
  EXPECT_EQ(in.readByte(), 0);
}

// More than a buffer's worth of look-aheads that never let the buffer be read up.
TEST(Utf8InputStreamTest, LongLookAheadRuns) {
  std::string bytes(200000, '\r');
  bytes += "\xE2\x82\xAC";
  SiUTF8InputStream in(createMemoryInputStream(bytes));
  std::uint16_t counter = 0;
  for (std::size_t i = 0; i < 200000; ++i) {
    ASSERT_EQ(in.peekWChar(0), u'\r');
    ASSERT_EQ(in.peekWChar(1), i + 1 < 200000 ? u'\r' : u'\u20AC');
    ASSERT_EQ(in.readWChar(counter), u'\r');
  }
  EXPECT_EQ(in.readWChar(counter), u'\u20AC');
}

TEST(Utf8OutputStreamTest, EncodingTable) {
  struct Case {
    const char* name;
    std::u16string chars;
    std::string bytes;
  };
  const Case cases[] = {
      {"ASCII", u"Az~", "Az~"},
      {"NUL as C0 80", std::u16string(1, u'\0'), "\xC0\x80"},
      {"two bytes", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
      {"three bytes", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"surrogate pair as four bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest character", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high before text", u"\xD83D" "a", "\xED\xA0\xBD" "a"},
      {"lone high before a high", u"\xD83D\U0001F600", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {"lone high at the end", u"a\xD83D", "a\xED\xA0\xBD"},
      {"lone low", u"\xDE00", "\xED\xB8\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reference<XOutputStream> host = createMemoryOutputStream();
    SiUTF8OutputStream out(host);
    out.writeText(c.chars);
    out.flush();
    EXPECT_EQ(memoryStreamBytes(host), c.bytes);
  }
}

TEST(Utf8OutputStreamTest, WritesBlocksOfTen) {
  Reference<RecordingOutput> host = make<RecordingOutput>();
  SiUTF8OutputStream out(host);
  out.writeText(u"0123456789abcdefghij\u20AC");  // 23 bytes
  EXPECT_EQ(host->blocks, (std::vector<std::string>{"0123456789", "abcdefghij"}));
  out.flush();
  EXPECT_EQ(host->blocks.back(), "\xE2\x82\xAC");
  out.flush();
  EXPECT_EQ(host->blocks.size(), 3u);
  EXPECT_EQ(host->hostFlushes, 0);
  EXPECT_EQ(host->hostCloses, 0);
  for (int i = 0; i < 10; ++i) out.writeByte('x');
  EXPECT_EQ(host->blocks.back(), "xxxxxxxxxx");
  // Runs of ASCII fill the block around the bytes of other characters.
  out.writeText(u"abc\u00E9defghijklmnopqrstuvwxyz0123");
  const std::u16string run = u"456";
  out.writeAscii(run.data(), run.size());
  EXPECT_EQ(host->blocks.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(host->blocks.end() - 3, host->blocks.end()),
            (std::vector<std::string>{"abc\xC3\xA9" "defgh", "ijklmnopqr", "stuvwxyz01"}));
  out.flush();
  EXPECT_EQ(host->blocks.back(), "23456");
}

// Any text, including pairs, NUL and lone surrogates, reads back as it was written.
TEST(Utf8StreamTest, RoundTrip) {
  std::u16string text = u"plain caf\u00E9 \u20AC \U0001F600\U0001F4C5 \U0010FFFF";
  text += char16_t{0};
  text += u"\xD800x\xDFFF\xFEFF";
  for (char32_t c = 1; c < 0x11000; c += 37) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (c < 0x10000) {
      text += static_cast<char16_t>(c);
    } else {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  Reference<XOutputStream> host = createMemoryOutputStream();
  SiUTF8OutputStream out(host);
  out.writeText(text);
  out.flush();
  EXPECT_EQ(decodeAll(memoryStreamBytes(host)).chars, text);
}

// The iCalendar byte streams and the system text encoding share one UTF-8 core; where they
// differ, they differ on purpose, and only here.
TEST(Utf8CoreTest, StreamAndSystemEncodingDifferOnlyWhereTheyMust) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string system;  // fromSystemBytes
    std::u16string stream;  // SiUTF8InputStream
  };
  const Case cases[] = {
      {"valid text: the same", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600",
       u"a\u00E9\u20AC\U0001F600"},
      {"encoded surrogate: the same", "\xED\xB0\x80", u"\xDC00", u"\xDC00"},
      {"invalid byte: U+FFFD in both", "a\xFF" "b", u"a\uFFFDb", u"a\uFFFDb"},
      {"truncated sequence, byte by byte", "\xE2\x82" "A", u"\uFFFD\uFFFDA", u"\uFFFD\uFFFDA"},
      {"C0 80: invalid, or the character 0", "\xC0\x80", u"\uFFFD\uFFFD", std::u16string(1, u'\0')},
      {"a fold inside a character: kept, or skipped", "\xC3\r\n \xA9", u"\uFFFD\r\n \uFFFD", u"\u00E9"},
      {"byte-order mark at the start: kept, or skipped", "\xEF\xBB\xBF" "a", u"\uFEFFa", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fromSystemBytes(c.bytes), c.system);
    EXPECT_EQ(decodeAll(c.bytes).chars, c.stream);
  }
  // Encoding: the same but for the character 0, which the stream writes as C0 80.
  struct Encoding {
    std::u16string text;
    std::string system;
    std::string stream;
  };
  const Encoding encodings[] = {
      {u"a\u00E9\u20AC\U0001F600", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {u"\xD800x", "\xED\xA0\x80x", "\xED\xA0\x80x"},
      {std::u16string(1, u'\0'), std::string(1, '\0'), "\xC0\x80"},
  };
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(testing::visible(e.text));
    EXPECT_EQ(toSystemBytes(e.text), e.system);
    Reference<XOutputStream> sink = createMemoryOutputStream();
    SiUTF8OutputStream out(sink);
    out.writeText(e.text);
    out.flush();
    EXPECT_EQ(memoryStreamBytes(sink), e.stream);
  }
}

}  // namespace
}  // namespace si
