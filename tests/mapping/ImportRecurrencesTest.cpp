// Import of reminders and recurrences into the reference host.
#include <gtest/gtest.h>
#include <cstdio>

#include "ImportSupport.h"
#include "platform/TextEncoding.h"

namespace si::test {
namespace {

std::vector<std::int16_t> weekDays(const Reference<XPropertySet>& r) {
  const Any value = r->getPropertyValue(u"WeekDays");
  const auto* s = value.get<Sequence<std::int16_t>>();
  return s ? s->vector() : std::vector<std::int16_t>{};
}

Date dateOf(const Any& a) {
  const Date* d = a.get<Date>();
  return d ? *d : Date();
}

std::vector<Date> exceptions(const Reference<XPropertySet>& r) {
  const Any value = r->getPropertyValue(u"Exceptions");
  const auto* s = value.get<Sequence<Date>>();
  return s ? s->vector() : std::vector<Date>{};
}

std::vector<std::u16string> rulesAsText(const Reference<XPropertySet>& r) {
  const Any value = r->getPropertyValue(u"RulesAsText");
  const auto* s = value.get<Sequence<std::u16string>>();
  return s ? s->vector() : std::vector<std::u16string>{};
}

// Start 2000-03-15, a Wednesday, floating. A rule goes into the host's fields only when they
// hold all of it; any other is kept as its text, never turned into another rule.
TEST_F(ImportTest, RulesBecomeHostRecurrences) {
  struct Case {
    const char* rule;
    std::int16_t type;  // -999: none
    std::int16_t frequency;
    std::vector<std::int16_t> weekDays;
    std::int16_t byWeekDay;  // 1 true, 0 false, -1 not written
    std::int16_t weekNumber, weekDay, dayOfMonth, month;
    Date end;  // Date(): none
    std::optional<DiagnosticKind> kind;
    bool keptAsText = false;  // the rule is the element's one entry of "RulesAsText"
    bool onlyWeekDays = false;
  } cases[] = {
      {"FREQ=DAILY;COUNT=5", 1, -999, {}, -1, -999, -999, -999, -999, Date(19, 3, 2000), std::nullopt},
      {"FREQ=DAILY;COUNT=1", 1, -999, {}, -1, -999, -999, -999, -999, Date(15, 3, 2000), std::nullopt},
      {"FREQ=DAILY;COUNT=3;INTERVAL=2", 1, 2, {}, -1, -999, -999, -999, -999, Date(19, 3, 2000), std::nullopt},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR", 2, 2, {1, 5}, -1, -999, -999, -999, -999, Date(), std::nullopt},
      {"FREQ=WEEKLY", 2, -999, {3}, -1, -999, -999, -999, -999, Date(), std::nullopt},
      // The COUNT-th occurrence counted one by one: We 15, Fr 17, Mo 20, We 22, Fr 24, Mo 27.
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=6", 2, -999, {1, 3, 5}, -1, -999, -999, -999, -999, Date(27, 3, 2000), std::nullopt},
      // Every other week: We 15, then the week of the 27th (Mo 27, We 29), then Mo 10 April.
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=4", 2, 2, {1, 3}, -1, -999, -999, -999, -999, Date(10, 4, 2000), std::nullopt},
      // A week start other than Monday changes nothing while no week is skipped.
      {"FREQ=WEEKLY;BYDAY=MO,SU;WKST=SU", 2, -999, {1, 7}, -1, -999, -999, -999, -999, Date(), std::nullopt},
      {"FREQ=MONTHLY;BYDAY=2TU", 3, -999, {}, 1, 2, 2, -999, -999, Date(), std::nullopt},
      // The last Friday is the host's week 5: 31 March, 28 April, 26 May.
      {"FREQ=MONTHLY;BYDAY=-1FR;COUNT=3", 3, -999, {}, 1, 5, 5, -999, -999, Date(26, 5, 2000), std::nullopt},
      {"FREQ=MONTHLY", 3, -999, {}, 0, -999, -999, 15, -999, Date(), std::nullopt},
      {"FREQ=MONTHLY;BYMONTHDAY=15", 3, -999, {}, 0, -999, -999, 15, -999, Date(), std::nullopt},
      {"FREQ=MONTHLY;COUNT=13", 3, -999, {}, 0, -999, -999, 15, -999, Date(15, 3, 2001), std::nullopt},
      {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", 4, -999, {}, 1, 4, 4, -999, 11, Date(), std::nullopt},
      {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH;COUNT=2", 4, -999, {}, 1, 4, 4, -999, 11, Date(22, 11, 2001), std::nullopt},
      {"FREQ=YEARLY;BYMONTH=3", 4, -999, {}, 0, -999, -999, 15, 3, Date(), std::nullopt},
      {"FREQ=YEARLY;UNTIL=20100315T000000Z", 4, -999, {}, 0, -999, -999, 15, 3, Date(15, 3, 2010), std::nullopt},
      // Monday to Friday every day: the host's only-weekdays flag; We 15 ... Tu 21.
      {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=5", 1, -999, {}, -1, -999, -999, -999, -999, Date(21, 3, 2000),
       std::nullopt, false, true},
      {"FREQ=DAILY;BYDAY=FR,TH,WE,TU,MO", 1, -999, {}, -1, -999, -999, -999, -999, Date(), std::nullopt, false, true},
      // The largest interval "Frequency" holds.
      {"FREQ=DAILY;INTERVAL=32767", 1, 32767, {}, -1, -999, -999, -999, -999, Date(), std::nullopt},
      // Everything else is kept as it was written.
      {"FREQ=DAILY;INTERVAL=32768", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=WEEKLY;INTERVAL=99999999999", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText,
       true},
      // A count that ends past the years an export can write (9999).
      {"FREQ=YEARLY;COUNT=6000000", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=DAILY;COUNT=2000000000", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=HOURLY;COUNT=3", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYDAY=3FR,-1FR", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYDAY=-2FR", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYDAY=5FR", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYDAY=FR", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      // "third-last Friday", never "every 15th".
      {"FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-3", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText,
       true},
      {"FREQ=MONTHLY;BYMONTHDAY=10", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYMONTHDAY=-1", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=MONTHLY;BYMONTH=6", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=YEARLY;BYYEARDAY=100", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=YEARLY;BYWEEKNO=20", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      // The first Sunday of the year, not of March.
      {"FREQ=YEARLY;BYDAY=1SU", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=YEARLY;BYMONTH=4", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=YEARLY;BYMONTH=3,9", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=WEEKLY;BYDAY=MO,XX", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=WEEKLY;BYDAY=1MO", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=WEEKLY;BYMONTH=3", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=SU", -999, -999, {}, -1, -999, -999, -999, -999, Date(),
       DiagnosticKind::RuleKeptAsText, true},
      // The start (a Wednesday) and Friday lie on one side of a week that starts on Thursday.
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=FR;WKST=TH", -999, -999, {}, -1, -999, -999, -999, -999, Date(),
       DiagnosticKind::RuleKeptAsText, true},
      // Monday to Friday lie in one week whether it starts on Monday or on Sunday.
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR;WKST=SU", 2, 2, {1, 3, 5}, -1, -999, -999, -999, -999, Date(), std::nullopt},
      {"FREQ=DAILY;BYHOUR=9,17", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=DAILY;BYDAY=MO,TU", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=DAILY;INTERVAL=2;BYDAY=MO,TU,WE,TH,FR", -999, -999, {}, -1, -999, -999, -999, -999, Date(),
       DiagnosticKind::RuleKeptAsText, true},
      {"FREQ=DAILY;BYMONTH=3", -999, -999, {}, -1, -999, -999, -999, -999, Date(), DiagnosticKind::RuleKeptAsText, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    context.diagnostics.entries.clear();
    ASSERT_TRUE(import(eventOf(std::string("DTSTART:20000315T100000\nRRULE:") + c.rule + "\n")));
    auto r = record(n++);
    ASSERT_EQ(sizeOf(r, u"Recurrences"), 1);
    auto rec = element(r, u"Recurrences");
    EXPECT_EQ(i16(rec->getPropertyValue(u"Type")), c.type);
    EXPECT_EQ(i16(rec->getPropertyValue(u"Frequency")), c.frequency);
    EXPECT_EQ(weekDays(rec), c.weekDays);
    const Any byWeekDayValue = rec->getPropertyValue(u"ByWeekDay");
    const bool* byWeekDay = byWeekDayValue.get<bool>();
    EXPECT_EQ(byWeekDay ? std::int16_t(*byWeekDay) : std::int16_t{-1}, c.byWeekDay);
    EXPECT_EQ(i16(rec->getPropertyValue(u"WeekNumber")), c.weekNumber);
    EXPECT_EQ(i16(rec->getPropertyValue(u"WeekDay")), c.weekDay);
    EXPECT_EQ(i16(rec->getPropertyValue(u"DayOfMonth")), c.dayOfMonth);
    EXPECT_EQ(i16(rec->getPropertyValue(u"Month")), c.month);
    EXPECT_EQ(dateOf(rec->getPropertyValue(u"EndDate")), c.end);
    const Any onlyWeekDays = rec->getPropertyValue(u"OnlyWeekDays");
    EXPECT_EQ(onlyWeekDays.get<bool>() != nullptr && *onlyWeekDays.get<bool>(), c.onlyWeekDays);
    const std::vector<std::u16string> kept = rulesAsText(rec);
    if (c.keptAsText) {
      EXPECT_EQ(kept, std::vector<std::u16string>{u"RRULE:" + fromUtf8(c.rule)});
    } else {
      EXPECT_TRUE(kept.empty());
    }
    if (c.kind) {
      EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{*c.kind});
    } else {
      EXPECT_TRUE(kinds().empty());
    }
  }
}

// A second RRULE and an EXRULE are kept as text beside the first rule's fields; RDATE adds
// instants, in UTC as every moment of the host.
TEST_F(ImportTest, SeveralRulesExceptionRulesAndRecurrenceDatesAreKept) {
  ASSERT_TRUE(import(eventOf("DTSTART;TZID=Europe/Berlin:20000315T100000\nRRULE:FREQ=WEEKLY;COUNT=3\n"
                             "RRULE:FREQ=MONTHLY;BYDAY=-2FR\nEXRULE:FREQ=MONTHLY;BYMONTHDAY=1\n"
                             "RDATE;TZID=Europe/Berlin:20000401T090000,20000701T090000\nRDATE:20000501T120000Z\n"
                             "EXDATE;TZID=Europe/Berlin:20000322T100000\n")));
  auto rec = element(record(0), u"Recurrences");
  EXPECT_EQ(i16(rec->getPropertyValue(u"Type")), 2);
  EXPECT_EQ(dateOf(rec->getPropertyValue(u"EndDate")), Date(29, 3, 2000));
  EXPECT_EQ(rulesAsText(rec),
            (std::vector<std::u16string>{u"RRULE:FREQ=MONTHLY;BYDAY=-2FR", u"EXRULE:FREQ=MONTHLY;BYMONTHDAY=1"}));
  const Any datesValue = rec->getPropertyValue(u"RecurrenceDates");
  const auto* dates = datesValue.get<Sequence<DateTime>>();
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->vector(), (std::vector<DateTime>{DateTime(Date(1, 4, 2000), Time(7, 0, 0)),
                                                    DateTime(Date(1, 7, 2000), Time(7, 0, 0)),
                                                    DateTime(Date(1, 5, 2000), Time(12, 0, 0))}))
      << "Berlin summer time is UTC+2";
  EXPECT_EQ(exceptions(rec), std::vector<Date>{Date(22, 3, 2000)});
  EXPECT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::RuleKeptAsText, DiagnosticKind::RuleKeptAsText}));
  // An RDATE alone repeats the start too.
  ASSERT_TRUE(import(eventOf("DTSTART;VALUE=DATE:20000315\nRDATE;VALUE=DATE:20000320\n")));
  auto alone = element(record(1), u"Recurrences");
  EXPECT_EQ(i16(alone->getPropertyValue(u"Type")), -999);
  const Any aloneDates = alone->getPropertyValue(u"RecurrenceDates");
  ASSERT_NE(aloneDates.get<Sequence<DateTime>>(), nullptr);
  EXPECT_EQ(aloneDates.get<Sequence<DateTime>>()->vector(), std::vector<DateTime>{DateTime(Date(20, 3, 2000), Time())});
}

TEST_F(ImportTest, RulesWithoutAStartOrWithANegativeIntervalEndAtOnce) {
  ASSERT_TRUE(import(eventOf("DTSTART:20000315T100000\nRRULE:FREQ=MONTHLY;INTERVAL=-3;COUNT=5\n")));
  auto rec = element(record(0), u"Recurrences");
  EXPECT_EQ(i16(rec->getPropertyValue(u"Type")), -999);
  EXPECT_EQ(rulesAsText(rec), std::vector<std::u16string>{u"RRULE:FREQ=MONTHLY;INTERVAL=-3;COUNT=5"}) << "as written";
  // The start of the record before does not stand in for a missing one.
  ASSERT_TRUE(import(eventOf("RRULE:FREQ=YEARLY;COUNT=2\n")));
  EXPECT_EQ(sizeOf(record(1), u"Recurrences"), 0);
  EXPECT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::RuleKeptAsText, DiagnosticKind::RecurrencePartDropped}));
  // A trigger far before the start is clamped to the host's range.
  ASSERT_TRUE(import(eventOf("DTSTART:99991231T000000Z\nBEGIN:VALARM\nACTION:DISPLAY\n"
                             "TRIGGER;VALUE=DATE-TIME:00010101T000000Z\nEND:VALARM\n")));
  EXPECT_EQ(*element(record(2), u"Reminders")->getPropertyValue(u"Offset").get<std::int32_t>(), INT32_MAX);
}

