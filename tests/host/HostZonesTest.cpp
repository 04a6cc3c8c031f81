// Time zones of the reference host: rules from tzdata, conversion around daylight-saving
// changes in both hemispheres, zone records and lookups.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "HostTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/schedule/ScheduleZones.h"

namespace si::host::test {
namespace {

// Checks zone arithmetic at several depths: a session converting wall times by zone name, the zone
// records its cursors show, the rules and histories behind them, and the TZif reader below those.
// The conversion tables hold fixed pairs of a local time and its UTC instant, while the two caches
// are compared with the uncached answers instead. Later tests build or damage zone files byte by
// byte and look for the reason given. The last test goes through ScheduleZones, which wraps a
// session. Much of this needs tzdata to be installed. Times are written year first here, though
// Date takes the day first.
DateTime dt(int y, int mo, int d, int h, int mi, int s = 0) {
  return DateTime(Date(static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(mo), static_cast<std::int16_t>(y)),
                  Time(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s)));
}

// Googletest builds a new fixture object for each test, so the zone that one test sets is set on a
// session opened for that test.
class HostZones : public ::testing::Test {
 protected:
  Reference<XScheduleSession> session = openSchedule("");
};

// The two times name one instant, local being the clock in the named zone. The loop over a table
// decides which of them is the input and which the expected result.
struct Conversion {
  const char* why;
  const char16_t* zone;
  DateTime local;
  DateTime utc;
};

TEST_F(HostZones, LocalTimesAroundDaylightChangesBecomeTheRightInstants) {
  // In a skipped hour the offset from before the change applies: Berlin's 02:30 on 31 March less
  // one hour is 01:30 UTC, an instant at which clocks there show 03:30. In a repeated hour the
  // earlier reading wins: 02:30 on 27 October less two hours is 00:30 UTC, not 01:30.
  const Conversion cases[] = {
      {"Berlin before spring change", u"Europe/Berlin", dt(2024, 3, 31, 1, 59, 59), dt(2024, 3, 31, 0, 59, 59)},
      {"Berlin skipped hour reads with CET", u"Europe/Berlin", dt(2024, 3, 31, 2, 30), dt(2024, 3, 31, 1, 30)},
      {"Berlin after spring change", u"Europe/Berlin", dt(2024, 3, 31, 3, 0), dt(2024, 3, 31, 1, 0)},
      {"Berlin repeated hour is its first", u"Europe/Berlin", dt(2024, 10, 27, 2, 30), dt(2024, 10, 27, 0, 30)},
      {"Berlin after autumn change", u"Europe/Berlin", dt(2024, 10, 27, 3, 0), dt(2024, 10, 27, 2, 0)},
      {"Berlin winter", u"Europe/Berlin", dt(2025, 1, 10, 12, 0), dt(2025, 1, 10, 11, 0)},
      {"New York before spring", u"America/New_York", dt(2024, 3, 10, 1, 59), dt(2024, 3, 10, 6, 59)},
      {"New York skipped hour", u"America/New_York", dt(2024, 3, 10, 2, 30), dt(2024, 3, 10, 7, 30)},
      {"New York after spring", u"America/New_York", dt(2024, 3, 10, 3, 0), dt(2024, 3, 10, 7, 0)},
      {"New York repeated hour", u"America/New_York", dt(2024, 11, 3, 1, 30), dt(2024, 11, 3, 5, 30)},
      {"New York after autumn", u"America/New_York", dt(2024, 11, 3, 2, 0), dt(2024, 11, 3, 7, 0)},
      {"Sydney summer (daylight)", u"Australia/Sydney", dt(2024, 1, 15, 12, 0), dt(2024, 1, 15, 1, 0)},
      {"Sydney winter (standard)", u"Australia/Sydney", dt(2024, 7, 15, 12, 0), dt(2024, 7, 15, 2, 0)},
      {"Sydney repeated hour in April", u"Australia/Sydney", dt(2024, 4, 7, 2, 30), dt(2024, 4, 6, 15, 30)},
      {"Sydney after April change", u"Australia/Sydney", dt(2024, 4, 7, 3, 0), dt(2024, 4, 6, 17, 0)},
      {"Sydney skipped hour in October", u"Australia/Sydney", dt(2024, 10, 6, 2, 30), dt(2024, 10, 5, 16, 30)},
      {"Sydney after October change", u"Australia/Sydney", dt(2024, 10, 6, 3, 0), dt(2024, 10, 5, 16, 0)},
      {"Sydney new year across the date line", u"Australia/Sydney", dt(2025, 1, 1, 0, 0), dt(2024, 12, 31, 13, 0)},
      {"Kolkata, half-hour offset", u"Asia/Kolkata", dt(2024, 6, 1, 12, 0), dt(2024, 6, 1, 6, 30)},
      {"Kolkata in March", u"Asia/Kolkata", dt(2024, 3, 31, 2, 30), dt(2024, 3, 30, 21, 0)},
      {"UTC", u"UTC", dt(2024, 3, 31, 2, 30), dt(2024, 3, 31, 2, 30)},
      {"empty name is UTC", u"", dt(2024, 3, 31, 2, 30), dt(2024, 3, 31, 2, 30)},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(session->convertDateTime(c.local, c.zone, u"UTC"), c.utc);
  }
  // And back: every instant has one local time.
  const Conversion back[] = {
      {"Berlin last CEST second", u"Europe/Berlin", dt(2024, 10, 27, 2, 59, 59), dt(2024, 10, 27, 0, 59, 59)},
      {"Berlin first CET second", u"Europe/Berlin", dt(2024, 10, 27, 2, 0), dt(2024, 10, 27, 1, 0)},
      {"New York last EST second", u"America/New_York", dt(2024, 3, 10, 1, 59, 59), dt(2024, 3, 10, 6, 59, 59)},
      {"New York first EDT second", u"America/New_York", dt(2024, 3, 10, 3, 0), dt(2024, 3, 10, 7, 0)},
      {"Sydney first AEST second", u"Australia/Sydney", dt(2024, 4, 7, 2, 0), dt(2024, 4, 6, 16, 0)},
      {"Sydney first AEDT second", u"Australia/Sydney", dt(2024, 10, 6, 3, 0), dt(2024, 10, 5, 16, 0)},
  };
  // These rows run only from UTC, because a repeated local time need not round trip: Berlin's
  // 02:00 on 27 October stands for both 00:00 and 01:00 UTC, and reading it back gives the earlier
  // one.
  for (const Conversion& c : back) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(session->convertDateTime(c.utc, u"UTC", c.zone), c.local);
  }
  // Zone to zone: 12:00 in Berlin (CET) on 20 March is 07:00 in New York (already EDT).
  EXPECT_EQ(session->convertDateTime(dt(2024, 3, 20, 12, 0), u"Europe/Berlin", u"America/New_York"), dt(2024, 3, 20, 7, 0));
  // The fourth argument of Time is hundredths of a second. An offset moves whole seconds, so the
  // 42 has to come through unchanged.
  DateTime withHundredths(Date(1, 1, 2024), Time(10, 0, 0, 42));
  EXPECT_EQ(session->convertDateTime(withHundredths, u"Asia/Kolkata", u"UTC").time.HundredthSeconds, 42);
  // A name that matches no zone is an error; the value is not passed through as though it were
  // UTC.
  EXPECT_THROW(session->convertDateTime(withHundredths, u"Nowhere/Special", u"UTC"), IllegalArgumentException);
}

