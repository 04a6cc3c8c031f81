/*
 * Checks how the content-line parser turns bytes into names, parameters and values, for sound,
 * folded, damaged, oversized and very large input. Most tests are tables passed to runCases, which
 * gives each input to parseAll and compares the rendered lines, faults included, with the expected
 * ones. Tests that need a setting, a counter or a line number drive a parser themselves over a
 * memory stream. They call ParseLine first and then read hasLine, line, fault or the counters,
 * because these describe the line just parsed.
 */
#include "engine/SiContentLineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentLineSupport.h"

namespace si {
namespace {

using testing::parseAll;
using testing::render;
using Lines = std::vector<std::string>;

// One row of a table: `expected` holds one string for each content line, in the form that render
// and parseAll write, with a fault in angle brackets after the line. An LF inside a value appears
// there as a backslash and an n, while a backslash in the text appears as itself.
struct LineCase {
  const char* name;
  // A std::string rather than a char pointer, so that a row can hold NUL bytes by giving the
  // length, as the seven bytes of the "NUL bytes" case do.
  std::string input;
  Lines expected;
};

// Each row gets a parser of its own inside parseAll, so nothing learnt from one input, such as its
// kind of line end, reaches the next. EXPECT_EQ lets the remaining rows run after a mismatch, and
// the trace names the row that failed.
void runCases(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseAll(c.input), c.expected);
  }
}

// The blank rules differ by place: in "X;A= 1, 2 ,3;B:  v  " the blank after '=' stays, those
// after ',' and ':' go, and trailing ones stay, which gives " 1", "2 ", "3" and "v  ". Empty
// values are left out, so "A=" reads like "A" alone. A quote is a delimiter in a parameter value
// but plain text in a parameter name.
TEST(ContentLineParserTest, SplitsNameParametersAndValue) {
  runCases({
      {"parameter and CRLF", "DTSTART;TZID=Europe/Berlin:20000101T120000\r\nEND:VEVENT\r\n",
       {"DTSTART;TZID=[Europe/Berlin]:[20000101T120000]", "END:[VEVENT]"}},
      {"names upper-cased, values keep case", "summary;cn=x:Hello World\n",
       {"SUMMARY;CN=[x]:[Hello World]"}},
      {"quoted value keeps separators", "ATTENDEE;CN=\"Doe, John; Jr: x\":mailto:a@b.org\n",
       {"ATTENDEE;CN=[Doe, John; Jr: x]:[mailto:a@b.org]"}},
      {"several values and blanks", "X;A= 1, 2 ,3;B:  v  \n", {"X;A=[ 1],[2 ],[3];B:[v  ]"}},
      {"parameter without '='", "ATTENDEE;RSVP;ROLE=CHAIR:x\n", {"ATTENDEE;RSVP;ROLE=[CHAIR]:[x]"}},
      {"empty parameters and values hold nothing", "X;A=;B=,;;C=\"\",d,,:v\n", {"X;A;B;C=[d]:[v]"}},
      {"blanks after ';' dropped", "X; a=1:v\n", {"X;A=[1]:[v]"}},
      {"quote inside a parameter name", "X;A\"B=1:v\n", {"X;A\"B=[1]:[v]"}},
      {"quote in the middle of a value", "X;A=b\"c;d\"e:v\n", {"X;A=[bc;de]:[v]"}},
      {"colon in value", "URL:http://x.org/a;b\n", {"URL:[http://x.org/a;b]"}},
      {"BEGIN and END", "BEGIN:VCALENDAR\nEND:VCALENDAR\n", {"BEGIN:[VCALENDAR]", "END:[VCALENDAR]"}},
  });
}