// A host recurrence field as text: "-" without a value, numbers in decimal, dates
// YYYY-MM-DD, lists comma-separated.
std::string fieldText(const Reference<XPropertySet>& element, const char16_t* name) {
  const Any value = element->getPropertyValue(name);
  auto date = [](const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.Year, d.Month, d.Day);
    return std::string(buf);
  };
  if (const std::int16_t* n = value.get<std::int16_t>()) return std::to_string(*n);
  if (const Date* d = value.get<Date>()) return date(*d);
  std::string out;
  if (const auto* days = value.get<Sequence<std::int16_t>>()) {
    for (std::int16_t d : *days) out += (out.empty() ? "" : ",") + std::to_string(d);
    return out;
  }
  if (const auto* dates = value.get<Sequence<Date>>()) {
    for (const Date& d : *dates) out += (out.empty() ? "" : ",") + date(d);
    return out;
  }
  if (const auto* moments = value.get<Sequence<DateTime>>()) {
    for (const DateTime& t : *moments) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "T%02u:%02u", t.time.Hours, t.time.Minutes);
      out += (out.empty() ? "" : ",") + date(t.date) + buf;
    }
    return out;
  }
  return "-";
}

// Every narrowing from a file's recurrence into a host recurrence field, at its bounds: the
// value the field holds, or the rule kept as it was written ("kept"), or nothing stored and
// the value reported ("none") - never another value than the file's.
TEST_F(ImportTest, NarrowingsIntoRecurrenceFieldsHoldAtTheirBounds) {
  // The last day a count can end on and still be written back: 9999-12-31.
  const std::int64_t lastDaily = Date(31, 12, 9999).toDays() - Date(31, 1, 2000).toDays() + 1;
  const std::string fits = "RRULE:FREQ=DAILY;COUNT=" + std::to_string(lastDaily);
  const std::string beyond = "RRULE:FREQ=DAILY;COUNT=" + std::to_string(lastDaily + 1);
  struct Case {
    std::string lines;    // after DTSTART:20000131T100000 (a Monday, the 31st)
    const char16_t* field;
    const char* held;     // the field's text, "kept" or "none" (refused as out of range)
  } cases[] = {
      // "Frequency" (16 bits) from INTERVAL (32 bits in the file's rule).
      {"RRULE:FREQ=DAILY;INTERVAL=1", u"Frequency", "1"},
      {"RRULE:FREQ=DAILY;INTERVAL=32767", u"Frequency", "32767"},
      {"RRULE:FREQ=DAILY;INTERVAL=32768", u"Frequency", "kept"},
      {"RRULE:FREQ=DAILY;INTERVAL=65537", u"Frequency", "kept"},  // 1 in 16 bits
      {"RRULE:FREQ=DAILY;INTERVAL=99999999999", u"Frequency", "kept"},
      {"RRULE:FREQ=DAILY;INTERVAL=-1", u"Frequency", "kept"},
      // "Type" from FREQ: daily to yearly.
      {"RRULE:FREQ=DAILY", u"Type", "1"},
      {"RRULE:FREQ=YEARLY", u"Type", "4"},
      {"RRULE:FREQ=HOURLY", u"Type", "kept"},
      {"RRULE:FREQ=SECONDLY", u"Type", "kept"},
      // "DayOfMonth" from the start's day (BYMONTHDAY only where it names that day).
      {"RRULE:FREQ=MONTHLY", u"DayOfMonth", "31"},
      {"RRULE:FREQ=MONTHLY;BYMONTHDAY=31", u"DayOfMonth", "31"},
      {"RRULE:FREQ=MONTHLY;BYMONTHDAY=-1", u"DayOfMonth", "kept"},
      {"RRULE:FREQ=MONTHLY;BYMONTHDAY=32", u"DayOfMonth", "none"},
      // "WeekNumber" from a BYDAY ordinal: 1 to 4, and -1 as 5.
      {"RRULE:FREQ=MONTHLY;BYDAY=1MO", u"WeekNumber", "1"},
      {"RRULE:FREQ=MONTHLY;BYDAY=4MO", u"WeekNumber", "4"},
      {"RRULE:FREQ=MONTHLY;BYDAY=-1MO", u"WeekNumber", "5"},
      {"RRULE:FREQ=MONTHLY;BYDAY=5MO", u"WeekNumber", "kept"},
      {"RRULE:FREQ=MONTHLY;BYDAY=-2MO", u"WeekNumber", "kept"},
      {"RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=53MO", u"WeekNumber", "kept"},
      {"RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=54MO", u"WeekNumber", "none"},
      // "WeekDay" and "WeekDays": Monday 1 to Sunday 7.
      {"RRULE:FREQ=MONTHLY;BYDAY=1SU", u"WeekDay", "7"},
      {"RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU", u"WeekDays", "1,2,3,4,5,6,7"},
      // "Month" from BYMONTH: 1 to 12.
      {"RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=1MO", u"Month", "1"},
      {"RRULE:FREQ=YEARLY;BYMONTH=12;BYDAY=1MO", u"Month", "12"},
      {"RRULE:FREQ=YEARLY;BYMONTH=13;BYDAY=1MO", u"Month", "none"},
      // "EndDate" from UNTIL or from COUNT counted out, up to the last day written back.
      {"RRULE:FREQ=DAILY;UNTIL=99991231T235959", u"EndDate", "9999-12-31"},
      {"RRULE:FREQ=DAILY;UNTIL=19991231", u"EndDate", "1999-12-31"},
      {fits, u"EndDate", "9999-12-31"},
      {beyond, u"EndDate", "kept"},
      {"RRULE:FREQ=DAILY;COUNT=-5", u"EndDate", "kept"},
      // "Exceptions" and "RecurrenceDates" at the years a file can write.
      {"RRULE:FREQ=DAILY\nEXDATE:00010101T100000,99991231T100000", u"Exceptions", "0001-01-01,9999-12-31"},
      {"RDATE:99991231T100000", u"RecurrenceDates", "9999-12-31T10:00"},
      {"RDATE:00010101T000000", u"RecurrenceDates", "0001-01-01T00:00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    context.diagnostics.entries.clear();
    ASSERT_TRUE(import(eventOf("DTSTART:20000131T100000\n" + c.lines + "\n")));
    auto r = record(n++);
    const std::string held = c.held;
    if (held == "none") {
      EXPECT_EQ(sizeOf(r, u"Recurrences"), 0);
      EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::ValueOutOfRange});
      continue;
    }
    ASSERT_EQ(sizeOf(r, u"Recurrences"), 1);
    auto rec = element(r, u"Recurrences");
    if (held == "kept") {
      const std::string rule = c.lines.substr(0, c.lines.find('\\'));
      EXPECT_EQ(rulesAsText(rec), std::vector<std::u16string>{fromUtf8(rule)});
      EXPECT_EQ(fieldText(rec, u"Type"), "-") << "no rule of the fields beside the kept one";
      EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::RuleKeptAsText});
      continue;
    }
    EXPECT_EQ(fieldText(rec, c.field), held);
    EXPECT_TRUE(rulesAsText(rec).empty());
    EXPECT_TRUE(kinds().empty());
  }
}

