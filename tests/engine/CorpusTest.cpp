// Calendar files written by other programs: each is read, written back and read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TreeSupport.h"

namespace si {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(SI_SOURCE_DIR) / ".." / "shared" / "corpus";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct Counts {
  int events = 0;
  int todos = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// Counts the VEVENTs and VTODOs that the component grammar keeps, by a plain scan of the
// unfolded lines (folded by CR LF or LF and a blank): a stack of open components, each allowing the components the grammar
// names inside it; an unknown BEGIN skips to the END of the same name (nested ones counted);
// any END closes the innermost component, and an END at the top ends the read. A line with
// neither ':' nor ';' runs on into the next line's name, as the content-line parser reads it.
Counts scanComponents(const std::string& bytes) {
  static const std::map<std::string, std::set<std::string>> allowed = {
      {"", {"VCALENDAR"}},
      {"VCALENDAR", {"VEVENT", "VTODO", "VTIMEZONE"}},
      {"VEVENT", {"VALARM"}},
      {"VTIMEZONE", {"STANDARD", "DAYLIGHT"}},
  };
  std::vector<std::string> lines;
  std::string current;
  const std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark is skipped
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      // RFC 2445 4.1 unfolding.
      if (i + 2 < bytes.size() && (bytes[i + 2] == ' ' || bytes[i + 2] == '\t')) i += 2;
      continue;
    }
    if (c == '\n' && i + 1 < bytes.size() && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) {
      ++i;  // LF and a blank folds as well
      continue;
    }
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  lines.push_back(current);

  Counts counts;
  std::vector<std::string> stack{""};
  std::string skipping;
  int skipDepth = 0;
  std::string carried;
  for (std::string line : lines) {
    line = carried + line;
    const std::size_t end = line.find_first_of(":;");
    if (end == std::string::npos) {
      carried = line + "\n";
      continue;
    }
    carried.clear();
    std::string name = line.substr(0, end);
    name.erase(0, name.find_first_not_of('\n'));
    name = upper(name);
    const std::string value = upper(line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
    if (skipDepth > 0) {
      if (name == "BEGIN" && value == skipping) ++skipDepth;
      if (name == "END" && value == skipping) --skipDepth;
      continue;
    }
    if (name == "END") {
      stack.pop_back();
      if (stack.empty()) break;
      continue;
    }
    const std::string key = name == "BEGIN" ? value : name;
    auto level = allowed.find(stack.back());
    const bool known = level != allowed.end() && level->second.count(key) != 0;
    if (known) {
      if (stack.back() == "VCALENDAR" && key == "VEVENT") ++counts.events;
      if (stack.back() == "VCALENDAR" && key == "VTODO") ++counts.todos;
      stack.push_back(key);
    } else if (name == "BEGIN") {
      skipping = value;
      skipDepth = 1;
    }
  }
  return counts;
}

Counts treeComponents(const SiPropertySequence& tree) {
  Counts counts;
  for (const SiiCalendarProperty& calendar : tree) {
    const SiPropertySequence* children = calendar.children();
    if (children == nullptr) continue;
    for (const SiiCalendarProperty& node : *children) {
      if (!node.isComponent()) continue;
      const std::u16string& name = node.Name == u"BEGIN" ? node.ValueText : node.Name;
      if (name == u"VEVENT") ++counts.events;
      if (name == u"VTODO") ++counts.todos;
    }
  }
  return counts;
}

// A parameter without values is written as NAME= and so reads back with one empty value.
SiPropertySequence withEmptyParameterValues(SiPropertySequence tree) {
  for (SiiCalendarProperty& node : tree) {
    if (SiPropertySequence* children = node.children()) *children = withEmptyParameterValues(*children);
    for (SiParameter& parameter : node.Parameters) {
      if (parameter.Values.empty()) parameter.Values.emplace_back();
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
  // Files whose index counts include components a calendar reader does not keep.
  const struct {
    const char* file;
    Counts kept;
    const char* why;
  } kExceptions[] = {
      {"libical+libical/test-data/2445.ics", {3, 1}, "the RFC's examples one after another: 4 stand outside any VCALENDAR"},
      {"libical+libical/test-data/large.ics", {1359, 273}, "copies of those examples: 132 outside any VCALENDAR"},
      {"apple+ccs-calendarserver/twistedcaldav/test/data/recurrance/Test-01B.ics", {0, 0},
       "bare CR line ends, which are not iCalendar line ends: the file reads as one line"},
  };
  for (const auto& exception : kExceptions) {
    SCOPED_TRACE(exception.why);
    ASSERT_TRUE(indexed.count(exception.file)) << exception.file;
    indexed[exception.file] = exception.kept;
  }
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
    const SiPropertySequence first = testing::readTree(bytes);
    const Counts counts = treeComponents(first);
    EXPECT_EQ(counts, scanComponents(bytes)) << "VEVENT/VTODO kept: " << counts.events << "/" << counts.todos;
    events += counts.events;

    const std::string written = testing::writeTree(testing::prepareForWriting(first));
    const SiPropertySequence second = testing::readTree(written);
    const SiPropertySequence expected = withEmptyParameterValues(testing::canonical(first));
    if (!(second == expected)) {
      ADD_FAILURE() << "second read differs, " << firstDifference(testing::renderTree(expected), testing::renderTree(second));
    }
    EXPECT_EQ(testing::writeTree(testing::prepareForWriting(second)), written) << "the writer is not stable";
  }
  // The corpus holds thousands of events; reading none of them means the reader is broken.
  EXPECT_GT(events, 1000);
}

}  // namespace
}  // namespace si