// What a lone CR means depends on the rest of the input. In the rows without an LF it ends a line,
// or folds when a blank follows; in the rows that have an LF, a CR inside a value stays as text,
// even when it comes before the first LF. A damaged line still ends at its own line end, so the
// line after it must read normally.
TEST(ContentLineParserTest, UnfoldsAndEndsLines) {
  runCases({
      {"fold with space", "DESCRIPTION:abc\r\n def\r\nX:\n", {"DESCRIPTION:[abcdef]", "X:[]"}},
      {"fold with tab", "DESCRIPTION:abc\r\n\tdef\n", {"DESCRIPTION:[abcdef]"}},
      {"only one blank of a fold goes", "X:a\r\n  b\n", {"X:[a b]"}},
      {"fold inside name and parameter", "DTST\r\n ART;TZ\r\n ID=A\r\n B:1\n", {"DTSTART;TZID=[AB]:[1]"}},
      {"LF alone ends a line", "A:1\nB:2\n", {"A:[1]", "B:[2]"}},
      {"blank lines vanish", "A:1\r\n\r\n\r\nB:2\n", {"A:[1]", "B:[2]"}},
      {"a line without ':' ends at its line end", "GARBAGE\r\nB:2\n", {"GARBAGE:[] <malformed line>", "B:[2]"}},
      {"a parameter without ':' too", "X;P=1\nB:2\n", {"X;P:[] <malformed line>", "B:[2]"}},
      {"lone CR in a file of LF line ends", "A:1\nB:x\ry\n", {"A:[1]", "B:[x\\ry]"}},
      {"stray CR before the first LF", "A:1\rB\n", {"A:[1\\rB]"}},
      {"lone CR line ends", "A:1\rB:2\r\r\rC:3\r", {"A:[1]", "B:[2]", "C:[3]"}},
      {"lone CR line ends and folds", "A:1\r 2\rB:2\r\tx", {"A:[12]", "B:[2x]"}},
      {"lone CR before a name is removed", "A:1\n\rB:2\n", {"A:[1]", "B:[2]"}},
      {"an open quote ends at the line end", "X;A=\"a\nB:v\n", {"X;A:[] <unterminated quote>", "B:[v]"}},
      {"LF and a blank is a fold too", "DESCRIPTION:abc\n def\nEND:VALARM\n", {"DESCRIPTION:[abcdef]", "END:[VALARM]"}},
      {"LF fold in a name and a parameter", "SUMM\n ARY;P=a\n\tb:v\n", {"SUMMARY;P=[ab]:[v]"}},
      {"LF fold inside an escape", "X:a\\\n ,b%\n x2\n 5\n", {"X:[a,b%]"}},
  });
}

// The set of backslash escapes depends on the place: "\:" becomes a colon in a parameter but keeps
// its backslash in a value, and inside quotes a backslash is plain text. An unknown escape such as
// "\x" keeps both characters. Decoded text is not scanned again, so "%x25x22" gives "%x22" and not
// a quote.
TEST(ContentLineParserTest, ResolvesEscapes) {
  runCases({
      {"value escapes", "X:a\\,b\\;c\\\\d\\ne\\Nf\\:g\\x\n", {"X:[a,b;c\\d\\ne\\nf\\:g\\x]"}},
      {"parameter escapes", "X;P=a\\:b\\,c\\;d\\\\e\\nf\\q:v\n", {"X;P=[a:b,c;d\\e\\nf\\q]:[v]"}},
      {"no escapes inside quotes", "X;P=\"a\\,b\":v\n", {"X;P=[a\\,b]:[v]"}},
      {"backslash before a quote", "X;P=a\\\"b\":v\n", {"X;P=[a\\b]:[v]"}},
      // Only this system's own two "%x" escapes are decoded, in every part of a line; any
      // other "%x" is text, as other programs read it.
      {"our two escapes everywhere", "X%x25;P=%x22%x25:%x25%X22\n", {"X%;P=[\"%]:[%\"]"}},
      {"other hex forms are text", "%x53UMMARY;P=%x41:%x41%X42%x2c\n", {"%X53UMMARY;P=[%x41]:[%x41%X42%x2c]"}},
      {"no decoded delimiter", "X%x3Bp%x3D1%x3Av\n", {"X%X3BP%X3D1%X3AV:[] <malformed line>"}},
      {"%xZZ stays", "X:%xZZ\n", {"X:[%xZZ]"}},
      {"%x4Z stays", "X:a%x4Zb\n", {"X:[a%x4Zb]"}},
      {"a sale", "X:50%xmas\n", {"X:[50%xmas]"}},
      {"%x25 then x22 is the text %x22", "X:%x25x22\n", {"X:[%x22]"}},
      {"percent without x", "X:100% sure\n", {"X:[100% sure]"}},
      {"no decoded backslash", "X:%x5C,\n", {"X:[%x5C,]"}},
      {"no decoded LF", "X:a%x0Ab\n", {"X:[a%x0Ab]"}},
  });
}

