#include "platform/NumberParse.h"

#include <gtest/gtest.h>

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
}  // namespace si
