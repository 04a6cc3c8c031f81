// Calendar files of other programs imported into a store: every event and task the reader
// keeps becomes a record, and what the import leaves out is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "ImportSupport.h"
#include "../support/TestFiles.h"

namespace si::test {
namespace {

namespace fs = std::filesystem;

// Counts the components lying directly inside a VCALENDAR, which is what the import should turn
// into records. One nested deeper, or one without children, does not count.
int kept(const SiPropertySequence& tree, const char16_t* component) {
  int n = 0;
  for (const SiiCalendarProperty& calendar : tree) {
    if (calendar.ValueText != u"VCALENDAR" || !calendar.children()) continue;
    for (const SiiCalendarProperty& child : *calendar.children()) {
      n += child.Name == u"BEGIN" && child.ValueText == component && child.children() ? 1 : 0;
    }
  }
  return n;
}

class ImportCorpus : public ImportTest {};

TEST_F(ImportCorpus, EveryKeptEventAndTaskBecomesARecord) {
  // The corpus is optional: without its directory the test is skipped, not failed.
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    // Files lying directly in the corpus root are passed over; only those in its subdirectories
    // are imported.
    if (entry.is_regular_file() && entry.path().parent_path() != kCorpus) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::map<std::string, int> reasonCounts;
  int records = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(fs::relative(file, kCorpus).string());
    const SiPropertySequence tree = readIcs(readFile(file));
    for (const ScheduleImportType kind : {ScheduleImportType::Events, ScheduleImportType::Tasks}) {
      session = host::openSchedule("");
      // A calendar carries state from one import to the next, such as the last METHOD, so it is
      // destroyed and built anew in place for each file and kind. The new object has to be given
      // the context again before it is used.
      calendar.~TestCalendar();
      new (&calendar) TestCalendar();
      context.diagnostics.entries.clear();
      calendar.setService(&context);
      const bool tasks = kind == ScheduleImportType::Tasks;
      auto cursor = host::test::updateCursor(session, tasks ? host::kTaskContainer : host::kEventContainer);
      calendar.WriteICalendarTo(session, cursor, tree, kind);
      const int expected = kept(tree, tasks ? u"VTODO" : u"VEVENT");
      const int refused = static_cast<int>(context.diagnostics.count(DiagnosticKind::RecordRefused));
      // Refused records are subtracted here because each one is already reported as a failure of
      // its own below.
      EXPECT_EQ(count(kind), expected - refused);
      for (const SiDiagnostic& d : context.diagnostics.entries) {
        EXPECT_FALSE(describe(d.Kind).empty()) << "a report without a kind";
        ++reasonCounts[std::string(describe(d.Kind))];
        if (d.Kind == DiagnosticKind::RecordRefused) ADD_FAILURE() << toUtf8(d.Uid) << ": " << toUtf8(d.Name) << " " << toUtf8(d.Detail);
      }
      records += count(kind);
    }
  }
  // Guards against a reader that keeps nothing, where zero records would match zero expected.
  EXPECT_GT(records, 1000);
  std::cout << "corpus: " << records << " records from " << files.size() << " files; reported:";
  for (const auto& [reason, n] : reasonCounts) std::cout << " " << reason << " " << n << ";";
  std::cout << "\n";
}

}  // namespace
}  // namespace si::test