// maybeDoubleQuote writes a double quote in a parameter value as "%x22"; it reads back as the
// character, inside quotes and out, and never as a quote delimiter.
TEST(ContentLineParserTest, EncodedQuoteIsText) {
  // The comma in the first row shows that a decoded quote does not close the quoted value, since
  // the text would otherwise split in two. In the second row a decoded quote that opened a quoted
  // value would swallow the ':' and cost the line its value.
  runCases({
      {"inside quotes", "X;P=\"a %x22b%x22, c\":v\n", {"X;P=[a \"b\", c]:[v]"}},
      {"unquoted", "X;P=a%x22b:v\nY:1\n", {"X;P=[a\"b]:[v]", "Y:[1]"}},
      {"in a value", "X:say %x22hi%x22\n", {"X:[say \"hi\"]"}},
      {"typed quotes still quote", "X;P=\"a:b\":v\n", {"X;P=[a:b]:[v]"}},
  });
}

// Writers fold at 75 octets or after so many characters, also inside an escape; RFC 5545 3.1
// unfolds before anything else, so the escape must come out as if it had not been folded.
TEST(ContentLineParserTest, FoldInsideAnEscape) {
  // Only a line end followed by a blank is a fold. In the last row "Y" follows the CR LF, so the
  // line is over and the waiting backslash is kept as text.
  runCases({
      {"after a backslash", "X:a\\\r\n ,b\\\r\n\tnc\n", {"X:[a,b\\nc]"}},
      {"after a backslash in a parameter", "X;P=a\\\r\n :b:v\n", {"X;P=[a:b]:[v]"}},
      {"inside a hex escape", "X:%\r\n x2\r\n 2\n", {"X:[\"]"}},
      {"folds inside other hex forms are removed too", "X:%\r\n x4\r\n 1\n", {"X:[%x41]"}},
      {"backslash then a line end", "X:a\\\r\nY:b\n", {"X:[a\\]", "Y:[b]"}},
  });
}

// The last line is delivered whole however the stream ends; a line cut off before its ':' is
// damaged.
TEST(ContentLineParserTest, EndOfStream) {
  // How much survives a cut depends on where it falls: a finished parameter keeps its value, one
  // cut in its value keeps only its name ("B" in "X;A=1;B=2"), and one cut in its name ("BC") is
  // gone. An input without any content line gives an empty list, not one empty line.
  runCases({
      {"empty stream", "", {}},
      {"only line ends", "\r\n\n\r\n", {}},
      {"last line ends in LF", "A:1\nB:2\n", {"A:[1]", "B:[2]"}},
      {"last line ends in CR LF", "A:1\r\nB:2\r\n", {"A:[1]", "B:[2]"}},
      {"no line end", "A:1\nB:2", {"A:[1]", "B:[2]"}},
      {"no line end after CR LF lines", "A:1\r\nB:2", {"A:[1]", "B:[2]"}},
      {"cut inside parameters", "X;A=1;B=2", {"X;A=[1];B:[] <malformed line>"}},
      {"cut inside a parameter name", "X;A=1;BC", {"X;A=[1]:[] <malformed line>"}},
      {"cut inside the name", "A:1\nNAM", {"A:[1]", "NAM:[] <malformed line>"}},
      {"cut after a backslash", "X:a\\", {"X:[a\\]"}},
      {"cut inside a hex escape", "X:a%x2", {"X:[a%x2]"}},
      {"cut inside quotes", "X;P=\"abc", {"X;P:[] <unterminated quote>"}},
      {"cut after CR", "X:a\r", {"X:[a]"}},
      {"cut inside a fold", "X:a\r\n ", {"X:[a]"}},
  });
}