// Dates of past years are read with the rules of their own year: tzdata's transitions, not
// today's rule applied backwards.
TEST_F(HostZones, PastDatesFollowTheRulesOfTheirYear) {
  // Noon in Chicago on 31 October 2004 is 18:00 UTC at -06; the present rule, which changes in
  // November, would still have -05 and give 17:00. Samoa's two rows lie 24 hours apart in UTC but
  // two calendar days apart locally, because the offset went from -10 to +14.
  const Conversion cases[] = {
      {"Sao Paulo summer 2018, daylight time abolished in 2019", u"America/Sao_Paulo", dt(2018, 1, 15, 10, 0),
       dt(2018, 1, 15, 12, 0)},
      {"Sao Paulo summer 2024, no daylight time", u"America/Sao_Paulo", dt(2024, 1, 15, 10, 0), dt(2024, 1, 15, 13, 0)},
      {"New York March 2006, before the 2007 rule", u"America/New_York", dt(2006, 3, 20, 10, 0), dt(2006, 3, 20, 15, 0)},
      {"New York March 2007, the new rule", u"America/New_York", dt(2007, 3, 20, 10, 0), dt(2007, 3, 20, 14, 0)},
      {"Chicago last day of October 2004, already standard", u"America/Chicago", dt(2004, 10, 31, 12, 0),
       dt(2004, 10, 31, 18, 0)},
      {"Moscow summer 2012, permanent +04", u"Europe/Moscow", dt(2012, 7, 1, 12, 0), dt(2012, 7, 1, 8, 0)},
      {"Moscow winter 2012, permanent +04", u"Europe/Moscow", dt(2012, 1, 10, 12, 0), dt(2012, 1, 10, 8, 0)},
      {"Moscow 2016, +03", u"Europe/Moscow", dt(2016, 1, 10, 12, 0), dt(2016, 1, 10, 9, 0)},
      {"Samoa before skipping 30 December 2011", u"Pacific/Apia", dt(2011, 12, 29, 12, 0), dt(2011, 12, 29, 22, 0)},
      {"Samoa after it", u"Pacific/Apia", dt(2011, 12, 31, 12, 0), dt(2011, 12, 30, 22, 0)},
      {"Auckland September 2006, before the 2007 rule", u"Pacific/Auckland", dt(2006, 9, 30, 12, 0),
       dt(2006, 9, 30, 0, 0)},
      {"Auckland September 2008, daylight time from late September", u"Pacific/Auckland", dt(2008, 9, 30, 12, 0),
       dt(2008, 9, 29, 23, 0)},
      {"Sydney 2000 Olympics, daylight time from August", u"Australia/Sydney", dt(2000, 9, 1, 12, 0),
       dt(2000, 9, 1, 1, 0)},
      {"Berlin 1975, no daylight time in West Germany yet", u"Europe/Berlin", dt(1975, 7, 1, 12, 0), dt(1975, 7, 1, 11, 0)},
      {"Berlin 1980, daylight time", u"Europe/Berlin", dt(1980, 7, 1, 12, 0), dt(1980, 7, 1, 10, 0)},
      {"New York 2040, after the file's last transition", u"America/New_York", dt(2040, 7, 1, 12, 0), dt(2040, 7, 1, 16, 0)},
      {"Kolkata 1942, war time", u"Asia/Kolkata", dt(1942, 12, 1, 12, 0), dt(1942, 12, 1, 5, 30)},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(session->convertDateTime(c.local, c.zone, u"UTC"), c.utc);
    // The way back can be tested on the same rows because none of their local times falls in a
    // repeated hour.
    EXPECT_EQ(session->convertDateTime(c.utc, u"UTC", c.zone), c.local);
  }
}

