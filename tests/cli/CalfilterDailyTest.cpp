// calfilter in daily use, through the built tool: formats told by their content, the reports
// of a run, check and diff, help and habits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/CalfilterProcess.h"

namespace fs = std::filesystem;

namespace {

using si::test::occurrences;
using si::test::readFile;
using si::test::ToolResult;

const fs::path kSample = fs::path(SI_SOURCE_DIR) / "tests" / "data" / "sample.ics";

class CalfilterDaily : public si::test::CalfilterProcess {
 protected:
  // The sample converted to `name` (its extension names the format).
  std::string sampleAs(const std::string& name) {
    ToolResult r = run({"convert", kSample.string(), path(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    return path(name);
  }
};

// What a file holds decides how it is read, whatever its name says; a name that says
// otherwise is pointed out. Only --input-format overrides the content.
TEST_F(CalfilterDaily, InputIsReadAsWhatItHolds) {
  fs::copy_file(sampleAs("sample.xcs"), path("xml-named.ics"));
  fs::copy_file(kSample, path("text-named.xcs"));
  fs::copy_file(sampleAs("sample.tmp"), path("cde-named.ics"));
  fs::copy_file(sampleAs("sample.xcal"), path("xcal-named.xcs"));
  fs::copy_file(kSample, path("no-extension"));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before IN and OUT
    std::string in;
    std::string stdinPath;
    int status;
    const char* said;  // in standard error; "" for no mismatch said
  } cases[] = {
      {"XML named .ics", {}, path("xml-named.ics"), "/dev/null", 0, "holds XML iCalendar (.xcs), not iCalendar text (.ics)"},
      {"text named .xcs", {}, path("text-named.xcs"), "/dev/null", 0, "holds iCalendar text (.ics), not XML iCalendar (.xcs)"},
      {"CDE named .ics", {}, path("cde-named.ics"), "/dev/null", 0, "holds CDE appointment (.tmp), not iCalendar text"},
      {"xCal named .xcs", {}, path("xcal-named.xcs"), "/dev/null", 0, "holds xCal, RFC 6321 (.xcal), not XML iCalendar"},
      {"no extension", {}, path("no-extension"), "/dev/null", 0, ""},
      {"XML on standard input", {}, "-", path("sample.xcs"), 0, ""},
      {"CDE on standard input", {}, "-", path("sample.tmp"), 0, ""},
      {"--input-format wins over the content", {"--input-format", "ics"}, path("xml-named.ics"), "/dev/null", 1,
       "holds no calendar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.in);
    args.push_back(path("out.ics"));
    fs::remove(path("out.ics"));
    ToolResult r = run(args, c.stdinPath);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.said != '\0') {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("as its extension says"), std::string::npos) << r.err;
    }
    if (c.status == 0) {
      EXPECT_NE(r.err.find(": read 3 events"), std::string::npos) << r.err;
      EXPECT_EQ(occurrences(readFile(path("out.ics")), "BEGIN:VEVENT"), 3u);
    }
  }
  // import tells the same way.
  ToolResult imported = run({"import", "--db", path("cal.db"), path("xml-named.ics"), path("cde-named.ics")});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(occurrences(imported.err, "as its extension says"), 2u) << imported.err;
}

// OUT's extension names its format: one that names none is a usage error that names the known
// ones, and nothing is written. Standard output, devices and --format need no extension.
TEST_F(CalfilterDaily, AnOutputWhoseNameNamesNoFormatIsAUsageError) {
  ASSERT_EQ(run({"import", "--db", path("cal.db"), kSample.string()}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* target;  // the file that must (status 0) or must not (else) appear
    int status;
    const char* said;
  } cases[] = {
      {"unknown extension", {"convert", kSample.string(), path("out.pdf")}, "out.pdf", 2, "has the extension .pdf"},
      {"no extension", {"convert", kSample.string(), path("out")}, "out", 2, "has no extension"},
      {"export, unknown extension", {"export", "--db", path("cal.db"), path("out.ical")}, "out.ical", 2,
       "has the extension .ical"},
      {"--format names it", {"convert", "--format", "xcs", kSample.string(), path("out.data")}, "out.data", 0, "wrote 3 events"},
      {"the older --to names it", {"convert", "--to", "tmp", kSample.string(), path("out.cde")}, "out.cde", 0,
       "wrote 3 events"},
      {"a device", {"convert", kSample.string(), "/dev/null"}, nullptr, 0, "wrote 3 events"},
      {"standard output", {"export", "--db", path("cal.db"), "-"}, nullptr, 0, "wrote 3 events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("the known ones are .ics, .xcs, .xcal and .tmp"), std::string::npos) << r.err;
    }
    if (c.target != nullptr) {
      EXPECT_EQ(fs::exists(path(c.target)), c.status == 0);
    }
  }
  EXPECT_EQ(readFile(path("out.data")).rfind("<?xml", 0), 0u);
  EXPECT_NE(readFile(path("out.cde")).find("** Calendar Appointment **"), std::string::npos);
}

}  // namespace
