// SiiCalendarCDE against the reference host: records to blocks and back, zones, bad blocks,
// listeners and cancellation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "cde/SiiCalendarCDE.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"
#include "../support/RecordingServiceContext.h"

namespace si {
namespace {

using enum ScheduleProcessAction;

using host::test::append;
using host::test::collectionOf;
using host::test::elementAt;
using host::test::readCursor;
using host::test::updateCursor;

using TestService = test::RecordingServiceContext;

// A newline ends a line instead of parting two, so "a\n" gives one line and empty text gives none;
// text after the last newline is kept as a line of its own. Tests that expect 18 lines rely on
// this, because the newline that closes a block adds no nineteenth, empty one.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// A test fills `source`, turns it into text with exportBlock and reads the text into `target` with
// importText. Each helper makes its own SiiCalendarCDE, so a round trip hands over nothing but the
// text. `service` collects reports and events from both directions and is not emptied between
// calls; a test that counts per case has to clear it.
class CdeHost : public ::testing::Test {
 protected:
  // With the user's zone at UTC, wall clock and machine lines show the same hour (9:30am and
  // 093000Z). Tests about zones call useDefaultZone again with another one.
  void SetUp() override { useDefaultZone(u"UTC"); }
  // The factory belongs to the process, not to the fixture. Left in place it would carry this
  // test's zone and its `source` session into whatever runs next.
  void TearDown() override { setProcessServiceFactory({}); }

  // The user's default schedule is in `zone`.
  void useDefaultZone(const std::u16string& zone) {
    // A new service manager is built on each call, so a test may change the zone midway. The
    // settings take the session that `source` refers to at that moment; assigning another schedule
    // to `source` later does not change them.
    auto sm = createServiceManager();
    host::ScheduleManagerSettings settings;
    settings.session = source;
    settings.defaultTimeZone = zone;
    host::registerScheduleManager(sm, settings);
    setProcessServiceFactory(sm);
  }

  // Leaves the cursor on its new, not yet inserted record and returns that record. The caller can
  // add further properties or recurrences and must then call insertRecord itself; until then
  // nothing is stored. The record is fetched before the move and filled after it, so it has to
  // follow the cursor and not stay on the earlier row.
  Reference<XPropertySet> newEvent(const Reference<XScheduleUpdateCursor>& cursor, const std::u16string& title,
                                   const DateTime& start, const DateTime& end) {
    auto record = cursor->getRecord();
    cursor->moveToNewRecord();
    record->setPropertyValue(u"Title", Any(title));
    record->setPropertyValue(u"StartDate", Any(start));
    record->setPropertyValue(u"EndDate", Any(end));
    return record;
  }

  // `taken` receives the result of reading the cursor, which is false when it has no records.
  // Writing is tried in both cases and has to succeed: an empty cursor gives a block of initial
  // values, while records that are all refused give an empty string.
  std::string exportBlock(ScheduleImportType kind = ScheduleImportType::Events, bool* taken = nullptr) {
    SiiCalendarCDE cde;
    cde.setService(&service);
    const std::u16string container = kind == ScheduleImportType::Tasks ? host::kTaskContainer : host::kEventContainer;
    const bool t = cde.ReadItemsFrom(source, readCursor(source, container), kind);
    if (taken) *taken = t;
    auto out = createMemoryOutputStream();
    EXPECT_TRUE(cde.WriteICalendarTo(out));
    return memoryStreamBytes(out);
  }

  // The result of the read is dropped on purpose of the callers that pass bad blocks; the write
  // must return true even when blocks are refused, a record is vetoed or the run is cancelled. The
  // kind goes to the write alone, so the text is read the same way for events and tasks.
  void importText(const std::string& text, ScheduleImportType kind = ScheduleImportType::Events) {
    SiiCalendarCDE cde;
    cde.setService(&service);
    cde.ReadItemsFrom(createMemoryInputStream(text));
    const std::u16string container = kind == ScheduleImportType::Tasks ? host::kTaskContainer : host::kEventContainer;
    EXPECT_TRUE(cde.WriteICalendarTo(target, updateCursor(target, container), kind));
  }

  // The titles of the records of `session`, in store order.
  std::vector<std::u16string> titles(const Reference<XScheduleSession>& session,
                                     const std::u16string& container = host::kEventContainer) {
    std::vector<std::u16string> out;
    auto cursor = readCursor(session, container);
    for (bool on = cursor->first(); on; on = cursor->next(1)) {
      const Any title = cursor->getRecord()->getPropertyValue(u"Title");
      out.push_back(title.get<std::u16string>() ? *title.get<std::u16string>() : u"<none>");
    }
    return out;
  }

