#include "engine/SiText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/SiiCalendarProperty.h"

namespace si {
namespace {

// Every form of a text (empty, held in the word, a static name, a counted block) reads back
// as what it was made from, compares equal to every other form of the same text, and survives
// copying, moving and assignment.
TEST(TextTest, EveryFormReadsBackAndCompares) {
  const std::u16string cases[] = {u"",       u"a",         u"ab",          u"abc",   u"abcd",
                                  u"UID",    u"DTSTART",   u"DESCRIPTION", u"CN",    u"PARTSTAT",
                                  u"X-ODD-NAME", std::u16string(1000, u'x'), std::u16string(u"\0\0\0", 3),
                                  u"\U0001F600\u00E9"};
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const SiText made(text);
    const SiText named = SiText::name(text);
    EXPECT_EQ(made.size(), text.size());
    EXPECT_EQ(made.view(), text);
    EXPECT_EQ(named.view(), text);
    EXPECT_EQ(made, named);
    EXPECT_EQ(made.empty(), text.empty());
    EXPECT_EQ(made.str(), text);
    SiText copy = made;
    SiText moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    EXPECT_EQ(moved, text);
    moved = named;
    EXPECT_EQ(moved, made);
    moved = u"other text";
    EXPECT_NE(moved, made);
    EXPECT_EQ(made.find(u'c') == SiText::npos, text.find(u'c') == std::u16string::npos);
  }
}

// The grammar's names come from the static table: the same storage every time, never a new
// block; other names get a block of their own.
TEST(TextTest, GrammarNamesAreShared) {
  const SiText a = SiText::name(u"DESCRIPTION");
  const SiText b = SiText::name(std::u16string(u"DESCRIPTION"));
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(SiText::name(u"PARTSTAT").data(), SiText::name(u"PARTSTAT").data());
  EXPECT_EQ(SiText::name(u"VTIMEZONE").data(), SiText::name(u"VTIMEZONE").data());
  EXPECT_NE(SiText::name(u"X-NOT-A-NAME").data(), SiText::name(u"X-NOT-A-NAME").data());
  EXPECT_EQ(SiText::name(u"description"), u"description");  // case is kept: names are upper-cased before
}

TEST(TextTest, OrderAndConcatenation) {
  EXPECT_LT(SiText(u"abc"), SiText(u"abd"));
  EXPECT_LT(SiText(u"ab"), SiText(u"abcdef"));
  EXPECT_EQ(SiText(u"ab") + u"cd", u"abcd");
  EXPECT_EQ(u"ab" + SiText(u"cdefgh"), u"abcdefgh");
  EXPECT_EQ(SiText(u"ab") + SiText(u"cdefgh"), u"abcdefgh");
  EXPECT_EQ(SiText(u"hello world").substr(6), u"world");
}

// Trees are built on one thread and read and released on another: copies of one text made and
// dropped on several threads at once leave its count right (the thread sanitizer checks it).
TEST(TextTest, CopiesOnSeveralThreads) {
  const SiText shared(u"a text on the heap, shared by every thread");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        SiText copy = shared;
        ASSERT_EQ(copy.size(), shared.size());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared, u"a text on the heap, shared by every thread");
}

// A node is four words; its value box, parameter list and texts behave as the values they
// stand for.
TEST(TextTest, NodeIsAPlainValue) {
  SiiCalendarProperty node;
  node.Name = SiText::name(u"DTSTART");
  node.ValueText = u"20000101T000000";
  node.Value = Any(std::int32_t{5});
  node.Parameters.push_back(SiParameter{u"TZID", {u"Europe/Berlin"}});
  node.Parameters.push_back(SiParameter{u"X-A", {}});
  SiiCalendarProperty copy = node;
  EXPECT_EQ(copy, node);
  ASSERT_NE(copy.Value.get<std::int32_t>(), nullptr);
  EXPECT_EQ(*copy.Value.get<std::int32_t>(), 5);
  EXPECT_NE(copy.Value.get<std::int32_t>(), node.Value.get<std::int32_t>());  // a copy, not shared
  copy.Parameters.back().Values.push_back(u"v");
  EXPECT_FALSE(copy == node);
  copy.Value = Any();
  EXPECT_FALSE(copy.Value.hasValue());
  const Any& seen = node.Value;
  EXPECT_EQ(seen, Any(std::int32_t{5}));
  SiiCalendarProperty moved = std::move(node);
  EXPECT_EQ(moved.Parameters.size(), 2U);
  EXPECT_EQ(moved.Parameters.front().Name, u"TZID");
  EXPECT_EQ(moved.Parameters.rbegin()->Name, u"X-A");
}

}  // namespace
}  // namespace si