// A line longer than the bound is dropped without keeping its text; the next line is read.
TEST(ContentLineParserTest, LineLengthBound) {
  // The bound counts the unfolded line: the folded case has physical lines of 42 and 41
  // characters, each under 64, but together they pass it. The last case has 62 characters before
  // its line end and is kept. A dropped line still reports its name if that was complete, but
  // neither parameters nor value.
  struct Case {
    const char* name;
    std::string input;
    Lines expected;
  } cases[] = {
      {"value", "A:1\nX;P=1:" + std::string(100, 'v') + "\nB:2\n", {"A:[1]", "X:[] <line too long>", "B:[2]"}},
      {"name", std::string(100, 'N') + ":v\nB:2\n", {":[] <line too long>", "B:[2]"}},
      {"folded over the bound", "X:" + std::string(40, 'v') + "\r\n " + std::string(40, 'v') + "\r\nB:2\r\n",
       {"X:[] <line too long>", "B:[2]"}},
      {"no line end at all", std::string(1000, 'x'), {":[] <line too long>"}},
      {"at the bound", "X:" + std::string(60, 'v') + "\n", {"X:[" + std::string(60, 'v') + "]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiContentLineParser parser(createMemoryInputStream(c.input));
    // Set before the first ParseLine, because in some cases the very first line is already too
    // long.
    parser.setMaxLineLength(64);
    Lines lines;
    // hasLine turns false only when a call finds no further line, so a last line without a line
    // end is still collected.
    for (parser.ParseLine(); parser.hasLine(); parser.ParseLine()) {
      std::string text = testing::render(parser.line());
      if (parser.fault() != SiLineFault::None) text += std::string(" <") + SiLineFaultReason(parser.fault()) + ">";
      lines.push_back(text);
    }
    EXPECT_EQ(lines, c.expected);
  }
}

// Where each content line starts, counting folds and blank lines.
TEST(ContentLineParserTest, LineNumbers) {
  SiContentLineParser parser(createMemoryInputStream("A:1\r\n\r\nB:x\r\n y\n z\nC:caf\xC3\r\n \xA9\nD;P=\"x\nE:5"));
  std::vector<std::uint64_t> numbers;
  for (parser.ParseLine(); parser.hasLine(); parser.ParseLine()) numbers.push_back(parser.lineNumber());
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 3, 6, 8, 9}));
}

// Parameters and values beyond the bounds of a line are left out and counted.
TEST(ContentLineParserTest, ParameterBounds) {
  std::string many = "X";
  for (std::size_t i = 0; i < kMaxLineParameters + 3; ++i) many += ";P=1";
  std::string values = "Y;P=";
  // The text ends in a comma, but the empty value after it is not counted: two values are dropped,
  // not three.
  for (std::size_t i = 0; i < kMaxParameterValues + 2; ++i) values += "a,";
  SiContentLineParser parser(createMemoryInputStream(many + ":v\n" + values + ":w\n"));
  parser.ParseLine();
  EXPECT_EQ(parser.line().Parameters.size(), kMaxLineParameters);
  EXPECT_EQ(parser.droppedParameters(), 3u);
  EXPECT_EQ(parser.line().Value, u"v");
  parser.ParseLine();
  ASSERT_EQ(parser.line().Parameters.size(), 1u);
  EXPECT_EQ(parser.line().Parameters[0].Values.size(), kMaxParameterValues);
  // The counter covers dropped values as well as parameters and starts afresh for each line;
  // otherwise it would be 5 here.
  EXPECT_EQ(parser.droppedParameters(), 2u);
  EXPECT_EQ(parser.line().Value, u"w");
}

TEST(ContentLineParserTest, Utf8Text) {
  runCases({
      {"two and three bytes", "X:caf\xC3\xA9 \xE2\x82\xAC\n", {"X:[caf\\u00E9 \\u20AC]"}},
      {"four bytes become a surrogate pair", "X:\xF0\x9F\x98\x80!\n", {"X:[\\uD83D\\uDE00!]"}},
      {"byte-order mark at the start", "\xEF\xBB\xBF" "BEGIN:VCALENDAR\n", {"BEGIN:[VCALENDAR]"}},
      {"byte-order mark elsewhere stays", "X:a\xEF\xBB\xBF" "b\n", {"X:[a\\uFEFFb]"}},
      {"fold inside a two-byte character", "X:caf\xC3\r\n \xA9!\n", {"X:[caf\\u00E9!]"}},
      {"fold inside a three-byte character", "X:\xE2\x82\r\n\t\xAC!\n", {"X:[\\u20AC!]"}},
      {"fold inside a four-byte character", "X:\xF0\x9F\r\n \x98\x80!\n", {"X:[\\uD83D\\uDE00!]"}},
      {"non-ASCII name upper-cased", "x-caf\xC3\xA9:1\n", {"X-CAF\\u00C9:[1]"}},
      {"upper-case letters, then a non-ASCII one", "CAF\xC3\xA9;P\xC3\xA9=1;pa-Ram=2:1\n",
       {"CAF\\u00C9;P\\u00C9=[1];PA-RAM=[2]:[1]"}},
  });
}

