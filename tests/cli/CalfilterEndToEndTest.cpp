// calfilter end to end: the tool run as a person runs it, on real files of other programs,
// with the component loaded by the tool and a store on disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "host/ScheduleHost.h"
#include "platform/TextEncoding.h"

#ifdef SI_HAVE_LIBICAL
#include <libical/ical.h>
#include "../support/OlderStores.h"
#include "../support/TestFiles.h"
#endif

namespace fs = std::filesystem;

namespace {

using si::test::kCorpus;
using si::test::readFile;

// SI_SOURCE_DIR and SI_CALFILTER come from the build as macros, so the tests find their data and
// the tool wherever they are started from.
const fs::path kSource = SI_SOURCE_DIR;
// The expectations below depend on what this file holds: three events, one task, and two ORGANIZER
// lines once it is converted with the default options. Changing the sample means changing those
// numbers in many tests.
const fs::path kSample = kSource / "tests" / "data" / "sample.ics";

// What one finished run left behind. The status stays -1 until wait() fills it in, and the two
// texts are copies, so an earlier Result remains valid after the next run has overwritten the
// output files.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test a folder of its own and three ways to drive the tool: start() returns while the
// tool is still running, wait() collects its end and output, and run() does both. Tests that must
// act during a run, such as the ones sending SIGINT, use the first two separately.
class Calfilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name does
    // so for tests within one process.
    dir = fs::temp_directory_path() / ("calfilter-e2e-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended without TearDown may have left a folder of this
    // name. Tests that expect no store or no output file would fail on such leftovers.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Starts calfilter with `args`, its output into files of `dir`; the data directory is
  // inside `dir` too.
  pid_t start(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    // The child redirects its three standard streams and becomes the tool; the parent goes
    // straight on to return the pid. If execv fails, the child ends with _exit(127), which skips
    // the exit handlers inherited from the test program and shows up as status 127 in the Result.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      int in = ::open(stdinPath.c_str(), O_RDONLY);
      // O_TRUNC empties the output of the previous run. Since both files have fixed names in
      // `dir`, runs within one test have to follow one another: wait() must read them before the
      // next start().
      int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // execv takes pointers to writable characters, so the arguments are copied into `copies`
      // first. The pointers refer into those strings, which therefore must not change or go away
      // before the call.
      std::vector<char*> argv;
      std::string tool = SI_CALFILTER;
      argv.push_back(tool.data());
      std::vector<std::string> copies(args);
      for (auto& a : copies) argv.push_back(a.data());
      // execv finds the end of the argument list by this null pointer.
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // Blocks until the tool ends and only then reads the files, so the output is complete. Call it
  // once for a pid, since waitpid also removes the finished process.
  Result wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // A tool that was killed is reported as a shell would do it, 128 plus the signal number:
    // SIGKILL (9) gives 137. SIGINT (2) gives 130, the same number the tool uses when it handles
    // the interrupt itself, so tests of that also look at the message.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(dir / "stdout");
    r.err = readFile(dir / "stderr");
    return r;
  }
  Result run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    return wait(start(args, stdinPath));
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

// Counts the places where `what` begins. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Counts the records by opening the store in the test process through the host library, so that
// the numbers the tool prints are checked against the store itself. Events and tasks lie in
// separate containers, and `tasks` picks the one to count.
std::size_t storedRecords(const std::string& store, bool tasks = false) {
  auto session = si::host::openSchedule(store);
  auto cursors = si::Reference<si::XScheduleCursorFactory>::query(session);
  auto cursor = cursors->createCursor(
      si::host::createContainerDescriptor(session, tasks ? si::host::kTaskContainer : si::host::kEventContainer), 0);
  std::size_t n = 0;
  // first() returns false for an empty container, which gives 0; next(1) moves on by one record
  // and returns false after the last.
  for (bool on = cursor->first(); on; on = cursor->next(1)) ++n;
  return n;
}

TEST_F(Calfilter, SampleImportListExport) {
  const std::string db = path("cal.db");
  Result imported = run({"import", "--db", db, kSample.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Messages about the work go to standard error and the listing to standard output, which is why
  // the import is checked in `err` and the list in `out`.
  EXPECT_NE(imported.err.find("stored 3 events"), std::string::npos) << imported.err;
  EXPECT_EQ(storedRecords(db), 3u);

  // The zone is named so that the expected clock times do not depend on the zone of the machine
  // running the test.
  Result listed = run({"list", "--db", db, "--zone", "Europe/Berlin"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("2025-03-10 09:30  2025-03-10 09:45  Daily stand-up"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("weekly on Mon, Wed, Fri until 2025-06-27"), std::string::npos) << listed.out;
  // Sorted by start: the stand-up (March) before the summer party (May).
  EXPECT_LT(listed.out.find("Daily stand-up"), listed.out.find("Sommerfest"));

  Result exported = run({"export", "--db", db, path("out.ics")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(count(readFile(path("out.ics")), "BEGIN:VEVENT"), 3u);
}

// The names and sizes of the files below `folder`, for telling that nothing appeared or changed.
std::map<std::string, std::uintmax_t> filesBelow(const fs::path& folder) {
  // Keyed by the path relative to `folder`, so two snapshots can be compared as whole maps.
  std::map<std::string, std::uintmax_t> files;
  std::error_code ec;
  // A missing folder counts as an empty one; the directory iterator would throw for it.
  if (!fs::exists(folder, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are entered with size 0, so a newly made empty folder is noticed as well.
    files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return files;
}

TEST_F(Calfilter, DryRunStoresNothingAndSaysWhatWouldBeStored) {
  const std::string db = path("cal.db");
  Result r = run({"import", "--dry-run", "--db", db, kSample.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("would store 3 events"), std::string::npos) << r.err;
  // No store may appear even though --db names one.
  EXPECT_FALSE(fs::exists(db)) << "a dry run creates no store";
  // Nor the default store (of the data directory), nor the folder it would go in.
  Result defaulted = run({"import", "--dry-run", kSample.string()});
  ASSERT_EQ(defaulted.status, 0) << defaulted.err;
  // start() points XDG_DATA_HOME at this folder and the tool would have to create it, so its
  // absence shows that nothing was prepared for a store either.
  EXPECT_FALSE(fs::exists(dir / "data"));
  // An existing store stays as it was, and only the real import changes it.
  ASSERT_EQ(run({"import", "--db", db, kSample.string()}).status, 0);
  // Taken after the real import, so the snapshot includes the store and whatever files SQLite left
  // beside it.
  const auto before = filesBelow(dir);
  const std::string bytes = readFile(db);
  ASSERT_EQ(run({"import", "--dry-run", "--db", db, kSample.string()}).status, 0);
  auto after = filesBelow(dir);
  // These two lie in `dir` and are rewritten by each run, so they are taken out of both snapshots
  // before the comparison.
  after.erase("stdout");
  after.erase("stderr");
  auto expected = before;
  expected.erase("stdout");
  expected.erase("stderr");
  EXPECT_EQ(after, expected);
  // Sizes alone would miss a change that keeps the length, for example a record overwritten in
  // place, so the bytes are compared too.
  EXPECT_EQ(readFile(db), bytes);
  EXPECT_EQ(storedRecords(db), 3u);
}

// For every calendar of the corpus, events and tasks, a dry run reports exactly what the real
// import reports (every warning with its kind, UID and line), ends with the same status, and
// leaves no file behind.
TEST_F(Calfilter, DryRunReportsWhatTheImportReportsForEveryCorpusFile) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".ics" || extension == ".xcs" || extension == ".xcal")) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order; sorting makes the runs and their failures appear in
  // the same order each time.
  std::sort(files.begin(), files.end());
  // Guards against passing on a folder that is present but nearly empty.
  ASSERT_GT(files.size(), 30u);
  // The dry run is given a store path in here. The real store and the captured output lie outside
  // this folder, so anything found in it comes from the dry run.
  const fs::path untouched = dir / "untouched";
  fs::create_directories(untouched);
  std::size_t warned = 0;
  for (const fs::path& file : files) {
    // Files ending in .xcs and .xcal are both read under the format name "xcs".
    const std::string format = file.extension() == ".ics" ? "ics" : "xcs";
    for (const bool tasks : {false, true}) {
      SCOPED_TRACE(fs::relative(file, kCorpus).string() + (tasks ? " (tasks)" : " (events)"));
      const std::string real = path("real.db");
      // The dry run sees a store that does not exist, so the real import has to start without one
      // too; with records from the previous file it would report updates and the two reports would
      // differ. The -wal and -shm files are SQLite's companions of the database and must go with
      // it, or an old log would stand beside a new database.
      fs::remove(real);
      fs::remove(real + "-wal");
      fs::remove(real + "-shm");
      std::vector<std::string> args = {"import", "--warnings", "--format", format, file.string()};
      // Options are inserted right after the command name, which stays first, and the file name
      // stays last. For tasks the real run becomes: import --db real.db --tasks --warnings
      // --format ics FILE.
      if (tasks) args.insert(args.begin() + 1, "--tasks");
      std::vector<std::string> realArgs = args;
      realArgs.insert(realArgs.begin() + 1, {"--db", real});
      std::vector<std::string> dryArgs = args;
      dryArgs.insert(dryArgs.begin() + 1, {"--dry-run", "--db", (untouched / "store.db").string()});
      const Result stored = run(realArgs);
      const Result dry = run(dryArgs);
      EXPECT_EQ(dry.status, stored.status) << dry.err;
      std::string said = dry.err;
      // Turns the wording of the dry run into that of the real import so that the whole texts can
      // be compared. The 14 is the length of ": would store " with its colon and both blanks. The
      // loop ends because the replacement does not contain the text searched for.
      for (std::size_t at; (at = said.find(": would store ")) != std::string::npos;) said.replace(at, 14, ": stored ");
      EXPECT_EQ(said, stored.err);
      EXPECT_TRUE(filesBelow(untouched).empty()) << "the dry run left a file";
      // Counts runs, not files: a calendar with warnings for its events and for its tasks adds
      // two.
      warned += stored.err.find("left out") != std::string::npos ? 1 : 0;
    }
  }
  EXPECT_GT(warned, 10u) << "the corpus should give the comparison warnings to compare";
}

TEST_F(Calfilter, TasksAndStandardInput) {
  const std::string db = path("cal.db");
  // The "-" stands for standard input, which run() connects to the sample file. The message then
  // names "standard input" in place of a path.
  Result r = run({"import", "--tasks", "--db", db, "-"}, kSample.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("standard input: stored 1 task"), std::string::npos) << r.err;
  // Looks into both containers: the task has to arrive in its own, and the three events of the
  // same file must not be stored along with it.
  EXPECT_EQ(storedRecords(db, true), 1u);
  EXPECT_EQ(storedRecords(db, false), 0u);
}

// The options reach the filter's properties: "OwnerUidMode" decides the ORGANIZER.
TEST_F(Calfilter, OwnerModeDecidesTheOrganizer) {
  // The cases cover the default, which gives the same count as "always", and both ways of writing
  // an option: the value as the next argument or after an equals sign. The number 2 has the same
  // effect here as the word "never".
  struct Case {
    std::vector<std::string> options;
    std::size_t organizers;
  } cases[] = {{{}, 2}, {{"--owner-mode", "always"}, 2}, {{"--owner-mode=never"}, 0}, {{"--owner-mode", "2"}, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(kSample.string());
    args.push_back(path("out.ics"));
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line break in front makes the search match only at the start of a line. ORGANIZER inside
    // a text value, or in a folded line that continues with a blank, is not counted.
    EXPECT_EQ(count(readFile(path("out.ics")), "\r\nORGANIZER"), c.organizers) << args[1];
  }
}

TEST_F(Calfilter, DefaultStoreIsMadeInTheDataDirectory) {
  Result r = run({"import", kSample.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "data" / "calfilter" / "schedule.db"));
  // The folder of the default store is open to its owner alone, mode 0700. The comparison is
  // exact, so further permission bits and missing ones both fail.
  EXPECT_EQ(fs::status(dir / "data" / "calfilter").permissions(), fs::perms::owner_all);
  // Run without --db as well, to show that reading picks the same default store as importing.
  Result listed = run({"list"});
  EXPECT_NE(listed.out.find("Daily stand-up"), std::string::npos) << listed.out;
}

TEST_F(Calfilter, DamagedFileImportsWhatCanBeReadWithWarnings) {
  std::string text = readFile(kSample);
  // Lines that are no content lines, an attachment the host cannot keep inside the first
  // event, and a cut-off last event.
  text.insert(text.find("SUMMARY:Daily stand-up"),
              "this is no content line\r\n:\r\nATTACH;ENCODING=BASE64;VALUE=BINARY:@@@@\r\n");
  // Cuts 40 bytes after the start of the last event. "BEGIN:VEVENT" and its line break take 14 of
  // them, so 26 bytes of its properties remain, and neither the event nor the calendar has an END
  // line.
  text.resize(text.rfind("BEGIN:VEVENT") + 40);
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the tool reads it. The other tests write their files the same way.
  std::ofstream(path("damaged.ics"), std::ios::binary) << text;
  Result r = run({"import", "--warnings", "--db", path("cal.db"), path("damaged.ics")});
  ASSERT_EQ(r.status, 0) << r.err;
  // How many events survive is left open between two and more, so the number is read from the
  // store and the message must then name exactly that one.
  const std::size_t stored = storedRecords(path("cal.db"));
  EXPECT_GE(stored, 2u);  // the whole events; the cut-off one as far as it goes
  EXPECT_NE(r.err.find("stored " + std::to_string(stored) + " events, left out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": ATTACH (UID 20250310-weekly-standup@harbourlane.example)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path("damaged.ics") + ":"), std::string::npos) << r.err;  // one line per entry
}

TEST_F(Calfilter, BadPathsAndStoresExitOneWithTheReasonAndThePath) {
  // Serves twice below: as a file that is no database where a store is expected, and as one that
  // is no calendar where an import is expected.
  std::ofstream(path("notastore.db")) << "hello, I am not a database\n";
  fs::create_directories(dir / "folder");
  // `expected` is a part of the message, either the path at fault or the reason. The cases run in
  // this order in one folder and share cal.db.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"missing file", {"import", "--db", path("cal.db"), path("missing.ics")}, path("missing.ics")},
      {"a folder without calendar files", {"import", "--db", path("cal.db"), path("folder")}, "holds no calendar file"},
      {"output is a directory", {"convert", kSample.string(), path("folder")}, "is a directory"},
      {"unwritable output", {"convert", kSample.string(), "/proc/calfilter-e2e.ics"}, "/proc/calfilter-e2e.ics"},
      {"missing folder", {"convert", kSample.string(), path("no/such/out.ics")}, "does not exist"},
      {"not a store", {"import", "--db", path("notastore.db"), kSample.string()}, "not a schedule store"},
      {"not a store to list", {"list", "--db", path("notastore.db")}, path("notastore.db")},
      {"no store to export", {"export", "--db", path("none.db"), path("out.ics")}, "no schedule store"},
      {"not a calendar", {"import", "--db", path("cal.db"), path("notastore.db")}, "holds no calendar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.args);
    // Status 1 stands for a proper command that could not be carried out, as against 2 for a
    // command line that is wrong in itself, which the next test covers.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("calfilter: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(readFile(path("notastore.db")), "hello, I am not a database\n");  // nothing written
}

TEST_F(Calfilter, WrongUsageExitsTwo) {
  // The list covers a missing command, an unknown one, missing file arguments, an unknown option,
  // an option without its value and values that are not accepted. Status 2 is checked for each
  // without looking at the message.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"import"}, {"import", "--bogus", "x.ics"}, {"convert", "a.ics"},
           {"export", "--format", "pdf", "x"}, {"import", "--db"}, {"list", "--owner", "x"},
           {"import", "--url-map", "nonsense", "x.ics"}}) {
    Result r = run(args);
    // The empty command line has no args[0], so the label has to test for that first.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << ": " << r.err;
  }
}

TEST_F(Calfilter, HelpOnEveryCommandAndTheVersion) {
  for (const char* command : {"convert", "import", "export", "list", "filters", "show"}) {
    // Help that was asked for is a success: status 0, with the text on standard output and not
    // among the errors.
    Result r = run({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find("usage: calfilter"), std::string::npos) << command << ": " << r.out;
  }
  Result v = run({"--version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_NE(v.out.find("calfilter "), std::string::npos);
  EXPECT_NE(v.out.find("libsicalendar"), std::string::npos) << v.out;
}

TEST_F(Calfilter, FiltersListsTheRegistryAndSaysWhichFormatIsMissing) {
  Result r = run({"filters"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("com.kel.vorn.schedule.iCalendar.EventImport.V10  .ics  events  qx:756"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("com.kel.vorn.schedule.ScheduleImportFilters.V10"), std::string::npos);
  // Counts the text "V10" in the whole output, so registering another name with this ending, or
  // printing one a second time, changes the number.
  EXPECT_EQ(count(r.out, "V10"), 23u);
  EXPECT_NE(r.out.find("com.kel.vorn.schedule.iCalendar.TreeReader.V10\n    com.kel.vorn.schedule.ICalendarTreeReader\n"),
            std::string::npos);
  // The XML formats may be left out of a build. The tool's own listing tells which build this is,
  // and the conversion after it has to agree: refused with status 1 and no file made, or done with
  // status 0.
  const bool xmlMissing = r.out.find("XML.iCalendar.EventImport.V10  .xcs  events  qx:758  (not built") != std::string::npos;
  Result x = run({"convert", kSample.string(), path("out.xcs")});
  if (xmlMissing) {
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("XML iCalendar (.xcs) format is not built"), std::string::npos) << x.err;
    EXPECT_FALSE(fs::exists(path("out.xcs")));
  } else {
    EXPECT_EQ(x.status, 0) << x.err;
  }
}

// Files of which the text reader makes no calendar at all: the tool says so and exits 1.
const std::map<std::string, const char*> kUnreadable = {
    {"collective+icalendar/src/icalendar/fuzzing/corpus/Index_Error.ics", "a fuzz input without one whole line"},
};

// Through the XML and CDE formats and back to iCalendar text, every event arrives.
TEST_F(Calfilter, ConvertsThroughEveryFormatAndBack) {
  for (const char* extension : {"xcs", "tmp", "xcal", "jcs", "json"}) {
    SCOPED_TRACE(extension);
    const std::string middle = path(std::string("sample.") + extension);
    // Only the events are taken along, so the way back starts from a file that was written from
    // events alone.
    Result there = run({"convert", "--events", kSample.string(), middle});
    ASSERT_EQ(there.status, 0) << there.err;
    Result back = run({"convert", middle, path("back.ics")});
    ASSERT_EQ(back.status, 0) << back.err;
    // The count is checked in the message of the way back, which shows that the intermediate file
    // was read whole, and again in the final text.
    EXPECT_NE(back.err.find(middle + ": read 3 events"), std::string::npos) << back.err;
    EXPECT_EQ(count(readFile(path("back.ics")), "BEGIN:VEVENT"), 3u);
  }
  // Standard input and output with the formats named.
  Result piped = run({"convert", "--from", "ics", "--to", "xcs", "-", "-"}, kSample.string());
  ASSERT_EQ(piped.status, 0) << piped.err;
  // rfind with position 0 can match only at the very start, so this tests for a prefix. Any
  // message mixed into standard output ahead of the document would fail it.
  EXPECT_EQ(piped.out.rfind("<?xml", 0), 0u);
}

// xCal by name and, for a file whose extension names no format, by its content.
TEST_F(Calfilter, KnowsXCalByNameAndByContent) {
  // The extension .data names no format, so --to has to, and the same file can then serve to test
  // recognition by content.
  Result named = run({"convert", "--to", "xcal", kSample.string(), path("sample.data")});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::string xcal = readFile(path("sample.data"));
  EXPECT_NE(xcal.find("<icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\">"), std::string::npos) << xcal;
  EXPECT_EQ(count(xcal, "<vevent>"), 3u);
  Result sniffed = run({"convert", path("sample.data"), path("back.ics")});
  ASSERT_EQ(sniffed.status, 0) << sniffed.err;
  EXPECT_EQ(count(readFile(path("back.ics")), "BEGIN:VEVENT"), 3u);
  // Here the extension picks the format. The document is then copied to a neutral name, so that
  // reading it back depends on its content and not on .xcs.
  Result old = run({"convert", kSample.string(), path("sample.xcs")});
  ASSERT_EQ(old.status, 0) << old.err;
  fs::copy_file(path("sample.xcs"), path("draft.data"));
  Result draft = run({"convert", path("draft.data"), path("back2.ics")});
  ASSERT_EQ(draft.status, 0) << draft.err;
  EXPECT_EQ(count(readFile(path("back2.ics")), "BEGIN:VEVENT"), 3u);
  // An unknown format name is answered with the list of those accepted.
  Result wrong = run({"convert", "--to", "yaml", kSample.string(), path("x.data")});
  EXPECT_NE(wrong.err.find("takes ics, xcs, xcal, jcs or tmp"), std::string::npos) << wrong.err;
}

// jCal by name and, for a file whose extension names no format, by its content (a JSON array,
// after a byte order mark and blanks).
TEST_F(Calfilter, KnowsJCalByNameAndByContent) {
  Result named = run({"convert", "--to", "jcal", kSample.string(), path("sample.data")});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::string jcal = readFile(path("sample.data"));
  EXPECT_EQ(jcal.rfind("[\"vcalendar\",\n", 0), 0u) << jcal.substr(0, 200);
  EXPECT_EQ(count(jcal, "[\"vevent\","), 3u);
  // The three bytes EF BB BF are the UTF-8 byte order mark. Together with a blank and a line break
  // they push the opening bracket to the seventh byte, so recognition has to skip them.
  std::ofstream(path("padded.data"), std::ios::binary) << "\xEF\xBB\xBF \r\n" << jcal;
  for (const char* file : {"sample.data", "padded.data"}) {
    SCOPED_TRACE(file);
    // Each file gets a store of its own. In a shared one the second import would find the same
    // UIDs and report three updates in place of "stored 3 events".
    Result sniffed = run({"import", "--db", path(std::string(file) + ".db"), path(file)});
    ASSERT_EQ(sniffed.status, 0) << sniffed.err;
    EXPECT_NE(sniffed.err.find("stored 3 events"), std::string::npos) << sniffed.err;
  }
  Result piped = run({"convert", "--from", "ics", "--to", "jcal", "-", "-"}, kSample.string());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.rfind("[\"vcalendar\",\n", 0), 0u) << piped.out.substr(0, 200);
  EXPECT_EQ(count(piped.out, "[\"vevent\","), 3u);
}

// Every iCalendar file of other programs converts, whatever it holds.
TEST_F(Calfilter, ConvertsEveryCorpusFile) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  std::ifstream index(kCorpus / "INDEX.tsv");
  std::string line;
  // Skips the heading line of the index.
  std::getline(index, line);
  std::size_t converted = 0;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string file, column, format;
    std::getline(fields, file, '\t');
    // The path was the first column; five more reads, each overwriting the last, leave the sixth
    // column in `format`.
    for (int i = 0; i < 5; ++i) std::getline(fields, format, '\t');
    if (format != "icalendar" && format != "vcalendar-1.0") continue;
    // The index may list files that are not present. They are passed over, and the count at the
    // end makes sure that enough were left to test.
    if (!fs::exists(kCorpus / file)) continue;
    SCOPED_TRACE(file);
    // Both kinds (the default), then the tasks alone: a file without tasks then says so and
    // writes nothing.
    for (bool tasks : {false, true}) {
      std::vector<std::string> args = {"convert", "--from", "ics", "--to", "ics", (kCorpus / file).string(), path("out.ics")};
      if (tasks) args.insert(args.begin() + 1, "--tasks");
      // Removes the output of the run before, so that the check for a missing file below speaks
      // about this run.
      fs::remove(path("out.ics"));
      Result r = run(args);
      if (auto unreadable = kUnreadable.find(file); unreadable != kUnreadable.end()) {
        SCOPED_TRACE(unreadable->second);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("it holds no calendar"), std::string::npos) << r.err;
        // Goes on to the second kind for the same file: an unreadable calendar has to be refused
        // both ways.
        continue;
      }
      EXPECT_NE(r.err.find(": read "), std::string::npos) << r.err;
      // A file without tasks is refused only when tasks alone were asked for: status 1, a message
      // and no empty calendar written. The default run, which takes both kinds, has to succeed for
      // every readable file.
      if (tasks && r.err.find(": read 0 tasks") != std::string::npos) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("holds no tasks; nothing written"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.ics")));
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
      }
    }
    // Counts files, not runs, and includes those expected to be unreadable.
    ++converted;
  }
  EXPECT_GT(converted, 30u);
}

#ifdef SI_HAVE_LIBICAL
// The properties of each VEVENT by UID, as libical reads them; instants in UTC seconds.
std::map<std::string, std::map<std::string, std::string>> eventsByUid(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> events;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  // Text that libical cannot parse gives an empty map, which the caller notices by its size.
  if (root == nullptr) return events;
  for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    // Events without a UID share the empty key, and a later event with a UID already seen writes
    // over the fields of the earlier one. The map therefore suits calendars whose UIDs are all
    // different.
    auto& fields = events[icalcomponent_get_uid(e) ? icalcomponent_get_uid(e) : ""];
    if (const char* s = icalcomponent_get_summary(e)) fields["SUMMARY"] = s;
    if (const char* s = icalcomponent_get_location(e)) fields["LOCATION"] = s;
    if (const char* s = icalcomponent_get_description(e)) fields["DESCRIPTION"] = s;
    icaltimetype start = icalcomponent_get_dtstart(e);
    icaltimetype end = icalcomponent_get_dtend(e);
    // Converted to an instant with the time's own zone, so a start written in local time and the
    // same start written in UTC compare equal.
    fields["DTSTART"] = std::to_string(icaltime_as_timet_with_zone(start, start.zone));
    fields["DTEND"] = std::to_string(icaltime_as_timet_with_zone(end, end.zone));
    if (icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
      icalrecurrencetype rule = icalproperty_get_rrule(rrule);
      std::string byDay;
      // libical ends the list of days with ICAL_RECURRENCE_ARRAY_MAX unless the array is full,
      // hence both conditions.
      for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        byDay += std::to_string(rule.by_day[i]) + ",";
      }
      // Frequency, interval and weekdays in one string. libical numbers the days from Sunday as 1,
      // so every week on Monday, Wednesday and Friday reads WEEKLY/1/2,4,6, with the comma at the
      // end.
      fields["RRULE"] = std::string(icalrecur_freq_to_string(rule.freq)) + "/" + std::to_string(rule.interval) + "/" + byDay;
    }
    fields["VALARM"] = std::to_string(icalcomponent_count_components(e, ICAL_VALARM_COMPONENT));
  }
  // Frees the whole tree. The texts libical returned belong to it, and the map already holds
  // copies of them.
  icalcomponent_free(root);
  return events;
}

TEST_F(Calfilter, RoundTripThroughAStoreKeepsTheEvents) {
  const std::string db = path("cal.db");
  ASSERT_EQ(run({"import", "--db", db, kSample.string()}).status, 0);
  Result exported = run({"export", "--db", db, path("back.ics")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  auto before = eventsByUid(readFile(kSample));
  auto after = eventsByUid(readFile(path("back.ics")));
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [uid, fields] : before) {
    SCOPED_TRACE(uid);
    ASSERT_EQ(after.count(uid), 1u);
    // Goes by the fields of the original, so one that was lost shows as "(none)" beside its old
    // value, while one that the export added is not looked at.
    for (const auto& [name, value] : fields) EXPECT_EQ(after.at(uid).count(name) ? after.at(uid).at(name) : "(none)", value) << name;
  }
}
#endif

// Ctrl-C while a large calendar is imported: exit 130, the records stored so far stay and
// the store opens.
TEST_F(Calfilter, InterruptDuringALargeImportKeepsWhatWasStored) {
  const fs::path generator = kSource / ".." / "shared" / "bench" / "gen_ics.py";
  if (!fs::exists(generator)) GTEST_SKIP() << "no generator at " << generator.string();
  const std::string big = path("events-100000.ics");
  // Builds the calendar with the generator script. It has to be large enough for the import still
  // to be running when the signal arrives.
  ASSERT_EQ(std::system(("python3 " + generator.string() + " -n 100000 -o " + big).c_str()), 0);
  const std::string db = path("cal.db");
  pid_t pid = start({"import", "--db", db, big});
  // Wait until records arrive in the store, then interrupt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  std::size_t seen = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The store is opened only after the tool has created its file, so that the test does not get
    // ahead of it.
    if (fs::exists(db)) {
      try {
        seen = storedRecords(db);
      } catch (...) {
        seen = 0;  // the tool may still be making the store
      }
    }
    if (seen > 0) break;
  }
  ASSERT_GT(seen, 0u) << "no record was stored within ten minutes";
  ::kill(pid, SIGINT);
  Result r = wait(pid);
  // 130 is 128 plus SIGINT (2). A tool killed outright by the signal would give the same number
  // through wait(); the message checked next shows that it stopped by itself and reported what it
  // had done.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("cancelled: stored "), std::string::npos) << r.err;
  const std::size_t stored = storedRecords(db);
  // More records may have been stored between the last look and the signal, so the count may have
  // grown but not shrunk. Staying below 100000 shows that the interrupt took effect before the
  // end.
  EXPECT_GE(stored, seen);
  EXPECT_LT(stored, 100000u);
  // The number reported has to be the number really kept.
  EXPECT_NE(r.err.find("stored " + std::to_string(stored) + " events"), std::string::npos) << r.err;
}

// ---- importing again, updates, deletes ----

std::string vevent(const std::string& uid, int sequence, const std::string& summary, const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSEQUENCE:" + std::to_string(sequence) + "\r\nDTSTAMP:20240101T000000Z\r\n" +
         "DTSTART:20240310T090000Z\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VEVENT\r\n";
}

std::string vcalendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// "uid summary" of every stored event, sorted.
std::vector<std::string> storedSummaries(const std::string& store) {
  auto session = si::host::openSchedule(store);
  auto cursors = si::Reference<si::XScheduleCursorFactory>::query(session);
  auto cursor = cursors->createCursor(si::host::createContainerDescriptor(session, si::host::kEventContainer), 0);
  std::vector<std::string> out;
  auto text = [](const si::Any& a) {
    // get() gives a null pointer when the value holds no string, and "-" then stands in the
    // result.
    const std::u16string* s = a.get<std::u16string>();
    return s ? si::toUtf8(*s) : std::string("-");
  };
  for (bool on = cursor->first(); on; on = cursor->next(1)) {
    auto r = cursor->getRecord();
    out.push_back(text(r->getPropertyValue(u"Uid")) + " " + text(r->getPropertyValue(u"Title")));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Calfilter, ImportingAgainUpdatesByUidAndSequence) {
  const std::string db = path("cal.db");
  const std::string first = path("first.ics");
  const std::string changed = path("changed.ics");
  const std::string recurring = path("recurring.ics");
  std::ofstream(first, std::ios::binary) << vcalendar(vevent("a", 0, "A") + vevent("b", 0, "B") + vevent("c", 3, "C"));
  // a is sent again with a higher SEQUENCE, c with a lower one.
  std::ofstream(changed, std::ios::binary) << vcalendar(vevent("a", 1, "A moved") + vevent("c", 2, "C old"));
  // A recurring event and one changed occurrence share their UID.
  std::ofstream(recurring, std::ios::binary)
      << vcalendar(vevent("r", 0, "R", "RRULE:FREQ=DAILY;COUNT=3\r\n") +
                   vevent("r", 0, "R second", "RECURRENCE-ID:20240311T090000Z\r\n"));
  // The series sent again without its changed occurrence, then with one before the series.
  const std::string seriesAlone = path("series-alone.ics");
  const std::string exceptionFirst = path("exception-first.ics");
  std::ofstream(seriesAlone, std::ios::binary) << vcalendar(vevent("r", 1, "R", "RRULE:FREQ=DAILY;COUNT=3\r\n"));
  std::ofstream(exceptionFirst, std::ios::binary)
      << vcalendar(vevent("r", 2, "R third", "RECURRENCE-ID:20240312T090000Z\r\n") +
                   vevent("r", 2, "R", "RRULE:FREQ=DAILY;COUNT=3\r\n"));
  // Each step works on the store the one before left, so their order matters. An equal SEQUENCE
  // updates; only a lower one is skipped. After keep-both six records are stored: importing
  // first.ics again replaces two copies of b and two of c by one each, and skips a, whose 0 is
  // below the stored 1. So 6 - 4 + 2 = 4 records remain.
  struct Step {
    std::vector<std::string> args;
    std::string said;
    std::vector<std::string> after;
  } steps[] = {
      {{first}, "first.ics: stored 3 events\n", {"a A", "b B", "c C"}},
      {{first}, "first.ics: stored 0 events, updated 3\n", {"a A", "b B", "c C"}},
      {{"--dry-run", changed},
       "changed.ics: would store 0 events, would update 1, would skip 1 older than the stored one (lower SEQUENCE)\n",
       {"a A", "b B", "c C"}},
      {{changed}, "changed.ics: stored 0 events, updated 1, skipped 1 older than the stored one (lower SEQUENCE)\n",
       {"a A moved", "b B", "c C"}},
      {{"--on-existing", "skip", first}, "first.ics: stored 0 events, skipped 3 already stored\n",
       {"a A moved", "b B", "c C"}},
      {{"--on-existing=keep-both", first}, "first.ics: stored 3 events, 3 of them beside stored ones of the same UID\n",
       {"a A", "a A moved", "b B", "b B", "c C", "c C"}},
      // a's copies are A (0) and A moved (1): the file's a is older than one of them.
      {{first}, "first.ics: stored 0 events, updated 2 (replacing 4 stored copies), skipped 1 older than the stored one",
       {"a A", "a A moved", "b B", "c C"}},
      // The changed occurrence has a key of its own (UID and RECURRENCE-ID): each record
      // replaces itself when the file comes again.
      {{recurring}, "recurring.ics: stored 2 events\n", {"a A", "a A moved", "b B", "c C", "r R", "r R second"}},
      {{recurring}, "recurring.ics: stored 0 events, updated 2\n",
       {"a A", "a A moved", "b B", "c C", "r R", "r R second"}},
      // A series that replaces the stored one takes the place of its stored exceptions too,
      // but for those its own file holds, wherever they stand.
      {{seriesAlone}, "series-alone.ics: stored 0 events, updated 1\n", {"a A", "a A moved", "b B", "c C", "r R"}},
      {{exceptionFirst}, "exception-first.ics: stored 1 event, updated 1\n",
       {"a A", "a A moved", "b B", "c C", "r R", "r R third"}},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = {"import", "--db", db};
    // The options of a step stand before its file, and the common part takes the first three
    // places, so args[3] in the trace is the step's first argument: an option or the file itself.
    args.insert(args.end(), step.args.begin(), step.args.end());
    SCOPED_TRACE(args.back() + " " + args[3]);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(step.said), std::string::npos) << r.err;
    // Compares the whole store, so a record too many or too few fails even when the message is
    // right.
    EXPECT_EQ(storedSummaries(db), step.after);
  }
  // An unknown policy is a usage error, status 2, and the message repeats the word given.
  Result wrong = run({"import", "--db", db, "--on-existing", "merge", first});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("--on-existing takes replace, skip or keep-both, not 'merge'"), std::string::npos) << wrong.err;
}

TEST_F(Calfilter, DeleteByUidRangeOrAllSaysHowMany) {
  const std::string file = path("days.ics");
  // Times in a zone, an all-day event and a floating time, on 14 and 15 March.
  std::ofstream(file, std::ios::binary) << vcalendar(
      "BEGIN:VEVENT\r\nUID:zoned-14\r\nDTSTART:20240315T030000Z\r\nSUMMARY:z14\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:zoned-15\r\nDTSTART:20240315T150000Z\r\nSUMMARY:z15\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:day-15\r\nDTSTART;VALUE=DATE:20240315\r\nSUMMARY:d15\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:floating-15\r\nDTSTART:20240315T013000\r\nSUMMARY:f15\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:later\r\nDTSTART:20240401T120000Z\r\nSUMMARY:later\r\nEND:VEVENT\r\n");
  // Every case starts with all five events and lists those left afterwards. Both ends of a range
  // are inclusive. --uid and a range narrow each other: zoned-14 starts on the 15th in UTC, so "to
  // 15 March" with that UID deletes it and spares the other events of that day. A UID that is not
  // stored does no harm beside one that is. The cases with status 2 leave everything in place.
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string said;
    std::vector<std::string> left;
  } cases[] = {
      {{"--uid", "later", "--uid", "nope"}, 0, ": deleted 1 event with the UIDs given\n",
       {"day-15 d15", "floating-15 f15", "zoned-14 z14", "zoned-15 z15"}},
      // In New York 03:00 UTC on the 15th is the 14th; the day and the floating time are the 15th.
      {{"--zone", "America/New_York", "--from", "2024-03-15", "--to", "2024-03-15"}, 0,
       ": deleted 3 events starting from 2024-03-15 to 2024-03-15\n", {"later later", "zoned-14 z14"}},
      {{"--zone", "UTC", "--from", "2024-03-16"}, 0, ": deleted 1 event starting from 2024-03-16\n",
       {"day-15 d15", "floating-15 f15", "zoned-14 z14", "zoned-15 z15"}},
      {{"--zone", "UTC", "--to", "2024-03-15", "--uid", "zoned-14"}, 0, ": deleted 1 event with the UID given starting to",
       {"day-15 d15", "floating-15 f15", "later later", "zoned-15 z15"}},
      {{"--all"}, 0, ": deleted 5 events\n", {}},
      {{}, 2, "delete needs --uid, --from/--to or --all", {"day-15 d15", "floating-15 f15", "later later", "zoned-14 z14", "zoned-15 z15"}},
      {{"--all", "--uid", "a"}, 2, "--all deletes everything: give it alone",
       {"day-15 d15", "floating-15 f15", "later later", "zoned-14 z14", "zoned-15 z15"}},
      {{"--from", "2024-03-20", "--to", "2024-03-01"}, 2, "--to 2024-03-01 is before --from 2024-03-20",
       {"day-15 d15", "floating-15 f15", "later later", "zoned-14 z14", "zoned-15 z15"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh store for each case keeps the deletions of one from affecting the next.
    const std::string db = path("del-" + std::to_string(n++) + ".db");
    ASSERT_EQ(run({"import", "--db", db, file}).status, 0);
    std::vector<std::string> args = {"delete", "--db", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // `n` was already raised above, so the trace counts from 1 while the file names count from 0:
    // trace 1 belongs to del-0.db.
    SCOPED_TRACE(n);
    Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(storedSummaries(db), c.left);
  }
  Result missing = run({"delete", "--db", path("none.db"), "--all"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no schedule store at"), std::string::npos) << missing.err;
  // Deleting from a store that does not exist must not create an empty one.
  EXPECT_FALSE(fs::exists(path("none.db")));
}

// A store of schema version 2: without the key index, holding the duplicates of imports run twice.
void makeVersion2WithDuplicates(const std::string& db) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  for (const char* sql : si::test::kToVersion3Sql) ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  // The order counts: SQLite refuses to drop a column that an index still uses, so the index goes
  // before the column. The version number is set last, once the tables have the older form.
  for (const char* sql : {"DROP INDEX records_by_key", "UPDATE records SET key_copy = 0",
                          "ALTER TABLE records DROP COLUMN key_copy",
                          "CREATE INDEX records_by_container ON records(kind, container, uid)", "PRAGMA user_version=2"}) {
    ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(h);
  }
  sqlite3_close(h);
}

TEST_F(Calfilter, AnOlderStoreWithDuplicatesIsUpgradedWithoutLossAndAReimportCleansItUp) {
  const std::string db = path("old.db");
  ASSERT_EQ(run({"import", "--db", db, kSample.string()}).status, 0);
  // keep-both stores the three events a second time, which gives six records, two for each UID.
  ASSERT_EQ(run({"import", "--db", db, "--on-existing", "keep-both", kSample.string()}).status, 0);
  makeVersion2WithDuplicates(db);
  Result listed = run({"list", "--db", db, "--format", "json"});
  // The JSON listing puts one record on each line, so line breaks count records.
  EXPECT_EQ(count(listed.out, "\n"), 6u) << "every duplicate: " << listed.out;
  Result exported = run({"export", "--db", db, path("before.ics")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(count(readFile(path("before.ics")), "BEGIN:VEVENT"), 6u);

  Result imported = run({"import", "--db", db, kSample.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The upgrade is expected from version 2, so the list and the export above must have read the
  // old store without upgrading it. The import is the first to do so.
  EXPECT_NE(imported.err.find("upgraded the store " + db + " from schema version 2 to 5"), std::string::npos) << imported.err;
  // Each of the three events replaces both of its copies, so six records become three.
  EXPECT_NE(imported.err.find("stored 0 events, updated 3 (replacing 6 stored copies)"), std::string::npos) << imported.err;
  EXPECT_EQ(storedRecords(db), 3u);
}

TEST_F(Calfilter, AnImportInterruptedAndRunAgainStoresEachEventOnce) {
  const fs::path generator = kSource / ".." / "shared" / "bench" / "gen_ics.py";
  if (!fs::exists(generator)) GTEST_SKIP() << "no generator at " << generator.string();
  const std::string big = path("events-10000.ics");
  ASSERT_EQ(std::system(("python3 " + generator.string() + " -n 10000 -o " + big).c_str()), 0);
  const std::string db = path("cal.db");
  pid_t pid = start({"import", "--db", db, big});
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  // Looks more often than the test of the large import, since this file is ten times smaller and
  // sooner done.
  while (seen == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      if (fs::exists(db)) seen = storedRecords(db);
    } catch (...) {
      seen = 0;  // the tool may still be making the store
    }
  }
  ::kill(pid, SIGINT);
  Result cancelled = wait(pid);
  // Read after the tool has ended, so this is the final number of records kept, and the second
  // import is measured against it.
  const std::size_t before = storedRecords(db);
  ASSERT_GT(before, 0u) << cancelled.err;
  Result again = run({"import", "--db", db, big});
  ASSERT_EQ(again.status, 0) << again.err;
  // The generated file gives every event a UID of its own.
  EXPECT_EQ(storedRecords(db), 10000u);
  // The import may have finished before the signal came, so the exact split is checked only after
  // a real interrupt. With 4000 records kept, the second run has to store 6000 and update 4000.
  if (cancelled.status == 130) {
    EXPECT_NE(again.err.find("stored " + std::to_string(10000 - before) + " events, updated " + std::to_string(before)),
              std::string::npos)
        << again.err;
  }
  // With everything stored, a further import adds nothing and updates all 10000.
  Result third = run({"import", "--db", db, big});
  EXPECT_NE(third.err.find("stored 0 events, updated 10000"), std::string::npos) << third.err;
  EXPECT_EQ(storedRecords(db), 10000u);
}

}  // namespace