TEST_F(ImportTest, CountEndsSkipDaysAMonthLacks) {
  // RFC 2445 4.3.10: a 31st that a month lacks is no occurrence: 31 January, March, May.
  ASSERT_TRUE(import(eventOf("DTSTART:20000131T100000\nRRULE:FREQ=MONTHLY;COUNT=3\n")));
  EXPECT_EQ(dateOf(element(record(0), u"Recurrences")->getPropertyValue(u"EndDate")), Date(31, 5, 2000));
  // 29 February only in leap years: 2000, 2004.
  ASSERT_TRUE(import(eventOf("DTSTART:20000229T100000\nRRULE:FREQ=YEARLY;COUNT=2\n")));
  EXPECT_EQ(dateOf(element(record(1), u"Recurrences")->getPropertyValue(u"EndDate")), Date(29, 2, 2004));
}

// UNTIL and EXDATE in UTC fall on the day they are in the event's own zone.
TEST_F(ImportTest, UntilAndExceptionsAreTakenInTheEventZone) {
  ASSERT_TRUE(import(eventOf(
      "DTSTART;TZID=America/New_York:20000115T100000\nRRULE:FREQ=DAILY;UNTIL=20000120T045959Z\n"
      "EXDATE:20000118T150000Z\nEXDATE:20000117T033000Z,20000119T150000Z\n")));
  auto rec = element(record(0), u"Recurrences");
  EXPECT_EQ(dateOf(rec->getPropertyValue(u"EndDate")), Date(19, 1, 2000)) << "04:59:59Z is 23:59:59 the day before";
  EXPECT_EQ(exceptions(rec), (std::vector<Date>{Date(18, 1, 2000), Date(16, 1, 2000), Date(19, 1, 2000)}))
      << "in stream order, each in New York";
  // An exception at 20:00 in Los Angeles, given in UTC, removes that day's occurrence.
  ASSERT_TRUE(import(eventOf("DTSTART;TZID=America/Los_Angeles:20000115T200000\nRRULE:FREQ=DAILY\n"
                             "EXDATE;TZID=America/Los_Angeles:20000117T200000\nEXDATE:20000121T040000Z\n")));
  EXPECT_EQ(exceptions(element(record(1), u"Recurrences")), (std::vector<Date>{Date(17, 1, 2000), Date(20, 1, 2000)}));
  // Without a zone the dates stand as written.
  ASSERT_TRUE(import(eventOf("DTSTART:20000115T200000\nRRULE:FREQ=DAILY;UNTIL=20000120T045959Z\n"
                             "EXDATE:20000121T040000Z\n")));
  auto floating = element(record(2), u"Recurrences");
  EXPECT_EQ(dateOf(floating->getPropertyValue(u"EndDate")), Date(20, 1, 2000));
  EXPECT_EQ(exceptions(floating), std::vector<Date>{Date(21, 1, 2000)});
  EXPECT_TRUE(kinds().empty());
}