TEST_F(HostZones, ZonesAreFoundByUidAndByDescription) {
  // The description puts the last part of the name first, with underscores as spaces, and the rest
  // in parentheses. A name without a slash stays as it is.
  EXPECT_EQ(describeZoneName(u"Europe/Berlin"), u"Berlin (Europe)");
  EXPECT_EQ(describeZoneName(u"America/Argentina/Buenos_Aires"), u"Buenos Aires (America/Argentina)");
  EXPECT_EQ(describeZoneName(u"UTC"), u"UTC");
  EXPECT_EQ(session->convertDateTime(dt(2024, 7, 1, 12, 0), u"Berlin (Europe)", u"UTC"), dt(2024, 7, 1, 10, 0));
  session->setTimeZoneUid(u"New York (America)");
  // The session hands back the text it was given, here the description, and not the uid that it
  // stands for.
  EXPECT_EQ(session->getTimeZoneUid(), u"New York (America)");

  auto factory = Reference<XScheduleCursorFactory>::query(session);
  // A filter on Uid accepts the uid as well as the description. The record found shows the real
  // uid in both cases, so both turns expect the same values.
  for (const char16_t* name : {u"Australia/Sydney", u"Sydney (Australia)"}) {
    auto d = createContainerDescriptor(session, kTimeZoneContainer);
    auto f = append(d, u"Filter");
    f->setPropertyValue(u"PropertyName", Any(u"Uid"));
    f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
    f->setPropertyValue(u"Value", Any(name));
    auto c = factory->createCursor(d, 1);
    ASSERT_TRUE(c);
    auto direct = Reference<XScheduleDirectCursor>::query(c);
    // The position is read after this call and before first(), through a second interface of the
    // same cursor. 0 is the index of the single match.
    c->prepareDirectAccess();
    EXPECT_EQ(direct->getDirectPosition(), 0);
    ASSERT_TRUE(c->first());
    EXPECT_EQ(*c->getRecord()->getPropertyValue(u"Uid").get<std::u16string>(), u"Australia/Sydney");
    EXPECT_EQ(*c->getRecord()->getPropertyValue(u"Description").get<std::u16string>(), u"Sydney (Australia)");
    EXPECT_FALSE(c->next(1));
  }
  auto d = createContainerDescriptor(session, kTimeZoneContainer);
  auto f = append(d, u"Filter");
  f->setPropertyValue(u"PropertyName", Any(u"Uid"));
  f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
  f->setPropertyValue(u"Value", Any(u"No/Such_Zone"));
  auto none = factory->createCursor(d, 1);
  ASSERT_TRUE(none);
  none->prepareDirectAccess();
  // A filter without a match still yields a cursor. 0xFFFF then means that nothing was found and
  // must not be used as an index.
  EXPECT_EQ(Reference<XScheduleDirectCursor>::query(none)->getDirectPosition(), 0xFFFF);
  EXPECT_FALSE(none->first());
}

// What the host describes is what it computes with: observances, offsets, yearly rules.
struct ZoneRecordCase {
  const char16_t* uid;
  int infos;
  // Seconds east of UTC: offset0 belongs to standard time at index 0, offset1 to daylight time at
  // index 1. A zone with one info has no second element, so its offset1 is not compared.
  std::int32_t offset0, offset1;
  std::int16_t month0, week0, month1, week1;  // of the start recurrences (0: no rule)
};

