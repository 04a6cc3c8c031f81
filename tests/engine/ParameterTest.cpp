/*
 * Checks the parameters of a content line: the accessors that read a meaning from name and values,
 * the value list that changes its storage as it grows, and the quoting used when a value is
 * written. The quoting is also run through the real parser, so writer and reader are tested
 * against each other. The replaced global operator new and delete serve the whole test binary,
 * counting live blocks and failing on demand. The last test uses them to show that a copy shares
 * its texts and that a failed copy gives back its memory.
 */
#include "engine/SiiCalendarProperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ContentLineSupport.h"

namespace si {
namespace {

TEST(ParameterTest, Accessors) {
  struct Case {
    const char* name;
    SiParameter p;
    std::u16string language, tzid;
    // False only for the exact name RELATED with the exact first value END; "end" in lower case, a
    // missing value or another name gives true.
    bool related;
  };
  const Case cases[] = {
      {"empty", SiParameter{}, u"", u"", true},
      {"LANGUAGE", SiParameter{u"LANGUAGE", {u"de", u"en"}}, u"de", u"", true},
      {"TZID", SiParameter{u"TZID", {u"Europe/Berlin"}}, u"", u"Europe/Berlin", true},
      {"TZID without value", SiParameter{u"TZID", {}}, u"", u"", true},
      {"lower-case name", SiParameter{u"tzid", {u"X"}}, u"", u"", true},
      {"RELATED=END", SiParameter{u"RELATED", {u"END"}}, u"", u"", false},
      {"RELATED=START", SiParameter{u"RELATED", {u"START"}}, u"", u"", true},
      {"RELATED=end", SiParameter{u"RELATED", {u"end"}}, u"", u"", true},
      {"RELATED without value", SiParameter{u"RELATED", {}}, u"", u"", true},
      {"END under another name", SiParameter{u"X-RELATED", {u"END"}}, u"", u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.p.GetLanguage(), c.language);
    EXPECT_EQ(c.p.getTZID(), c.tzid);
    EXPECT_EQ(c.p.GetRelated(), c.related);
  }
}

TEST(ParameterTest, TextFromParam) {
  SiParameter p{u"X", {u"a", u"", u"c"}};
  EXPECT_EQ(p.getTextFromParam(0), u"a");
  EXPECT_EQ(p.getTextFromParam(1), u"");
  EXPECT_EQ(p.getTextFromParam(2), u"c");
  // An index past the last value gives an empty text instead of failing, so a caller cannot tell
  // it from a value that is empty, like the one at index 1.
  EXPECT_EQ(p.getTextFromParam(3), u"");
  EXPECT_EQ(SiParameter{}.getTextFromParam(0), u"");
}

// The values hold one string inline and move to the heap from the second: every size across
// that boundary must survive growth, copy, move and assignment with its values in order.
TEST(ParameterTest, ValuesKeepTheirStringsAcrossInlineAndHeapForms) {
  const std::u16string longValue(40, u'v');  // beyond the small-string buffer
  for (std::size_t n = 0; n <= 5; ++n) {
    SCOPED_TRACE(n);
    SiParameterValues values;
    std::vector<std::u16string> expected;
    for (std::size_t i = 0; i < n; ++i) {
      // Short and long strings alternate, so both kinds pass through each move of the storage:
      // "a", then forty v and "1", then "c".
      std::u16string v = i % 2 ? longValue + char16_t(u'0' + i) : std::u16string(1, char16_t(u'a' + i));
      values.push_back(v);
      expected.push_back(v);
    }
    // The argument is a reference into the list itself. For n = 1 this push moves the list to the
    // heap, so the string must be taken over before the old storage is given up.
    if (n > 0) values.push_back(values.front());  // an argument that lives in the values
    if (n > 0) expected.push_back(expected.front());
    ASSERT_EQ(values.size(), expected.size());
    EXPECT_EQ(values.empty(), expected.empty());
    EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()));

    SiParameterValues copy(values);
    EXPECT_EQ(copy, values);
    SiParameterValues moved(std::move(copy));
    // Stricter than the standard library's usual promise for moved-from objects: the source must
    // be empty, and further down it is filled again.
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved, values);
    SiParameterValues assigned{u"x", u"y", u"z"};
    assigned = moved;
    EXPECT_EQ(assigned, values);
    SiParameterValues target{u"old"};
    target = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(target, values);
    moved.emplace_back(u"reused");
    EXPECT_EQ(moved, SiParameterValues{u"reused"});
    target.clear();
    EXPECT_TRUE(target.empty());
    // For n = 0 both lists are empty and therefore equal, so the inequality is required only from
    // n = 1 on.
    EXPECT_FALSE(target == values && n > 0);
    target.emplace_back(longValue);
    EXPECT_EQ(target.front(), longValue);
    EXPECT_EQ(target.back(), longValue);
  }
  SiParameter a{u"CN", {u"a"}};
  SiParameter b{u"CN", {u"a", u"b"}};
  EXPECT_FALSE(a == b);
  b.Values = {u"a"};
  EXPECT_TRUE(a == b);
}