  // These members are built before SetUp runs, which useDefaultZone needs because it puts `source`
  // into the settings. The test framework makes a new fixture for each test; a test that loops
  // over cases assigns new schedules itself.
  Reference<XScheduleSession> source = host::openSchedule("");
  Reference<XScheduleSession> target = host::openSchedule("");
  // Handed to SiiCalendarCDE by address. The fixture outlives the local objects that the helpers
  // create, so the pointer stays valid for as long as they use it.
  TestService service;
};

// Five lines, with nothing between the two delimiters: a block built on this head has no machine
// lines, so its dates and times can come from the human lines alone. The line number expected in
// BadBlocksStoreNothingAndSayWhy depends on this length.
const char kHead[] =
    "\n\n\t** Calendar Appointment **\n"
    "//NONSGML Entry Delimiter//EN:string:begin\n"
    "//NONSGML Entry Delimiter//EN:string:end\n";

// Pass human lines that end with a newline, so that blocks can be joined with + and the next head
// starts on a line of its own.
std::string block(const std::string& human) { return kHead + human; }

// Date takes day, month, year. Many expected values below hang on this day: with Monday as 1 it is
// weekday 3, and it is the third Wednesday of its month (1, 8, 15). Moving it means recomputing
// the recurrences, counts and end dates.
const DateTime kStart(Date(15, 3, 2000), Time(9, 30, 0));  // a Wednesday
const DateTime kEnd(Date(15, 3, 2000), Time(10, 0, 0));

TEST_F(CdeHost, EventExportsAsTheEighteenLines) {
  auto cursor = updateCursor(source);
  newEvent(cursor, u"Meeting", kStart, kEnd);
  cursor->insertRecord();
  bool taken = false;
  const auto lines = splitLines(exportBlock(ScheduleImportType::Events, &taken));
  EXPECT_TRUE(taken);
  const std::vector<std::string> expected{
      "",
      "",
      "\t** Calendar Appointment **",
      "//NONSGML Entry Delimiter//EN:string:begin",
      "//NONSGML Start Date//EN:datetime:20000315T093000Z",
      "//NONSGML Type//EN:uinteger:1",
      "//NONSGML End Date//EN:datetime:20000315T100000Z",
      "//NONSGML Show Time//EN:sinteger:1",
      "//NONSGML Summary//EN:string:Meeting",
      "//NONSGML Repeat Type//EN:sinteger:One Time",
      "//NONSGML Repeat Times//EN:uinteger:0",
      "//NONSGML Entry Delimiter//EN:string:end",
      "\tDate: 3/15/2000",
      "\tStart:  9:30am",
      "\tEnd: 10:00am",
      "\tRepeat: One Time",
      "\tFor: 0",
      "\tWhat: Meeting",
  };
  // Comparing whole vectors also fixes the order and the number of lines. Hours of one digit are
  // padded to two places in the human lines, hence the two spaces before 9:30am and the single one
  // before 10:00am.
  EXPECT_EQ(lines, expected);
  std::vector<ScheduleProcessAction> actions;
  for (const auto& e : service.events) actions.push_back(e.Action);
  EXPECT_EQ(actions, (std::vector<ScheduleProcessAction>{ReadBegins, WriteBegins, Record, WriteEnds}));
}

// Every repeat phrase through record, block and record: the recurrence, the number of
// occurrences and the end date survive.
TEST_F(CdeHost, EveryRepeatPhraseRoundTrips) {
  using Setter = std::function<void(const Reference<XPropertySet>&)>;
  // `count` is the text expected after "For:", in the unit of the phrase: days, weeks, months or
  // years, and whole weeks for the phrases that list several weekdays. `end` is set on the source,
  // so the export must turn it into the count and the import must turn the count back into the
  // same date.
  struct Case {
    const char* phrase;
    Setter recurrence;  // null: no recurrence
    const char* count;
    Date end;  // the EndDate the recurrence has, when it has one
  };
  // The days are copied into a vector because the array behind an initializer_list is gone once
  // the table entry is built, while the setter runs later, in the loop. A frequency of 0 leaves
  // the property unset.
  auto weekly = [](std::initializer_list<std::int16_t> days, int frequency) {
    return [days = std::vector<std::int16_t>(days), frequency](const Reference<XPropertySet>& r) {
      r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>(days)));
      if (frequency) r->setPropertyValue(u"Frequency", Any(std::int16_t(frequency)));
      r->setPropertyValue(u"Type", Any(std::int16_t{2}));
    };
  };
  // Both ends are counted. Daily from the 15th to the 24th makes 10; every two weeks gives 15 and
  // 29 March, 12 and 26 April, so 4. For the weekday lists the week of the start is the first:
  // "Mon, Wed, fri" x4 ends on the fourth Friday (17, 24, 31 March, 7 April), and "Tuesday,
  // Thursday" x1 on Thursday the 16th. A count of 0 goes with a recurrence that has no end.
  const Case cases[] = {
      {"One Time", nullptr, "0", Date()},
      {"daily", [](auto& r) { r->setPropertyValue(u"Type", Any(std::int16_t{1})); }, "10", Date(24, 3, 2000)},
      {"monday thru friday", weekly({1, 2, 3, 4, 5}, 0), "2", Date(24, 3, 2000)},
      {"weekly", weekly({3}, 0), "3", Date(29, 3, 2000)},
      {"weekly", weekly({3}, 0), "0", Date()},
      {"every two weeks", weekly({3}, 2), "4", Date(26, 4, 2000)},
      {"Mon, Wed, fri", weekly({1, 3, 5}, 0), "4", Date(7, 4, 2000)},
      {"Tuesday, Thursday", weekly({2, 4}, 0), "1", Date(16, 3, 2000)},
      {"monthly",
       [](auto& r) {
         r->setPropertyValue(u"DayOfMonth", Any(std::int16_t{15}));
         r->setPropertyValue(u"ByWeekDay", Any(false));
         r->setPropertyValue(u"Type", Any(std::int16_t{3}));
       },
       "4", Date(15, 6, 2000)},
      {"monthly by weekday",
       [](auto& r) {
         r->setPropertyValue(u"ByWeekDay", Any(true));
         // The 15th lies in the third week of seven days, (15 - 1) / 7 + 1 = 3, so this matches
         // the start. The following third Wednesdays are 19 April and 17 May, which makes the
         // three occurrences.
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{3}));
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{3}));
         r->setPropertyValue(u"Type", Any(std::int16_t{3}));
       },
       "3", Date(17, 5, 2000)},
      {"yearly",
       [](auto& r) {
         r->setPropertyValue(u"DayOfMonth", Any(std::int16_t{15}));
         r->setPropertyValue(u"Month", Any(std::int16_t{3}));
         r->setPropertyValue(u"ByWeekDay", Any(false));
         r->setPropertyValue(u"Type", Any(std::int16_t{4}));
       },
       "5", Date(15, 3, 2004)},
  };
  // The loop compares these whether or not the setter touched them, so a value that the import
  // adds or changes on a property left alone in the source shows up as a difference.
  const char16_t* names[] = {u"Type",       u"Frequency", u"OnlyWeekDays", u"WeekDays", u"ByWeekDay",
                             u"DayOfMonth", u"WeekNumber", u"WeekDay",     u"Month",    u"EndDate"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " x" + c.count);
    source = host::openSchedule("");
    target = host::openSchedule("");
    auto cursor = updateCursor(source);
    auto record = newEvent(cursor, u"Planning", kStart, kEnd);
    if (c.recurrence) {
      auto r = append(record, u"Recurrences");
      c.recurrence(r);
      if (c.end != Date()) r->setPropertyValue(u"EndDate", Any(c.end));
    }
    cursor->insertRecord();

    const std::string text = exportBlock();
    const auto lines = splitLines(text);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[15], std::string("\tRepeat: ") + c.phrase);
    EXPECT_EQ(lines[16], std::string("\tFor: ") + c.count) << text;
    importText(text);

    auto before = readCursor(source);
    auto after = readCursor(target);
    ASSERT_TRUE(before->first());
    ASSERT_TRUE(after->first());
    EXPECT_FALSE(after->next(1));
    // The check for a second record has moved the cursor past the only one, so it must be put back
    // before getRecord.
    ASSERT_TRUE(after->first());
    auto b = before->getRecord();
    auto a = after->getRecord();
    EXPECT_EQ(a->getPropertyValue(u"StartDate"), b->getPropertyValue(u"StartDate"));
    EXPECT_EQ(a->getPropertyValue(u"EndDate"), b->getPropertyValue(u"EndDate"));
    auto rb = collectionOf(b, u"Recurrences");
    auto ra = collectionOf(a, u"Recurrences");
    ASSERT_EQ(ra->getCount(), rb->getCount());
    // "One Time" has no recurrence on either side, and elementAt below needs one.
    if (rb->getCount() == 0) continue;
    for (const char16_t* name : names) {
      SCOPED_TRACE(toUtf8(name));
      EXPECT_EQ(elementAt(ra, 0)->getPropertyValue(name), elementAt(rb, 0)->getPropertyValue(name));
    }
    // The reports are not cleared between cases, so this also catches one left by an earlier case,
    // including "One Time", which leaves the loop body before reaching this line.
    EXPECT_TRUE(service.diagnostics.entries.empty());
  }
}

