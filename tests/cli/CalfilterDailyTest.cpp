// calfilter in daily use, through the built tool: formats told by their content, the reports
// of a run, check and diff, help and habits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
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

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A calendar of `events` events, each followed by the calendar properties X-A and X-B, which
// no host property holds (on lines 9 and 10 after the first); an event would keep them.
std::string calendarWithExtras(const std::string& uidPrefix, int events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calfilter tests//EN\r\n";
  for (int i = 0; i < events; ++i) {
    text += "BEGIN:VEVENT\r\nUID:" + uidPrefix + std::to_string(i) + "\r\nDTSTART:20260301T090000Z\r\nSUMMARY:one\r\n";
    text += "END:VEVENT\r\nX-A:1\r\nX-B:2\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

class CalfilterDaily : public si::test::CalfilterProcess {
 protected:
  // The sample's events converted to `name` (its extension names the format).
  std::string sampleAs(const std::string& name) {
    ToolResult r = run({"convert", "--events", kSample.string(), path(name)});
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
  fs::copy_file(sampleAs("sample.jcs"), path("jcal-named.ics"));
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
      {"jCal named .ics", {}, path("jcal-named.ics"), "/dev/null", 0, "holds jCal, RFC 7265 (.jcs), not iCalendar text"},
      {"no extension", {}, path("no-extension"), "/dev/null", 0, ""},
      {"XML on standard input", {}, "-", path("sample.xcs"), 0, ""},
      {"jCal on standard input", {}, "-", path("sample.jcs"), 0, ""},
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
      EXPECT_NE(r.err.find("the known ones are .ics, .xcs, .xcal, .jcs and .tmp"), std::string::npos) << r.err;
    }
    if (c.target != nullptr) {
      EXPECT_EQ(fs::exists(path(c.target)), c.status == 0);
    }
  }
  EXPECT_EQ(readFile(path("out.data")).rfind("<?xml", 0), 0u);
  EXPECT_NE(readFile(path("out.cde")).find("** Calendar Appointment **"), std::string::npos);
}

// What a run left out is told one line per kind with the names; --warnings (-v) lists each
// report; -q prints only errors; several files end with a line of totals.
TEST_F(CalfilterDaily, ReportsAreGroupedByKindListedOnRequestAndQuietOnRequest) {
  write(path("a.ics"), calendarWithExtras("a-", 3));
  write(path("b.ics"), calendarWithExtras("b-", 2));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> files;
    int status;
    std::vector<std::string> said;     // each in standard error
    std::vector<std::string> notSaid;  // none of these
    bool storedBefore = false;         // a.ics is in the store before the run
  } cases[] = {
      {"one line per kind",
       {},
       {"a.ics"},
       0,
       {"a.ics: stored 3 events; left out, by kind (--warnings lists each):\n  6 x unknown property: X-A 3, X-B 3\n"},
       {"a.ics:8:", "total of"}},
      {"--warnings lists each", {"--warnings"}, {"a.ics"}, 0, {"left out 6 (6 unknown property):\n", "a.ics:9: unknown property: X-A\n"}, {"  6 x"}},
      {"-v is --warnings", {"-v"}, {"a.ics"}, 0, {"a.ics:9: unknown property: X-A\n"}, {}},
      {"totals of several files",
       {},
       {"a.ics", "b.ics"},
       0,
       {"b.ics: stored 2 events;", "total of 2 files: stored 5 events; left out, by kind:\n  10 x unknown property: X-A 5, X-B 5\n"},
       {}},
      {"a file that fails is counted", {}, {"a.ics", "missing.ics"}, 1, {"missing.ics", "total of 2 files: stored 0 events, updated 3, 1 file not imported"}, {}, true},
      {"-q says nothing", {"-q"}, {"a.ics", "b.ics"}, 0, {}, {"stored", "left out", "total"}},
      {"-q still says what failed", {"-q"}, {"missing.ics"}, 1, {"calfilter: cannot open " + path("missing.ics")}, {"stored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("cal.db"));
    std::vector<std::string> args = {"import", "--db", path("cal.db")};
    if (c.storedBefore) {
      ASSERT_EQ(run({"import", "--db", path("cal.db"), path("a.ics")}).status, 0);
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& f : c.files) args.push_back(path(f));
    ToolResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    if (c.options == std::vector<std::string>{"-q"} && c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // convert and export group the same way.
  ToolResult converted = run({"convert", path("a.ics"), path("out.ics")});
  EXPECT_NE(converted.err.find("a.ics: read 3 events; left out, by kind (--warnings lists each):\n  6 x unknown property"),
            std::string::npos) << converted.err;
  ToolResult quiet = run({"convert", "-q", path("a.ics"), path("out.ics")});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// check is the import's dry run with every report: it touches no store, and what it says an
// import would do is what the import then does.
TEST_F(CalfilterDaily, CheckSaysWhatAnImportWouldDoAndTouchesNothing) {
  write(path("a.ics"), calendarWithExtras("a-", 3));
  write(path("more.ics"), calendarWithExtras("a-", 5));
  const std::string db = path("cal.db");
  ToolResult none = run({"check", "--db", db, path("a.ics")});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("a.ics: would store 3 events, left out 6 (6 unknown property):\n"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("a.ics:9: unknown property: X-A\n"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(db));
  ASSERT_EQ(run({"import", "--db", db, path("a.ics")}).status, 0);
  const std::string before = readFile(db);
  const auto stamp = fs::last_write_time(db);
  ToolResult checked = run({"check", "--db", db, path("more.ics")});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.err.find("more.ics: would store 2 events, would update 3,"), std::string::npos) << checked.err;
  EXPECT_EQ(readFile(db), before);
  EXPECT_EQ(fs::last_write_time(db), stamp);
  ToolResult imported = run({"import", "--db", db, path("more.ics")});
  EXPECT_NE(imported.err.find("more.ics: stored 2 events, updated 3;"), std::string::npos) << imported.err;
  ToolResult bad = run({"check", "--dry-run", path("a.ics")});
  EXPECT_EQ(bad.status, 2) << bad.err;
}

std::string vcalendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calfilter tests//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// diff matches records by UID and RECURRENCE-ID and compares what their properties mean.
TEST_F(CalfilterDaily, DiffSaysWhatTwoCalendarsMeanDifferently) {
  const std::string a = "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260301T090000Z\r\n"
                        "SUMMARY:Old\r\nRRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO\r\n"
                        "ATTENDEE;ROLE=CHAIR;CN=Ann:mailto:ann@example.com\r\nEND:VEVENT\r\n";
  // The same event written otherwise: other order, folding, escaping and DTSTAMP.
  const std::string aRewritten = "BEGIN:VEVENT\r\nSUMMARY:O\r\n ld\r\nRRULE:BYDAY=MO;COUNT=3;FREQ=WEEKLY\r\n"
                                 "ATTENDEE;CN=Ann;ROLE=CHAIR:mailto:ann@example.com\r\nDTSTAMP:20270101T000000Z\r\n"
                                 "UID:a\r\nDTSTART:20260301T090000Z\r\nEND:VEVENT\r\n";
  const std::string b = "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20260302T090000Z\r\nSUMMARY:Bee\r\nEND:VEVENT\r\n";
  const std::string moved = "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260309T090000Z\r\nDTSTART:20260309T100000Z\r\n"
                            "SUMMARY:Old\r\nEND:VEVENT\r\n";
  struct Case {
    const char* name;
    std::string first, second;
    int status;
    std::string counts;
    std::vector<std::string> lines;  // each in standard output
  } cases[] = {
      {"written otherwise, meaning the same", vcalendar(a + b), vcalendar(b + aRewritten), 0,
       "0 added, 0 removed, 0 changed, 2 the same", {}},
      {"a changed summary",
       vcalendar(a),
       vcalendar(std::string(a).replace(a.find("SUMMARY:Old"), 11, "SUMMARY:New")),
       1,
       "0 added, 0 removed, 1 changed, 0 the same",
       {"~ VEVENT UID \"a\" (\"Old\")\n  - SUMMARY  \"Old\"\n  + SUMMARY  \"New\"\n"}},
      {"UTC against floating",
       vcalendar(b),
       vcalendar(std::string(b).replace(b.find("T090000Z"), 8, "T090000")),
       1,
       "1 changed",
       {"  - DTSTART  2026-03-02 09:00:00 UTC\n  + DTSTART  2026-03-02 09:00:00\n"}},
      {"added and removed", vcalendar(a), vcalendar(b), 1, "1 added, 1 removed, 0 changed",
       {"- VEVENT UID \"a\" (\"Old\")\n", "+ VEVENT UID \"b\" (\"Bee\")\n"}},
      // Matched by RECURRENCE-ID where the reader keeps it, else in order: either way the
      // series is the same and the moved occurrence is gone.
      {"a moved occurrence is a record of its own", vcalendar(a + moved), vcalendar(a), 1,
       "0 added, 1 removed, 0 changed, 1 the same", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(path("first.ics"), c.first);
    write(path("second.ics"), c.second);
    ToolResult r = run({"diff", path("first.ics"), path("second.ics")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.counts), std::string::npos) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    if (c.status == 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  // Another format is compared as what an import takes from it: the sample written as .ics
  // and as .xcs means the same.
  ASSERT_EQ(run({"convert", kSample.string(), path("sample.ics")}).status, 0);
  ASSERT_EQ(run({"convert", kSample.string(), path("sample.xcs")}).status, 0);
  ToolResult formats = run({"diff", path("sample.ics"), path("sample.xcs")});
  EXPECT_EQ(formats.status, 0) << formats.out << formats.err;
  EXPECT_NE(formats.err.find("0 added, 0 removed, 0 changed, 4 the same"), std::string::npos) << formats.err;
  // Standard input for one side; trouble is status 2.
  ToolResult piped = run({"diff", "-", path("second.ics")}, path("second.ics"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(run({"diff", path("first.ics"), path("missing.ics")}).status, 2);
  EXPECT_EQ(run({"diff", path("first.ics")}).status, 2);
}

// convert carries events and tasks into one calendar in every format, each zone once;
// --events or --tasks carries one kind and says what it leaves; a kind the file lacks is an
// error, with nothing written.
TEST_F(CalfilterDaily, ConvertCarriesBothKindsIntoOneCalendar) {
  for (const char* extension : {"ics", "xcs", "xcal", "jcs", "tmp"}) {
    SCOPED_TRACE(extension);
    const std::string out = path(std::string("both.") + extension);
    ToolResult r = run({"convert", kSample.string(), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("sample.ics: read 3 events and 1 task;"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out + ": wrote 3 events and 1 task"), std::string::npos) << r.err;
    if (std::string(extension) == "xcs" || std::string(extension) == "xcal") {
      EXPECT_EQ(std::system(("xmllint --noout " + out + " 2>" + path("xmllint.err")).c_str()), 0) << readFile(path("xmllint.err"));
    }
    if (std::string(extension) == "jcs") {
      EXPECT_EQ(std::system(("python3 -m json.tool " + out + " >/dev/null 2>" + path("json.err")).c_str()), 0) << readFile(path("json.err"));
    }
    // Read back by kind: the three events and, but for CDE (whose blocks have no kind), the task.
    ToolResult events = run({"convert", "--events", out, path("events.ics")});
    EXPECT_EQ(events.status, 0) << events.err;
    EXPECT_EQ(occurrences(readFile(path("events.ics")), "BEGIN:VEVENT"), std::string(extension) == "tmp" ? 4u : 3u);
    if (std::string(extension) != "tmp") {
      ToolResult tasks = run({"convert", "--tasks", out, path("tasks.ics")});
      EXPECT_EQ(tasks.status, 0) << tasks.err;
      EXPECT_EQ(occurrences(readFile(path("tasks.ics")), "BEGIN:VTODO"), 1u);
    }
  }
  // The task's zone is one the events use already: it is written once.
  const std::string text = readFile(path("both.ics"));
  EXPECT_EQ(occurrences(text, "BEGIN:VTIMEZONE"), 2u) << text;
  EXPECT_EQ(occurrences(text, "TZID:Europe/Berlin"), 1u) << text;
  EXPECT_EQ(occurrences(text, "BEGIN:VCALENDAR"), 1u);

  write(path("events-only.ics"), calendarWithExtras("e-", 2));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdinPath;
    int status;
    const char* said;
    std::size_t vevents, vtodos;  // in out.ics when written
  } cases[] = {
      {"--events says what it leaves", {"--events", kSample.string()}, "/dev/null", 0,
       "read 3 events, not carried 1 task (--events was given)", 3, 0},
      {"--tasks says what it leaves", {"--tasks", kSample.string()}, "/dev/null", 0,
       "read 1 task, not carried 3 events (--tasks was given)", 0, 1},
      {"both kinds from standard input", {"-"}, kSample.string(), 0, "standard input: read 3 events and 1 task", 3, 1},
      {"--tasks on a file without tasks", {"--tasks", path("events-only.ics")}, "/dev/null", 1,
       "holds no tasks; nothing written", 0, 0},
      {"a file of events alone", {path("events-only.ics")}, "/dev/null", 0, "events-only.ics: read 2 events;", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("out.ics"));
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path("out.ics"));
    ToolResult r = run(args, c.stdinPath);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(path("out.ics")), c.status == 0);
    const std::string written = readFile(path("out.ics"));
    EXPECT_EQ(occurrences(written, "BEGIN:VEVENT"), c.vevents);
    EXPECT_EQ(occurrences(written, "BEGIN:VTODO"), c.vtodos);
  }
}

// import DIR takes the calendar files of a folder (a vdir) in the order of their names, and
// says one summary for all of them.
TEST_F(CalfilterDaily, ImportOfAFolderTakesItsCalendarFilesInOrder) {
  const fs::path vdir = dir / "vdir";
  fs::create_directories(vdir / "sub");
  auto event = [](const std::string& uid, const std::string& summary) {
    return vcalendar("BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:20260301T090000Z\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n");
  };
  // Written in the reverse order of their names: the later name wins the shared UID.
  write(vdir / "c.ics", event("shared", "from c"));
  write(vdir / "b.ics", event("b", "only b"));
  write(vdir / "a.ics", event("shared", "from a"));
  write(vdir / ".hidden.ics", event("hidden", "hidden"));
  write(vdir / "notes.txt", event("notes", "not a calendar file"));
  write(vdir / "sub" / "d.ics", event("sub", "in a subfolder"));
  fs::create_directories(dir / "empty");
  const std::string db = path("cal.db");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
    std::vector<std::string> notSaid;
  } cases[] = {
      {"one summary", {"import", "-d", db, vdir.string()}, 0, {vdir.string() + ": 3 files: stored 2 events, updated 1\n"}, {"a.ics:", "c.ics:"}},
      {"-v says each file", {"import", "-v", "-d", db, vdir.string()}, 0, {"a.ics: stored 0 events, updated 1", "c.ics: stored 0 events, updated 1"}, {}},
      {"check reads a folder too", {"check", "-d", db, vdir.string()}, 0, {vdir.string() + ": 3 files: would store 0 events, would update 3"}, {}},
      {"a folder without calendar files", {"import", "-d", db, (dir / "empty").string()}, 1, {"empty holds no calendar file"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  }
  ToolResult listed = run({"list", "-d", db, "-f", "csv"});
  EXPECT_NE(listed.out.find("from c"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("from a"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("only b"), std::string::npos) << listed.out;
  for (const char* left : {"hidden", "not a calendar file", "in a subfolder"}) EXPECT_EQ(listed.out.find(left), std::string::npos) << left;
}

const std::vector<std::string> kCommands = {"convert", "import", "check", "diff", "export", "delete", "list",
                                            "filters", "show", "store", "store check", "store recover"};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The long options a command's help lists under "Options:".
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> options;
  const std::size_t from = help.find("Options:");
  static const std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator it(help.begin() + static_cast<std::ptrdiff_t>(from == std::string::npos ? 0 : from), help.end(), option), end;
       it != end; ++it) {
    options.insert(it->str());
  }
  return options;
}

// --help on every command, and help COMMAND the same; every command's help starts with its usage.
TEST_F(CalfilterDaily, EveryCommandHasItsHelp) {
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = words(command);
    args.push_back("--help");
    ToolResult asked = run(args);
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out.rfind("usage: calfilter " + command, 0), 0u) << asked.out;
    args.back() = "-h";
    EXPECT_EQ(run(args).out, asked.out);
    args.pop_back();
    args.insert(args.begin(), "help");
    EXPECT_EQ(run(args).out, asked.out);
  }
  ToolResult top = run({"help"});
  EXPECT_EQ(top.status, 0);
  for (const std::string& command : kCommands) EXPECT_NE(top.out.find("  " + command), std::string::npos) << command;
}

// A mistyped command or option is a usage error that names the likely one, said once.
TEST_F(CalfilterDaily, MistakesAreUsageErrorsWithTheLikelyName) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"imprt", "x.ics"}, "unknown command 'imprt' (did you mean import?)"},
      {{"help", "lst"}, "no command 'lst' (did you mean list?)"},
      {{"--verison"}, "unknown option '--verison' (did you mean --version?)"},
      {{"import", "--dryrun", "x.ics"}, "unknown option '--dryrun' for import (did you mean --dry-run?)"},
      {{"convert", "--no-clober", "a.ics", "b.ics"}, "unknown option '--no-clober' for convert (did you mean --no-clobber?)"},
      {{"list", "--serach", "x"}, "unknown option '--serach' for list (did you mean --search?)"},
      {{"list", "-e"}, "unknown option '-e' for list"},
      {{"store", "chek"}, "unknown store command 'chek' (did you mean check?)"},
      {{"store", "check", "--bd", "x"}, "unknown option '--bd' for store check (did you mean --db?)"},
      {{"show", "--line", "x.ics"}, "unknown option '--line' for show (did you mean --lines?)"},
      {{"import", "--frobnicate", "x.ics"}, "unknown option '--frobnicate' for import\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ToolResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("calfilter: ") + c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("calfilter: calfilter"), std::string::npos) << r.err;
  }
}

// The short forms stand for their long options.
TEST_F(CalfilterDaily, ShortFlagsOfTheCommonOptions) {
  ToolResult quiet = run({"convert", "-e", "-q", "-f", "xcs", kSample.string(), path("out.data")});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(occurrences(readFile(path("out.data")), "<event>"), 3u);
  ToolResult imported = run({"import", "-t", "-d", path("cal.db"), "-z", "Europe/Berlin", kSample.string()});
  EXPECT_NE(imported.err.find("stored 1 task"), std::string::npos) << imported.err;
  ToolResult listed = run({"list", "-t", "-d", path("cal.db"), "-f", "json"});
  EXPECT_NE(listed.out.find("\"Budget Q2 abstimmen\""), std::string::npos) << listed.out;
  ToolResult refused = run({"convert", "-n", "-f", "xcs", kSample.string(), path("out.data")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--no-clobber"), std::string::npos) << refused.err;
  ToolResult warned = run({"import", "-v", "-d", path("cal.db"), kSample.string()});
  EXPECT_NE(warned.err.find("sample.ics:6: unknown property: X-WR-CALNAME"), std::string::npos) << warned.err;
}

const fs::path kManPage = fs::path(SI_SOURCE_DIR) / "cli" / "calfilter.1";

// The manual page is well formed for groff and names every option of every command.
TEST_F(CalfilterDaily, TheManualPageNamesEveryOption) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff to check the manual page";
  const std::string check = "groff -man -ww -z " + kManPage.string() + " 2>" + path("groff.err");
  EXPECT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(readFile(path("groff.err")), "");
  std::string page = readFile(kManPage);
  for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.replace(at, 2, "-");
  for (const std::string& command : kCommands) {
    std::vector<std::string> args = words(command);
    args.push_back("--help");
    for (const std::string& option : helpOptions(run(args).out)) {
      EXPECT_NE(page.find(option), std::string::npos) << command << " " << option;
    }
  }
}

// The bash completion offers each command's options as its help lists them.
TEST_F(CalfilterDaily, TheBashCompletionOffersWhatEachCommandTakes) {
  const fs::path script = fs::path(SI_SOURCE_DIR) / "cli" / "calfilter.bash";
  auto complete = [&](const std::string& line) {
    // COMP_WORDS from the line, the last word (maybe empty) the one completed.
    const std::string program = "source '" + script.string() + "'; read -ra COMP_WORDS <<< \"" + line +
                                "\"; [[ \"" + line + "\" == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                "_calfilter; printf '%s\\n' \"${COMPREPLY[@]}\" > '" + path("completed") + "'";
    write(path("complete.sh"), program);
    EXPECT_EQ(std::system(("bash " + path("complete.sh")).c_str()), 0);
    std::set<std::string> offered;
    for (const std::string& w : words(readFile(path("completed")))) offered.insert(w);
    return offered;
  };
  EXPECT_EQ(complete("calfilter im"), std::set<std::string>{"import"});
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    if (command == "store") continue;
    std::vector<std::string> args = words(command);
    args.push_back("--help");
    std::set<std::string> listed = helpOptions(run(args).out);
    listed.insert("--help");
    EXPECT_EQ(complete("calfilter " + command + " --"), listed);
  }
  EXPECT_EQ(complete("calfilter store "), (std::set<std::string>{"check", "recover"}));
  EXPECT_EQ(complete("calfilter list --format "), (std::set<std::string>{"table", "json", "csv", "ics"}));
}

}  // namespace
