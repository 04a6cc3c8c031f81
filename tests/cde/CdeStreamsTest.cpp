// Byte lines over host streams and the string cursor of the CDE format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cde/SiInputStream.h"
#include "cde/SiOutputStream.h"
#include "cde/StrValueConverter.h"
#include "platform/Interface.h"

namespace si {
namespace {

// An output stream that remembers the size of every write call.
class CountingOutput : public ImplHelper<XOutputStream> {
 public:
  void writeBytes(const Sequence<std::int8_t>& data) override {
    // Every call is recorded, even one with no bytes, so a needless flush would show up as a 0 in
    // calls.
    calls.push_back(data.getLength());
    for (std::int8_t b : data) bytes += static_cast<char>(b);
  }
  void flush() override {}
  void closeOutput() override {}
  std::vector<std::int32_t> calls;
  std::string bytes;
};

TEST(CdeOutputStream, WritesBlocksOfTenAndFlushesTheRest) {
  auto sink = make<CountingOutput>();
  SiOutputStream out{Reference<XOutputStream>(sink.get())};
  out.WriteString(std::string(25, 'a'));
  out.Flush();
  // The second flush finds an empty block and must not reach the sink, or calls would end in an
  // extra entry after the 5.
  out.Flush();
  EXPECT_EQ(sink->calls, (std::vector<std::int32_t>{10, 10, 5}));

  // Only calls is reset; bytes still holds the 25 letters from above, which is why the check below
  // starts at offset 25.
  sink->calls.clear();
  out.WriteLine("123456789");
  EXPECT_EQ(sink->calls, (std::vector<std::int32_t>{10})) << "the line feed fills the block; the flush adds nothing";
  EXPECT_EQ(sink->bytes.substr(25), "123456789\n");
}

std::vector<std::string> lines(const std::string& bytes, bool trimmed) {
  Sequence<std::int8_t> buffer(16);
  SiInputStream in(createMemoryInputStream(bytes), buffer);
  std::vector<std::string> out;
  while (!in.atEnd()) {
    std::string line = trimmed ? in.ReadTrimmedLine() : in.ReadLine();
    // The end shows only once a read runs into it, so input ending in a line feed yields one more
    // empty read, dropped here. A last line without a line feed is not empty and is kept.
    if (in.atEnd() && line.empty()) break;
    out.push_back(line);
  }
  EXPECT_EQ(in.ReadLine(), "") << "a read after the end gives an empty line";
  return out;
}

TEST(CdeInputStream, SplitsAndTrimsLines) {
  struct Case {
    const char* name;
    std::string bytes;
    bool trimmed;
    std::vector<std::string> expected;
  };
  // Trimming strips blanks before tabs, so blanks inside outer tabs survive. The NUL case passes
  // explicit lengths because a plain literal would stop at the NUL.
  const Case cases[] = {
      {"CR stays in a plain line", "a\r\nb\r\n", false, {"a\r", "b\r"}},
      {"CR LF reads like LF when trimmed", "a \r\n\tb\r\n", true, {"a", "b"}},
      {"blanks before tabs", "\t x \t\n", true, {" x "}},
      {"last line without line feed", "one\ntwo", false, {"one", "two"}},
      {"empty lines", "\n\n", false, {"", ""}},
      {"NUL is an ordinary byte", std::string("a\0b\n", 4), false, {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(c.bytes, c.trimmed), c.expected);
  }
}

TEST(CdeInputStream, LongLineIsCutAtItsBound) {
  const std::string huge(kMaxCdeLineBytes + 5000, 'x');
  // With room for one byte, the line spans many buffer fills, so its bound has to hold across
  // them.
  Sequence<std::int8_t> buffer(1);
  SiInputStream in(createMemoryInputStream(huge + "\nnext\n"), buffer);
  EXPECT_EQ(in.ReadLine().size(), kMaxCdeLineBytes);
  EXPECT_TRUE(in.lineCut());
  // The 5000 bytes over the bound are dropped up to the line feed, not handed out as a second
  // line; the cut line counts once in lineNumber.
  EXPECT_EQ(in.ReadLine(), "next");
  EXPECT_FALSE(in.lineCut());
  EXPECT_EQ(in.lineNumber(), 2u);
}

TEST(CdeStrValueConverter, TwelveHourTimes) {
  struct Case {
    const char* text;
    Time expected;
  };
  // Hour 12 counts as 0 and pm adds 12: 12:15am gives 0:15, 12:30pm gives 12:30. Hour 0 with pm is
  // also noon, as is empty text.
  const Case cases[] = {
      {"12:15am", Time(0, 15, 0)},  {"0:30pm", Time(12, 30, 0)}, {" 0:30pm", Time(12, 30, 0)},
      {"12:30pm", Time(12, 30, 0)}, {"9:05am", Time(9, 5, 0)},   {" 9:05am", Time(9, 5, 0)},
      {"11:59pm", Time(23, 59, 0)}, {"9:05AM", Time(9, 5, 0)},  {"", Time(12, 0, 0)},
      {"12:00pm", Time(12, 0, 0)},  {"12:00am", Time(0, 0, 0)},  {" 0:00pm", Time(12, 0, 0)},
      {"12:00PM", Time(12, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StrValueConverter v(c.text);
    EXPECT_EQ(v.GetTime(), c.expected);
  }
}

TEST(CdeStrValueConverter, DigitsAndCharacters) {
  StrValueConverter v("0042x");
  EXPECT_EQ(v.GetDigit(), 42);
  EXPECT_EQ(v.PeekChar(), 'x');
  v.InitConverter("x1");
  // Without a digit the result is 0 and the position stays put, so only position() tells this from
  // a real zero.
  EXPECT_EQ(v.GetDigit(), 0);
  EXPECT_EQ(v.position(), 0u);
  EXPECT_EQ(v.GetChar(), 'x');
  EXPECT_EQ(v.GetChar(), '1');
  EXPECT_EQ(v.GetChar(), '\0');
  EXPECT_EQ(v.GetChar(), '\0');
  EXPECT_EQ(v.position(), 2u);
}

TEST(CdeStrValueConverter, LongDigitRunSaturatesAndEnds) {
  // A 16-bit position wraps on a run of 65 536 digits and never reaches its end.
  const std::string digits(70000, '9');
  StrValueConverter v(digits + "/");
  EXPECT_EQ(v.GetDigit(), kMaxCdeNumber);
  EXPECT_EQ(v.position(), digits.size());
  EXPECT_EQ(v.GetChar(), '/');
  // This is one more than the largest signed 32-bit value, the smallest number that would overflow
  // it.
  v.InitConverter("2147483648");
  EXPECT_EQ(v.GetDigit(), kMaxCdeNumber);
}

}  // namespace
}  // namespace si