TEST_F(HostZones, ZoneRecordsDescribeObservancesAndTheirYearlyRules) {
  // Week 5 means the last one: Berlin's standard time starts on the last Sunday of October and its
  // daylight time on the last Sunday of March. In Sydney the seasons are turned round, so standard
  // time starts in April and daylight time in October, each on the first Sunday.
  const ZoneRecordCase cases[] = {
      {u"Europe/Berlin", 2, 3600, 7200, 10, 5, 3, 5},
      {u"America/New_York", 2, -18000, -14400, 11, 1, 3, 2},
      {u"Australia/Sydney", 2, 36000, 39600, 4, 1, 10, 1},
      {u"Asia/Kolkata", 1, 19800, 0, 0, 0, 0, 0},
      {u"UTC", 1, 0, 0, 0, 0, 0, 0},
  };
  auto factory = Reference<XScheduleCursorFactory>::query(session);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uid, c.uid + std::char_traits<char16_t>::length(c.uid)));
    auto d = createContainerDescriptor(session, kTimeZoneContainer);
    // One flat list names properties of two levels: Description and TimeZoneInfos belong to the
    // record, the other three to the elements inside TimeZoneInfos.
    d->setPropertyValue(u"PropertyNames", Any(Sequence<std::u16string>{u"Description", u"TimeZoneInfos", u"StartDate",
                                                                        u"Offset", u"StartRecurrences"}));
    auto f = append(d, u"Filter");
    f->setPropertyValue(u"PropertyName", Any(u"Uid"));
    f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
    f->setPropertyValue(u"Value", Any(c.uid));
    auto cursor = factory->createCursor(d, 1);
    ASSERT_TRUE(cursor && cursor->first());
    auto record = cursor->getRecord();
    // Writing is vetoed on the record itself and, further down, also on the collection nested in
    // it.
    EXPECT_THROW(record->setPropertyValue(u"Description", Any(u"x")), PropertyVetoException);
    auto infos = collectionOf(record, u"TimeZoneInfos");
    ASSERT_EQ(infos->getCount(), c.infos);
    EXPECT_THROW(infos->createByIndex(0), PropertyVetoException);
    for (int i = 0; i < c.infos; ++i) {
      auto info = elementAt(infos, i);
      EXPECT_EQ(*info->getPropertyValue(u"Offset").get<std::int32_t>(), i ? c.offset1 : c.offset0);
      EXPECT_TRUE(info->getPropertyValue(u"StartDate").get<DateTime>());
      auto starts = collectionOf(info, u"StartRecurrences");
      ASSERT_EQ(starts->getCount(), 1);
      auto rule = elementAt(starts, 0);
      std::int16_t month = i ? c.month1 : c.month0;
      // A zone without yearly changes still has one start recurrence, of Type 0. It has no month
      // or week to compare, so the turn ends here.
      if (month == 0) {
        EXPECT_EQ(*rule->getPropertyValue(u"Type").get<std::int16_t>(), 0);
        continue;
      }
      EXPECT_EQ(*rule->getPropertyValue(u"Type").get<std::int16_t>(), 4);
      EXPECT_EQ(*rule->getPropertyValue(u"ByWeekDay").get<bool>(), true);
      EXPECT_EQ(*rule->getPropertyValue(u"Month").get<std::int16_t>(), month);
      EXPECT_EQ(*rule->getPropertyValue(u"WeekNumber").get<std::int16_t>(), i ? c.week1 : c.week0);
      // WeekDay counts Sunday as 7, while the text of a POSIX rule writes it as 0, as in M3.5.0.
      EXPECT_EQ(*rule->getPropertyValue(u"WeekDay").get<std::int16_t>(), 7) << "Sunday";
    }
  }
  // Berlin's daylight time starts on the last Sunday of March 1970 at 02:00 local time.
  auto store = Store::open("");
  const Zone* z = store->zones().find(u"Europe/Berlin");
  ASSERT_TRUE(z);
  // The yearly rule is applied to 1970 by itself, without the zone's history, in which Berlin had
  // no daylight time that year. localSeconds gives the wall clock before the change, which is why
  // the end in October reads 03:00, still in summer time.
  EXPECT_EQ(DateTime::fromSeconds(z->history.rule().daylightStart.localSeconds(1970)), dt(1970, 3, 29, 2, 0));
  EXPECT_EQ(DateTime::fromSeconds(z->history.rule().daylightEnd.localSeconds(1970)), dt(1970, 10, 25, 3, 0));
}

// The rule's infos start where the rule began and name their abbreviation and daylight flag;
// the history before it is offered to a cursor that asks for "TimeZoneHistory".
TEST_F(HostZones, ZoneRecordsOfferTheirRuleFromItsStartAndTheirHistory) {
  auto factory = Reference<XScheduleCursorFactory>::query(session);
  // The cursor comes back already standing on the zone's record. The check inside is an EXPECT
  // because googletest's ASSERT macros cannot be used in a function that returns a value.
  auto open = [&](const char16_t* uid, Sequence<std::u16string> names) {
    auto d = createContainerDescriptor(session, kTimeZoneContainer);
    d->setPropertyValue(u"PropertyNames", Any(std::move(names)));
    auto f = append(d, u"Filter");
    f->setPropertyValue(u"PropertyName", Any(u"Uid"));
    f->setPropertyValue(u"Operator", Any(std::int16_t{2}));
    f->setPropertyValue(u"Value", Any(uid));
    auto c = factory->createCursor(d, 1);
    EXPECT_TRUE(c && c->first());
    return c;
  };
  const Sequence<std::u16string> all{u"Description", u"TimeZoneInfos", u"TimeZoneHistory", u"StartDate", u"Offset",
                                     u"StartRecurrences", u"Daylight", u"Name"};
  auto ny = open(u"America/New_York", all);
  auto record = ny->getRecord();
  auto infos = collectionOf(record, u"TimeZoneInfos");
  ASSERT_EQ(infos->getCount(), 2);
  // The infos are ordered by kind and not by date: standard time at index 0 starts in November
  // 2007, later than daylight time at index 1, which starts in March.
  EXPECT_EQ(*elementAt(infos, 0)->getPropertyValue(u"StartDate").get<DateTime>(), dt(2007, 11, 4, 2, 0));
  EXPECT_EQ(*elementAt(infos, 0)->getPropertyValue(u"Name").get<std::u16string>(), u"EST");
  EXPECT_FALSE(*elementAt(infos, 0)->getPropertyValue(u"Daylight").get<bool>());
  EXPECT_EQ(*elementAt(infos, 1)->getPropertyValue(u"StartDate").get<DateTime>(), dt(2007, 3, 11, 2, 0));
  EXPECT_EQ(*elementAt(infos, 1)->getPropertyValue(u"Name").get<std::u16string>(), u"EDT");
  EXPECT_TRUE(*elementAt(infos, 1)->getPropertyValue(u"Daylight").get<bool>());
  auto history = collectionOf(record, u"TimeZoneHistory");
  ASSERT_GT(history->getCount(), 100);
  // The history stops where the rule takes over. Its last element is the return to -18000 in
  // October 2006, and its start is given on the clock before the change, 02:00 daylight time.
  auto last = elementAt(history, history->getCount() - 1);
  EXPECT_EQ(*last->getPropertyValue(u"StartDate").get<DateTime>(), dt(2006, 10, 29, 2, 0)) << "the last change before the rule";
  EXPECT_EQ(*last->getPropertyValue(u"Offset").get<std::int32_t>(), -18000);
  EXPECT_FALSE(elementAt(history, 0)->getPropertyValue(u"StartDate").hasValue()) << "the first observance has no start";
  // Sao Paulo's rule (no daylight time) holds since daylight time ended in February 2019.
  auto sp = open(u"America/Sao_Paulo", all);
  auto spInfos = collectionOf(sp->getRecord(), u"TimeZoneInfos");
  ASSERT_EQ(spInfos->getCount(), 1);
  // Again the clock before the change: at midnight on 17 February daylight time ended and clocks
  // went back to 23:00 on the 16th.
  EXPECT_EQ(*elementAt(spInfos, 0)->getPropertyValue(u"StartDate").get<DateTime>(), dt(2019, 2, 17, 0, 0));
  // A cursor that does not ask for the history gets none built.
  auto plain = open(u"America/New_York", Sequence<std::u16string>{u"Description", u"TimeZoneInfos"});
  // TimeZoneHistory was left out of PropertyNames, so the record does not know it and throws
  // instead of giving an empty value.
  EXPECT_THROW(plain->getRecord()->getPropertyValue(u"TimeZoneHistory"), UnknownPropertyException);
}

