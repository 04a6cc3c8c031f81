// jCal (RFC 7265) for every iCalendar file of the interop corpus, both ways and judged by
// readers other than ours:
// - the tree the text reader makes of a file, written as jCal and read back, is the same tree
//   and means the same to libical (but for jCal's own order, properties before components and
//   the VALUE parameter last, and the canonical spelling of typed times); a file's malformed
//   values stay as they are, so this jCal is not checked for RFC 7265's shape;
// - imported into the host and exported as jCal, read back and imported again, it gives the
//   tree and the records the text export gives, and libical finds the same events, instants,
//   summaries, alarms and occurrences in the text export and in the jCal read back written as
//   text; python3-icalendar (which reads no jCal itself) reads that text as libical does;
// - every jCal document written is read by python's own JSON reader and has RFC 7265's shape
//   (jcal_check.py), all files in one run.
#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "../mapping/ExportSupport.h"
#include "../mapping/InteropSupport.h"
#include "../support/TestFiles.h"
#include "jcal/SiJCalReader.h"
#include "jcal/SiJCalWriter.h"
#include "mapping/SiImportMapping.h"

namespace si::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpusFiles() {
  std::vector<fs::path> files;
  std::ifstream in(kCorpus / "INDEX.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() > 5 && fields[5] == "icalendar") files.push_back(kCorpus / fields[0]);
  }
  return files;
}

std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {"cannot run " + command, -1};
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  return {out, pclose(pipe)};
}

std::u16string upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return text;
}

// The differences between the trees the two formats read that jCal itself makes: a
// component's properties stand before its components, its reader adds the VALUE parameter
// (named in capitals) after the others, from the type element (and none that names the
// property's default type, which says nothing), and a typed time is written
// from its typed value, so that its text is the canonical one (a file's "T1300Z" is read as
// 13:00:00 floating by the text reader, and so written).
SiPropertySequence normalised(const SiPropertySequence& level, const SiDataTypeList* list = aSiStartList) {
  std::vector<SiiCalendarProperty> properties;
  std::vector<SiiCalendarProperty> components;
  for (const SiiCalendarProperty& original : level) {
    SiiCalendarProperty node = original;
    bool found = false;
    const SiDataTypeList& row =
        SiFindRow(list, node.Name == u"BEGIN" ? node.ValueText.view() : node.Name.view(), found);
    if (const SiPropertySequence* children = node.children()) {
      node.Value = Any(normalised(*children, row.children));
      components.push_back(std::move(node));
      continue;
    }
    if (node.Value.get<SiTimeValue>() != nullptr || node.Value.get<Sequence<SiTimeValue>>() != nullptr) {
      node.ValueText = SiValueFormat::FormatValue(node.Value, 0);
    }
    // The damaged lines of fuzzed files (a control character inside a value that holds no
    // value of its type) have no jCal form to compare.
    const std::u16string_view text = node.ValueText.view();
    if (!node.Value.hasValue() && std::any_of(text.begin(), text.end(), [](char16_t c) {
          return c < u' ' && c != u'\n' && c != u'\r' && c != u'\t';
        })) {
      continue;
    }
    std::vector<SiParameter> parameters;
    std::vector<SiParameter> value;
    for (const SiParameter& p : node.Parameters) {
      SiParameter copy = p;
      if (copy.Name == u"VALUE") {
        for (SiText& v : copy.Values) v = SiText(upper(v.str()));
        // A VALUE that names the default type says nothing; jCal's type element does not keep it.
        const bool saysNothing = !copy.Values.empty() && found && row.defaultType != 0 &&
                                 SiValueDataType::getTypeFrom(copy.Values.front().view()) == row.defaultType;
        if (!saysNothing) value.push_back(std::move(copy));
      } else {
        parameters.push_back(std::move(copy));
      }
    }
    parameters.insert(parameters.end(), value.begin(), value.end());
    node.Parameters = SiCompactVector<SiParameter>(std::move(parameters));
    properties.push_back(std::move(node));
  }
  properties.insert(properties.end(), components.begin(), components.end());
  return SiPropertySequence(std::move(properties));
}

std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return "line " + std::to_string(i) + ":\n  " + a[i].substr(0, 200) + "\n  " + b[i].substr(0, 200);
  }
  return a.size() == b.size() ? "" : std::to_string(a.size()) + " lines against " + std::to_string(b.size());
}

SiPropertySequence readText(const std::string& text) {
  SiTextFormat format;
  SiPropertySequence tree;
  EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
  return tree;
}

std::string writeReadTree(const SiPropertySequence& tree) {
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(container.Write(out, tree));
  return memoryStreamBytes(out);
}

std::string writeJCal(const SiPropertySequence& tree) {
  Reference<XOutputStream> out = createMemoryOutputStream();
  SiJCalWriter::Write(out, tree);
  return memoryStreamBytes(out);
}

// Reads `jcal`, expecting it whole and nothing of it dropped; the malformed values it reports
// (which a file's tree may hold, and the reader reports again) are counted into `malformed`.
SiPropertySequence readJCal(const std::string& jcal, std::size_t* malformed = nullptr) {
  RecordingServiceContext context;
  SiPropertySequence tree;
  EXPECT_TRUE(SiJCalReader::Read(createMemoryInputStream(jcal), tree, &context));
  for (const SiDiagnostic& d : context.diagnostics.entries) {
    if (malformed != nullptr && d.Kind == DiagnosticKind::MalformedValue) {
      ++*malformed;
      continue;
    }
    ADD_FAILURE() << "reading jCal: " << describe(d.Kind) << " " << toUtf8(d.Name) << " " << toUtf8(d.Detail)
                  << " (line " << d.Line << ")";
  }
  return tree;
}

