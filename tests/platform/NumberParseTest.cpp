/*
 * Tables of text and expected results pin down how the number readers treat signs, blanks,
 * trailing text and out-of-range input. The to... functions give a plain number and fall back to
 * 0, while the parse... functions give an empty optional unless the whole text is one number in
 * range. parseDecimal is checked apart, because it also reports where it stopped and changes its
 * rules with its options. Most rows run on narrow and on UTF-16 text, and both must agree.
 */
#include "platform/NumberParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/TextEncoding.h"

namespace si {
namespace {

struct IntCase {
  const char* text;
  std::int32_t toInt;
  std::uint32_t toUInt;
  std::optional<std::int32_t> parsed;
};

TEST(NumberParseTest, IntegersTable) {
  // Too large a number gives 0 and is not clamped: "2147483648" is 0 for toInt32 but 2147483648
  // for toUInt32, which in turn gives 0 for "4294967296" and for "-17".
  const IntCase cases[] = {
      {"0", 0, 0, 0},
      {"42", 42, 42, 42},
      {"0042", 42, 42, 42},
      {"-17", -17, 0, -17},
      {"+17", 17, 17, 17},
      {"  12", 12, 12, std::nullopt},
      {"42abc", 42, 42, std::nullopt},
      {"20a0", 20, 20, std::nullopt},
      {"abc", 0, 0, std::nullopt},
      {"", 0, 0, std::nullopt},
      {"-", 0, 0, std::nullopt},
      {"--1", 0, 0, std::nullopt},
      {"2147483647", 2147483647, 2147483647u, 2147483647},
      {"-2147483648", INT32_MIN, 0, INT32_MIN},
      {"2147483648", 0, 2147483648u, std::nullopt},
      {"4294967295", 0, 4294967295u, std::nullopt},
      {"4294967296", 0, 0, std::nullopt},
      {"99999999999999999999999", 0, 0, std::nullopt},
      {"1.5", 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toInt32(std::string_view(c.text)), c.toInt);
    // The view points into a temporary string that lives until the end of this statement. Kept in
    // a variable of its own, it would dangle.
    EXPECT_EQ(toInt32(std::u16string_view(fromUtf8(c.text))), c.toInt);
    EXPECT_EQ(toUInt32(std::string_view(c.text)), c.toUInt);
    EXPECT_EQ(parseInt32(std::string_view(c.text)), c.parsed);
    EXPECT_EQ(parseInt32(std::u16string_view(fromUtf8(c.text))), c.parsed);
  }
  EXPECT_EQ(parseUInt32(std::string_view("4294967295")), 4294967295u);
  EXPECT_EQ(parseUInt32(std::string_view("-1")), std::nullopt);
  // Digits outside ASCII are not digits.
  EXPECT_EQ(toInt32(std::u16string_view(u"\uFF11\uFF12")), 0);
}

TEST(NumberParseTest, DoublesTable) {
  // An exponent without digits is dropped, so "1e+" reads as 1.0. Overflow gives 0.0 and not
  // infinity, and a comma ends the number.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"1.5", 1.5},     {"-0.25", -0.25}, {"+3", 3.0},        {"2.", 2.0},      {".5", 0.5},
      {"1E5", 1e5},     {"1e", 1.0},      {"1e+", 1.0},        {"2.5e-1x", 0.25}, {"abc", 0.0},
      {".", 0.0},       {"-", 0.0},       {"1e999", 0.0},      {"  7.25", 7.25},  {"12,5", 12.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(toDouble(std::string_view(c.text)), c.expected);
    EXPECT_DOUBLE_EQ(toDouble(std::u16string_view(fromUtf8(c.text))), c.expected);
  }
}

}  // namespace
TEST(NumberParseTest, OneDecimalReaderWithItsOptions) {
  constexpr DecimalOptions whole{};
  // The flags are positional, so reordering the fields of DecimalOptions would silently change
  // these cases.
  constexpr DecimalOptions leading{true, true, false, false};
  constexpr DecimalOptions saturating{false, true, false, true};
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // value and end count even when ok is false: "42abc" under whole fails with value 42 and end 2,
  // and an overflow still runs to the last digit with the value clamped.
  struct Case {
    const char* text;
    DecimalOptions options;
    bool ok;
    std::int64_t value;
    std::size_t end;
  } cases[] = {
      {"42", whole, true, 42, 2},
      {"42abc", whole, false, 42, 2},
      {"42abc", leading, true, 42, 2},
      {" \t-7x", leading, true, -7, 4},
      {" 7", whole, false, 0, 0},
      {"-", whole, false, 0, 1},
      {"+0009", whole, true, 9, 5},
      {"00000000000000000000000000012", whole, true, 12, 29},
      {"9223372036854775807", whole, true, kMax, 19},
      {"9223372036854775808", whole, false, kMax, 19},
      {"-9223372036854775808", whole, true, kMin, 20},
      {"123456789012345678901234567890", whole, false, kMax, 30},
      {"123456789012345678901234567890;", saturating, true, kMax, 30},
      {"-99999999999999999999", saturating, true, kMin, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DecimalResult r = parseDecimal(std::string_view(c.text), c.options);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.end, c.end);
    // ASCII widens one char to one unit, so end must be the same offset in both encodings.
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    DecimalResult w = parseDecimal(std::u16string_view(wide), c.options);
    EXPECT_EQ(w.ok, r.ok);
    EXPECT_EQ(w.value, r.value);
    EXPECT_EQ(w.end, r.end);
  }
  EXPECT_FALSE(parseDecimal(std::u16string_view(u"\uFF11")).ok) << "only ASCII digits";
}

}  // namespace si