// "monday thru friday" counts whole weeks: a recurrence that ends on a Friday keeps its
// end both ways; one that ends inside a week keeps its whole weeks, and the rest is reported.
TEST_F(CdeHost, WeekdaysOfADailyRecurrenceCountInWeeksBothWays) {
  struct Case {
    Date end;
    const char* count;
    Date back;
    std::size_t reports;
  };
  // From Wednesday the 15th the weeks close on Fridays 17, 24 and 31 March. An end on the 31st is
  // three whole weeks. The 29th is a Wednesday: two weeks fit, the import ends on the 24th, and
  // the three days from the 27th to the 29th are what the one report is about.
  const Case cases[] = {
      {Date(31, 3, 2000), "3", Date(31, 3, 2000), 0},
      {Date(29, 3, 2000), "2", Date(24, 3, 2000), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SiCDEAppointmentBlock::DateToString(c.end));
    source = host::openSchedule("");
    target = host::openSchedule("");
    service.diagnostics.entries.clear();
    auto cursor = updateCursor(source);
    auto r = append(newEvent(cursor, u"Standup", kStart, kEnd), u"Recurrences");
    r->setPropertyValue(u"Type", Any(std::int16_t{1}));
    r->setPropertyValue(u"OnlyWeekDays", Any(true));
    r->setPropertyValue(u"EndDate", Any(c.end));
    cursor->insertRecord();
    const std::string text = exportBlock();
    // The newline after the count belongs to the search text: without it "For: 2" would also be
    // found in "For: 20".
    EXPECT_NE(text.find(std::string("\tRepeat: monday thru friday\n\tFor: ") + c.count + "\n"), std::string::npos) << text;
    EXPECT_EQ(service.diagnostics.count(DiagnosticKind::RecurrenceNotKept), c.reports);
    importText(text);
    auto after = readCursor(target);
    ASSERT_TRUE(after->first());
    auto ra = elementAt(collectionOf(after->getRecord(), u"Recurrences"), 0);
    EXPECT_EQ(*ra->getPropertyValue(u"EndDate").get<Date>(), c.back);
    // The repetition changes its form on the way: it was stored as daily with OnlyWeekDays and
    // comes back as a list of weekdays. That is why the end and the days are checked here, and not
    // property by property against the source.
    EXPECT_EQ(*ra->getPropertyValue(u"WeekDays").get<Sequence<std::int16_t>>(), (Sequence<std::int16_t>{1, 2, 3, 4, 5}));
  }
}

