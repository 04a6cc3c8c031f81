/*
 * Checks UTF-8 validation and conversion to and from UTF-16 at the edges where such code tends to
 * go wrong. firstInvalid only reports a position, while decoding never fails: it puts U+FFFD in
 * place of bad bytes and keeps lone surrogates. The decoding test compares decodeTo and
 * fromSystemBytes with one expected text, and the last test takes single code points in both
 * directions.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace si {
namespace {

// npos stands for "no bad byte found".
constexpr std::size_t kValid = std::string_view::npos;

TEST(TextEncodingTest, FirstInvalidNamesTheFirstBadByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t accepted;  // with surrogates accepted
    std::size_t refused;   // with surrogates refused (RFC 3629 exactly)
  };
  // The position is where the bad sequence starts, not where the fault shows: C3 A9 E2 82 gives 2,
  // the offset of E2. The literal before "A" is split because A is a hex digit and would otherwise
  // join the escape.
  const Case cases[] = {
      {"empty", "", kValid, kValid},
      {"ASCII", "plain text", kValid, kValid},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kValid, kValid},
      {"stray continuation byte", "ab\x80", 2, 2},
      {"overlong two bytes", "a\xC0\xAF", 1, 1},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"past U+10FFFF", "x\xF4\x90\x80\x80", 1, 1},
      {"F5 and up start nothing", "\xF5\x80\x80\x80", 0, 0},
      {"cut short at the end", "\xC3\xA9\xE2\x82", 2, 2},
      {"cut short by ASCII", "\xE2\x82" "A", 0, 0},
      {"high surrogate", "ok\xED\xA0\x80", kValid, 2},
      {"low surrogate", "\xED\xB0\x80", kValid, 0},
      {"the last code point below the surrogates", "\xED\x9F\xBF", kValid, kValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8::firstInvalid(c.bytes), c.accepted);
    EXPECT_EQ(utf8::firstInvalid(c.bytes, utf8::Surrogates::Refused), c.refused);
  }
}

// decodeTo widens eight ASCII bytes at a time: a non-ASCII byte at every position of such a
// word, and texts just shorter and longer than one, must decode as byte by byte.
TEST(TextEncodingTest, DecodeToAgreesAcrossItsAsciiWords) {
  const std::vector<std::string> specials = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "\xED\xA0\x80"};
  // Matches specials by index. FF becomes one U+FFFD, the cut-off E2 82 becomes two, one for each
  // byte, and ED A0 80 stays the lone surrogate D800.
  const std::vector<std::u16string> decoded = {u"\u00E9", u"\U0001F600", u"\uFFFD", u"\uFFFD\uFFFD", u"\xD800"};
  for (std::size_t s = 0; s < specials.size(); ++s) {
    // Up to 17 bytes in front is two full words and one more, so the special bytes start at every
    // offset within a word.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        SCOPED_TRACE(std::to_string(s) + " after " + std::to_string(before) + " ASCII bytes");
        const std::string bytes = std::string(before, 'a') + specials[s] + std::string(after, 'z');
        const std::u16string expected = std::u16string(before, u'a') + decoded[s] + std::u16string(after, u'z');
        // One unit per byte is enough room: four bytes make two units at most, and a bad byte
        // makes one.
        std::u16string out(bytes.size(), u'#');
        char16_t* end = utf8::decodeTo(out.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        out.resize(static_cast<std::size_t>(end - out.data()));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(fromSystemBytes(bytes), expected);
      }
    }
  }
}

TEST(TextEncodingTest, OneCodePointEncodesAndDecodesBack) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
    std::u16string units;
  };
  // The code points sit on both sides of each change in length: 7F takes one byte and 80 two, FFFF
  // three and 10000 four. The NUL strings are built with a count, as a literal would end at once.
  const Case cases[] = {
      {U'\0', std::string(1, '\0'), std::u16string(1, u'\0')},
      {U'\x7F', "\x7F", u"\x7F"},
      {U'\x80', "\xC2\x80", u"\x80"},
      {U'\x7FF', "\xDF\xBF", u"\x7FF"},
      {U'\x800', "\xE0\xA0\x80", u"\x800"},
      {U'\xD800', "\xED\xA0\x80", u"\xD800"},  // a lone surrogate keeps its three-byte form
      {U'\xFFFF', "\xEF\xBF\xBF", u"\xFFFF"},
      {U'\x10000', "\xF0\x90\x80\x80", u"\U00010000"},
      {U'\x10FFFF', "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
    // The leading character shows that append adds to the string and does not replace it.
    std::string out = "<";
    utf8::append(out, c.codePoint);
    EXPECT_EQ(out, "<" + c.bytes);
    char16_t units[2] = {};
    // Returns the number of units written, 1 or 2: U+10000 gives the pair D800 DC00.
    const std::size_t n = utf8::toUtf16(c.codePoint, units);
    EXPECT_EQ(std::u16string(units, n), c.units);
    EXPECT_EQ(fromSystemBytes(c.bytes), c.units);
    EXPECT_EQ(toSystemBytes(c.units), c.bytes);
  }
}

}  // namespace
}  // namespace si
