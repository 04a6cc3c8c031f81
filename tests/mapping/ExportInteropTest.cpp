// Exported files as other programs read them: libical and python3-icalendar must find the
// same events and tasks, texts, instants, reminder offsets and first ten occurrences, and
// agree with what the host stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "ExportSupport.h"
#include "InteropSupport.h"

namespace si::test {
namespace {

// Timed starts, ends and occurrences are compared as decimal Unix seconds, so a reader that
// resolves a zone wrongly shows up as a different number.
std::string epoch(const DateTime& utc) { return std::to_string(utc.toSeconds()); }

// The form of an all-day start or end, which has no instant: 15 February 2025 gives "D:20250215".
std::string dateText(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "D:%04d%02u%02u", d.Year, d.Month, d.Day);
  return buf;
}

// One event to store, export and compare. The end is not given but derived as start plus minutes,
// and an empty zone makes the event floating.
struct Fixture {
  const char16_t* uid;
  const char16_t* zone;
  bool dayEvent;
  DateTime start;  // UTC
  std::int32_t minutes;
  // Seconds before the start, so 900 is a quarter of an hour early and -600 is ten minutes after
  // the start. The dumps carry the opposite sign.
  std::vector<std::int32_t> reminderOffsets;
  // Empty for an event that does not repeat; the test then appends no recurrence at all.
  std::function<void(const Reference<XPropertySet>&)> recurrence;
};

std::vector<Fixture> eventFixtures() {
  const auto rule = [](std::int16_t type, std::function<void(const Reference<XPropertySet>&)> more = {}) {
    // Type and setter are captured by value because the returned function outlives this call.
    return [type, more](const Reference<XPropertySet>& r) {
      r->setPropertyValue(u"Type", Any(type));
      if (more) more(r);
    };
  };
  return {
      {u"berlin-weekly", u"Europe/Berlin", false, DateTime(Date(3, 3, 2025), Time(8, 30, 0)), 60, {900, 86400},
       rule(2, [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1, 3, 5}));
         r->setPropertyValue(u"EndDate", Any(Date(28, 3, 2025)));
         // 12 March is a Wednesday of the rule and drops out. 31 March is a Monday after the end
         // date, so it has nothing to remove.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(12, 3, 2025), Date(31, 3, 2025)}));
       })},
      {u"new-york-across-dst", u"America/New_York", false, DateTime(Date(4, 3, 2025), Time(14, 0, 0)), 30, {-600},
       rule(2)},
      {u"utc-daily", u"UTC", false, DateTime(Date(10, 6, 2025), Time(23, 30, 0)), 45, {},
       rule(1, [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Frequency", Any(std::int16_t{3}));
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(16, 6, 2025)}));
         r->setPropertyValue(u"EndDate", Any(Date(30, 6, 2025)));
       })},
      {u"floating-last-friday", u"", false, DateTime(Date(31, 1, 2025), Time(17, 0, 0)), 90, {0},
       rule(3, [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"ByWeekDay", Any(true));
         // 31 January 2025 is both the fifth and the last Friday of its month. Most months have
         // only four, so the two readers must agree on what follows.
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{5}));
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{5}));
       })},
      {u"kolkata-weekdays", u"Asia/Kolkata", false, DateTime(Date(6, 1, 2025), Time(3, 30, 0)), 30, {300},
       rule(1, [](const Reference<XPropertySet>& r) { r->setPropertyValue(u"OnlyWeekDays", Any(true)); })},
      {u"sydney-yearly-by-weekday", u"Australia/Sydney", false, DateTime(Date(12, 11, 2024), Time(22, 0, 0)), 60, {},
       rule(4, [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"ByWeekDay", Any(true));
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{2}));
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{3}));
         r->setPropertyValue(u"Month", Any(std::int16_t{11}));
         // The start is 09:00 on 13 November 2024 in Sydney, the second Wednesday. 13 November
         // 2030 is a second Wednesday too, so the last occurrence falls on the end date itself,
         // though in UTC it is still the 12th.
         r->setPropertyValue(u"EndDate", Any(Date(13, 11, 2030)));
       })},
      {u"berlin-day-event", u"Europe/Berlin", true, DateTime(Date(14, 2, 2025), Time(23, 0, 0)), 1440, {3600},
       rule(1, [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Frequency", Any(std::int16_t{7}));
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(1, 3, 2025)}));
         // Counted in Berlin dates from 15 February in steps of seven days, the rule meets the
         // exception on 1 March and lands exactly on 19 April, across the change to summer time.
         r->setPropertyValue(u"EndDate", Any(Date(19, 4, 2025)));
       })},
      {u"plain", u"Europe/Berlin", false, DateTime(Date(1, 7, 2025), Time(10, 0, 0)), 15, {}, {}},
      // Years whose rules differ from today's: the VTIMEZONE must describe them.
      {u"sao-paulo-2018-daylight", u"America/Sao_Paulo", false, DateTime(Date(15, 1, 2018), Time(12, 0, 0)), 60, {}, {}},
      {u"new-york-2006-before-the-2007-rule", u"America/New_York", false, DateTime(Date(20, 3, 2006), Time(15, 0, 0)), 60,
       {}, {}},
      {u"chicago-2004-standard-on-31-october", u"America/Chicago", false, DateTime(Date(31, 10, 2004), Time(18, 0, 0)),
       60, {}, {}},
      {u"moscow-2012-permanent-plus-4", u"Europe/Moscow", false, DateTime(Date(1, 7, 2012), Time(8, 0, 0)), 60, {}, {}},
      {u"sydney-2000-olympic-daylight", u"Australia/Sydney", false, DateTime(Date(1, 9, 2000), Time(1, 0, 0)), 60, {}, {}},
  };
}