// Blank, semicolon, colon and comma cause quoting; tab and equals sign do not. A double quote
// inside the value turns into %x22 and alone causes no quoting, so a"b becomes a%x22b without
// quotes around it.
TEST(ParameterTest, MaybeDoubleQuote) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"", u""},
      {u"ab", u"ab"},
      {u"a b", u"\"a b\""},
      {u"a;b", u"\"a;b\""},
      {u"mailto:x@y", u"\"mailto:x@y\""},
      {u"a,b", u"\"a,b\""},
      {u"a\"b", u"a%x22b"},
      {u"\"a b\"", u"\"%x22a b%x22\""},
      {u"a\tb=c", u"a\tb=c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::visible(c.in));
    EXPECT_EQ(SiParameter::maybeDoubleQuote(c.in), c.out);
  }
}

// What the writer makes of a parameter value, the parser reads back unchanged.
TEST(ParameterTest, QuotedValuesReadBack) {
  for (std::u16string value : {u"plain", u"Doe, John; Jr.", u"say \"hi\"", u"a:b", u"x\"y;z", u"caf\u00E9 \u20AC"}) {
    SCOPED_TRACE(testing::visible(value));
    std::u16string line = u"X;CN=" + SiParameter::maybeDoubleQuote(value) + u":v\n";
    std::string bytes;
    // Encodes each UTF-16 unit as UTF-8 on its own: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC.
    // Surrogate pairs are not joined, so the values above must stay within the Basic Multilingual
    // Plane.
    for (char16_t c : line) {
      if (c < 0x80) {
        bytes += static_cast<char>(c);
      } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    SiContentLineParser parser(createMemoryInputStream(bytes));
    parser.ParseLine();
    ASSERT_EQ(parser.line().Parameters.size(), 1u);
    EXPECT_EQ(parser.line().Parameters[0].Values, SiParameterValues{value});
  }
}

}  // namespace
}  // namespace si

// A copy of parameter values that fails partway (out of memory) gives back what it had made:
// the test binary's operator new can be told to fail, and counts the blocks it handed out.
// Atomic: other tests of the binary allocate on several threads.
namespace si_test_allocation {
// A positive number lets that many allocations succeed and then makes every further one fail,
// until the counter is set back to -1.
std::atomic<int> gAllocationsUntilFailure{-1};  // -1: never fail
std::atomic<long> gLiveAllocations{0};
}  // namespace si_test_allocation

void* operator new(std::size_t size) {
  using namespace si_test_allocation;
  if (gAllocationsUntilFailure == 0) throw std::bad_alloc();
  if (gAllocationsUntilFailure > 0) --gAllocationsUntilFailure;
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++gLiveAllocations;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --si_test_allocation::gLiveAllocations;
  std::free(p);
}
// The compiler may call either form of delete, so both have to lower the counter.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace si {
namespace {

using si_test_allocation::gAllocationsUntilFailure;
using si_test_allocation::gLiveAllocations;

TEST(ParameterTest, ACopySharesTheTextsAndAFailedCopyLeaksNothing) {
  const SiParameterValues values{u"first value on the heap", u"second value on the heap", u"third value on the heap"};
  const long before = gLiveAllocations;
  // With 0 the very first allocation of the copy throws.
  gAllocationsUntilFailure = 0;
  EXPECT_THROW(SiParameterValues copy(values), std::bad_alloc);
  // Must come before anything else that allocates, since every operator new in the process throws
  // until then.
  gAllocationsUntilFailure = -1;
  EXPECT_EQ(gLiveAllocations.load(), before);
  {
    SiParameterValues copy(values);
    EXPECT_EQ(gLiveAllocations.load(), before + 1);  // the array; the texts are shared, not copied
    EXPECT_EQ(copy, values);
    // Equal addresses prove the sharing; equal texts alone would not.
    EXPECT_EQ(copy[2].data(), values[2].data());
  }
  EXPECT_EQ(gLiveAllocations.load(), before);
}

}  // namespace
}  // namespace si