TEST_F(HostZones, AllZonesCursorListsTheDatabase) {
  auto c = readCursor(session, kTimeZoneContainer);
  ASSERT_TRUE(c->first());
  // Starts at 1 because first() already stands on a record. In the loop condition ++n runs only
  // after a successful next(1) and is nonzero, so it counts without ending the loop.
  int n = 1;
  bool sawBerlin = false;
  do {
    sawBerlin |= *c->getRecord()->getPropertyValue(u"Uid").get<std::u16string>() == u"Europe/Berlin";
  } while (c->next(1) && ++n);
  EXPECT_GT(n, 300);
  EXPECT_TRUE(sawBerlin);
  // The refusal is an empty reference, not an exception like the veto on writing to a zone record.
  EXPECT_FALSE(updateCursor(session, kTimeZoneContainer)) << "time zones are read-only";
}

// POSIX counts offsets west of Greenwich as positive, so CET-1 is +3600 and EST5 is -18000. A
// daylight name without an offset is one hour ahead, -14400 for EDT. IST-1GMT0 gives its own
// offset of 0, below standard time, so daylight time need not be the later clock. The refused rows
// have empty text, a two-letter name, month 13, one change without the other, and a stray
// character after the time.
TEST(HostPosixRules, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    // For a zone without daylight time the second value repeats the first. In refused rows neither
    // is compared.
    std::int32_t standard, daylight;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", true, 3600, 7200},
      {"EST5EDT,M3.2.0,M11.1.0", true, -18000, -14400},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true, 36000, 39600},
      {"IST-5:30", true, 19800, 19800},
      {"<+0545>-5:45", true, 20700, 20700},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true, -10800, -7200},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", true, 3600, 0},
      {"UTC0", true, 0, 0},
      {"", false, 0, 0},
      {"CE-1", false, 0, 0},
      {"CET-1CEST,M13.5.0,M10.5.0", false, 0, 0},
      {"CET-1CEST,M3.5.0", false, 0, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3x", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parsePosixRule(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->standardOffset, c.standard);
    EXPECT_EQ(r->hasDaylight ? r->daylightOffset : r->standardOffset, c.daylight);
  }
  EXPECT_FALSE(ruleFromTzif("not a tzif file"));
  // These 55 bytes hold a complete 44-byte header in which the six counts read as 0xFFFFFFFF, so
  // the refusal must come from the counts and not from a short header.
  EXPECT_FALSE(ruleFromTzif(std::string("TZif2") + std::string(50, '\xff')));
}