std::string writeFile(const std::string& text, const std::string& name) {
  // The machine's temporary directory is shared with other runs of these tests.
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" + name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a reader opens it.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Fields 0 to 6 of a dump line (everything but the occurrences).
std::string withoutOccurrences(const std::string& line) { return line.substr(0, line.rfind('|')); }

// The expected lines are built from the fixtures and not from the export, so a mistake that both
// readers accept alike still fails.
TEST(ExportInterop, EventsReadTheSameInLibicalAndPython) {
  if (!pythonAvailable()) GTEST_SKIP() << "/usr/bin/python3 with icalendar and dateutil is not installed";
  ExportHost host;
  std::vector<std::string> expected;
  for (const Fixture& f : eventFixtures()) {
    host.add([&](const Reference<XPropertySet>& r) {
      r->setPropertyValue(u"Uid", Any(f.uid));
      r->setPropertyValue(u"Title", Any(std::u16string(u"Title, of; ") + f.uid));
      r->setPropertyValue(u"Description", Any(u"Two\nlines \\ and | bar"));
      r->setPropertyValue(u"TimeZoneUid", Any(f.zone));
      r->setPropertyValue(u"DayEvent", Any(f.dayEvent));
      r->setPropertyValue(u"StartDate", Any(f.start));
      DateTime end = f.start;
      end.addSeconds(f.minutes * 60);
      r->setPropertyValue(u"EndDate", Any(end));
      for (std::int32_t offset : f.reminderOffsets) {
        auto reminder = append(r, u"Reminders");
        reminder->setPropertyValue(u"Type", Any(std::int16_t{1}));
        reminder->setPropertyValue(u"Offset", Any(offset));
      }
      // The check is needed: calling an empty std::function throws.
      if (f.recurrence) f.recurrence(append(r, u"Recurrences"));
    });
    // What the host holds, in the dump's form.
    DateTime end = f.start;
    end.addSeconds(f.minutes * 60);
    std::string start = epoch(f.start);
    std::string finish = epoch(end);
    if (f.dayEvent) {
      // The calendar day depends on the zone: 14 February 23:00 UTC is midnight of the 15th in
      // Berlin. With 1440 minutes the event reads D:20250215 to D:20250216, the end being the
      // first day after it.
      start = dateText(host.session->convertDateTime(f.start, u"UTC", f.zone).date);
      finish = dateText(host.session->convertDateTime(end, u"UTC", f.zone).date);
    }
    std::vector<std::int32_t> offsets;
    for (std::int32_t o : f.reminderOffsets) offsets.push_back(-o);
    // Negating reverses the order, so the sort comes after it: 900 and 86400 become "-86400,-900".
    // No reminders leave the field empty.
    std::sort(offsets.begin(), offsets.end());
    std::string alarms;
    for (std::int32_t o : offsets) alarms += (alarms.empty() ? "" : ",") + std::to_string(o);
    expected.push_back("VEVENT|" + toUtf8(f.uid) + "|Title, of; " + toUtf8(f.uid) + "|Two\\nlines \\\\ and \\p bar|" +
                       start + "|" + finish + "|" + alarms);
  }
  // Lines are compared by position below, so they are put in text order, which here means by Uid.
  std::sort(expected.begin(), expected.end());
  const std::string text = writeText(exportTree(host));
  const std::vector<std::string> libical = libicalDump(text);
  const std::vector<std::string> python = pythonDump(writeFile(text, "export-interop-events.ics"));
  // Must stop the test on a mismatch, since the loop below indexes libical by the positions of
  // expected.
  ASSERT_EQ(libical.size(), expected.size()) << text;
  EXPECT_EQ(libical, python) << text;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(withoutOccurrences(libical[i]), expected[i]);
  }
  // The occurrences themselves, for the rules whose expansion is easy to state.
  auto occurrencesOf = [&](const std::string& uid) {
    for (const std::string& line : libical) {
      // The closing bar keeps a Uid from matching a longer one that begins with it.
      if (line.rfind("VEVENT|" + uid + "|", 0) == 0) return line.substr(line.rfind('|') + 1);
    }
    // Equals no list of occurrences, so a missing event fails the comparison.
    return std::string("?");
  };
  auto at = [](const DateTime& utc) { return epoch(utc); };
  // Mondays, Wednesdays and Fridays at 09:30 Berlin time until 28 March, 12 March left out.
  std::string berlin;
  // All ten precede the start of summer time on 30 March, so 09:30 in Berlin stays 08:30 UTC.
  for (int day : {3, 5, 7, 10, 14, 17, 19, 21, 24, 26}) {  // 28 March is the eleventh
    berlin += (berlin.empty() ? "" : ",") + at(DateTime(Date(static_cast<std::uint16_t>(day), 3, 2025), Time(8, 30, 0)));
  }
  EXPECT_EQ(occurrencesOf("berlin-weekly"), berlin);
  // Every third day until the end of 30 June, 16 June left out: the last one on 28 June.
  std::string utc;
  // Fewer than ten, so this list also proves that the rule ends: the next step would be 1 July.
  for (int day : {10, 13, 19, 22, 25, 28}) {
    utc += (utc.empty() ? "" : ",") + at(DateTime(Date(static_cast<std::uint16_t>(day), 6, 2025), Time(23, 30, 0)));
  }
  EXPECT_EQ(occurrencesOf("utc-daily"), utc);
  // 09:00 in New York: 14:00 UTC before 9 March, 13:00 UTC after.
  const std::string york = occurrencesOf("new-york-across-dst");
  // Two ten-digit instants and a comma make 21 characters. The second is 601200 seconds after the
  // first, a week less one hour.
  EXPECT_EQ(york.substr(0, 2 * 11 - 1), at(DateTime(Date(4, 3, 2025), Time(14, 0, 0))) + "," +
                                        at(DateTime(Date(11, 3, 2025), Time(13, 0, 0))));
}