// A recurrence that no phrase means exactly is reported and written as "One Time", never as
// another repetition; exceptions are reported and the repetition kept.
TEST_F(CdeHost, WhatTheBlockCannotCarryIsReported) {
  // `detail` is the reason the report must give, and `phrase` is what the "Repeat:" line must say
  // in spite of it.
  struct Case {
    const char* name;
    std::function<void(const Reference<XPropertySet>&)> recurrence;
    const char16_t* detail;
    const char* phrase;
  };
  // Any keeps the type it is given. The parameter turns plain literals into 16-bit values, the
  // type these properties are set with throughout the tests; a bare 1 would be stored as an int.
  auto set = [](const Reference<XPropertySet>& r, const char16_t* name, std::int16_t value) {
    r->setPropertyValue(name, Any(value));
  };
  const Case cases[] = {
      {"every third day",
       [&](auto& r) {
         set(r, u"Type", 1);
         set(r, u"Frequency", 3);
       },
       u"an interval of more than one day", "One Time"},
      {"Mon, Wed, fri every second week",
       [&](auto& r) {
         set(r, u"Type", 2);
         set(r, u"Frequency", 2);
         r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1, 3, 5}));
       },
       u"the interval of the weeks", "One Time"},
      {"weekly on another day",
       [](auto& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{2}));
         // The phrase "weekly" names no day, so a reader takes the start's. Monday repetitions of
         // an event that starts on a Wednesday would come back as Wednesdays.
         r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1}));
       },
       u"the weekdays", "One Time"},
      {"every third week",
       [&](auto& r) {
         set(r, u"Type", 2);
         set(r, u"Frequency", 3);
       },
       u"the interval of the weeks", "One Time"},
      {"the last Wednesday from a third Wednesday",
       [&](auto& r) {
         set(r, u"Type", 3);
         // Week number 5 stands for the last one. "monthly by weekday" carries no week number and
         // is read from the start, which is the third Wednesday, so the last Wednesday would turn
         // into the third.
         r->setPropertyValue(u"ByWeekDay", Any(true));
         set(r, u"WeekNumber", 5);
         set(r, u"WeekDay", 3);
       },
       u"the last weekday of the month", "One Time"},
      {"yearly on the third Wednesday of March",
       [&](auto& r) {
         set(r, u"Type", 4);
         r->setPropertyValue(u"ByWeekDay", Any(true));
         set(r, u"WeekNumber", 3);
         set(r, u"WeekDay", 3);
         set(r, u"Month", 3);
       },
       u"a yearly repetition by weekday", "One Time"},
      {"monthly on another day",
       [&](auto& r) {
         set(r, u"Type", 3);
         r->setPropertyValue(u"ByWeekDay", Any(false));
         set(r, u"DayOfMonth", 20);
       },
       u"another day of the month than the start's", "One Time"},
      {"exceptions",
       [](auto& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         // Here the phrase itself is exact, so "daily" stays. What gets lost is the gap: 16 March
         // would be an ordinary occurrence again after an import.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(16, 3, 2000)}));
       },
       u"the exception dates", "daily"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source = host::openSchedule("");
    service.diagnostics.entries.clear();
    auto cursor = updateCursor(source);
    auto record = newEvent(cursor, u"Odd", kStart, kEnd);
    record->setPropertyValue(u"Uid", Any(u"odd-1"));
    c.recurrence(append(record, u"Recurrences"));
    cursor->insertRecord();
    const std::string text = exportBlock();
    EXPECT_NE(text.find(std::string("\tRepeat: ") + c.phrase + "\n"), std::string::npos) << text;
    // Must stop the test if it fails, since the first entry is read next. The Uid set above lets
    // the last check prove that the report names the record it is about.
    ASSERT_EQ(service.diagnostics.count(DiagnosticKind::RecurrenceNotKept), 1u);
    EXPECT_EQ(service.diagnostics.entries[0].Detail, c.detail);
    EXPECT_EQ(service.diagnostics.entries[0].Uid, u"odd-1");
  }
}