// The cache of a year's changes answers what the rule answers: for rules of both hemispheres,
// with changes before and after midnight and in day-of-year form, at instants around every
// change and across the turns of the year, met in an order that keeps switching years and
// rules (one cache for all of them).
TEST(HostPosixRules, TheYearCacheAnswersAsTheRule) {
  // In XST3XDT, J60 leaves out leap days and is 1 March in any year, while the plain 300 counts
  // from zero and includes 29 February: 28 October, or 27 October in a leap year. Its /25 runs on
  // to 01:00 of the next day. The /-2 in another rule means 22:00 on the day before.
  const char* rules[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                         "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "IST-1GMT0,M10.5.0,M3.5.0/1", "XST3XDT,J60/2,300/25",
                         "IST-5:30"};
  std::vector<ZoneRule> parsed;
  for (const char* r : rules) parsed.push_back(*parsePosixRule(r));
  std::vector<std::int64_t> instants;
  // 1969 gives negative instants, 2024 is a leap year, 2038 passes the range of signed 32-bit
  // seconds, and 2100 is divisible by four without being a leap year.
  for (int year : {1969, 1970, 2023, 2024, 2038, 2100}) {
    const std::int64_t jan1 = DateTime(Date(1, 1, static_cast<std::int16_t>(year)), Time()).toSeconds();
    // Day -1 is 31 December of the year before, so the weekly steps begin on the far side of the
    // year's turn.
    for (std::int64_t day = -1; day <= 366; day += 7) {
      for (std::int64_t hour : {0, 1, 2, 3, 23}) instants.push_back(jan1 + day * 86400 + hour * 3600);
    }
    for (const ZoneRule& r : parsed) {
      if (!r.hasDaylight) continue;
      for (std::int64_t change : {r.daylightStart.localSeconds(year), r.daylightEnd.localSeconds(year)}) {
        // Half-hour steps up to two hours on either side cover the hour that a change skips or
        // repeats. The instants are pooled, so a rule is also tried around the changes of the
        // others.
        for (std::int64_t d = -7200; d <= 7200; d += 1800) instants.push_back(change + d);
        // A start is given in standard time, so taking off the standard offset yields its UTC
        // instant: for CET, 02:00 becomes 01:00 UTC. One second to each side then straddles the
        // jump.
        for (std::int64_t d : {-1, 1}) instants.push_back(change - r.standardOffset + d);
      }
    }
  }
  // The instants in order and visited from both ends in turn; each rule through all of them,
  // then every rule at each instant.
  std::vector<std::int64_t> order = instants;
  // With six instants the visits added here are 0, 5, 1, 4, 2, 3, so the lookups begin by swinging
  // between the first year and the last.
  for (std::size_t i = 0; i < instants.size(); ++i) order.push_back(instants[i % 2 == 0 ? i / 2 : instants.size() - 1 - i / 2]);
  ZoneYearCache cache;
  // The same number is read twice, as a UTC instant by offsetAt and as a local time by toUtc. One
  // index serves both lists because parsed was filled in the order of rules.
  auto check = [&](std::size_t k, std::int64_t t) {
    SCOPED_TRACE(std::string(rules[k]) + " at " + std::to_string(t));
    ASSERT_EQ(cache.offsetAt(parsed[k], t), parsed[k].offsetAt(t));
    ASSERT_EQ(cache.toUtc(parsed[k], t), parsed[k].toUtc(t));
  };
  for (std::size_t k = 0; k < parsed.size(); ++k) {
    for (std::int64_t t : order) check(k, t);
  }
  // Here the rule changes at each lookup while the instant stays, which would expose a cached year
  // that is reused without regard to its rule.
  for (std::int64_t t : order) {
    for (std::size_t k = 0; k < parsed.size(); ++k) check(k, t);
  }
}

// The cache of spans answers what the history answers: around every transition of zones of
// both hemispheres and with changed offsets, and across the end of the transitions into the
// footer rule, met in an order that jumps between zones, spans and years (one cache for all).
TEST(HostZoneHistory, TheCacheAnswersAsTheHistory) {
  // The vector below keeps pointers to histories reached through this store, so the store has to
  // stay open for the whole test.
  auto store = Store::open("");
  std::vector<const ZoneHistory*> zones;
  for (const char16_t* name : {u"America/Sao_Paulo", u"America/New_York", u"Pacific/Apia", u"Europe/Moscow",
                               u"Australia/Lord_Howe", u"Asia/Kolkata", u"UTC"}) {
    const Zone* z = store->zones().find(name);
    ASSERT_TRUE(z);
    zones.push_back(&z->history);
  }
  std::vector<std::int64_t> instants;
  for (const ZoneHistory* h : zones) {
    for (const ZoneTransition& t : h->transitions()) {
      // The field at is a UTC instant. 90000 seconds are 25 hours, more than the whole day that
      // Apia skipped, and 1800 matches the half-hour shift of Lord Howe.
      for (std::int64_t d : {-90000, -3601, -1, 0, 1, 1800, 3600, 7200, 90000}) instants.push_back(t.at + d);
    }
  }
  // The UTC starts of 1900, 1970, 2038 and 2100. The last two reach past the listed transitions
  // into the footer rule.
  for (std::int64_t t : {-2208988800LL, 0LL, 2145916800LL, 4102444800LL}) instants.push_back(t);
  std::vector<std::int64_t> order = instants;
  for (std::size_t i = 0; i < instants.size(); ++i) order.push_back(instants[i % 2 == 0 ? i / 2 : instants.size() - 1 - i / 2]);
  ZoneCache cache;
  for (std::int64_t t : order) {
    // The zone changes at each lookup while the instant stays, so a span kept for one history must
    // not answer for the next.
    for (const ZoneHistory* h : zones) {
      SCOPED_TRACE(std::to_string(t));
      ASSERT_EQ(cache.offsetAt(*h, t), h->offsetAt(t));
      ASSERT_EQ(cache.toUtc(*h, t), h->toUtc(t));
    }
  }
  // Every instant has one local time that reads back as that instant, except in the hour an
  // overlap repeats (read as its first occurrence).
  for (const ZoneHistory* h : zones) {
    for (std::int64_t t : instants) {
      // A local time made from an instant cannot lie in a skipped hour, only in a repeated one. In
      // New York, 06:30 UTC on 3 November 2024 is 01:30 EST; toUtc reads 01:30 as EDT and returns
      // 05:30 UTC, an hour before t.
      const std::int64_t local = t + h->offsetAt(t);
      const std::int64_t back = h->toUtc(local);
      if (back != t) {
        // A different instant is accepted only if its own clock shows the same local time, which
        // proves a real overlap.
        EXPECT_EQ(back + h->offsetAt(back), local) << t;
      }
      // Within an overlap the first occurrence wins, so the result may be earlier than t but not
      // later.
      EXPECT_LE(back, t) << t;
    }
  }
}

