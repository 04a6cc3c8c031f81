// Calendar files written by other programs: each is read, written back and read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TreeSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueFormat.h"
#include "../support/TestFiles.h"

namespace si {
namespace {

using test::kCorpus;
using test::readFile;

namespace fs = std::filesystem;


struct Counts {
  int events = 0;
  int todos = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts treeComponents(const SiPropertySequence& tree) {
  Counts counts;
  for (const SiiCalendarProperty& calendar : tree) {
    const SiPropertySequence* children = calendar.children();
    if (children == nullptr) continue;
    for (const SiiCalendarProperty& node : *children) {
      if (!node.isComponent()) continue;
      const std::u16string_view name = node.Name == u"BEGIN" ? node.ValueText : node.Name;
      if (name == u"VEVENT") ++counts.events;
      if (name == u"VTODO") ++counts.todos;
    }
  }
  return counts;
}

// What a read tree comes back as after writing: the writer sends a line break inside a value
// out as "\n", so a CR that a value kept (a stray CR in a file of LF or CR LF line ends) reads
// back as an LF; parameter text loses what the parameter syntax cannot carry, and a value
// left empty by that reads back as no value. A property kept verbatim (inside an event or a
// task, one the grammar does not name) keeps its parameter values as the line wrote them.
SiPropertySequence asWrittenAndRead(SiPropertySequence tree, const SiDataTypeList* list = aSiStartList) {
  for (SiiCalendarProperty& node : tree) {
    bool found = false;
    const SiDataTypeList& row = SiFindRow(list, node.children() ? node.ValueText.view() : node.Name.view(), found);
    if (SiPropertySequence* children = node.children()) *children = asWrittenAndRead(*children, row.children);
    std::u16string text = node.ValueText.str();
    for (char16_t& c : text) {
      if (c == u'\r') c = u'\n';
    }
    node.ValueText = text;
    if (!found && SiKeepsOtherProperties(list)) continue;
    for (SiParameter& parameter : node.Parameters) {
      SiParameterValues kept;
      for (const SiText& value : parameter.Values) {
        std::u16string written = SiValueFormat::WritableParameterText(value, false);
        if (!written.empty()) kept.push_back(written);
      }
      parameter.Values = kept;
    }
  }
  return tree;
}

// The first line where two renderings differ, for a readable failure.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return "line " + std::to_string(i) + ": " + a[i] + " | " + b[i];
  }
  return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The VEVENT and VTODO counts that INDEX.tsv gives for each well-formed iCalendar file of the
// corpus (counted by the corpus's own tooling, independently of our reader).
std::map<std::string, Counts> indexedCounts() {
  std::map<std::string, Counts> result;
  std::ifstream in(kCorpus / "INDEX.tsv");
  std::string row;
  std::vector<std::string> header;
  auto split = [](const std::string& line) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      cells.push_back(line.substr(from, tab - from));
    }
    cells.push_back(line.substr(from));
    return cells;
  };
  if (!std::getline(in, row)) return result;
  header = split(row);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t file = column("file"), format = column("format"), valid = column("valid_looking"),
                    events = column("VEVENT"), todos = column("VTODO");
  while (std::getline(in, row)) {
    const std::vector<std::string> cells = split(row);
    if (cells.size() != header.size() || cells[format] != "icalendar" || cells[valid] != "1") continue;
    result[cells[file]] = Counts{std::stoi(cells[events]), std::stoi(cells[todos])};
  }
  return result;
}

TEST(CorpusTest, WellFormedFilesKeepEveryEventAndTask) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  SiTypeRegistration types;
  std::map<std::string, Counts> indexed = indexedCounts();
  ASSERT_FALSE(indexed.empty());
  for (const auto& [file, expected] : indexed) {
    SCOPED_TRACE(file);
    if (!fs::exists(kCorpus / file)) continue;  // listed in the index but not shipped
    const Counts counts = treeComponents(testing::readTree(readFile(kCorpus / file)));
    EXPECT_EQ(counts, expected) << "VEVENT/VTODO kept: " << counts.events << "/" << counts.todos << ", written: "
                                << expected.events << "/" << expected.todos;
  }
}

TEST(CorpusTest, EveryFileReadsWritesAndReadsBackTheSame) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  SiTypeRegistration types;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    if (!entry.is_regular_file() || entry.path().parent_path() == kCorpus) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  int events = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(fs::relative(file, kCorpus).string());
    const std::string bytes = readFile(file);
    // The tree as it is read; the writer takes it as it stands.
    const SiPropertySequence first = testing::readTree(bytes);
    events += treeComponents(first).events;

    const std::string written = testing::writeTree(first);
    const SiPropertySequence second = testing::readTree(written);
    const SiPropertySequence expected = asWrittenAndRead(testing::canonical(first));
    if (!(second == expected)) {
      ADD_FAILURE() << "second read differs, " << firstDifference(testing::renderTree(expected), testing::renderTree(second));
    }
    EXPECT_EQ(testing::writeTree(second), written) << "the writer is not stable";
  }
  // The corpus holds thousands of events; reading none of them means the reader is broken.
  EXPECT_GT(events, 1000);
}

}  // namespace
}  // namespace si