// Bytes that are not UTF-8 become U+FFFD, one for each byte, and parsing goes on.
TEST(ContentLineParserTest, BadBytes) {
  // Some literals are split, as in "\xFF" "a", because a hex escape in C++ takes every hex digit
  // that follows. The two bytes C0 80 are the exception among overlong forms here: they read as
  // one U+0000.
  runCases({
      {"stray continuation and F5..FF", "X:\x80\xBF\xF5\xFF" "a\n", {"X:[\\uFFFD\\uFFFD\\uFFFD\\uFFFDa]"}},
      {"F0 without its tail", "X:\xF0" "A\n", {"X:[\\uFFFDA]"}},
      {"overlong four bytes", "X:\xF0\x80\x80\x80\n", {"X:[\\uFFFD\\uFFFD\\uFFFD\\uFFFD]"}},
      {"above U+10FFFF", "X:\xF4\x90\x80\x80\n", {"X:[\\uFFFD\\uFFFD\\uFFFD\\uFFFD]"}},
      {"truncated four bytes", "X:\xF0\x9F\x98" "A\n", {"X:[\\uFFFD\\uFFFD\\uFFFDA]"}},
      {"a lead without its continuation is U+FFFD", "X:\xC3(\n", {"X:[\\uFFFD(]"}},
      {"a broken character never takes the line end", "X:\xC3\r\nY:1\n", {"X:[\\uFFFD]", "Y:[1]"}},
      {"nor the LF", "X:\xE2\x82\nY:1\n", {"X:[\\uFFFD\\uFFFD]", "Y:[1]"}},
      {"fold before a non-continuation byte", "X:\xC3\r\n A\n", {"X:[\\uFFFDA]"}},
      {"NUL bytes", std::string("\0X:a\0b\n", 7), {"\\0X:[a\\0b]"}},
      {"encoded NUL", "X:\xC0\x80\n", {"X:[\\0]"}},
  });
}

TEST(ContentLineParserTest, IsHex) {
  struct Case {
    char16_t c;
    bool hex;
    int digit;
  };
  // Besides the neighbours of each digit range, the last three characters have low bytes 0x41,
  // 0x30 and 0x46, which are hex digits in ASCII. A check that narrowed the character to eight
  // bits would accept them.
  for (Case c : {Case{u'0', true, 0}, Case{u'9', true, 9}, Case{u'A', true, 10}, Case{u'f', true, 15},
                 Case{u'g', false, -1}, Case{u'G', false, -1}, Case{u'/', false, -1}, Case{u':', false, -1},
                 Case{u'@', false, -1}, Case{u'`', false, -1}, Case{char16_t{0x141}, false, -1},
                 Case{char16_t{0x130}, false, -1}, Case{char16_t{0xFF46}, false, -1}}) {
    SCOPED_TRACE(static_cast<int>(c.c));
    int digit = -1;
    EXPECT_EQ(SiContentLineParser::isHex(c.c, digit), c.hex);
    EXPECT_EQ(digit, c.digit);
  }
}