TEST_F(ImportTest, AllDayExceptionsRemoveEveryDateOfTheList) {
  ASSERT_TRUE(import(eventOf("DTSTART;VALUE=DATE:20000315\nRRULE:FREQ=WEEKLY\n"
                             "EXDATE;VALUE=DATE:20000322,20000329\nEXDATE;VALUE=date:20000405\n")));
  EXPECT_EQ(exceptions(element(record(0), u"Recurrences")),
            (std::vector<Date>{Date(22, 3, 2000), Date(29, 3, 2000), Date(5, 4, 2000)}));
}

TEST_F(ImportTest, RecurrencesMeasureFromTheStartWhereverItStands) {
  ASSERT_TRUE(import(eventOf("RRULE:FREQ=WEEKLY;COUNT=2\nDTSTART:20000315T100000\n")));
  auto rec = element(record(0), u"Recurrences");
  EXPECT_EQ(weekDays(rec), std::vector<std::int16_t>{3});
  EXPECT_EQ(dateOf(rec->getPropertyValue(u"EndDate")), Date(22, 3, 2000));
}

std::int32_t offsetOf(const Reference<XPropertySet>& reminder) {
  const Any value = reminder->getPropertyValue(u"Offset");
  const std::int32_t* v = value.get<std::int32_t>();
  return v ? *v : -99999;
}

