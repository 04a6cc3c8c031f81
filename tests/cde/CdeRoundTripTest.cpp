// calfilter round trips through CDE appointment files in several user zones: .ics -> .tmp ->
// .ics keeps every start and end instant (judged by libical on both .ics files), and
// .tmp -> store -> .tmp keeps the machine-readable instants of every block.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../mapping/InteropSupport.h"
#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::libicalDump;
using si::test::readFile;

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) out.push_back(field);
  return out;
}

// What libical reads of each event of `text`, by title: "start|end", where a missing end is
// what it means (the start of a timed event, the next day of a date).
std::map<std::string, std::string> instantsOf(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const std::string& line : libicalDump(text)) {
    const auto f = fieldsOf(line);
    if (f.size() < 6 || f[0] != "VEVENT") continue;
    std::string end = f[5];
    if (end == "-") end = f[4];
    out[f[2]] = f[4] + "|" + end;
  }
  return out;
}

// The machine-readable "Start Date" and "End Date" lines of a .tmp, in block order.
std::vector<std::string> machineLines(const std::string& tmp) {
  std::vector<std::string> out;
  std::istringstream in(tmp);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("//NONSGML Start Date") || line.starts_with("//NONSGML End Date")) out.push_back(line);
  }
  return out;
}

std::string humanLines(const std::string& tmp) {
  std::string out;
  std::istringstream in(tmp);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\tDate:") || line.starts_with("\tStart:") || line.starts_with("\tEnd:")) out += line + "\n";
  }
  return out;
}

// The first `limit` occurrences of every event of `text` by title, as libical expands them:
// starts in seconds since 1970 UTC, "D:YYYYMMDD" for dates.
constexpr std::size_t kOccurrences = 20;

struct Expansion {
  bool isDate = false;
  std::vector<std::string> starts;
};

void collectStart(icalcomponent*, icaltime_span* span, void* data) {
  auto* found = static_cast<Expansion*>(data);
  if (found->starts.size() >= kOccurrences) return;
  if (!found->isDate) {
    found->starts.push_back(std::to_string(static_cast<long long>(span->start)));
    return;
  }
  std::tm tm{};
  const std::time_t start = span->start;
  gmtime_r(&start, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "D:%Y%m%d", &tm);
  found->starts.push_back(buf);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::map<std::string, std::string> libicalOccurrences(const std::string& text) {
  std::map<std::string, std::string> out;
  std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> calendar(icalparser_parse_string(text.c_str()),
                                                                          &icalcomponent_free);
  if (!calendar) return out;
  for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
    const icaltimetype start = icalcomponent_get_dtstart(c);
    Expansion found;
    found.isDate = start.is_date != 0;
    icaltimetype from = start;
    icaltime_adjust(&from, -1, 0, 0, 0);
    icaltimetype end = icaltime_from_string("20371231T235959");
    end.zone = start.zone;
    icalcomponent_foreach_recurrence(c, from, end, collectStart, &found);
    out[icalcomponent_get_summary(c)] = joined(found.starts);
  }
  return out;
}

// The same from python3-recurring-ical-events (tests/cde/occurrences.py).
std::map<std::string, std::string> pythonOccurrences(const fs::path& file) {
  std::map<std::string, std::string> out;
  const std::string command = "/usr/bin/python3 '" SI_SOURCE_DIR "/tests/cde/occurrences.py' '" + file.string() + "' " +
                              std::to_string(kOccurrences);
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return out;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) text.append(buf, n);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto bar = line.rfind('|');
    if (bar != std::string::npos) out[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return out;
}

bool pythonHasRecurringEvents() {
  return std::system("/usr/bin/python3 -c 'import recurring_ical_events' >/dev/null 2>&1") == 0;
}

const char kNewYork[] =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:20070311T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:20071104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
const char kBerlin[] =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19810329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19961027T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

struct EventCase {
  const char* title;
  const char* lines;     // the VEVENT's time properties
  const char* expected;  // what libical reads back, when not what it reads of `lines`
};

