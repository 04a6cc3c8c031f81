/*
 * Checks Base64 in both directions: encoding with and without line breaks, and decoding that
 * tolerates white space and absent padding but returns nullopt for malformed text.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace si {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// RFC 4648 10 test vectors.
TEST(Base64Test, EncodesAndDecodesTheRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encodeBase64(bytesOf(plain)), coded);
    EXPECT_EQ(decodeBase64(coded), bytesOf(plain));
  }
}

TEST(Base64Test, AllByteValuesRoundTripWithAndWithoutLineBreaks) {
  std::vector<std::uint8_t> all;
  // 7 is odd, so its multiples modulo 256 reach every byte value. The 769 bytes leave one over
  // after the groups of three, so padding is covered too.
  for (int i = 0; i < 256 * 3 + 1; ++i) all.push_back(static_cast<std::uint8_t>(i * 7));
  std::string oneLine = encodeBase64(all);
  EXPECT_EQ(oneLine.find_first_of("\r\n"), std::string::npos);
  std::string broken = encodeBase64(all, 76);
  EXPECT_EQ(broken.substr(76, 2), "\r\n");
  // The first break takes positions 76 and 77, so the second line starts at 78 and its break is at
  // 154.
  EXPECT_EQ(broken.find("\r\n", 78), 78u + 76u);
  EXPECT_NE(broken.substr(broken.size() - 2), "\r\n");
  EXPECT_EQ(decodeBase64(oneLine), all);
  EXPECT_EQ(decodeBase64(broken), all);
}

TEST(Base64Test, DecodingSkipsBreaksAndRefusesBadText) {
  EXPECT_EQ(decodeBase64("Zm9v\r\nYmFy\n"), bytesOf("foobar"));
  EXPECT_EQ(decodeBase64(" Zm9v YmE= "), bytesOf("fooba"));
  EXPECT_EQ(decodeBase64("Zm9vYg"), bytesOf("foob"));  // padding left out
  EXPECT_EQ(decodeBase64("Zm9vYmE"), bytesOf("fooba"));
  // A lone Z carries six bits, too few for a byte; other entries have misplaced or miscounted
  // padding, or characters outside the standard alphabet.
  for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "=Zm9", "Zg=", "Zg===", "Zg==Zg==", "Zm9v-_", "Zm=v"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decodeBase64(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace si