void importInto(ExportHost& host, const SiPropertySequence& tree, ScheduleImportType kind) {
  SiImportMapping calendar;
  auto cursor = host::test::updateCursor(host.session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                                            : host::kEventContainer);
  calendar.WriteICalendarTo(host.session, cursor, tree, kind);
}

// What `host` holds, exported and flattened: sorted, and without DTSTAMP (the export's time).
std::vector<std::string> flattenedRecords(ExportHost& host, ScheduleImportType kind) {
  std::vector<std::string> lines;
  for (std::string& line : flatten(exportTree(host, kind))) {
    // DTSTAMP is the moment of the export; a LAST-MODIFIED of today is the moment of the
    // insert (no corpus file was written today), which differs between two stores filled a
    // second apart.
    if (line.find("/DTSTAMP:") != std::string::npos) continue;
    if (line.find("/LAST-MODIFIED:" + insertDay()) != std::string::npos) continue;
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class JCalCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
    files_ = corpusFiles();
    ASSERT_GT(files_.size(), 30u);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Saves `jcal` for the shape check and answers its path.
  std::string keep(const std::string& jcal) {
    const std::string path = (folder_ / (std::to_string(kept_++) + ".jcs")).string();
    std::ofstream(path, std::ios::binary) << jcal;
    return path;
  }
  void checkShapes() {
    if (kept_ == 0) return;
    const auto [shape, status] = run("cd '" + folder_.string() + "' && /usr/bin/python3 '" SI_SOURCE_DIR
                                     "/tests/jcal/jcal_check.py' *.jcs");
    EXPECT_EQ(status, 0) << shape;
    EXPECT_NE(shape.find("OK "), std::string::npos) << shape;
  }

  std::vector<fs::path> files_;
  fs::path folder_ = fs::path(::testing::TempDir()) / ("jcal-corpus-" + std::to_string(::getpid()));
  int kept_ = 0;
};

// The read tree of each file, as the text reader keeps it, through jCal and back.
TEST_F(JCalCorpus, EveryReadTreeWrittenAsJCalReadsBackTheSame) {
  std::size_t nodes = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    RecordingServiceContext textContext;
    SiTextFormat text;
    SiPropertySequence source;
    EXPECT_TRUE(text.ReadItemsFrom(createMemoryInputStream(readFile(file)), source, &textContext));
    std::size_t malformed = 0;
    const SiPropertySequence back = readJCal(writeJCal(source), &malformed);
    EXPECT_EQ(malformed, textContext.diagnostics.count(DiagnosticKind::MalformedValue));
    const std::vector<std::string> expected = flatten(normalised(source));
    if (auto d = firstDifference(expected, flatten(normalised(back))); !d.empty()) ADD_FAILURE() << d;
    EXPECT_TRUE(normalised(source) == normalised(back));
    if (auto d = firstDifference(libicalDump(writeReadTree(normalised(source))), libicalDump(writeReadTree(back)));
        !d.empty()) {
      ADD_FAILURE() << "libical on the file's tree and on it through jCal: " << d;
    }
    nodes += expected.size();
  }
  EXPECT_GT(nodes, 50000u) << "the corpus holds tens of thousands of properties";
}

// Through the host: the jCal export reads back as the text export does.
TEST_F(JCalCorpus, EveryExportWrittenAsJCalMeansWhatTheTextExportMeans) {
  const bool python = pythonAvailable();
  int events = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const SiPropertySequence source = readText(readFile(file));
    for (ScheduleImportType kind : {ScheduleImportType::Events, ScheduleImportType::Tasks}) {
      SCOPED_TRACE(kind == ScheduleImportType::Events ? "VEVENT" : "VTODO");
      const std::u16string container = kind == ScheduleImportType::Events ? host::kEventContainer : host::kTaskContainer;
      ExportHost first(container);
      importInto(first, source, kind);
      const SiPropertySequence exported = exportTree(first, kind);
      const std::string text = writeText(exported);
      const std::string jcal = writeJCal(exported);
      keep(jcal);

      const SiPropertySequence fromJCal = readJCal(jcal);
      const SiPropertySequence fromText = readText(text);
      if (auto d = firstDifference(flatten(normalised(fromText)), flatten(normalised(fromJCal))); !d.empty()) {
        ADD_FAILURE() << "text, then jCal: " << d;
      }
      EXPECT_TRUE(normalised(fromText) == normalised(fromJCal));
      const std::vector<std::string> libical = libicalDump(text);
      const std::string again = writeReadTree(fromJCal);
      if (auto d = firstDifference(libical, libicalDump(again)); !d.empty()) {
        ADD_FAILURE() << "libical on the text, then on jCal written as text: " << d;
      }
      if (python && !libical.empty()) {
        const std::string path = (folder_ / "again.ics").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << again;
        if (auto d = firstDifference(libical, pythonDump(path)); !d.empty()) {
          ADD_FAILURE() << "libical on the text, then python icalendar on jCal written as text: " << d;
        }
      }

      ExportHost againFromText(container);
      importInto(againFromText, fromText, kind);
      ExportHost againFromJCal(container);
      importInto(againFromJCal, fromJCal, kind);
      if (auto d = firstDifference(flattenedRecords(againFromText, kind), flattenedRecords(againFromJCal, kind));
          !d.empty()) {
        ADD_FAILURE() << "imported from the text, then from jCal: " << d;
      }
      if (kind == ScheduleImportType::Events) events += static_cast<int>(libical.size());
    }
  }
  EXPECT_GT(events, 5000) << "the corpus holds thousands of events";
  checkShapes();
}

}  // namespace
}  // namespace si::test