// Times in UTC, in zones on either side of UTC and across midnight, days of one and of
// several days, and events without an end.
const EventCase kEvents[] = {
    {"utc", "DTSTART:20100315T093000Z\r\nDTEND:20100315T100000Z\r\n", nullptr},
    {"new york summer", "DTSTART;TZID=America/New_York:20100701T090000\r\nDTEND;TZID=America/New_York:20100701T103000\r\n", nullptr},
    {"new york across midnight",
     "DTSTART;TZID=America/New_York:20100115T230000\r\nDTEND;TZID=America/New_York:20100116T003000\r\n", nullptr},
    {"berlin winter", "DTSTART;TZID=Europe/Berlin:20100115T001500\r\nDTEND;TZID=Europe/Berlin:20100115T120000\r\n", nullptr},
    {"berlin noon", "DTSTART;TZID=Europe/Berlin:20100801T120000\r\nDTEND;TZID=Europe/Berlin:20100801T130000\r\n", nullptr},
    {"day", "DTSTART;VALUE=DATE:20000501\r\nDTEND;VALUE=DATE:20000502\r\n", nullptr},
    {"day without end", "DTSTART;VALUE=DATE:20000229\r\n", "D:20000229|D:20000301"},
    {"timed without end", "DTSTART:20100316T170000Z\r\n", nullptr},
    {"zoned without end", "DTSTART;TZID=Europe/Berlin:20100315T083000\r\n", nullptr},
};

class CdeRoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir = fs::temp_directory_path() / ("calfilter-cde-rt-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs calfilter with `args` in the zone `zone` (TZ); gives the exit status, standard
  // error in `err`.
  int run(const std::string& zone, const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && TZ=" + zone + " XDG_DATA_HOME='" + (dir / "data").string() +
                                "' '" + SI_CALFILTER + "' " + args + " 2>stderr";
    const int status = std::system(command.c_str());
    err = readFile(dir / "stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string calendar(const std::string& events) {
    return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n") + kNewYork + kBerlin + events +
           "END:VCALENDAR\r\n";
  }

  fs::path dir;
  std::string err;
};

TEST_P(CdeRoundTrip, IcsToTmpToIcsKeepsStartAndEnd) {
  const std::string zone = GetParam();
  std::string events;
  int n = 0;
  for (const EventCase& c : kEvents) {
    events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(++n) + "\r\nSUMMARY:" + c.title + "\r\n" + c.lines + "END:VEVENT\r\n";
  }
  const std::string in = calendar(events);
  writeFile(dir / "in.ics", in);
  ASSERT_EQ(run(zone, "convert in.ics mid.tmp"), 0) << err;
  ASSERT_EQ(run(zone, "convert mid.tmp back.ics"), 0) << err;
  const auto before = instantsOf(in);
  const auto after = instantsOf(readFile(dir / "back.ics"));
  ASSERT_EQ(before.size(), std::size(kEvents));
  for (const EventCase& c : kEvents) {
    ASSERT_TRUE(after.count(c.title)) << c.title << "\n" << readFile(dir / "back.ics");
    EXPECT_EQ(after.at(c.title), c.expected ? c.expected : before.at(c.title)) << c.title << "\n" << readFile(dir / "mid.tmp");
  }
  // A timed event without an end ends at its start, not at midnight.
  if (zone == "UTC") {
    EXPECT_NE(readFile(dir / "mid.tmp").find("\tStart:  5:00pm\n\tEnd:  5:00pm\n"), std::string::npos);
  }
}

TEST_P(CdeRoundTrip, WhatABlockCannotHoldIsReported) {
  const std::string zone = GetParam();
  writeFile(dir / "in.ics",
            calendar("BEGIN:VEVENT\r\nUID:t1\r\nSUMMARY:trip\r\nDTSTART;VALUE=DATE:20000501\r\n"
                     "DTEND;VALUE=DATE:20000504\r\nEND:VEVENT\r\n"
                     "BEGIN:VEVENT\r\nUID:t2\r\nSUMMARY:undated\r\nEND:VEVENT\r\n"
                     "BEGIN:VEVENT\r\nUID:t3\r\nSUMMARY:kept\r\nDTSTART:20000315T093000Z\r\nEND:VEVENT\r\n"));
  ASSERT_EQ(run(zone, "convert --warnings in.ics mid.tmp"), 0) << err;
  const std::string tmp = readFile(dir / "mid.tmp");
  EXPECT_EQ(tmp.find("0/0/0"), std::string::npos) << "no block for a record without a start\n" << tmp;
  EXPECT_NE(err.find("t1"), std::string::npos) << "the days a block cannot hold are reported\n" << err;
  EXPECT_NE(err.find("t2"), std::string::npos) << err;
  ASSERT_EQ(run(zone, "convert mid.tmp back.ics"), 0) << err;
  EXPECT_EQ(err.find("holds no calendar"), std::string::npos) << err;
  const auto after = instantsOf(readFile(dir / "back.ics"));
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("trip"), "D:20000501|D:20000502");
  EXPECT_TRUE(after.count("kept"));
}

