// calfilter through the XML format: converting a calendar to .xcs and back stores the same
// records as the original, for events and for tasks.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>
#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::kCorpus;
using si::test::readFile;

const fs::path kSource = SI_SOURCE_DIR;

// The text without its DTSTAMP lines, which hold the time of the export.
// Without the instants of the run: DTSTAMP, and the LAST-MODIFIED the store gives a record
// the file gave none (the time of its insert, today).
std::string withoutStamps(const std::string& text) {
  // Today or, for a run across midnight, yesterday.
  auto day = [](std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d", &utc);
    return std::string(digits);
  };
  const std::time_t now = std::time(nullptr);
  const std::string today = day(now);
  const std::string yesterday = day(now - 86400);
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("DTSTAMP", 0) == 0) continue;
    if (line.rfind("LAST-MODIFIED:", 0) == 0 && (line.compare(14, 8, today) == 0 || line.compare(14, 8, yesterday) == 0)) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

class CalfilterXml : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("calfilter-xml-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs calfilter with `args`; its exit status (standard output and error to files).
  int run(std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
      if (!std::freopen((dir_ / "out").c_str(), "w", stdout) || !std::freopen((dir_ / "err").c_str(), "w", stderr)) {
        ::_exit(126);
      }
      std::string tool = SI_CALFILTER;
      std::vector<char*> argv{tool.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string err() const { return readFile(dir_ / "err"); }

  // What a store holds after importing `file`, as the store's export writes it.
  std::string stored(const std::string& file, const std::string& db, bool tasks) {
    std::vector<std::string> import = {"import", "--db", path(db), file};
    std::vector<std::string> exportArgs = {"export", "--db", path(db), path(db + ".ics")};
    if (tasks) {
      import.insert(import.begin() + 1, "--tasks");
      exportArgs.insert(exportArgs.begin() + 1, "--tasks");
    }
    EXPECT_EQ(run(import), 0) << err();
    EXPECT_EQ(run(exportArgs), 0) << err();
    return withoutStamps(readFile(path(db + ".ics")));
  }

  fs::path dir_;
};

TEST_F(CalfilterXml, ConvertToXcsAndBackKeepsTheRecords) {
  std::vector<fs::path> files = {kSource / "tests" / "data" / "sample.ics"};
  for (const char* name : {"libical+libical/test-data/2446.ics", "KDE+kcalendarcore/autotests/data/Compat-libical3.ics"}) {
    if (fs::exists(kCorpus / name)) files.push_back(kCorpus / name);
  }
  for (const auto& file : files) {
    for (const bool tasks : {false, true}) {
      SCOPED_TRACE(file.string() + (tasks ? " tasks" : " events"));
      std::vector<std::string> toXml = {"convert", file.string(), path("y.xcs")};
      std::vector<std::string> back = {"convert", path("y.xcs"), path("z.ics")};
      if (tasks) {
        toXml.insert(toXml.begin() + 1, "--tasks");
        back.insert(back.begin() + 1, "--tasks");
      }
      ASSERT_EQ(run(toXml), 0) << err();
      EXPECT_NE(readFile(path("y.xcs")).find("<iCalendar>"), std::string::npos);
      ASSERT_EQ(run(back), 0) << err();
      const std::string original = stored(file.string(), tasks ? "a-tasks.db" : "a.db", tasks);
      EXPECT_EQ(stored(path("z.ics"), tasks ? "b-tasks.db" : "b.db", tasks), original);
      EXPECT_NE(original.find(tasks ? "BEGIN:VTODO" : "BEGIN:VEVENT"), std::string::npos);
    }
  }
}

TEST_F(CalfilterXml, UnreadableXmlExitsOneWithTheParsersMessage) {
  std::ofstream(path("bad.xcs")) << "<iCalendar><ical><event></ical>";
  EXPECT_EQ(run({"convert", "--warnings", path("bad.xcs"), path("out.ics")}), 1);
  EXPECT_NE(err().find("XML not read \"line 1, column 27: mismatched tag\""), std::string::npos) << err();
}

}  // namespace
