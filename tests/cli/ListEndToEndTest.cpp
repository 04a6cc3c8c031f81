// calfilter list end to end: files imported by the tool, listed by the tool, and the
// occurrences it lists checked against libical's expansion of the same file; and the store
// as the commands open it (first creation by several processes at once, reading commands
// that never write).
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libical/ical.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/OlderStores.h"
#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::readFile;

// What one run of the tool left behind. The status stays -1 until wait() fills it in.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test a folder of its own and the ways to run the tool in it. start() and wait() are
// separate so that a test can have several processes running at once; run() is the two together
// for a single one.
class CalfilterList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run in parallel out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("calfilter-list-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an interrupted run is emptied before
    // use.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Starts calfilter with `args` and TZ set to `tz` (unset when empty), its output into the
  // files `tag`.out and `tag`.err of the test's folder; as the user nobody when `asNobody`.
  pid_t start(const std::vector<std::string>& args, const std::string& tz = "", const std::string& tag = "run",
              bool asNobody = false) {
    // The child must never return into gtest, or the rest of the tests would run twice. Each path
    // through this block therefore ends in execv or _exit.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      // An empty `tz` removes TZ instead of setting it to "", so a value inherited from the
      // caller's shell has no part in the run.
      if (tz.empty()) {
        ::unsetenv("TZ");
      } else {
        ::setenv("TZ", tz.c_str(), 1);
      }
      // Reading from /dev/null gives the tool an immediate end of input. The output files are
      // opened before the change of user below, because nobody could not create them in a folder
      // that belongs to root.
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open((dir / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((dir / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The group has to change first: once setuid has given up root, setgid would be refused.
      // Exit status 126 tells this failure apart from the 127 of a failed execv.
      if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      std::vector<char*> argv;
      std::string tool = SI_CALFILTER;
      argv.push_back(tool.data());
      // execv wants writable char pointers, so the arguments are copied. The copies must be
      // complete before their addresses are taken, since a vector that grows moves its strings.
      std::vector<std::string> copies(args);
      for (auto& a : copies) argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // `tag` must be the one given to start(), as it names the files to read. They are read only
  // after waitpid returns, when the tool can write nothing more to them.
  Result wait(pid_t pid, const std::string& tag = "run") {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // A process killed by a signal gets 128 plus the signal number, as in a shell: signal 11 gives
    // 139. A crash therefore never passes for status 0.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(dir / (tag + ".out"));
    r.err = readFile(dir / (tag + ".err"));
    return r;
  }
  Result run(const std::vector<std::string>& args, const std::string& tz = "") { return wait(start(args, tz)); }
  // Runs calfilter with `args` on a terminal of `columns` columns; what the terminal shows.
  std::string onTerminal(const std::vector<std::string>& args, unsigned short columns) {
    struct winsize size{};
    size.ws_row = 50;
    size.ws_col = columns;
    int master = -1;
    // forkpty makes the new terminal the child's standard input, output and error, so what is
    // collected here holds both output streams mixed, unlike the separate texts of wait().
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    // TZ is fixed to keep the shown times the same on every machine, and COLUMNS is removed so
    // that the window size set above is the only width on offer.
    if (pid == 0) {
      ::setenv("TZ", "UTC", 1);
      ::unsetenv("COLUMNS");
      std::vector<char*> argv;
      std::string tool = SI_CALFILTER;
      argv.push_back(tool.data());
      std::vector<std::string> copies(args);
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string shown;
    char buffer[4096];
    // The terminal is read to its end before waitpid: its buffer is small, and a child blocked on
    // a full one would never exit. On Linux the read fails with EIO once the child's side is
    // closed, so an error is the normal end of this loop, not only a zero.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    return shown;
  }
  // Imports `text` as a file into a new store; its path.
  std::string store(const std::string& text) {
    // Every call uses the same two paths. A second call in one test replaces the first store, and
    // the path returned earlier then names the new one.
    const std::string file = (dir / "in.ics").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool opens it. Binary mode leaves the CRLF line ends alone.
    std::ofstream(file, std::ios::binary) << text;
    const std::string db = (dir / "cal.db").string();
    fs::remove(db);
    Result r = run({"import", "--db", db, file});
    // ASSERT cannot be used in a function that returns a value. A failed import is reported here
    // and the test goes on with the path.
    EXPECT_EQ(r.status, 0) << r.err;
    return db;
  }

  fs::path dir;
};

// Definitions of the two zones the events refer to by TZID. In 2026 their rules give Berlin summer
// time from 29 March to 25 October and New York from 8 March to 1 November, so for three weeks in
// March the two are 5 hours apart instead of 6.
const char* const kZones =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:19700308T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Wraps finished VEVENT blocks, which must already end in CRLF, and puts the zone definitions
// before them whether or not an event uses them.
std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calfilter tests//EN\r\n" + std::string(kZones) + events +
         "END:VCALENDAR\r\n";
}

// The UID doubles as the summary, which lets a test find an event's row in the table, where the
// title is shown. Each property in `lines` must bring its own CRLF, or END:VEVENT would run into
// the last one.
std::string event(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + uid + "\r\n" + lines +
         "END:VEVENT\r\n";
}

// The value of `key` in one JSON line of the listing (strings without escapes, or a literal).
std::string field(const std::string& line, const std::string& key) {
  // Finds the first place where the quoted key is followed directly by a colon, so the JSON must
  // have no space there.
  const std::size_t at = line.find("\"" + key + "\":");
  // A missing key gives "?", which then fails the caller's comparison with a readable value.
  if (at == std::string::npos) return "?";
  // The 3 stands for the two quotes and the colon. In {"uid":"a"} the key is found at 1, so `from`
  // is 1 + 3 + 3 = 7, the opening quote of the value, and the value itself starts at 8.
  const std::size_t from = at + key.size() + 3;
  // A literal such as true or null has no closing quote and ends at the next comma or brace.
  if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
  return line.substr(from + 1, line.find('"', from + 1) - from - 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  // Only text closed by a newline counts as a line: "a\nb" gives just "a", and empty text gives no
  // lines. Several tests count or compare these lines, so an extra empty one at the end would
  // upset them.
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    out.push_back(text.substr(from, end - from));
  }
  return out;
}

// ---- times of every kind ----

TEST_F(CalfilterList, DaysAndFloatingTimesStayPutOtherTimesMoveToTheListingZone) {
  // DTEND of an all-day event is the first day after it, so "days", which ends on 20260323, is
  // expected in the table as lasting to 2026-03-22.
  const std::string db = store(calendar(
      event("allday", "DTSTART;VALUE=DATE:20260315\r\nDTEND;VALUE=DATE:20260316\r\n") +
      event("days", "DTSTART;VALUE=DATE:20260320\r\nDTEND;VALUE=DATE:20260323\r\n") +
      event("floating", "DTSTART:20260316T093000\r\nDTEND:20260316T103000\r\n") +
      event("utc", "DTSTART:20260316T093000Z\r\nDTEND:20260316T103000Z\r\n") +
      event("berlin", "DTSTART;TZID=Europe/Berlin:20260316T093000\r\nDTEND;TZID=Europe/Berlin:20260316T103000\r\n")));
  struct Case {
    const char* zone;  // --zone, or TZ when it starts with "TZ="
    const char* uid;
    const char* row;  // START and END as the table shows them
  };
  // On 16 March 2026 New York already has summer time (-04:00) and Berlin does not yet (+01:00).
  // The Berlin event at 09:30 is thus 08:30 in UTC, 04:30 in New York and 17:30 in Tokyo. Days and
  // floating times read the same in each zone listed.
  const Case cases[] = {
      {"America/New_York", "allday", "2026-03-15        2026-03-15"},
      {"Pacific/Kiritimati", "allday", "2026-03-15        2026-03-15"},
      {"America/New_York", "days", "2026-03-20        2026-03-22"},
      {"America/New_York", "floating", "2026-03-16 09:30  2026-03-16 10:30"},
      {"Asia/Kolkata", "floating", "2026-03-16 09:30  2026-03-16 10:30"},
      {"America/New_York", "utc", "2026-03-16 05:30  2026-03-16 06:30"},
      {"Asia/Kolkata", "utc", "2026-03-16 15:00  2026-03-16 16:00"},
      {"America/New_York", "berlin", "2026-03-16 04:30  2026-03-16 05:30"},
      {"UTC", "berlin", "2026-03-16 08:30  2026-03-16 09:30"},
      {"TZ=Asia/Tokyo", "berlin", "2026-03-16 17:30  2026-03-16 18:30"},
      {"TZ=Asia/Tokyo", "allday", "2026-03-15        2026-03-15"},
      {"TZ=:America/New_York", "utc", "2026-03-16 05:30  2026-03-16 06:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.uid);
    const std::string zone = c.zone;
    const bool tz = zone.rfind("TZ=", 0) == 0;
    std::vector<std::string> args = {"list", "--db", db};
    if (!tz) args.insert(args.end(), {"--zone", zone});
    // When the zone comes from --zone, TZ is set to UTC, so the rows for other zones also show
    // that the option wins over the environment.
    Result r = run(args, tz ? zone.substr(3) : "UTC");
    ASSERT_EQ(r.status, 0) << r.err;
    bool found = false;
    for (const std::string& line : lines(r.out)) {
      // Two spaces separate the columns, so the uid is looked for as the start of a column; lines
      // without it are passed over.
      if (line.find(std::string("  ") + c.uid) == std::string::npos) continue;
      found = true;
      const std::string row = c.row;
      EXPECT_EQ(line.substr(0, row.size()), row) << r.out;
      // The blank after the expected text proves that the END value stops there, for instance that
      // no time follows the day of an all-day event.
      EXPECT_EQ(line[row.size()], ' ') << r.out;
    }
    // Without this check, a listing that lacks the event would skip every comparison above and
    // pass.
    EXPECT_TRUE(found) << r.out;
    std::string named = tz ? zone.substr(3) : zone;
    // POSIX allows a colon before the zone name in TZ. The tool is expected to name the zone
    // without it.
    if (named[0] == ':') named.erase(0, 1);
    EXPECT_NE(r.err.find("times in " + named), std::string::npos) << r.err;
  }
}

// ---- terminal safety ----

TEST_F(CalfilterList, AHostileInvitationCannotDriveTheTerminal) {
  // The texts hold sequences that clear the screen, write the clipboard, set the window title, and
  // a C1 control (U+009B, in UTF-8 the bytes C2 9B). That literal is split before "31m" because a
  // hex escape takes in every hex digit that follows it.
  const std::string db = store(calendar(event(
      "evil",
      "DTSTART:20260316T093000Z\r\n"
      "LOCATION:clear\x1b[2J\x1b[H\r\n"
      "DESCRIPTION:clip\x1b]52;c;ZXZpbA==\x07 C1 \xc2\x9b" "31m DEL \x7f\r\n"
      "CATEGORIES:title\x1b]0;owned\x1b\\\r\n"
      "RRULE:FREQ=DAILY;COUNT=2\r\n")));
  // The summary line of the event holds the hostile texts too.
  const std::string summary = "SUMMARY:retitle\x1b]0;owned\x07 bell\x07";
  // event() has already written SUMMARY:evil2, so this event carries two SUMMARY lines. The first
  // case below expects the text of the second one in the table.
  std::string text = calendar(event("evil2", "DTSTART:20260316T093000Z\r\n" + summary + "\r\n"));
  std::ofstream((dir / "evil2.ics").string(), std::ios::binary) << text;
  ASSERT_EQ(run({"import", "--db", db, (dir / "evil2.ics").string()}).status, 0);
  struct Case {
    std::vector<std::string> options;
    const char* shown;  // how one of the sequences appears
  };
  const Case cases[] = {
      {{}, "retitle\\u{1B}]0;owned\\u{7} bell\\u{7}"},
      {{"--from", "2026-03-16", "--to", "2026-03-17"}, "clear\\u{1B}[2J\\u{1B}[H"},
      {{"--format", "json"}, "clip\\u001B]52;c;ZXZpbA==\\u0007 C1 \\u009B31m DEL \\u007F"},
      {{"--format", "json"}, "title\\u001B]0;owned\\u001B\\\\"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--db", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = run(args, "UTC");
    SCOPED_TRACE(r.out);
    ASSERT_EQ(r.status, 0) << r.err;
    // The unsigned type matters: with a signed char, bytes of UTF-8 text from 0x80 up would be
    // negative and fail the check.
    for (unsigned char ch : r.out) {
      ASSERT_TRUE((ch >= 0x20 && ch != 0x7F) || ch == '\n') << "raw byte " << int(ch);
    }
    // The loop above lets C2 and 9B through, as both are above 0x20, so the C1 control needs a
    // search of its own.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(r.out.find(c.shown), std::string::npos);
  }
}

// ---- ranges, occurrences and libical ----

// The starts libical finds for each UID of `text` whose occurrences overlap [from, to), as
// the listing writes them: all-day "YYYY-MM-DD", floating "YYYY-MM-DDTHH:MM:SS", otherwise
// seconds since 1970 (UTC).
std::map<std::string, std::set<std::string>> libicalStarts(const std::string& text, icaltimetype from, icaltimetype to,
                                                           icaltimezone* listing) {
  std::map<std::string, std::set<std::string>> starts;
  // The deleter frees the whole tree, including the events the loop below walks through, on every
  // way out of the function.
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()), icalcomponent_free);
  EXPECT_TRUE(root);
  if (!root) return starts;
  // libical's callback is a plain C function pointer, so its lambda can capture nothing. This
  // struct carries what it needs through the void pointer.
  struct Collect {
    std::set<std::string>* into;
    bool isDate, floating;
    time_t from, to;
    time_t length;  // DTEND - DTSTART in seconds
  };
  for (icalcomponent* e = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    const icaltimetype start = icalcomponent_get_dtstart(e);
    // Indexing the map creates an entry even for an event with no occurrence in the range; the
    // caller removes the empty ones. The pointer stays valid while further events are added,
    // because a std::map does not move its elements.
    Collect c{&starts[icalcomponent_get_uid(e)], start.is_date != 0, start.zone == nullptr && !icaltime_is_utc(start), 0, 0,
              0};
    const icaltimetype end = icalcomponent_get_dtend(e);
    // libical works out the end from DURATION when there is no DTEND. With neither, an all-day
    // event lasts one day and a timed one keeps the length 0.
    if (!icaltime_is_null_time(end)) {
      c.length = icaltime_as_timet_with_zone(end, end.zone) - icaltime_as_timet_with_zone(start, start.zone);
    } else if (c.isDate) {
      c.length = 86'400;
    }
    // Days and floating times are compared with the range as wall clocks, the others as
    // instants of the listing's zone.
    c.from = c.isDate || c.floating ? icaltime_as_timet(from) : icaltime_as_timet_with_zone(from, listing);
    // For a New York listing from 2026-03-01, an all-day event is measured against 00:00 of that
    // day as written, a Berlin event against 05:00 UTC, which is midnight in New York.
    c.to = c.isDate || c.floating ? icaltime_as_timet(to) : icaltime_as_timet_with_zone(to, listing);
    // libical is asked for three days more on each side, so that neither zone offsets nor an
    // occurrence already under way at the start of the range can make it leave one out. The
    // overlap test in the callback then drops the surplus.
    icaltimetype wideFrom = from, wideTo = to;
    icaltime_adjust(&wideFrom, -3, 0, 0, 0);
    icaltime_adjust(&wideTo, 3, 0, 0, 0);
    icalcomponent_foreach_recurrence(
        e, wideFrom, wideTo,
        [](icalcomponent*, icaltime_span* span, void* data) {
          auto* into = static_cast<Collect*>(data);
          const time_t until = span->start + into->length;
          // The range is half open: an occurrence that ends exactly at `from` is out, and so is
          // one that starts exactly at `to`. One without length has until == start, so it would
          // fail the first half at `from` itself; the second half lets it in there.
          const bool overlaps =
              span->start < into->to && (until > into->from || (until <= span->start && span->start >= into->from));
          if (!overlaps) return;
          std::tm tm{};
          const time_t t = span->start;
          // For days and floating times the seconds are the wall clock read as UTC, so gmtime_r
          // gives back the written day and hour whatever zone the test machine is in.
          gmtime_r(&t, &tm);
          char buf[32];
          if (into->isDate) {
            std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
          } else if (into->floating) {
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
          } else {
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
          }
          into->into->insert(buf);
        },
        &c);
  }
  return starts;
}

// A listed start as libicalStarts writes it.
std::string instantOf(const std::string& iso) {
  // Only a time with an offset has 25 characters, as in 2026-03-16T04:30:00-04:00: 19 for date and
  // time, 6 for the offset. A day has 10 and a floating time 19, and both are compared as text.
  if (iso.size() != 25) return iso;  // a day or a floating time
  std::tm tm{};
  strptime(iso.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  // timegm reads the wall clock as UTC and the offset is then taken off. For 04:30 at -04:00 the
  // offset is -14400 seconds, and subtracting it gives 08:30 UTC.
  const long long local = static_cast<long long>(timegm(&tm));
  const int sign = iso[19] == '-' ? -1 : 1;
  const int offset = sign * (std::stoi(iso.substr(20, 2)) * 3600 + std::stoi(iso.substr(23, 2)) * 60);
  return std::to_string(local - offset);
}

TEST_F(CalfilterList, OccurrencesInARangeAreLibicalsWithTheExceptionsLeftOut) {
  // Rules the host keeps exactly; starts and UNTILs around the daylight-saving changes of
  // Europe (29 March, 25 October 2026) and the United States (8 March, 1 November 2026).
  const std::string events =
      event("berlin-daily", "DTSTART;TZID=Europe/Berlin:20260301T093000\r\nDTEND;TZID=Europe/Berlin:20260301T103000\r\n"
                            "RRULE:FREQ=DAILY;COUNT=40\r\n") +
      event("berlin-weekend-late",
            "DTSTART;TZID=Europe/Berlin:20260307T233000\r\nDTEND;TZID=Europe/Berlin:20260308T003000\r\n"
            "RRULE:FREQ=WEEKLY;BYDAY=SA,SU;UNTIL=20260412T213000Z\r\n") +
      event("berlin-weekly-exdates",
            "DTSTART;TZID=Europe/Berlin:20260302T080000\r\nDTEND;TZID=Europe/Berlin:20260302T090000\r\n"
            "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\nEXDATE;TZID=Europe/Berlin:20260304T080000,20260330T080000\r\n"
            "EXDATE:20260410T060000Z\r\n") +
      event("berlin-last-sunday", "DTSTART;TZID=Europe/Berlin:20251026T100000\r\nDURATION:PT1H\r\n"
                                  "RRULE:FREQ=MONTHLY;BYDAY=-1SU\r\n") +
      event("berlin-second-tuesday",
            "DTSTART;TZID=Europe/Berlin:20260113T090000\r\nDTEND;TZID=Europe/Berlin:20260113T100000\r\n"
            "RRULE:FREQ=MONTHLY;BYDAY=2TU;UNTIL=20261231T235959Z\r\nEXDATE;TZID=Europe/Berlin:20260414T090000\r\n") +
      event("newyork-biweekly", "DTSTART;TZID=America/New_York:20260224T183000\r\nDTEND;TZID=America/New_York:20260224T193000\r\n"
                                "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH\r\n") +
      event("newyork-monthly-15", "DTSTART;TZID=America/New_York:20260115T120000\r\nDTEND;TZID=America/New_York:20260115T130000\r\n"
                                  "RRULE:FREQ=MONTHLY;COUNT=3\r\n") +
      event("utc-every-2-days", "DTSTART:20260302T120000Z\r\nDTEND:20260302T123000Z\r\n"
                                "RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20260320T120000Z\r\n") +
      event("floating-weekly", "DTSTART:20260303T070000\r\nDTEND:20260303T080000\r\n"
                               "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH\r\nEXDATE:20260317T070000\r\n") +
      event("allday-second-sunday", "DTSTART;VALUE=DATE:20250309\r\nDTEND;VALUE=DATE:20250310\r\n"
                                    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n") +
      event("allday-fridays", "DTSTART;VALUE=DATE:20260306\r\nRRULE:FREQ=WEEKLY;BYDAY=FR;COUNT=4\r\n") +
      event("allday-31st", "DTSTART;VALUE=DATE:20260131\r\nDTEND;VALUE=DATE:20260201\r\nRRULE:FREQ=MONTHLY\r\n") +
      event("allday-yearly-29feb", "DTSTART;VALUE=DATE:20240229\r\nRRULE:FREQ=YEARLY\r\n") +
      event("once-inside", "DTSTART;TZID=Europe/Berlin:20260320T150000\r\nDTEND;TZID=Europe/Berlin:20260320T160000\r\n") +
      event("once-outside", "DTSTART;TZID=Europe/Berlin:20270320T150000\r\nDTEND;TZID=Europe/Berlin:20270320T160000\r\n");
  // The tool and libical get the very same text. Among its edges, the UNTIL of
  // berlin-weekend-late, 21:30 UTC on 12 April, is exactly that Sunday's 23:30 start in Berlin,
  // and the EXDATE written as 06:00 UTC on 10 April has to cancel an 08:00 Berlin start.
  const std::string text = calendar(events);
  const std::string db = store(text);
  struct Range {
    const char* zone;
    const char* from;
    const char* to;
  };
  // The ranges take in both March changes, the European one close up, a February without a 31st,
  // both autumn changes seen from a zone that has none, and 29 February of a leap year for the
  // yearly event of that day.
  const Range ranges[] = {
      {"America/New_York", "2026-03-01", "2026-04-15"},
      {"Europe/Berlin", "2026-03-25", "2026-04-02"},
      {"UTC", "2026-02-01", "2026-02-28"},
      {"Asia/Tokyo", "2026-10-20", "2026-11-05"},
      {"America/New_York", "2028-02-28", "2028-03-31"},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(std::string(range.zone) + " " + range.from + " .. " + range.to);
    Result r = run({"list", "--db", db, "--zone", range.zone, "--from", range.from, "--to", range.to, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Sets compare which starts are listed, not their order or whether one is listed twice.
    std::map<std::string, std::set<std::string>> listed;
    for (const std::string& line : lines(r.out)) listed[field(line, "uid")].insert(instantOf(field(line, "start")));
    std::string from = range.from, to = range.to;
    from.erase(std::remove(from.begin(), from.end(), '-'), from.end());
    to.erase(std::remove(to.begin(), to.end(), '-'), to.end());
    icaltimetype end = icaltime_from_string((to + "T000000").c_str());
    // --to names the last day to be listed, while libicalStarts takes an exclusive end. For --to
    // 2026-04-15 the end is therefore midnight at the start of 16 April.
    icaltime_adjust(&end, 1, 0, 0, 0);
    icaltimezone* zone = std::string(range.zone) == "UTC" ? icaltimezone_get_utc_timezone()
                                                         : icaltimezone_get_builtin_timezone(range.zone);
    ASSERT_NE(zone, nullptr);
    auto expected = libicalStarts(text, icaltime_from_string((from + "T000000").c_str()), end, zone);
    // Events with nothing in the range are not listed at all, so their empty entries must go
    // before the two sides are compared.
    std::erase_if(expected, [](const auto& entry) { return entry.second.empty(); });
    // Guards against a comparison of nothing with nothing, which would pass.
    EXPECT_FALSE(expected.empty());
    for (const auto& [uid, starts] : expected) {
      SCOPED_TRACE(uid);
      // If the listing lacks this uid, indexing yields an empty set, and the comparison fails with
      // the missing starts shown.
      EXPECT_EQ(listed[uid], starts);
    }
    // The loop above looks only at events libical found, so this one catches events that the tool
    // lists beyond those.
    for (const auto& [uid, starts] : listed) EXPECT_TRUE(expected.count(uid)) << uid << " listed but not in libical's";
  }
}

TEST_F(CalfilterList, RangesSearchAndFormats) {
  const std::string db = store(calendar(
      event("standup", "DTSTART;TZID=Europe/Berlin:20260302T093000\r\nDTEND;TZID=Europe/Berlin:20260302T094500\r\n"
                       "RRULE:FREQ=DAILY;COUNT=5\r\nLOCATION:Room Elbe\r\n") +
      event("party", "DTSTART;VALUE=DATE:20260306\r\nDESCRIPTION:Bring a Cake, please\r\n") +
      event("review", "DTSTART:20260310T140000Z\r\nDTEND:20260310T150000Z\r\nCATEGORIES:Work\r\n")));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> uids;  // in the order listed
  };
  // With a range, each occurrence is a line of its own. Without one, each event is listed once,
  // which is why "elbe" finds a single standup although it repeats five times. The searches also
  // differ in case from the stored text.
  const Case cases[] = {
      {{"--from", "2026-03-01", "--to", "2026-03-31"},
       {"standup", "standup", "standup", "standup", "party", "standup", "review"}},
      // An all-day event comes first on its day.
      {{"--from", "2026-03-04", "--to", "2026-03-06"}, {"standup", "standup", "party", "standup"}},
      {{"--from", "2026-03-06", "--to", "2026-03-06"}, {"party", "standup"}},
      {{"--from", "2026-03-07", "--to", "2026-03-09"}, {}},
      {{"--search", "elbe"}, {"standup"}},
      {{"--search", "CAKE"}, {"party"}},
      {{"--search", "work", "--from", "2026-03-01", "--to", "2026-03-31"}, {"review"}},
      {{"--search", "nothing"}, {}},
      {{}, {"standup", "party", "review"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--db", db, "--zone", "UTC", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = run(args);
    SCOPED_TRACE(r.out + r.err);
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> uids;
    for (const std::string& line : lines(r.out)) uids.push_back(field(line, "uid"));
    EXPECT_EQ(uids, c.uids);
  }

  // CSV: a header and one row per occurrence; ICS: the matching events whole, for libical.
  Result csv = run({"list", "--db", db, "--zone", "UTC", "--format", "csv", "--from", "2026-03-02", "--to", "2026-03-03"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // 09:30 in Berlin is 08:30 in UTC. The rule has COUNT=5 from 2 March, so its last day is 6
  // March, and that is the "until" the repeats column shows. CSV rows end in CRLF, unlike the
  // lines of the JSON listing.
  EXPECT_EQ(csv.out,
            "uid,summary,location,description,categories,start,end,allDay,floating,timeZone,recurring,repeats\r\n"
            "standup,standup,Room Elbe,,,2026-03-02T08:30:00+00:00,2026-03-02T08:45:00+00:00,false,false,Europe/Berlin,"
            "true,daily until 2026-03-06\r\n"
            "standup,standup,Room Elbe,,,2026-03-03T08:30:00+00:00,2026-03-03T08:45:00+00:00,false,false,Europe/Berlin,"
            "true,daily until 2026-03-06\r\n");
  // The letter e occurs in some text of all three events, so the range is what could leave one
  // out. Standup is still in it through its occurrences of 5 and 6 March.
  Result ics = run({"list", "--db", db, "--format", "ics", "--search", "e", "--from", "2026-03-05", "--to", "2026-03-31"});
  ASSERT_EQ(ics.status, 0) << ics.err;
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(ics.out.c_str()), icalcomponent_free);
  ASSERT_TRUE(root) << ics.out;
  std::set<std::string> uids;
  for (icalcomponent* e = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    uids.insert(icalcomponent_get_uid(e));
    if (std::string(icalcomponent_get_uid(e)) == "standup") {
      // The rule must still be there: the event is written whole, not as the single occurrences
      // that fell in the range.
      EXPECT_NE(icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY), nullptr);
    }
  }
  EXPECT_EQ(uids, (std::set<std::string>{"standup", "party", "review"}));

  // Not a terminal: plain, nothing cut however long.
  const std::string longTitle(300, 'x');
  // This replaces the store used so far in the test, since store() always writes to the same path.
  const std::string db2 = store(calendar(event("long", "DTSTART:20260310T140000Z\r\nLOCATION:" + longTitle + "\r\n")));
  Result plain = run({"list", "--db", db2}, "UTC");
  EXPECT_NE(plain.out.find(longTitle), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("..."), std::string::npos) << plain.out;
}

TEST_F(CalfilterList, TheTableFitsTheTerminalAndCsvThereIsEscaped) {
  const std::string db = store(calendar(
      event("long", "DTSTART;TZID=Europe/Berlin:20260302T093000\r\nDTEND;TZID=Europe/Berlin:20260302T094500\r\n"
                    "LOCATION:" + std::string(120, 'l') + "\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\r\n"
                    "DESCRIPTION:line one\x1b[2J\r\n")));
  struct Case {
    unsigned short columns;
    bool location, repeats;  // whether the columns are shown
    bool cut;                // whether the location is cut
  };
  // As the terminal narrows, the location is first cut (100), then the REPEATS column goes (60),
  // then LOCATION goes as well (50). At 50 nothing is cut because the long text is no longer
  // shown.
  const Case cases[] = {{200, true, true, false}, {100, true, true, true}, {60, true, false, true}, {50, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string shown = onTerminal({"list", "--db", db}, c.columns);
    std::size_t rows = 0;
    // The tool ends its lines with a newline, which the terminal turns into CRLF, so lines() would
    // leave a carriage return on each and make it one too long for the width check.
    for (std::size_t from = 0, end; (end = shown.find("\r\n", from)) != std::string::npos; from = end + 2) {
      const std::string line = shown.substr(from, end - from);
      if (line.rfind("START", 0) != 0 && line.rfind("2026-", 0) != 0) continue;  // the summary line
      ++rows;
      // Bytes can stand for columns here because the header and the row hold only ASCII.
      EXPECT_LE(line.size(), c.columns) << line;
      if (line.rfind("START", 0) == 0) {
        EXPECT_EQ(line.find("LOCATION") != std::string::npos, c.location) << line;
        EXPECT_EQ(line.find("REPEATS") != std::string::npos, c.repeats) << line;
      } else {
        // The 120 columns of the location are cut to what the terminal leaves.
        EXPECT_EQ(line.find("l...") != std::string::npos, c.cut) << line;
        EXPECT_EQ(line.find(std::string(120, 'l')) != std::string::npos, c.location && !c.cut) << line;
      }
    }
    // The header and one row for the repeating event. The count also catches a listing whose lines
    // were all skipped above.
    EXPECT_EQ(rows, 2u) << shown;
  }
  for (const char* format : {"csv", "ics"}) {
    SCOPED_TRACE(format);
    std::string shown = onTerminal({"list", "--db", db, "--format", format}, 80);
    // The progress line of an export clears itself with the tool's own sequence.
    for (std::size_t at; (at = shown.find("\x1b[K")) != std::string::npos;) shown.erase(at, 3);
    // With the tool's own clearing sequence removed, an escape character still present could only
    // have come from the event's description.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("line one\\u{1B}[2J"), std::string::npos) << shown;
  }
}

TEST_F(CalfilterList, BadRangesAndFormatsAreUsageErrors) {
  const std::string db = store(calendar(event("one", "DTSTART:20260310T140000Z\r\n")));
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  // Some messages are given only by their beginning, since the test looks for them anywhere in the
  // error output. A day that does not exist, 30 February, must be refused and not moved into
  // March.
  const Case cases[] = {
      {{"--from", "2026-02-30"}, "--from takes YYYY-MM-DD, today, tomorrow, yesterday or +Nd/-Nw, not '2026-02-30'"},
      {{"--to", "soon"}, "--to takes YYYY-MM-DD"},
      {{"--from", "2026-03-10", "--to", "2026-03-01"}, "--to 2026-03-01 is before --from 2026-03-10"},
      {{"--format", "xcs"}, "--format takes table, json, csv or ics, not 'xcs'"},
      {{"--search"}, "--search needs a value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--db", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Standard output stays empty on a usage error, so a script reading it does not take the
    // message for data.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// ---- the store ----

TEST_F(CalfilterList, ProcessesCreatingOneStoreAtOnceAllStoreIntoIt) {
  const std::string file = (dir / "in.ics").string();
  std::ofstream(file, std::ios::binary)
      << calendar(event("a", "DTSTART:20260310T140000Z\r\n") + event("b", "DTSTART:20260311T140000Z\r\n"));
  constexpr int kProcesses = 8;
  // How the processes interleave differs from run to run, so the race is repeated, each time on a
  // store that does not exist yet.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string db = (dir / ("new-" + std::to_string(round) + ".db")).string();
    std::vector<pid_t> pids;
    // Each process has a tag of its own; with a shared one they would overwrite each other's
    // output files.
    for (int i = 0; i < kProcesses; ++i) pids.push_back(start({"import", "--db", db, file}, "UTC", "p" + std::to_string(i)));
    for (int i = 0; i < kProcesses; ++i) {
      // Waiting in order is fine even if a later process ends first: its status is kept until it
      // is asked for.
      Result r = wait(pids[static_cast<std::size_t>(i)], "p" + std::to_string(i));
      EXPECT_EQ(r.status, 0) << r.err;
      // The first to write stores the two events, the others update them.
      EXPECT_TRUE(r.err.find("stored 2 events") != std::string::npos ||
                  r.err.find("stored 0 events, updated 2") != std::string::npos)
          << r.err;
    }
    Result listed = run({"list", "--db", db, "--format", "json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 2u) << "each event once, however many imported it at once";
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The stores are named new-0.db and so on, without a dot in front, so only leftover files with
    // ".new-" inside their names match.
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path() << " left behind";
  }
}

// The names and contents of the files of a folder.
std::map<std::string, std::string> filesOf(const fs::path& folder) {
  // Two of these maps are equal only if no file was added, removed or altered, which lets a test
  // compare a folder before and after a command. Subfolders are not entered.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

int schemaVersion(const std::string& path) {
  sqlite3* db = nullptr;
  // Opened read-only so that looking at the version neither creates the file nor changes it.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  // If the store cannot be opened or read the result is -1, which matches no version a test
  // expects.
  const int v = st != nullptr && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

TEST_F(CalfilterList, ReadingCommandsReadAStoreInAFolderTheyCannotWrite) {
  const fs::path folder = dir / "readonly";
  fs::create_directories(folder);
  const std::string db = (folder / "cal.db").string();
  const std::string file = (dir / "in.ics").string();
  std::ofstream(file, std::ios::binary) << calendar(event("a", "DTSTART:20260310T140000Z\r\n"));
  ASSERT_EQ(run({"import", "--db", db, file}).status, 0);
  // Root writes everywhere: the commands then run as nobody, to whom the folder is read-only.
  const bool root = ::geteuid() == 0;
  // The folder can still be listed and entered, but no file can be created in it, not even a
  // journal beside the store.
  if (!root) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Taken after the import, so only the reading commands that follow can make a difference.
  const auto before = filesOf(folder);
  struct Case {
    std::vector<std::string> args;
    const char* out;  // what the output holds
  };
  const Case cases[] = {
      {{"list", "--db", db}, "2026-03-10 14:00"},
      {{"list", "--db", db, "--from", "2026-03-01", "--to", "2026-03-31", "--format", "json"}, "\"uid\":\"a\""},
      {{"export", "--db", db, "-"}, "UID:a"},
      {{"list", "--db", db, "--format", "ics"}, "UID:a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Result r = wait(start(c.args, "UTC", "run", root), "run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(filesOf(folder), before) << "a reading command changed the folder";
  }
  // The folder needs its write permission back, or TearDown could not delete the store inside it.
  // The loop uses EXPECT and not ASSERT, so this line is reached after a failure too.
  fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(CalfilterList, AnOlderStoreIsReadAsItIsAndUpgradedOnlyByAWritingCommand) {
  const std::string file = (dir / "in.ics").string();
  std::ofstream(file, std::ios::binary) << calendar(event("a", "DTSTART:20260310T140000Z\r\n"));
  const std::string db = (dir / "old.db").string();
  // The store is made by the current tool and then taken back to the older layout by hand.
  ASSERT_EQ(run({"import", "--db", db, file}).status, 0);
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    for (const char* sql : si::test::kToVersion3Sql) ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // These run after the shared statements above. SQLite refuses to drop a column that an index
    // still uses, so keep the DROP INDEX ahead of the column drops. The last statement sets the
    // number by which the store counts as version 1.
    for (const char* sql : {"DROP INDEX records_by_key", "ALTER TABLE records DROP COLUMN key_copy",
                            "CREATE INDEX records_by_container ON records(kind, container, uid)",
                            "ALTER TABLE records DROP COLUMN collection_counts",
                            "ALTER TABLE reminders DROP COLUMN collection_counts", "PRAGMA user_version=1"}) {
      ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // The connection is closed before the tool opens the same file, so that no lock of the test is
    // in its way.
    sqlite3_close(handle);
  }
  struct Case {
    std::vector<std::string> args;
    const char* said;
    int versionAfter;
  };
  // The order of the cases matters, as they share one store: the first three must leave it at
  // version 1, the real import brings it to 5, and only after that can the last list run without a
  // word about versions.
  const Case cases[] = {
      {{"list", "--db", db}, "is a store of schema version 1, read as it is; the next import upgrades it to version 5", 1},
      {{"export", "--db", db, "-"}, "the next import upgrades it", 1},
      {{"import", "--dry-run", "--db", db, file}, "the next import upgrades it", 1},
      {{"import", "--db", db, file}, "from schema version 1 to 5", 5},
      {{"list", "--db", db}, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty `said` means that the schema version must not be mentioned at all.
    if (*c.said != '\0') {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("schema version"), std::string::npos) << r.err;
    }
    EXPECT_EQ(schemaVersion(db), c.versionAfter);
  }
  Result listed = run({"list", "--db", db, "--format", "json"});
  // The same file was imported before and after the change of layout. A single line shows that the
  // upgraded store still recognised the event.
  EXPECT_EQ(lines(listed.out).size(), 1u) << "the second import updated the event: " << listed.out;
}

TEST_F(CalfilterList, ReadingWithoutAStoreMakesNone) {
  const std::string file = (dir / "in.ics").string();
  std::ofstream(file, std::ios::binary) << calendar(event("a", "DTSTART:20260310T140000Z\r\n"));
  const std::string db = (dir / "none.db").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  // Without --db the commands use the default store, and its absence counts as an empty schedule
  // with status 0. A store named with --db that is not there is an error when listing, but not for
  // a dry run of an import.
  const Case cases[] = {
      {{"list"}, 0, "0 events in"},
      {{"export", "-"}, 0, "wrote 0 events"},
      {{"import", "--dry-run", "--db", db, file}, 0, "would store 1 event"},
      {{"list", "--db", db}, 1, "no schedule store at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(db));
    // start() points XDG_DATA_HOME at the test's own data folder, so this is where the default
    // store would have appeared, and the user's real one is never touched.
    EXPECT_FALSE(fs::exists(dir / "data" / "calfilter" / "schedule.db"));
  }
}

}  // namespace