TEST_P(CdeRoundTrip, TmpToStoreToTmpKeepsTheInstants) {
  const std::string zone = GetParam();
  std::string events;
  int n = 0;
  for (const EventCase& c : kEvents) {
    events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(++n) + "\r\nSUMMARY:" + c.title + "\r\n" + c.lines + "END:VEVENT\r\n";
  }
  writeFile(dir / "in.ics", calendar(events));
  // Blocks written in each zone, imported and exported again in this one.
  for (const char* writer : {"UTC", "Europe/Berlin", "America/New_York"}) {
    SCOPED_TRACE(std::string("written in ") + writer);
    fs::remove(dir / "store.db");
    ASSERT_EQ(run(writer, "convert in.ics in.tmp"), 0) << err;
    const std::string tmp = readFile(dir / "in.tmp");
    ASSERT_EQ(run(zone, "import --db store.db in.tmp"), 0) << err;
    ASSERT_EQ(run(zone, "export --db store.db out.tmp"), 0) << err;
    const std::string out = readFile(dir / "out.tmp");
    // The human lines are now the user's wall clock; the instants are the same.
    EXPECT_EQ(machineLines(out), machineLines(tmp)) << out;
  }

  // Blocks with human lines only are read in the user's zone and written back the same.
  const std::string hand =
      "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am\n"
      "\tWhat: hand\n"
      "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 7/1/2010\n\tStart: 11:00pm\n\tEnd:  1:00am\n"
      "\tWhat: late\n"
      "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 5/1/2000\n\tStart: 12:00am\n\tEnd: 11:59pm\n"
      "\tWhat: day\n";
  writeFile(dir / "hand.tmp", hand);
  fs::remove(dir / "store.db");
  ASSERT_EQ(run(zone, "import --db store.db hand.tmp"), 0) << err;
  ASSERT_EQ(run(zone, "export --db store.db out.tmp"), 0) << err;
  EXPECT_EQ(humanLines(readFile(dir / "out.tmp")), humanLines(hand));
}

// A floating time is a wall clock: its block shows it as it is in every user zone, its UTC
// line is that wall clock in the user's zone, and it comes back at the same wall clock.
TEST_P(CdeRoundTrip, FloatingTimesKeepTheirWallClock) {
  const std::string zone = GetParam();
  writeFile(dir / "in.ics", calendar("BEGIN:VEVENT\r\nUID:f1\r\nSUMMARY:floating\r\nDTSTART:20100115T100000\r\n"
                                     "DTEND:20100115T113000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"));
  ASSERT_EQ(run(zone, "convert in.ics mid.tmp"), 0) << err;
  const std::string tmp = readFile(dir / "mid.tmp");
  EXPECT_NE(tmp.find("\tDate: 1/15/2010\n\tStart: 10:00am\n\tEnd: 11:30am\n\tRepeat: weekly\n\tFor: 3\n"), std::string::npos) << tmp;
  const char* utc = zone == "UTC" ? "20100115T100000Z" : zone == "Europe/Berlin" ? "20100115T090000Z" : "20100115T150000Z";
  EXPECT_NE(tmp.find(std::string("Start Date//EN:datetime:") + utc + "\n"), std::string::npos) << tmp;
  ASSERT_EQ(run(zone, "convert mid.tmp back.ics"), 0) << err;
  const std::string back = readFile(dir / "back.ics");
  EXPECT_NE(back.find(zone == "UTC" ? std::string("DTSTART:20100115T100000Z\r\n")
                                    : "DTSTART;TZID=" + zone + ":20100115T100000\r\n"),
            std::string::npos)
      << back;
}