// Lines around and far beyond the 8096-character buffer come back whole.
TEST(ContentLineParserTest, LongLines) {
  for (std::size_t n : {8095u, 8096u, 8097u, 16192u, 100000u}) {
    SCOPED_TRACE(n);
    std::u16string value;
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
      // Every third character takes two bytes, so byte and character counts drift apart: 8096
      // characters are 10795 bytes. Buffer edges therefore fall at different places in the two.
      value += i % 3 ? char16_t(u'a' + i % 26) : char16_t{0xE9};
      bytes += i % 3 ? std::string(1, static_cast<char>('a' + i % 26)) : std::string("\xC3\xA9");
    }
    // The same text goes through an unquoted parameter, a quoted one and the value, so each of
    // these has to cope with a long run.
    SiContentLineParser parser(createMemoryInputStream("X;P=" + bytes + ";Q=\"" + bytes + "\":" + bytes + "\n"));
    parser.ParseLine();
    const SiContentLine& line = parser.line();
    EXPECT_EQ(line.Name, u"X");
    ASSERT_EQ(line.Parameters.size(), 2u);
    EXPECT_EQ(line.Parameters[0].Values, SiParameterValues{value});
    EXPECT_EQ(line.Parameters[1].Values, SiParameterValues{value});
    EXPECT_EQ(line.Value, value);
  }
}

// Huge lines of the kinds that stress the parser: 10 MB of plain text and of text folded every
// 75 octets, and 2 MB runs of characters that each make it look ahead (lone CRs, '%',
// backslashes). Each takes well under a second in an optimised build; a parser that slowed
// down quadratically would not finish.
TEST(ContentLineParserTest, HugeLines) {
  constexpr std::size_t kTen = 10u << 20;
  constexpr std::size_t kTwo = 2u << 20;
  struct Case {
    const char* name;
    std::size_t size;
    std::string unit;            // repeated to `size` bytes
    std::u16string valueUnit;    // what each unit reads back as
    std::size_t unitsPerFold;    // a fold after this many units, 0 for none
  };
  const Case cases[] = {
      {"plain", kTen, "abcdefgh", u"abcdefgh", 0},
      {"folded", kTen, "abc", u"abc", 25},
      {"multi-byte folded", kTen, "\xE2\x82\xAC", u"\u20AC", 25},
      {"lone CRs", kTwo, "\r", u"\r", 0},
      {"percent signs", kTwo, "%", u"%", 0},
      {"hex escapes", kTwo, "%x25", u"%", 0},
      {"other hex forms", kTwo, "%x41", u"%x41", 0},
      {"backslashes", kTwo, "\\q", u"\\q", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t perBlock = c.unitsPerFold ? c.unitsPerFold : 1024;
    std::string block;
    for (std::size_t i = 0; i < perBlock; ++i) block += c.unit;
    if (c.unitsPerFold) block += "\r\n ";
    // Rounds down to whole blocks so that the expected length is exact: for "folded", 10485760 / 3
    // is 3495253 units, which becomes 139810 blocks of 25, or 3495250 units.
    std::size_t units = c.size / c.unit.size() / perBlock * perBlock;
    std::string bytes = "X:";
    bytes.reserve(c.size + c.size / 20);
    for (std::size_t i = 0; i < units / perBlock; ++i) bytes += block;
    // A first line end of its own, so that runs of lone CRs are not taken for line ends.
    bytes = "A:1\r\n" + bytes;
    bytes += "\r\nY:1\n";
    SiContentLineParser parser(createMemoryInputStream(std::move(bytes)));
    parser.ParseLine();
    parser.ParseLine();
    EXPECT_EQ(parser.line().Name, u"X");
    // Must be an ASSERT: with a value shorter than one unit, the substr calls below would get a
    // start beyond its end and throw. The last fold of a folded case is followed directly by the
    // line end and adds no character.
    ASSERT_EQ(parser.line().Value.size(), units * c.valueUnit.size());
    EXPECT_EQ(parser.line().Value.substr(0, c.valueUnit.size()), c.valueUnit);
    EXPECT_EQ(parser.line().Value.substr(parser.line().Value.size() - c.valueUnit.size()), c.valueUnit);
    // Reading the short line after the huge one shows that the parser stopped at the right line
    // end.
    parser.ParseLine();
    EXPECT_EQ(render(parser.line()), "Y:[1]");
  }
}

TEST(ContentLineParserTest, ClearEmptiesTheLine) {
  // Name, value and parameters are all filled first, so a member that Clear left alone would show
  // in the comparison.
  SiContentLine line{u"X", u"v", {SiParameter{u"P", {u"1"}}}};
  line.Clear();
  EXPECT_EQ(line, SiContentLine{});
}

}  // namespace
}  // namespace si
