// calfilter with CDE appointment files: iCalendar to .tmp and back keeps title, date, start,
// end and repetition; bad blocks are left out with their line and reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::kCorpus;
using si::test::readFile;

// Binary mode keeps \r\n and \n as the test spells them. The temporary stream closes at the end of
// the statement, so the file is complete before calfilter opens it.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test a directory named after the process and the test, so runs side by side do not
// share files.
class CalfilterCde : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("calfilter-cde-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that crashed under the same process id may have left files, and old output
    // could satisfy a check.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs calfilter with `args` (paths inside `dir`, no shell characters) in UTC; gives the
  // exit status, standard error in `err`.
  int run(const std::string& args) {
    // TZ=UTC makes the human lines predictable: 093000Z must come out as 9:30am. XDG_DATA_HOME
    // keeps the tool's data inside the test directory. The relative name stderr lands in `dir`
    // because of the cd.
    const std::string command = "cd '" + dir.string() + "' && TZ=UTC XDG_DATA_HOME='" + (dir / "data").string() +
                                "' '" + SI_CALFILTER + "' " + args + " 2>stderr";
    const int status = std::system(command.c_str());
    err = readFile(dir / "stderr");
    // std::system returns a wait status, not the exit code. A child killed by a signal gives -1,
    // which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir;
  std::string err;
};

// Covers a weekly rule with an end date, an all-day event and a monthly rule with a count. The
// first title contains "Date: 1/1/1999", which a reader that looks for keywords anywhere in a line
// would take for the date.
TEST_F(CalfilterCde, ConvertToTmpAndBackKeepsTheAppointments) {
  writeFile(dir / "in.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
            "BEGIN:VEVENT\r\nUID:a1\r\nSUMMARY:Planning\\, Date: 1/1/1999\r\n"
            "DTSTART:20000315T093000Z\r\nDTEND:20000315T100000Z\r\n"
            "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20000407T093000Z\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:a2\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20000501\r\n"
            "DTEND;VALUE=DATE:20000502\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:a3\r\nSUMMARY:Review\r\nDTSTART:20000320T140000Z\r\n"
            "DTEND:20000320T153000Z\r\nRRULE:FREQ=MONTHLY;COUNT=3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  ASSERT_EQ(run("convert in.ics out.tmp"), 0) << err;
  const std::string tmp = readFile(dir / "out.tmp");
  // For counts weeks here, not occurrences. From Wednesday 15 March the weeks end on the Fridays
  // 17, 24 and 31 March and 7 April, which is the UNTIL date, so the value is 4 although the rule
  // has eleven occurrences.
  EXPECT_NE(tmp.find("\tDate: 3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am\n\tRepeat: Mon, Wed, fri\n\tFor: 4\n"
                     "\tWhat: Planning, Date: 1/1/1999\n"),
            std::string::npos)
      << tmp;
  // DTEND of an all-day event is exclusive, so 1 May to 2 May is the single day 5/1, written as
  // 12:00am to 11:59pm.
  EXPECT_NE(tmp.find("\tDate: 5/1/2000\n\tStart: 12:00am\n\tEnd: 11:59pm\n\tRepeat: One Time\n"), std::string::npos);

  ASSERT_EQ(run("convert out.tmp back.ics"), 0) << err;
  const std::string ics = readFile(dir / "back.ics");
  EXPECT_NE(ics.find("SUMMARY:Planning\\, Date: 1/1/1999\r\n"), std::string::npos) << ics;
  // The expected text stops after the seconds, so the check holds with or without a trailing Z.
  EXPECT_NE(ics.find("DTSTART:20000315T093000"), std::string::npos) << ics;
  EXPECT_NE(ics.find("DTEND:20000315T100000"), std::string::npos) << ics;
  EXPECT_NE(ics.find("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20000407"), std::string::npos) << ics;
  // The block gives clock times only, yet the whole-day span must come back as a DATE value.
  EXPECT_NE(ics.find("DTSTART;X-TIME=000000;VALUE=DATE:20000501"), std::string::npos) << ics;
  EXPECT_NE(ics.find("DTSTART:20000320T140000"), std::string::npos) << ics;
  // The count of 3 comes back as the date of the last occurrence: 20 March, 20 April, 20 May.
  EXPECT_NE(ics.find("RRULE:FREQ=MONTHLY;UNTIL=20000520"), std::string::npos) << ics;

  ASSERT_EQ(run("convert out.tmp again.tmp"), 0) << err;
  EXPECT_EQ(readFile(dir / "again.tmp"), tmp) << "a block read and written again is the same block";
}

// Every repeat phrase through iCalendar and back: the human-readable lines come back as they
// were, so the two formats agree on the date, the times, the repetition and its count.
TEST_F(CalfilterCde, EveryPhraseSurvivesTheWayThroughICalendar) {
  const char* phrases[] = {"One Time",      "daily",         "weekly",  "every two weeks",    "monday thru friday",
                           "Mon, Wed, fri", "Tuesday, Thursday", "monthly", "monthly by weekday", "yearly"};
  std::string human;
  std::string text;
  int n = 0;
  for (const char* phrase : phrases) {
    // The second case runs past midnight into the next day and starts on a 31st; the third is a
    // leap day taken as a whole day.
    for (const char* when : {"3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am", "1/31/2001\n\tStart: 11:45pm\n\tEnd: 12:15am",
                             "2/29/2004\n\tStart: 12:00am\n\tEnd: 11:59pm"}) {
      // One Time goes with a count of 0. The other counts cycle through 2 to 6 and use n before
      // the line below raises it: the first "daily" block has n = 3 and so a count of 5.
      const std::string count = std::string(phrase) == "One Time" ? "0" : std::to_string(2 + n % 5);
      const std::string lines = std::string("\tDate: ") + when + "\n\tRepeat: " + phrase + "\n\tFor: " + count +
                                "\n\tWhat: Appointment " + std::to_string(++n) + "\n";
      human += lines;
      // The machine part holds no dates or title, so the human lines are the only source for the
      // conversion.
      text += "\n\n\t** Calendar Appointment **\n//NONSGML Entry Delimiter//EN:string:end\n" + lines;
    }
  }
  writeFile(dir / "in.tmp", text);
  ASSERT_EQ(run("convert in.tmp mid.ics"), 0) << err;
  ASSERT_EQ(run("convert mid.ics out.tmp"), 0) << err;
  std::string back;
  std::istringstream out(readFile(dir / "out.tmp"));
  for (std::string line; std::getline(out, line);) {
    // Keeps the six human lines and drops the machine part. Since they are joined in file order,
    // the comparison also fails when blocks or lines change places.
    for (const char* key : {"\tDate:", "\tStart:", "\tEnd:", "\tRepeat:", "\tFor:", "\tWhat:"}) {
      if (line.starts_with(key)) back += line + "\n";
    }
  }
  EXPECT_EQ(back, human) << readFile(dir / "mid.ics");
}

// Records read from CDE get a UID made from the block: their .ics has one, the same .tmp
// imported again updates its records instead of adding them twice, and the same appointment
// written in another zone (other human lines, the same UTC lines) keeps its UID.
TEST_F(CalfilterCde, ImportsGetStableUids) {
  // The first block has UTC lines in its machine part; the other two have none, so their human
  // lines alone tell them apart.
  const std::string blocks =
      "\t** Calendar Appointment **\n//NONSGML Start Date//EN:datetime:20000315T093000Z\n"
      "//NONSGML End Date//EN:datetime:20000315T100000Z\n//EN:string:end\n"
      "\tDate: 3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am\n\tRepeat: weekly\n\tFor: 3\n\tWhat: Meeting\n"
      "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 3/15/2000\n\tStart:  9:30am\n\tEnd: 10:00am\n"
      "\tWhat: Meeting by hand\n"
      "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 5/1/2000\n\tStart: 12:00am\n\tEnd: 11:59pm\n"
      "\tWhat: Holiday\n";
  writeFile(dir / "in.tmp", blocks);
  ASSERT_EQ(run("convert in.tmp out.ics"), 0) << err;
  const std::string ics = readFile(dir / "out.ics");
  std::vector<std::string> uids;
  std::istringstream lines(ics);
  for (std::string line; std::getline(lines, line);) {
    // getline leaves the \r of each CRLF. If it stayed, the searches for uid + "\r\n" below would
    // look for two of them.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("UID:cde-")) uids.push_back(line);
  }
  // Stops the test here on a wrong number, because the checks below index three entries.
  ASSERT_EQ(uids.size(), 3u) << ics;
  EXPECT_NE(uids[0], uids[1]);
  EXPECT_NE(uids[1], uids[2]);
  EXPECT_NE(uids[0], uids[2]);
  // A second run over the same file must give the same UIDs, so they cannot depend on the clock or
  // the process.
  ASSERT_EQ(run("convert in.tmp again.ics"), 0) << err;
  for (const std::string& uid : uids) EXPECT_NE(readFile(dir / "again.ics").find(uid + "\r\n"), std::string::npos) << uid;

  // The first block as written by a user in New York: other human lines, the same instants.
  writeFile(dir / "ny.tmp",
            "\t** Calendar Appointment **\n//NONSGML Start Date//EN:datetime:20000315T093000Z\n"
            "//NONSGML End Date//EN:datetime:20000315T100000Z\n//EN:string:end\n"
            "\tDate: 3/15/2000\n\tStart:  4:30am\n\tEnd:  5:00am\n\tRepeat: Weekly\n\tFor: 3\n\tWhat: Meeting\n");
  // 4:30am in New York is 09:30 UTC in March 2000, before daylight saving starts. "Weekly" also
  // differs from "weekly" in case, and neither difference may reach the UID.
  ASSERT_EQ(run("convert ny.tmp ny.ics"), 0) << err;
  EXPECT_NE(readFile(dir / "ny.ics").find(uids[0] + "\r\n"), std::string::npos) << readFile(dir / "ny.ics");

  // Imported twice, and then with one block changed: updated, not duplicated.
  ASSERT_EQ(run("import --db store.db in.tmp"), 0) << err;
  // All three records exist by now, so the second import has to match each by its UID and report
  // three updates.
  ASSERT_EQ(run("import --db store.db in.tmp"), 0) << err;
  EXPECT_NE(err.find("updated 3"), std::string::npos) << err;
  ASSERT_EQ(run("list --db store.db --format csv > list.csv"), 0) << err;
  std::istringstream rows(readFile(dir / "list.csv"));
  std::size_t n = 0;
  for (std::string row; std::getline(rows, row);) n += row.empty() ? 0 : 1;
  // One heading row and three records; an import that added the blocks again would give seven
  // rows.
  EXPECT_EQ(n, 1u + 3u) << readFile(dir / "list.csv");
}

// A bad block does not fail the run: the status stays 0 and the good block is still written.
TEST_F(CalfilterCde, BadBlocksAreLeftOutWithTheirLine) {
  writeFile(dir / "bad.tmp",
            "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 3/45/2000\n\tWhat: bad\n"
            "\t** Calendar Appointment **\n//EN:string:end\n\tDate: 3/15/2000\n\tStart: 9:00am\n\tWhat: good\n");
  ASSERT_EQ(run("convert --warnings bad.tmp out.ics"), 0) << err;
  EXPECT_NE(err.find("bad.tmp:3: date does not parse"), std::string::npos) << err;
  EXPECT_NE(readFile(dir / "out.ics").find("SUMMARY:good"), std::string::npos);
  EXPECT_EQ(readFile(dir / "out.ics").find("SUMMARY:bad"), std::string::npos);

  writeFile(dir / "none.tmp", "no appointment here\n");
  // With no block at all there is nothing to convert, and that does fail the run.
  EXPECT_EQ(run("convert none.tmp none.ics"), 1);
  EXPECT_NE(err.find("no appointment"), std::string::npos) << err;
}

}  // namespace