// Repeat kinds through .ics -> .tmp -> .ics: a rule a phrase can express keeps its first
// occurrences (libical on both files, python3-recurring-ical-events on the result); one that
// cannot is reported and comes back as its first occurrence only, never as another rule.
// A block holds the wall clock of one zone: a repetition across a change of daylight time in
// a zone of its own keeps its instants where that zone is the user's.
struct RepeatCase {
  const char* title;
  const char* lines;   // DTSTART, DTEND and RRULE
  const char* repeat;  // the block's "Repeat:" and "For:" lines
  bool kept;
  const char* zone = nullptr;  // kept only for a user in this zone
};

const RepeatCase kRepeats[] = {
    {"daily", "DTSTART:20100315T093000Z\r\nDTEND:20100315T100000Z\r\nRRULE:FREQ=DAILY;COUNT=10\r\n", "daily\n\tFor: 10", true},
    {"weekly forever", "DTSTART;TZID=Europe/Berlin:20100301T090000\r\nDTEND;TZID=Europe/Berlin:20100301T100000\r\n"
     "RRULE:FREQ=WEEKLY\r\n", "weekly\n\tFor: 0", true, "Europe/Berlin"},
    {"every two weeks", "DTSTART:20100316T120000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4\r\n", "every two weeks\n\tFor: 4", true},
    {"mon-fri", "DTSTART;TZID=America/New_York:20100315T083000\r\nDTEND;TZID=America/New_York:20100315T090000\r\n"
     "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=10\r\n", "monday thru friday\n\tFor: 2", true},
    {"tue-thu", "DTSTART:20100316T100000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=4\r\n", "Tuesday, Thursday\n\tFor: 2", true},
    {"mon-wed-fri", "DTSTART:20100317T100000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20100402T235959Z\r\n",
     "Mon, Wed, fri\n\tFor: 3", true},
    {"monthly on the 31st", "DTSTART:20100131T100000Z\r\nRRULE:FREQ=MONTHLY;COUNT=5\r\n", "monthly\n\tFor: 5", true},
    {"third wednesday", "DTSTART:20100317T100000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=3WE;COUNT=6\r\n",
     "monthly by weekday\n\tFor: 6", true},
    {"last sunday monthly", "DTSTART:20101031T100000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=-1SU;COUNT=6\r\n",
     "monthly by weekday\n\tFor: 6", true},
    {"leap day", "DTSTART;VALUE=DATE:20000229\r\nDTEND;VALUE=DATE:20000301\r\nRRULE:FREQ=YEARLY;COUNT=3\r\n",
     "yearly\n\tFor: 3", true},
    {"yearly forever", "DTSTART;TZID=Europe/Berlin:20100701T120000\r\nRRULE:FREQ=YEARLY\r\n", "yearly\n\tFor: 0", true},
    // 23:30 in New York is the next day in UTC: the count goes from the start's own date.
    {"late daily", "DTSTART;TZID=America/New_York:20100315T233000\r\nDTEND;TZID=America/New_York:20100316T000000\r\n"
     "RRULE:FREQ=DAILY;COUNT=5\r\n", "daily\n\tFor: 5", true},
    {"late tue-thu", "DTSTART;TZID=Europe/Berlin:20100316T003000\r\nRRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=6\r\n",
     "Tuesday, Thursday\n\tFor: 3", true, "Europe/Berlin"},
    {"every three days", "DTSTART:20100315T093000Z\r\nRRULE:FREQ=DAILY;INTERVAL=3;COUNT=4\r\n", "One Time\n\tFor: 0", false},
    {"last sunday of october", "DTSTART;TZID=Europe/Berlin:20261025T100000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n",
     "One Time\n\tFor: 0", false},
    {"mon-fri seven", "DTSTART:20100315T093000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=7\r\n",
     "monday thru friday\n\tFor: 1", false},
};

