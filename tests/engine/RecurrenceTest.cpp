/*
 * Checks how recurrence rule text becomes SiRecurrence fields, from whole rules down to single
 * readers. A converter is first given its text by initConverter, and the reading calls then work
 * on from its current position. The table test sends complete rules through one helper and
 * compares whole structs, while the later tests call the list readers, the keyword setters and the
 * Any conversion directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/SiRecurMapper.h"
#include "engine/SiValueConverter.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

SiRecurrence readRule(const std::u16string& text) {
  SiValueConverter converter;
  converter.initConverter(text, SiValueType::Recur);
  SiRecurrence rule = converter.getRecur();
  // An upper bound only: reading may stop early, but even an empty or malformed rule must not move
  // the position past the end of the text.
  EXPECT_LE(converter.getPosition(), text.size());
  return rule;
}

DateTime at(std::int16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 0, std::uint16_t mi = 0,
            std::uint16_t s = 0) {
  // Date takes the day first, so at(2000, 12, 31, 12) becomes Date(31, 12, 2000) with Time(12, 0,
  // 0).
  return DateTime(Date(d, mo, y), Time(h, mi, s));
}

// The expected rules name only the fields that differ from a default SiRecurrence.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST(RecurrenceTest, RulesReadIntoFields) {
  // Out-of-range numbers set PartOutOfRange, but their fate depends on the part: BYMONTH=0,13,6
  // drops two and keeps 6, while BYDAY=60MO keeps its Monday with ordinal 1. INTERVAL and COUNT
  // are capped at 2147483647 without the flag. An unknown part name ends the reading, so COUNT=5
  // after X-FOO=1 has no effect.
  struct Case {
    const char16_t* text;
    SiRecurrence expected;
  } cases[] = {
      {u"FREQ=WEEKLY;BYDAY=MO,WE,FR", {.ByDayOrdinal = {0, 0, 0}, .ByDayWeekday = {1, 3, 5}, .Freq = 2}},
      {u"FREQ=MONTHLY;BYDAY=-1SU", {.ByDayOrdinal = {-1}, .ByDayWeekday = {7}, .Freq = 3}},
      {u"BYDAY=+2TU", {.ByDayOrdinal = {2}, .ByDayWeekday = {2}}},
      {u"BYDAY=60MO", {.ByDayOrdinal = {1}, .ByDayWeekday = {1}, .PartOutOfRange = true}},
      {u"BYDAY=1MO,-53FR,54SA,+53TH", {.ByDayOrdinal = {1, -53, 1, 53}, .ByDayWeekday = {1, 5, 6, 4}, .PartOutOfRange = true}},
      {u"BYDAY=99999MO", {.ByDayOrdinal = {1}, .ByDayWeekday = {1}, .PartOutOfRange = true}},
      {u"BYDAY=mo,XX,", {.ByDayOrdinal = {0, 0, 0}, .ByDayWeekday = {0, 0, 0}}},
      {u"FREQ=daily", {.Freq = 1}},
      {u"FREQ=HOURLY", {}},
      {u"FREQ=FORTNIGHTLY;COUNT=2", {.Count = 2}},
      {u"BYMONTH=0,13,6", {.ByMonth = {6}, .PartOutOfRange = true}},
      {u"BYMONTH=65542", {.PartOutOfRange = true}},  // not taken for 6 by dropping the high bits
      {u"BYHOUR=24", {.PartOutOfRange = true}},
      {u"BYSECOND=0,59,60;BYMINUTE=-1,30", {.BySecond = {0, 59}, .ByMinute = {30}, .PartOutOfRange = true}},
      {u"BYMONTHDAY=-31,31,32;BYYEARDAY=-366,367", {.ByMonthDay = {-31, 31}, .ByYearDay = {-366}, .PartOutOfRange = true}},
      {u"BYWEEKNO=-53,54;BYSETPOS=-1,366,-367", {.ByWeekNo = {-53}, .BySetPos = {-1, 366}, .PartOutOfRange = true}},
      // UNTIL keeps its kind: UTC by its Z (either case), a date without T, else floating.
      {u"UNTIL=20001231T235959Z", {.HasUntil = true, .Until = at(2000, 12, 31, 23, 59, 59), .UntilKind = SiTimeKind::Utc}},
      {u"UNTIL=20001231T235959z;COUNT=2",
       {.HasUntil = true, .Until = at(2000, 12, 31, 23, 59, 59), .UntilKind = SiTimeKind::Utc, .Count = 2}},
      {u"UNTIL=20001231T120000", {.HasUntil = true, .Until = at(2000, 12, 31, 12), .UntilKind = SiTimeKind::Floating}},
      {u"UNTIL=20001231;COUNT=3", {.HasUntil = true, .Until = at(2000, 12, 31), .UntilKind = SiTimeKind::Date, .Count = 3}},
      {u"UNTIL=20001345", {.HasUntil = false, .Until = at(2000, 13, 45), .UntilKind = SiTimeKind::Date}},
      {u"FREQ=DAILY;X-FOO=1;COUNT=5", {.Freq = 1}},
      {u"freq=DAILY", {}},
      {u"", {}},
      // Kept whole: 70000 is not taken for 4464.
      {u"INTERVAL=70000", {.Interval = 70000}},
      {u"INTERVAL=99999999999", {.Interval = 2147483647}},
      {u"COUNT=99999999999", {.Count = 2147483647}},
      {u"FREQ=YEARLY;BYMONTH=1;BYMONTH=2;COUNT=1;COUNT=3", {.ByMonth = {1, 2}, .Freq = 4, .Count = 3}},
      {u"FREQ=WEEKLY;WKST=su", {.Freq = 2, .Wkst = 7}},
      {u"WKST=XX;FREQ=DAILY", {.Freq = 1}},
      {u"FREQ=DAILY;COUNT=10;", {.Freq = 1, .Count = 10}},
      {u"FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU;WKST=MO",
       {.ByDayOrdinal = {1, -1}, .ByDayWeekday = {7, 7}, .Freq = 3, .Wkst = 1, .Interval = 2, .Count = 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    SiRecurrence rule = readRule(c.text);
    EXPECT_EQ(rule, c.expected);
    // The two lists are paired by index, so an entry without a usable weekday still fills a place
    // in both: "mo,XX," gives three zeros in each.
    EXPECT_EQ(rule.ByDayOrdinal.size(), rule.ByDayWeekday.size());
  }
}
#pragma GCC diagnostic pop

TEST(RecurrenceTest, ListReadersReportOutOfRange) {
  SiValueConverter converter;
  SiRecurrence::List list;
  converter.initConverter(u"1,2,3", SiValueType::Recur);
  EXPECT_TRUE(converter.getIntList(list, 1, 12));
  EXPECT_EQ(list, (SiRecurrence::List{1, 2, 3}));

  // Values are added to what a list already holds, as the repeated BYMONTH row shows, so the 1 to
  // 3 from above must go first.
  list.clear();
  converter.initConverter(u"1,99,-4;X", SiValueType::Recur);
  // False does not mean that nothing was read: 99 and -4 lie outside 1 to 12 and are left out, but
  // the 1 is kept.
  EXPECT_FALSE(converter.getIntList(list, 1, 12));
  EXPECT_EQ(list, (SiRecurrence::List{1}));
  EXPECT_EQ(converter.peekChar(), u';') << "the list stops before the next rule part";

  SiRecurrence::List ordinals, weekdays;
  converter.initConverter(u"2MO,-1FR", SiValueType::Recur);
  EXPECT_TRUE(converter.getByDayLists(ordinals, weekdays, -53, 53));
  converter.initConverter(u"60TU", SiValueType::Recur);
  EXPECT_FALSE(converter.getByDayLists(ordinals, weekdays, -53, 53));
  // The lists were not cleared between the two calls, so 60TU lands third, behind 2MO and -1FR,
  // with its ordinal replaced by 1.
  EXPECT_EQ(ordinals, (SiRecurrence::List{2, -1, 1}));
  EXPECT_EQ(weekdays, (SiRecurrence::List{1, 5, 2}));

  std::int16_t ordinal = 5;
  std::u16string weekday;
  converter.initConverter(u"-3we", SiValueType::Recur);
  converter.getOrdWeekDay(ordinal, weekday);
  EXPECT_EQ(ordinal, -3);
  // The weekday comes back as written, still in lower case and not yet turned into a number.
  EXPECT_EQ(weekday, u"we");
}

TEST(RecurrenceTest, KeywordSettersIgnoreCase) {
  struct Case {
    const char* keyword;
    std::int16_t freq;
    std::int16_t wkst;
  } cases[] = {
      {"weekly", 2, 0}, {"YEARLY", 4, 0}, {"Secondly", 0, 0}, {"Tu", 0, 2},  {"SU", 0, 7},
      {"MO ", 0, 0},    {"", 0, 0},       {"FOO", 0, 0},      {"sa", 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    SiRecurrence rule;
    // No row expects 9, so a setter that left its field alone on an unknown keyword would be
    // caught; it has to write 0.
    rule.Freq = 9;
    rule.Wkst = 9;
    rule.SetFreq(c.keyword);
    // Both setters get the same keyword, so a row also checks that one rejects the other's words:
    // "Tu" gives Wkst 2 but Freq 0.
    rule.SetWkst(c.keyword);
    EXPECT_EQ(rule.Freq, c.freq);
    EXPECT_EQ(rule.Wkst, c.wkst);
  }
}

TEST(RecurrenceTest, ConvertValueStoresTheRuleInAnAny) {
  SiTypeRegistration types;
  SiValueConverter converter;
  converter.initConverter(u"FREQ=WEEKLY;BYDAY=MO", SiValueType::Recur);
  Any value = converter.convertValue(SiValueType::Recur);
  const SiRecurrence* rule = value.get<SiRecurrence>();
  // Typed access gives null when the Any holds another type, so the test must stop here before
  // rule is dereferenced.
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->Freq, 2);
  EXPECT_EQ(rule->ByDayWeekday, (SiRecurrence::List{1}));
}

}  // namespace
}  // namespace si
