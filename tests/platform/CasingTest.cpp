#include "platform/Casing.h"

#include <gtest/gtest.h>

namespace si {
namespace {

TEST(CasingTest, EnglishPairsAndTheCharactersWithoutOne) {
  struct Case {
    char16_t lower, upper;
  } pairs[] = {
      {u'a', u'A'}, {u'z', u'Z'}, {0xE0, 0xC0}, {0xFE, 0xDE}, {0xFF, 0x178}, {0x101, 0x100},
      {0x13A, 0x139}, {0x17E, 0x17D}, {0x142, 0x141},  // ł Ł
  };
  for (const Case& c : pairs) {
    SCOPED_TRACE(static_cast<int>(c.lower));
    EXPECT_EQ(Casing::upper(c.lower), c.upper);
    EXPECT_EQ(Casing::lower(c.upper), c.lower);
  }
  // Dotless i and capital I with dot are not each other's pair: each cases to plain i or I.
  EXPECT_EQ(Casing::upper(0x131), u'I');
  EXPECT_EQ(Casing::lower(0x130), u'i');
  EXPECT_EQ(Casing::lower(u'I'), u'i');
  EXPECT_EQ(Casing::upper(u'i'), u'I');
  // Characters without a case in English stay.
  for (char16_t c : {char16_t{0xDF}, char16_t{0xF7}, char16_t{0xD7}, char16_t{0x138}, char16_t{0x149}, char16_t{0x3B1}}) {
    EXPECT_EQ(Casing::upper(c), c);
    EXPECT_EQ(Casing::lower(c), c);
  }
  EXPECT_EQ(Casing().toUpper(u"stra\u00dfe \u0131"), u"STRA\u00dfE I");
}

}  // namespace
}  // namespace si