TEST_F(CdeHost, TimesKeepTheirInstantInTheLocalZone) {
  useDefaultZone(u"Europe/Berlin");
  auto cursor = updateCursor(source);
  newEvent(cursor, u"Berlin", kStart, kEnd);
  cursor->insertRecord();
  // With a TimeZoneUid the stored times are instants in UTC and the zone decides how they are
  // shown. New York is five hours behind: 2:00 becomes 9:00pm on the 14th and the end at 10:00
  // becomes 5:00am on the 15th.
  auto record = newEvent(cursor, u"New York", DateTime(Date(15, 3, 2000), Time(2, 0, 0)), kEnd);
  record->setPropertyValue(u"TimeZoneUid", Any(u"America/New_York"));
  cursor->insertRecord();

  // Uses the class directly, not exportBlock, to look at the appointments between reading and
  // writing. No service is set, so this also runs both steps without one.
  SiiCalendarCDE cde;
  cde.ReadItemsFrom(source, readCursor(source), ScheduleImportType::Events);
  ASSERT_EQ(cde.appointments().size(), 2u);
  auto out = createMemoryOutputStream();
  cde.WriteICalendarTo(out);
  const std::string text = memoryStreamBytes(out);
  // A record without a zone of its own holds wall-clock times: they are the human lines as
  // they are, and the machine lines are that wall clock in the user's zone, in UTC.
  EXPECT_NE(text.find("datetime:20000315T083000Z\n"), std::string::npos) << "machine lines in UTC";
  EXPECT_NE(text.find("\tStart:  9:30am\n\tEnd: 10:00am\n"), std::string::npos) << text;
  // New York is on standard time until 2 April in 2000 (daylight time from the second Sunday
  // of March began in 2007).
  EXPECT_NE(text.find("\tDate: 3/14/2000\n\tStart:  9:00pm\n\tEnd:  5:00am\n"), std::string::npos) << text;

  importText(text);
  auto after = readCursor(target);
  // Berlin is one hour ahead of UTC on this date, so the wall clock 9:30 to 10:00 is stored as
  // 8:30 to 9:00.
  ASSERT_TRUE(after->first());
  // It comes back at the same wall clock, now as instants of the user's zone.
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(), DateTime(Date(15, 3, 2000), Time(8, 30, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(15, 3, 2000), Time(9, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"TimeZoneUid").get<std::u16string>(), u"Europe/Berlin");
  ASSERT_TRUE(after->next(1));
  // The machine lines are exact: the instants come back as they were, though the human lines
  // are New York's and the reader is in Berlin; the record takes the reader's zone.
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(),
            DateTime(Date(15, 3, 2000), Time(2, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"EndDate").get<DateTime>(), kEnd);
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"TimeZoneUid").get<std::u16string>(), u"Europe/Berlin");

  // Without machine lines the human lines are read in the user's zone (Berlin); an end
  // before the start lies on the next day.
  target = host::openSchedule("");
  // 9:00pm in Berlin is 20:00 UTC on the 14th. 5:00am is earlier in the day than 9:00pm, so it is
  // taken as the 15th and stored as 4:00 UTC.
  importText(block("\tDate: 3/14/2000\n\tStart:  9:00pm\n\tEnd:  5:00am\n\tWhat: hand-made\n"));
  after = readCursor(target);
  ASSERT_TRUE(after->first());
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(),
            DateTime(Date(14, 3, 2000), Time(20, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"EndDate").get<DateTime>(),
            DateTime(Date(15, 3, 2000), Time(4, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"TimeZoneUid").get<std::u16string>(), u"Europe/Berlin");
}

