/*
 * Checks that diagnostic kinds can be told apart by number and by text, and that excerpts of
 * source text are cut to a bounded length without splitting a character.
 */
#include "platform/DiagnosticKind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace si {
namespace {

// The descriptions are what people and listings read, and the numbers what crosses the
// component boundary: both must name one kind each.
TEST(DiagnosticKindTest, EveryKindHasItsOwnNumberAndDescription) {
  std::set<std::int32_t> numbers;
  std::set<std::string_view> texts;
  for (std::size_t i = 0; i < kDiagnosticKindCount; ++i) {
    const DiagnosticKind kind = diagnosticKindAt(i);
    SCOPED_TRACE(static_cast<int>(kind));
    // insert reports false for a value already in the set, so a repeated number fails at the
    // second kind that has it.
    EXPECT_TRUE(numbers.insert(static_cast<std::int32_t>(kind)).second);
    EXPECT_FALSE(describe(kind).empty());
    EXPECT_TRUE(texts.insert(describe(kind)).second) << describe(kind);
    // Without the cast, a signed char of 0x80 or above would be negative and pass the comparison.
    for (char c : describe(kind)) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "ASCII";
  }
  EXPECT_EQ(describe(DiagnosticKind::ScheduleNotOpened), "schedule not opened");
  EXPECT_EQ(describe(DiagnosticKind::RecordVetoed), "record vetoed");
  EXPECT_EQ(describe(static_cast<DiagnosticKind>(9999)), "") << "a number no kind has";
}

TEST(DiagnosticKindTest, ExcerptsEndAtTheBoundButNeverInsideASurrogatePair) {
  const std::u16string shortText(kDiagnosticExcerptLength, u'a');
  EXPECT_EQ(diagnosticExcerpt(shortText), shortText);
  const std::u16string longText = shortText + u"b";
  EXPECT_EQ(diagnosticExcerpt(longText), shortText);
  // The pair's first half takes the last unit allowed and its second half falls beyond the bound,
  // so the excerpt ends one unit short.
  std::u16string pair(kDiagnosticExcerptLength - 1, u'a');
  pair += u"\U0001F600xyz";
  EXPECT_EQ(diagnosticExcerpt(pair), pair.substr(0, kDiagnosticExcerptLength - 1));
  EXPECT_EQ(diagnosticExcerpt(u"abcdef", 3), u"abc");
  EXPECT_EQ(diagnosticExcerpt(u"", 0), u"");
}

}  // namespace
}  // namespace si