// Abbreviations and daylight flags come from the file, also after its last transition.
TEST(HostZoneHistory, ObservancesNameTheirAbbreviation) {
  auto store = Store::open("");
  struct Case {
    const char16_t* zone;
    DateTime utc;
    std::int32_t offset;
    bool daylight;
    const char* abbreviation;
  } cases[] = {
      {u"Europe/Berlin", dt(2024, 7, 1, 12, 0), 7200, true, "CEST"},
      {u"Europe/Berlin", dt(2060, 1, 1, 12, 0), 3600, false, "CET"},
      {u"Europe/Berlin", dt(2060, 7, 1, 12, 0), 7200, true, "CEST"},
      {u"America/Sao_Paulo", dt(2018, 1, 15, 12, 0), -7200, true, "-02"},
      {u"America/Sao_Paulo", dt(2024, 1, 15, 12, 0), -10800, false, "-03"},
      {u"Europe/Moscow", dt(2012, 7, 1, 12, 0), 14400, false, "MSK"},
      {u"Asia/Kolkata", dt(2024, 1, 1, 0, 0), 19800, false, "IST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.abbreviation));
    // The instants in 2060 come after the last transition, so their names come from the footer.
    // Moscow in 2012 has +04 with the daylight flag off, which shows that the flag is not worked
    // out from the offset.
    const ZoneObservance o = store->zones().find(c.zone)->history.observanceAt(c.utc.toSeconds());
    EXPECT_EQ(o.offset, c.offset);
    EXPECT_EQ(o.daylight, c.daylight);
    EXPECT_EQ(o.abbreviation, c.abbreviation);
  }
}

// The installed file is read as raw bytes. If it cannot be opened the result is an empty string.
std::string zoneFileBytes(const char* name) {
  std::ifstream in(ZoneDatabase::defaultDirectory() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A version 1 file: one transition to type 1 (+01:00), types 0 (+00:00) and 1.
std::string versionOneFile() {
  auto be = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string b = "TZif";
  // The version byte, NUL for version 1, and 15 reserved bytes. They fill the header up to byte
  // 20, where the counts start.
  b += std::string(16, '\0');
  // Six big-endian counts of four bytes each end the header at byte 44. The transition count is at
  // 32, the type count at 36 and the designation length at 40.
  b += be(0) + be(0) + be(0) + be(1) + be(2) + be(8);  // isut isstd leap time type char
  b += be(0) + std::string(1, '\1');                     // the transition and its type
  // Each type takes six bytes: offset, daylight flag, and the index of its name among the
  // designations. Type 0 starts at byte 49 and type 1 at 55, whose index 4 points to CET.
  b += be(0) + std::string{'\0', '\0'} + be(3600) + std::string{'\0', '\4'};
  // The length is passed because the text contains NULs; without it the string would end after
  // UTC. These bytes take positions 61 to 68, which makes a file of 69 bytes.
  b += std::string("UTC\0CET\0", 8);
  return b;
}

// Every truncation of a zone file is refused with a reason, never read past its end (run
// under the address sanitizer, each prefix lies in a buffer of exactly its size).
TEST(HostTzif, EveryTruncationIsRefusedWithinItsBounds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t offset;
  } cases[] = {
      {"version 1", versionOneFile(), 3600},
      {"Europe/Berlin", zoneFileBytes("Europe/Berlin"), 3600},
      {"Asia/Kolkata", zoneFileBytes("Asia/Kolkata"), 19800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 44 bytes are the header alone. An unreadable file arrives here as an empty string and stops
    // the test before the prefixes are tried.
    ASSERT_GT(c.bytes.size(), 44U) << "tzdata is missing";
    std::string reason;
    auto whole = ruleFromTzif(c.bytes, &reason);
    ASSERT_TRUE(whole) << reason;
    EXPECT_EQ(whole->standardOffset, c.offset);
    // The longest prefix lacks just the final byte, so even a file with nothing but its end
    // missing has to be refused.
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      std::vector<char> prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      // The string is reused for all prefixes; without clearing it, an earlier reason would
      // satisfy the check for one below.
      reason.clear();
      auto r = ruleFromTzif(std::string_view(prefix.data(), prefix.size()), &reason);
      EXPECT_FALSE(r) << "prefix of " << n << " bytes";
      EXPECT_FALSE(reason.empty()) << "prefix of " << n << " bytes";
    }
  }
}

TEST(HostTzif, DamagedCountsAreRefused) {
  std::string b = versionOneFile();
  // The counts are big-endian, so the byte chosen sets the size of the damage. 0x7f at 32 makes
  // over two thousand million transitions, above the limit of 8192. 0x10 at 34 makes 4097, within
  // the limit but more than the file holds, so a different check has to answer.
  struct Case {
    const char* why;
    // Counted from the start of the file; from 44 on it lies in the data. 48 is the transition's
    // type, 53 the daylight flag of type 0, 55 the top byte of type 1's offset, 60 its designation
    // index and 68 the NUL that ends CET.
    std::size_t at;  // byte of the header to change
    char value;
    const char* reason;
  } cases[] = {
      {"a huge transition count", 32, '\x7f', "more than 8192 transitions"},
      {"more transitions than the file holds", 34, '\x10', "truncated"},
      {"a huge type count", 36, '\x01', "more than 256 local time types"},
      {"an offset of more than a day", 55, '\x7f', "has the offset"},
      {"a daylight flag other than 0 and 1", 53, '\x02', "daylight flag 2"},
      {"a designation past the designations", 60, '\x09', "names designation 9"},
      {"a designation without its end", 68, 'X', "does not end"},
      {"no types", 39, '\0', "no local time types"},
      {"no designations", 43, '\0', "no time zone designations"},
      {"a transition to a type that is not there", 44 + 4, '\x09', "local time type 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh copy for each case, so one byte is wrong at a time and the reason can be tied to it.
    std::string damaged = b;
    damaged[c.at] = c.value;
    std::string reason;
    EXPECT_FALSE(ruleFromTzif(damaged, &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(HostTzif, DamagedZoneFilesAreSkippedAndNamed) {
  TempDir dir;
  std::string berlin = zoneFileBytes("Europe/Berlin");
  std::filesystem::create_directories(dir.file("Europe"));
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the directory is loaded. It does not create directories, hence the call before it.
  std::ofstream(dir.file("Europe/Berlin"), std::ios::binary) << berlin;
  std::ofstream(dir.file("Europe/Broken"), std::ios::binary) << berlin.substr(0, berlin.size() / 2);
  std::ofstream(dir.file("zone.tab")) << "# a table, not a zone\n";
  auto db = ZoneDatabase::load(dir.file(""));
  EXPECT_TRUE(db->find(u"Europe/Berlin"));
  EXPECT_FALSE(db->find(u"Europe/Broken"));
  // Only the cut zone file counts as skipped; zone.tab is passed over without an entry. The ASSERT
  // also guards the index 0 used below.
  ASSERT_EQ(db->skipped().size(), 1U);
  EXPECT_EQ(db->skipped()[0].file, "Europe/Broken");
  EXPECT_NE(db->skipped()[0].reason.find("truncated"), std::string::npos) << db->skipped()[0].reason;
}

}  // namespace
}  // namespace si::host::test

namespace si::host::test {
namespace {

// The one conversion between UTC and a host zone goes through the session's rules; the same
// zone, an empty side (a floating time) and a missing session leave the value as it stands.
TEST(ScheduleZonesTest, ConvertsThroughTheSessionOrLeavesTheValue) {
  Reference<XScheduleSession> session = openSchedule("");
  const ScheduleZones zones(session);
  const DateTime summer = dt(2024, 7, 1, 12, 0);
  const DateTime winter = dt(2025, 1, 10, 12, 0);
  struct Case {
    const char* why;
    DateTime value;
    const char16_t* from;
    const char16_t* to;
    DateTime expected;
  } cases[] = {
      {"UTC to Berlin in summer", summer, u"UTC", u"Europe/Berlin", dt(2024, 7, 1, 14, 0)},
      {"Berlin to UTC in winter", winter, u"Europe/Berlin", u"UTC", dt(2025, 1, 10, 11, 0)},
      {"between two zones", summer, u"America/New_York", u"Europe/Berlin", dt(2024, 7, 1, 18, 0)},
      {"the same zone", summer, u"Europe/Berlin", u"Europe/Berlin", summer},
      {"a floating time has no zone", summer, u"", u"Europe/Berlin", summer},
      {"nor a zone to go to", summer, u"Europe/Berlin", u"", summer},
  };
  // Between two zones both offsets count: noon in New York in July is 16:00 UTC, which is 18:00 in
  // Berlin.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zones.convert(c.value, c.from, c.to), c.expected);
  }
  // toZone starts from UTC and toUtc ends there, so the two lines are each other's reverse: 12:00
  // UTC and 13:00 in Berlin's winter.
  EXPECT_EQ(zones.toZone(winter, u"Europe/Berlin"), dt(2025, 1, 10, 13, 0));
  EXPECT_EQ(zones.toUtc(dt(2025, 1, 10, 13, 0), u"Europe/Berlin"), winter);
  EXPECT_EQ(zones.toZone(winter, u"UTC"), winter);
  // A default-constructed ScheduleZones has no session to ask, so even a valid zone name leaves
  // the value alone.
  EXPECT_EQ(ScheduleZones().toZone(winter, u"Europe/Berlin"), winter) << "no session";
  // With a session present an unknown zone is an error and does not fall back to the unchanged
  // value. The cast marks the result as deliberately dropped.
  EXPECT_THROW((void)zones.toZone(winter, u"Nowhere/Unknown"), IllegalArgumentException);
}

}  // namespace
}  // namespace si::host::test