TEST_F(CdeHost, DayEventBothWays) {
  // A day is the same date in every zone: one stored from midnight UTC stays on its date.
  useDefaultZone(u"America/New_York");
  auto cursor = updateCursor(source);
  auto record = newEvent(cursor, u"Holiday", DateTime(Date(1, 5, 2000), Time(0, 0, 0)),
                         DateTime(Date(2, 5, 2000), Time(0, 0, 0)));
  record->setPropertyValue(u"DayEvent", Any(true));
  cursor->insertRecord();
  const std::string text = exportBlock();
  // Converted like an ordinary time, midnight UTC would be 8:00pm on 30 April in New York. The
  // stored end is the midnight after the day, which a block with a single date cannot show;
  // 12:00am to 11:59pm stands for the whole day, and the import makes it a day event again.
  EXPECT_NE(text.find("\tDate: 5/1/2000\n\tStart: 12:00am\n\tEnd: 11:59pm\n"), std::string::npos) << text;
  importText(text);
  auto after = readCursor(target);
  ASSERT_TRUE(after->first());
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"DayEvent").get<bool>(), true);
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(),
            DateTime(Date(1, 5, 2000), Time(0, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"EndDate").get<DateTime>(),
            DateTime(Date(2, 5, 2000), Time(0, 0, 0)))
      << "a day ends at the next midnight";
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::EndNotKept), 0u);

  // Days a block cannot hold: three days become the first one, and that is reported.
  source = host::openSchedule("");
  cursor = updateCursor(source);
  // The end is exclusive, so this covers 1, 2 and 3 May. The block comes out with the same date
  // and times as the one-day event, and the report is the only sign of the two lost days.
  record = newEvent(cursor, u"Trip", DateTime(Date(1, 5, 2000), Time(0, 0, 0)), DateTime(Date(4, 5, 2000), Time(0, 0, 0)));
  record->setPropertyValue(u"DayEvent", Any(true));
  cursor->insertRecord();
  EXPECT_NE(exportBlock().find("\tDate: 5/1/2000\n\tStart: 12:00am\n\tEnd: 11:59pm\n"), std::string::npos);
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::EndNotKept), 1u);
}

TEST_F(CdeHost, TitleStaysOneLineAndUnescaped) {
  auto cursor = updateCursor(source);
  // The title holds text that would read as "Date:" and "Start:" lines if its breaks survived. A
  // carriage return and a newline become one space each, hence the two spaces after 1990 below.
  // The backslash before the comma stays, as nothing is escaped.
  newEvent(cursor, u"Line one\nDate: 1/1/1990\r\nStart: 1:00pm \\, done", kStart, kEnd);
  cursor->insertRecord();
  const std::string text = exportBlock();
  EXPECT_NE(text.find("\tWhat: Line one Date: 1/1/1990  Start: 1:00pm \\, done\n"), std::string::npos) << text;
  importText(text);
  EXPECT_EQ(titles(target), (std::vector<std::u16string>{u"Line one Date: 1/1/1990  Start: 1:00pm \\, done"}));
  auto after = readCursor(target);
  ASSERT_TRUE(after->first());
  // The start is still that of the record, so neither the date nor the 1:00pm inside the title was
  // taken for a field.
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(), kStart);
}


TEST_F(CdeHost, BadBlocksStoreNothingAndSayWhy) {
  const std::string text =
      block("\tDate: 3/15/2000\n\tStart: 9:00am\n\tWhat: first\n") +
      block("\tDate: 15.3.2000\n\tWhat: bad date\n") + block("\tDate: 3/15/2000\n\tStart: 14:00pm\n\tWhat: bad time\n") +
      block("\tDate: 3/15/2000\n\tRepeat: daily\n\tFor: 4000000\n\tWhat: too many\n") + block("nothing here\n") +
      block("\tDate: 3/16/2000\n\tRepeat: every third day\n\tWhat: odd phrase\n") +
      block("\tDate: 3/17/2000\n\tWhat: last\n");
  importText(text);
  // An unknown phrase is reported but does not cost the event, whereas the bad date, the bad time,
  // the excessive count and the block without fields each drop theirs. Reading goes on after each
  // of them, as "last" shows.
  EXPECT_EQ(titles(target), (std::vector<std::u16string>{u"first", u"odd phrase", u"last"}));
  const auto& d = service.diagnostics;
  EXPECT_EQ(d.count(DiagnosticKind::DateDoesNotParse), 1u);
  EXPECT_EQ(d.count(DiagnosticKind::TimeOutsideDay), 1u);
  EXPECT_EQ(d.count(DiagnosticKind::RepeatCountOutOfRange), 1u);
  EXPECT_EQ(d.count(DiagnosticKind::NotAnAppointment), 1u);
  EXPECT_EQ(d.count(DiagnosticKind::UnknownRepeatPhrase), 1u);
  ASSERT_EQ(d.entries.size(), 5u);
  // Lines count from 1 through the whole text, not per block. The first block takes 8 (five of the
  // head, three human), the second head ends at 13, and its date follows on 14.
  EXPECT_EQ(d.entries[0].Line, 14u) << "the line of the bad date";

  // A dry run of the same blocks: the same reports and records offered, nothing stored.
  const auto actions = service.actions;
  // Both are copies, which matters because `d` refers to the live diagnostics and is emptied by
  // the clear below.
  const auto reports = d.entries;
  target = host::openSchedule("");
  service.diagnostics.entries.clear();
  service.actions.clear();
  service.dryRun = true;
  importText(text);
  EXPECT_TRUE(titles(target).empty());
  EXPECT_EQ(service.actions, actions);
  ASSERT_EQ(service.diagnostics.entries.size(), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(service.diagnostics.entries[i].Kind, reports[i].Kind);
    EXPECT_EQ(service.diagnostics.entries[i].Line, reports[i].Line);
  }
}

