#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace si::cli {
namespace {

TEST(TerminalTextTest, CellsFillExactlyTheirColumns) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcdefgh", 6, "abc..."},
      {"a\nb\tc", 5, "a b c"},
      // Wide characters take two columns, and the cut never splits one.
      {"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8", 10, "\u65E5\u672C\u8A9E... "},
      {"\u65E5\u672C", 4, "\u65E5\u672C"},
      {"\u65E5\u672C", 3, "..."},
      {"\U0001F389 Party", 5, "\U0001F389..."},
      {"\U0001F389 Party", 9, "\U0001F389 Party "},
      // Combining marks and variation selectors take none.
      {"e\u0301te\u0301", 4, "e\u0301te\u0301 "},
      {"\u2764\uFE0F!", 3, "\u2764\uFE0F! "},
      // An invalid byte shows as one column.
      {"a\xFF" "b", 4, "a\xFF" "b "},
      {"abc", 2, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fitColumns(c.text, c.width), c.expected);
  }
}

TEST(TerminalTextTest, ColumnsOfCharacters) {
  EXPECT_EQ(terminalColumns(U'a'), 1);
  EXPECT_EQ(terminalColumns(U'\u00E9'), 1);
  EXPECT_EQ(terminalColumns(U'\u0301'), 0);
  EXPECT_EQ(terminalColumns(U'\u200D'), 0);
  EXPECT_EQ(terminalColumns(U'\uAC00'), 2);
  EXPECT_EQ(terminalColumns(U'\uFF21'), 2);
  EXPECT_EQ(terminalColumns(U'\U0001F600'), 2);
  EXPECT_EQ(terminalColumns(U'\U00020000'), 2);
}

}  // namespace
}  // namespace si::cli