TEST_P(CdeRoundTrip, RepeatsKeepTheirOccurrences) {
  const std::string zone = GetParam();
  std::string events;
  int n = 0;
  for (const RepeatCase& c : kRepeats) {
    events += "BEGIN:VEVENT\r\nUID:r" + std::to_string(++n) + "\r\nSUMMARY:" + c.title + "\r\n" + c.lines + "END:VEVENT\r\n";
  }
  const std::string in = calendar(events);
  writeFile(dir / "in.ics", in);
  ASSERT_EQ(run(zone, "convert --warnings in.ics mid.tmp"), 0) << err;
  const std::string warnings = err;
  ASSERT_EQ(run(zone, "convert mid.tmp back.ics"), 0) << err;
  const std::string tmp = readFile(dir / "mid.tmp");
  const auto before = libicalOccurrences(in);
  const auto after = libicalOccurrences(readFile(dir / "back.ics"));
  const bool python = pythonHasRecurringEvents();
  const auto checked = python ? pythonOccurrences(dir / "back.ics") : std::map<std::string, std::string>();
  n = 0;
  for (const RepeatCase& c : kRepeats) {
    SCOPED_TRACE(c.title);
    const std::string uid = "r" + std::to_string(++n);
    ASSERT_TRUE(after.count(c.title)) << readFile(dir / "back.ics");
    ASSERT_FALSE(before.at(c.title).empty());
    EXPECT_NE(tmp.find(std::string("\tRepeat: ") + c.repeat + "\n\tWhat: " + c.title + "\n"), std::string::npos) << tmp;
    const bool reported = warnings.find("recurrence not kept") != std::string::npos &&
                          warnings.find(uid + ")") != std::string::npos;
    if (c.kept && c.zone != nullptr && zone != c.zone) continue;
    if (c.kept) {
      EXPECT_EQ(after.at(c.title), before.at(c.title));
      if (python) {
        EXPECT_EQ(checked.at(c.title), before.at(c.title));
      }
    } else {
      EXPECT_TRUE(reported) << warnings;
      // What comes back is a part of what went out: the first week, or the first occurrence.
      EXPECT_TRUE(before.at(c.title).starts_with(after.at(c.title))) << after.at(c.title);
    }
  }
}

// Blocks typed by hand: each phrase means the occurrences its "For" count names, in the .ics
// exported from them (judged by libical).
TEST_P(CdeRoundTrip, RepeatPhrasesMeanTheirOccurrences) {
  const std::string zone = GetParam();
  struct Case {
    const char* date;
    const char* repeat;
    const char* days;  // the dates of the occurrences
  };
  const Case cases[] = {
      {"3/14/2000", "Tuesday, Thursday\n\tFor: 2", "20000314,20000316,20000321,20000323"},
      {"3/16/2000", "Tuesday, Thursday\n\tFor: 2", "20000316,20000321,20000323"},
      {"3/15/2000", "monday thru friday\n\tFor: 2", "20000315,20000316,20000317,20000320,20000321,20000322,20000323,20000324"},
      {"3/17/2000", "Mon, Wed, fri\n\tFor: 2", "20000317,20000320,20000322,20000324"},
      {"1/31/2001", "monthly\n\tFor: 3", "20010131,20010331,20010531"},
      {"3/29/2000", "monthly by weekday\n\tFor: 3", "20000329,20000426,20000531"},
      {"2/29/2000", "yearly\n\tFor: 2", "20000229,20040229"},
      {"3/15/2000", "every two weeks\n\tFor: 3", "20000315,20000329,20000412"},
  };
  std::string tmp;
  int n = 0;
  for (const Case& c : cases) {
    tmp += std::string("\t** Calendar Appointment **\n//EN:string:end\n\tDate: ") + c.date +
           "\n\tStart: 12:00am\n\tEnd: 11:59pm\n\tRepeat: " + c.repeat + "\n\tWhat: p" + std::to_string(++n) + "\n";
  }
  writeFile(dir / "hand.tmp", tmp);
  ASSERT_EQ(run(zone, "convert hand.tmp back.ics"), 0) << err;
  const auto after = libicalOccurrences(readFile(dir / "back.ics"));
  n = 0;
  for (const Case& c : cases) {
    const std::string title = "p" + std::to_string(++n);
    SCOPED_TRACE(title + " " + c.repeat);
    std::string expected;
    std::istringstream days(c.days);
    for (std::string day; std::getline(days, day, ',');) expected += (expected.empty() ? "D:" : ",D:") + day;
    ASSERT_TRUE(after.count(title)) << readFile(dir / "back.ics");
    EXPECT_EQ(after.at(title), expected) << readFile(dir / "back.ics");
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, CdeRoundTrip, ::testing::Values("UTC", "Europe/Berlin", "America/New_York"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

}  // namespace