TEST_F(CdeHost, KeywordsPhrasesAndNoonTypedByHand) {
  // Keywords, phrase and am/pm are accepted in any of these spellings. 12:00pm is noon, hour 12.
  // Three weekly occurrences from the 15th fall on 15, 22 and 29 March, which gives the end date
  // checked below.
  importText(block("\tdate: 3/15/2000\n\tSTART: 12:00pm\n\tend: 12:30PM\n\tRepeat: Weekly\n\tfor: 3\n\twhat: typed\n"));
  EXPECT_EQ(titles(target), (std::vector<std::u16string>{u"typed"}));
  EXPECT_EQ(service.diagnostics.entries.size(), 0u);
  auto after = readCursor(target);
  ASSERT_TRUE(after->first());
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"StartDate").get<DateTime>(), DateTime(Date(15, 3, 2000), Time(12, 0, 0)));
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(15, 3, 2000), Time(12, 30, 0)));
  auto recurrences = collectionOf(after->getRecord(), u"Recurrences");
  ASSERT_EQ(recurrences->getCount(), 1);
  auto r = elementAt(recurrences, 0);
  EXPECT_EQ(r->getPropertyValue(u"Type"), Any(std::int16_t{2}));
  EXPECT_EQ(r->getPropertyValue(u"EndDate"), Any(Date(29, 3, 2000)));
}

TEST_F(CdeHost, NoHeaderImportsNothing) {
  SiiCalendarCDE cde;
  cde.setService(&service);
  EXPECT_FALSE(cde.ReadItemsFrom(createMemoryInputStream("\tDate: 3/15/2000\n\tWhat: x\n")));
  // With nothing read, writing still succeeds and leaves the store empty; a null cursor makes it
  // return false. The single report at the end covers all three calls.
  EXPECT_TRUE(cde.WriteICalendarTo(target, updateCursor(target), ScheduleImportType::Events));
  EXPECT_FALSE(cde.WriteICalendarTo(target, nullptr, ScheduleImportType::Events));
  EXPECT_TRUE(titles(target).empty());
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::NoAppointment), 1u);
}

TEST_F(CdeHost, TaskImportWritesOnlyTheTitleAndReportsItsKind) {
  // The second block has no date and still gives a task, since a title is enough for one.
  importText(block("\tDate: 3/15/2000\n\tStart: 9:00am\n\tWhat: one\n") + block("\tWhat: two\n"),
             ScheduleImportType::Tasks);
  EXPECT_EQ(titles(target, host::kTaskContainer), (std::vector<std::u16string>{u"one", u"two"}));
  auto after = readCursor(target, host::kTaskContainer);
  ASSERT_TRUE(after->first());
  EXPECT_FALSE(after->getRecord()->getPropertyValue(u"StartDate").hasValue());
  std::vector<ScheduleProcessAction> actions;
  for (const auto& e : service.events) {
    actions.push_back(e.Action);
    if (e.Action == ScheduleProcessAction::Record) {
      EXPECT_EQ(e.ImportType, ScheduleImportType::Tasks);
      EXPECT_TRUE(e.Record);
    }
  }
  // Reading is complete before writing starts: one ComponentRead per block comes ahead of
  // WriteBegins, and the records follow one by one.
  EXPECT_EQ(actions, (std::vector<ScheduleProcessAction>{ReadBegins, ComponentRead, ComponentRead, WriteBegins, Record, Record, WriteEnds}));
}