TEST_F(ImportTest, RemindersTakeTheirTriggerTypeAndAction) {
  struct Case {
    const char* event;
    const char* alarm;
    std::int16_t type;
    std::int32_t offset;
    const char16_t* action;
  } cases[] = {
      {"DTSTART:20000315T100000Z\n", "ACTION:DISPLAY\nTRIGGER:-PT15M\n", 1, 900, u""},
      {"DTSTART:20000315T100000Z\n", "ACTION:DISPLAY\nTRIGGER:PT10M\n", 1, -600, u""},
      {"DTSTART:20000315T100000Z\n", "ACTION:DISPLAY\nTRIGGER;VALUE=DATE-TIME:20000315T094500Z\n", 1, 900, u""},
      {"DTSTART:20000315T100000Z\n", "TRIGGER:-PT5M\nREPEAT:0\nDURATION:PT5M\n", 0, 300, u""},
      {"DTSTART:20000315T100000Z\n", "ACTION:AUDIO\nATTACH:file:///ding.wav\nTRIGGER:-PT1M\n", 3, 60,
       u"file:///ding.wav"},
      // RFC 2445 4.8.6.3: RELATED=END measures from the end; 15 minutes before the end of a
      // one-hour event is 45 minutes after its start.
      {"DTSTART:20000315T100000Z\nDTEND:20000315T110000Z\n", "ACTION:DISPLAY\nTRIGGER;RELATED=END:-PT15M\n", 1,
       -2700, u""},
      {"DTSTART:20000315T100000Z\nDURATION:PT2H\n", "ACTION:DISPLAY\nTRIGGER;RELATED=end:PT0S\n", 1, -7200, u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarm);
    // The alarm stands before the start: it is still measured from it.
    ASSERT_TRUE(import(eventOf(std::string("BEGIN:VALARM\n") + c.alarm + "END:VALARM\n" + c.event)));
    auto r = record(n++);
    ASSERT_EQ(sizeOf(r, u"Reminders"), 1);
    auto reminder = element(r, u"Reminders");
    EXPECT_EQ(i16(reminder->getPropertyValue(u"Type")), c.type);
    EXPECT_EQ(offsetOf(reminder), c.offset);
    EXPECT_EQ(str(reminder->getPropertyValue(u"Action")), c.action);
  }
  EXPECT_TRUE(kinds().empty());
}