TEST(ExportInterop, TasksReadTheSameInLibicalAndPython) {
  if (!pythonAvailable()) GTEST_SKIP() << "/usr/bin/python3 with icalendar and dateutil is not installed";
  ExportHost host(host::kTaskContainer);
  const DateTime start(Date(2, 5, 2025), Time(7, 0, 0));
  const DateTime due(Date(9, 5, 2025), Time(16, 0, 0));
  // The empty zone gives a floating task. Its times are expected as the same seconds as the
  // others, so the dumps must count floating time as UTC.
  for (const char16_t* zone : {u"Europe/Berlin", u"UTC", u""}) {
    host.add([&](const Reference<XPropertySet>& r) {
      r->setPropertyValue(u"Uid", Any(std::u16string(u"task-") + zone));
      r->setPropertyValue(u"Title", Any(u"Report"));
      r->setPropertyValue(u"TimeZoneUid", Any(zone));
      r->setPropertyValue(u"StartDate", Any(start));
      r->setPropertyValue(u"DueDate", Any(due));
      r->setPropertyValue(u"CompletionDate", Any(due));
    });
  }
  const std::string text = writeText(exportTree(host, ScheduleImportType::Tasks));
  const std::vector<std::string> libical = libicalDump(text);
  EXPECT_EQ(libical, pythonDump(writeFile(text, "export-interop-tasks.ics"))) << text;
  // Two empty dumps would be equal, and the loop below would then check nothing.
  ASSERT_EQ(libical.size(), 3u) << text;
  for (const std::string& line : libical) {
    // The empty fields are the description, between title and start, and the alarms, after the due
    // date.
    EXPECT_NE(line.find("|Report||" + epoch(start) + "|" + epoch(due) + "||"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace si::test
