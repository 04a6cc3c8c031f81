// The days a stored recurrence occurs on, against libical's expansion of the rule that the
// recurrence stands for.
#include <libical/ical.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/Occurrences.h"

namespace si::host {
namespace {

// Date's constructor takes day, month, year. This helper takes the year first, so day(2026, 1, 5)
// gives Date(5, 1, 2026) and the tables below read from the largest unit down.
Date day(int y, int m, int d) {
  return Date(static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(m), static_cast<std::int16_t>(y));
}

// Gives eight digits, such as 20260105 for 5 January 2026. The same form serves as iCalendar date
// text in libicalDays and as the printed form that the tests compare.
std::string text(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", d.Year, d.Month, d.Day);
  return buf;
}

// Callback for icalcomponent_foreach_recurrence, whose data pointer must be the std::vector<Date>
// that libicalDays passes. The start is broken down in UTC, so the machine's zone cannot move an
// occurrence to a neighbouring day. tm_year counts from 1900 and tm_mon from 0, hence the two
// corrections.
void collectDay(icalcomponent*, icaltime_span* span, void* data) {
  std::tm tm{};
  const std::time_t start = span->start;
  gmtime_r(&start, &tm);
  static_cast<std::vector<Date>*>(data)->push_back(day(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

// libical's occurrences from `first` to `last` (inclusive) of an event starting on `start`
// (at 09:30 floating, or all day) with `rrule` and `exdates` (VALUE=DATE or floating times).
std::vector<Date> libicalDays(const Date& start, bool allDay, const std::string& rrule, const std::vector<Date>& exdates,
                              const Date& first, const Date& last) {
  std::string event = "BEGIN:VEVENT\r\nUID:x\r\nDTSTAMP:20260101T000000Z\r\n";
  event += allDay ? "DTSTART;VALUE=DATE:" + text(start) : "DTSTART:" + text(start) + "T093000";
  event += "\r\nRRULE:" + rrule + "\r\n";
  // An exception has to name the occurrence in the same form as DTSTART, so timed events need the
  // T093000 part and all-day events the VALUE=DATE parameter.
  for (const Date& d : exdates) event += allDay ? "EXDATE;VALUE=DATE:" + text(d) + "\r\n" : "EXDATE:" + text(d) + "T093000\r\n";
  event += "END:VEVENT\r\n";
  // The parsed component belongs to the caller, so the deleter frees it on both ways out. A null
  // result is reported with EXPECT and an early return, because GoogleTest's ASSERT macros cannot
  // be used in a function that returns a value.
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> c(icalparser_parse_string(event.c_str()), icalcomponent_free);
  EXPECT_TRUE(c) << event;
  std::vector<Date> days;
  if (!c) return days;
  icaltimetype from = icaltime_from_string((text(first) + "T000000Z").c_str());
  // The range ends at midnight after the last day. With midnight of the last day itself, an
  // occurrence at 09:30 on that day would be lost: for 31 January the end is 20260201T000000Z.
  icaltimetype to = icaltime_from_string((text(Date::fromDays(last.toDays() + 1)) + "T000000Z").c_str());
  icalcomponent_foreach_recurrence(c.get(), from, to, collectDay, &days);
  // libical also gives an all-day occurrence that ends where the range begins.
  std::erase_if(days, [&](const Date& d) { return d < first || d > last; });
  return days;
}

// Joining the days into one string lets a failed comparison show both lists whole. No days give an
// empty string.
std::string list(const std::vector<Date>& days) {
  std::string out;
  for (const Date& d : days) out += (out.empty() ? "" : " ") + text(d);
  return out;
}

// One recurrence written twice, as rule text for libical and as the stored form for
// occurrenceDays. Both must describe the same days. The exceptions stay in exdates, and the test
// copies them into the rule.
struct Case {
  const char* rrule;  // what the recurrence stands for
  Date start;
  Recurrence rule;
  Date first, last;
  std::vector<Date> exdates = {};
};

// The table pairs type 1 with daily rules, 2 with weekly, 3 with monthly and 4 with yearly ones. 0
// and 9 are used below as types that repeat nothing.
Recurrence rule(int type, int interval = 1) {
  Recurrence r;
  r.type = type;
  r.interval = interval;
  return r;
}
// The end date is inclusive and also stands in for COUNT: five daily occurrences from 5 January
// end on 9 January.
Recurrence until(Recurrence r, const Date& end) {
  r.endDate = end;
  return r;
}
// Weekdays run from 1 for Monday to 7 for Sunday and may come in any order, as {4, 2} does for
// TU,TH. An empty list means the weekday of the start.
Recurrence weekly(std::vector<int> days, int interval = 1) {
  Recurrence r = rule(2, interval);
  r.weekDays = std::move(days);
  return r;
}
// The type is the daily one, yet the interval counts weeks: weekdaysOnly(2) is paired with Monday
// to Friday of every second week.
Recurrence weekdaysOnly(int interval = 1) {
  Recurrence r = rule(1, interval);
  r.onlyWeekDays = true;
  return r;
}
// Monthly rules leave the month at 0, while yearly ones name it. Months without the day are
// skipped, so day 31 from 31 January goes on to 31 March.
Recurrence byDate(int type, int dayOfMonth, int month = 0, int interval = 1) {
  Recurrence r = rule(type, interval);
  r.dayOfMonth = dayOfMonth;
  r.month = month;
  return r;
}
// Negative weeks count from the end of the month, so -2 with weekday 1 is the last Monday but one.
// Week 5 also means the last: for Fridays in 2026 it gives 30 January, then 27 February, though
// February has only four.
Recurrence byWeekday(int type, int week, int weekday, int month = 0, int interval = 1) {
  Recurrence r = rule(type, interval);
  r.byWeekDay = true;
  r.weekNumber = week;
  r.weekDay = weekday;
  r.month = month;
  return r;
}

// 2026-01-05 is a Monday.
const Case kCases[] = {
    {"FREQ=DAILY;COUNT=5", day(2026, 1, 5), until(rule(1), day(2026, 1, 9)), day(2026, 1, 1), day(2026, 2, 28)},
    {"FREQ=DAILY;INTERVAL=3;UNTIL=20260301T235959", day(2026, 1, 5), until(rule(1, 3), day(2026, 3, 1)), day(2026, 1, 1),
     day(2026, 12, 31)},
    {"FREQ=DAILY;INTERVAL=7", day(2026, 1, 5), rule(1, 7), day(2031, 5, 1), day(2031, 6, 30)},
    {"FREQ=DAILY", day(2026, 1, 5), rule(1), day(2026, 1, 10), day(2026, 1, 20),
     {day(2026, 1, 12), day(2026, 1, 5)}},
    {"FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20260331T235959", day(2026, 1, 5), until(weekly({1, 3, 5}), day(2026, 3, 31)),
     day(2026, 1, 1), day(2026, 6, 30), {day(2026, 1, 14), day(2026, 3, 30)}},
    {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH", day(2026, 1, 6), weekly({4, 2}, 2), day(2026, 1, 1), day(2026, 3, 31)},
    {"FREQ=WEEKLY;INTERVAL=3;BYDAY=SU", day(2026, 1, 11), weekly({7}, 3), day(2029, 2, 1), day(2029, 6, 30)},
    {"FREQ=WEEKLY", day(2026, 1, 7), weekly({}), day(2026, 1, 1), day(2026, 2, 28)},
    {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", day(2026, 1, 7), weekdaysOnly(), day(2026, 1, 1), day(2026, 1, 31)},
    {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,WE,TH,FR", day(2026, 1, 5), weekdaysOnly(2), day(2026, 2, 1), day(2026, 3, 31)},
    {"FREQ=MONTHLY", day(2026, 1, 31), byDate(3, 31), day(2026, 1, 1), day(2026, 12, 31)},
    {"FREQ=MONTHLY;INTERVAL=5", day(2026, 1, 15), byDate(3, 15, 0, 5), day(2030, 1, 1), day(2032, 12, 31)},
    {"FREQ=MONTHLY;BYDAY=2TU", day(2026, 1, 13), byWeekday(3, 2, 2), day(2026, 1, 1), day(2026, 12, 31)},
    {"FREQ=MONTHLY;BYDAY=-1FR", day(2026, 1, 30), byWeekday(3, -1, 5), day(2026, 1, 1), day(2026, 12, 31)},
    {"FREQ=MONTHLY;BYDAY=-1FR", day(2026, 1, 30), byWeekday(3, 5, 5), day(2026, 1, 1), day(2026, 12, 31)},
    {"FREQ=MONTHLY;BYDAY=-2MO;UNTIL=20260930", day(2026, 1, 19), until(byWeekday(3, -2, 1), day(2026, 9, 30)),
     day(2026, 1, 1), day(2026, 12, 31), {day(2026, 5, 18)}},
    {"FREQ=MONTHLY;BYDAY=4SU", day(2026, 1, 25), byWeekday(3, 4, 7), day(2026, 1, 1), day(2026, 12, 31)},
    {"FREQ=YEARLY", day(2024, 2, 29), byDate(4, 29, 2), day(2024, 1, 1), day(2040, 12, 31)},
    {"FREQ=YEARLY;COUNT=2", day(2026, 3, 15), until(byDate(4, 15, 3), day(2027, 3, 15)), day(2026, 1, 1), day(2040, 12, 31)},
    {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", day(2025, 11, 27), byWeekday(4, 4, 4, 11), day(2025, 1, 1), day(2035, 12, 31)},
    {"FREQ=YEARLY;INTERVAL=2;BYMONTH=3;BYDAY=-1SU", day(2026, 3, 29), byWeekday(4, -1, 7, 3, 2), day(2026, 1, 1),
     day(2040, 12, 31)},
    {"FREQ=YEARLY;INTERVAL=4", day(2026, 7, 4), byDate(4, 4, 7, 4), day(2100, 1, 1), day(2120, 12, 31)},
};

TEST(HostOccurrences, DaysAgreeWithLibicalForEachKindOfRule) {
  // occurrenceDays is not told whether the event lasts all day, so its one answer has to match
  // both forms of the libical event.
  for (bool allDay : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.rrule) + " from " + text(c.start) + (allDay ? " all day" : " at 09:30"));
      Recurrence r = c.rule;
      r.exceptions = c.exdates;
      const OccurrenceDays got = occurrenceDays(r, c.start, c.first, c.last, 10'000);
      // The limit must not have been reached, or the lists could differ for that reason alone.
      EXPECT_FALSE(got.cut);
      const std::vector<Date> expected = libicalDays(c.start, allDay, c.rrule, c.exdates, c.first, c.last);
      // Without this check, two empty lists would agree and a case with a wrong range would pass
      // unnoticed.
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(list(got.days), list(expected));
    }
  }
}

TEST(HostOccurrences, StartCountsEvenOffTheRuleAndRulesThatNameNoDayRepeatNothing) {
  struct Expect {
    const char* why;
    Recurrence rule;
    std::vector<Date> days;
  };
  // The start is kept though the rule does not hit it: weekly on Mondays gives 7, 12 and 19
  // January. Rules that name no day leave the start alone, and an end before the start removes
  // even that.
  const Date wednesday = day(2026, 1, 7);
  const Expect cases[] = {
      {"weekly on Mondays from a Wednesday", weekly({1}), {wednesday, day(2026, 1, 12), day(2026, 1, 19)}},
      {"monthly on the 2nd Tuesday from the 7th", byWeekday(3, 2, 2), {wednesday, day(2026, 1, 13)}},
      {"no type", rule(0), {wednesday}},
      {"type out of range", rule(9), {wednesday}},
      {"week number 0", byWeekday(3, 0, 2), {wednesday}},
      {"weekday 0", byWeekday(3, 2, 0), {wednesday}},
      {"end before start", until(rule(1), day(2026, 1, 1)), {}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(list(occurrenceDays(c.rule, wednesday, day(2026, 1, 1), day(2026, 1, 20), 100).days), list(c.days));
  }
}

TEST(HostOccurrences, TheLimitCutsAndSaysSo) {
  const Date start = day(2026, 1, 5);
  // A daily rule has far more than three days in this range, so the list stops at the third and
  // cut is set.
  OccurrenceDays got = occurrenceDays(rule(1), start, start, day(2026, 12, 31), 3);
  EXPECT_TRUE(got.cut);
  EXPECT_EQ(list(got.days), "20260105 20260106 20260107");
  // Here the rule itself ends on the third day. Reaching the limit exactly, with nothing left
  // over, does not count as a cut.
  got = occurrenceDays(until(rule(1), day(2026, 1, 7)), start, start, day(2026, 12, 31), 3);
  EXPECT_FALSE(got.cut);
  EXPECT_EQ(got.days.size(), 3u);
  // 31 February does not exist, and a start that is no real date gives no days at all.
  EXPECT_TRUE(occurrenceDays(rule(1), Date(31, 2, 2026), start, day(2026, 12, 31), 3).days.empty());
}

}  // namespace
}  // namespace si::host