TEST_F(ImportTest, RemindersThatCannotBePlacedAreDropped) {
  ASSERT_TRUE(import(eventOf("DTSTART:20000315T100000Z\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT15M\nEND:VALARM\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT1M\nREPEAT:2\nDURATION:PT1M\nEND:VALARM\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT2M\nEND:VALARM\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT3M\nEND:VALARM\n")));
  auto r = record();
  ASSERT_EQ(sizeOf(r, u"Reminders"), 2) << "no end for the first; the host keeps two";
  EXPECT_EQ(offsetOf(element(r, u"Reminders", 0)), 60);
  EXPECT_EQ(offsetOf(element(r, u"Reminders", 1)), 120);
  EXPECT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::ReminderDropped, DiagnosticKind::PropertyDropped, DiagnosticKind::ReminderDropped}));
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"e1");
}

TEST_F(ImportTest, EmailRemindersCarryTheirContent) {
  ASSERT_TRUE(import(eventOf(
      "DTSTART:20000315T100000Z\n"
      "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-PT1H\nATTENDEE:mailto:me@example.org\nSUMMARY:Soon\n"
      "DESCRIPTION:Meeting\\, room 2\nATTACH;FMTTYPE=text/plain;ENCODING=base64;VALUE=binary:aGVsbG8=\n"
      "ATTACH;FMTTYPE=application/pdf:http://example.org/a.pdf\nEND:VALARM\n"
      "BEGIN:VALARM\nSUMMARY:Too early\nACTION:EMAIL\nTRIGGER:-PT2H\nATTENDEE:mailto:you@example.org\n"
      "END:VALARM\n")));
  auto r = record();
  ASSERT_EQ(sizeOf(r, u"Reminders"), 2);
  auto mail = element(r, u"Reminders", 0);
  EXPECT_EQ(i16(mail->getPropertyValue(u"Type")), 4);
  EXPECT_EQ(offsetOf(mail), 3600);
  EXPECT_EQ(str(mail->getPropertyValue(u"Action")), u"mailto:me@example.org");
  EXPECT_EQ(str(mail->getPropertyValue(u"Summary")), u"Soon");
  EXPECT_EQ(str(mail->getPropertyValue(u"Description")), u"Meeting, room 2");
  ASSERT_EQ(sizeOf(mail, u"Attachments"), 2);
  auto text = element(mail, u"Attachments", 0);
  EXPECT_EQ(text->getPropertyValue(u"Data"), Any(Sequence<std::int8_t>{'h', 'e', 'l', 'l', 'o'}))
      << "ENCODING and VALUE compare without case";
  EXPECT_EQ(str(text->getPropertyValue(u"MimeType")), u"text/plain");
  auto link = element(mail, u"Attachments", 1);
  EXPECT_EQ(link->getPropertyValue(u"Data"), Any(Sequence<std::int8_t>()));
  EXPECT_EQ(str(link->getPropertyValue(u"MimeType")), u"application/pdf");
  auto early = element(r, u"Reminders", 1);
  EXPECT_EQ(str(early->getPropertyValue(u"Action")), u"mailto:you@example.org");
  EXPECT_FALSE(early->getPropertyValue(u"Summary").hasValue()) << "a SUMMARY before ACTION:EMAIL is no mail text";
}

}  // namespace
}  // namespace si::test