TEST_F(CdeHost, VetoAndCancel) {
  const std::string text = block("\tDate: 3/15/2000\n\tWhat: one\n") + block("\tDate: 3/16/2000\n\tWhat: two\n");
  service.listener = [](const ScheduleProcessRecordEvent& e) {
    // The listener is called for other actions too, so the record is looked at only when the
    // action is Record. Throwing the veto skips that one record; "two" is still written.
    if (e.Action != ScheduleProcessAction::Record) return;
    auto title = Reference<XPropertySet>::query(e.Record)->getPropertyValue(u"Title");
    if (*title.get<std::u16string>() == u"one") throw ScheduleProcessRecordVetoException(u"no");
  };
  importText(text);
  EXPECT_EQ(titles(target), (std::vector<std::u16string>{u"two"}));
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::RecordVetoed), 1u);

  target = host::openSchedule("");
  // Without the listener, the cancel flag alone can account for the empty result.
  service.listener = nullptr;
  service.cancelled = true;
  importText(text);
  EXPECT_TRUE(titles(target).empty()) << "the cancel flag is tested before a record is written";
}

TEST_F(CdeHost, EmptyCursorUndatedEventsAndTasks) {
  bool taken = true;
  // No records means a false result, yet a full block of initial values comes out: zero dates,
  // midnight and empty texts.
  const std::string empty = exportBlock(ScheduleImportType::Events, &taken);
  EXPECT_FALSE(taken);
  const auto lines = splitLines(empty);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[4], "//NONSGML Start Date//EN:datetime:00000000T000000Z");
  EXPECT_EQ(lines[12], "\tDate: 0/0/0");
  EXPECT_EQ(lines[13], "\tStart: 12:00am");
  EXPECT_EQ(lines[15], "\tRepeat: ");
  EXPECT_EQ(lines[17], "\tWhat: ");

  {
    auto events = updateCursor(source);
    events->getRecord();
    events->moveToNewRecord();
    events->getRecord()->setPropertyValue(u"Title", Any(u"Undated"));
    events->getRecord()->setPropertyValue(u"Uid", Any(u"u-1"));
    events->insertRecord();
    // An event without a start gets no block (it could not be read back), and is reported.
    EXPECT_EQ(exportBlock(), "");
    ASSERT_EQ(service.diagnostics.count(DiagnosticKind::NoStartDate), 1u);
    EXPECT_EQ(service.diagnostics.entries.back().Uid, u"u-1");
    source = host::openSchedule("");
  }

  // Tasks: one with a due date gives a block of its title and due time, which a task
  // import reads back; one without is reported and gets no block (never an empty one).
  useDefaultZone(u"Europe/Berlin");
  auto cursor = updateCursor(source, host::kTaskContainer);
  for (const char16_t* title : {u"Write report", u"Someday"}) {
    cursor->getRecord();
    cursor->moveToNewRecord();
    cursor->getRecord()->setPropertyValue(u"Title", Any(std::u16string(title)));
    cursor->getRecord()->setPropertyValue(u"Uid", Any(std::u16string(title)));
    if (std::u16string(title) == u"Write report") {
      cursor->getRecord()->setPropertyValue(u"DueDate", Any(DateTime(Date(20, 3, 2000), Time(16, 0, 0))));
    }
    cursor->insertRecord();
  }
  // Drops the NoStartDate report of the undated event above, so that the count further down is
  // about the tasks alone.
  service.diagnostics.entries.clear();
  const std::string tasks = exportBlock(ScheduleImportType::Tasks, &taken);
  EXPECT_TRUE(taken);
  const auto taskLines = splitLines(tasks);
  ASSERT_EQ(taskLines.size(), 18u) << tasks;
  // The due time has no zone of its own: a wall clock, in UTC an hour earlier in Berlin.
  EXPECT_EQ(taskLines[4], "//NONSGML Start Date//EN:datetime:20000320T150000Z");
  EXPECT_EQ(taskLines[12], "\tDate: 3/20/2000");
  EXPECT_EQ(taskLines[13], "\tStart:  4:00pm");
  EXPECT_EQ(taskLines[17], "\tWhat: Write report");
  ASSERT_EQ(service.diagnostics.count(DiagnosticKind::NoStartDate), 1u);
  EXPECT_EQ(service.diagnostics.entries.back().Uid, u"Someday");

  importText(tasks, ScheduleImportType::Tasks);
  EXPECT_EQ(titles(target, host::kTaskContainer), (std::vector<std::u16string>{u"Write report"}));
  auto after = readCursor(target, host::kTaskContainer);
  ASSERT_TRUE(after->first());
  // 4:00pm in Berlin went out as 15:00 UTC and comes back as that instant. The start of a block
  // becomes the due date of a task.
  EXPECT_EQ(*after->getRecord()->getPropertyValue(u"DueDate").get<DateTime>(), DateTime(Date(20, 3, 2000), Time(15, 0, 0)));

  // The block of initial fields gives no event (it has no date).
  importText(empty);
  // `target` still holds the imported task, but in the other container; titles looks at the events
  // unless told otherwise.
  EXPECT_TRUE(titles(target).empty());
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::DateDoesNotParse), 1u);
}

}  // namespace
}  // namespace si
