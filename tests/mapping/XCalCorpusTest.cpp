// xCal (RFC 6321) written for every iCalendar file of the interop corpus: imported into the
// host, exported as xCal and read back. The document must be well-formed for xmllint and
// have xCal's structure (xcal_check.py, read with python's own XML parser); read back, it
// must give the tree that the same export written as text gives, mean the same to libical as
// that text, and import into the records the text imports into.
#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "ExportSupport.h"
#include "InteropSupport.h"
#include "mapping/SiImportMapping.h"
#include "platform/SaxServices.h"
#include "platform/ServiceManager.h"
#include "xml/SiiCalendarXML.h"
#include "xml/SiXMLMapper.h"
#include "engine/SiGrammar.h"
#include "../support/TestFiles.h"

namespace si::test {
namespace {

namespace fs = std::filesystem;

std::u16string toUpperAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return text;
}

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

// The output of `command` (standard error included) and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {"cannot run " + command, -1};
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  return {out, pclose(pipe)};
}

// The tree without the properties kept verbatim that the XML formats cannot name (they are
// reported as not written): names of neither the XML table nor extension XML names, and the
// damaged ones of fuzzed files (parameter names no XML name, control characters in values).
SiPropertySequence withoutUnnamed(const SiPropertySequence& level, const SiDataTypeList* list = aSiStartList) {
  std::vector<SiiCalendarProperty> kept;
  for (const SiiCalendarProperty& original : level) {
    SiiCalendarProperty node = original;
    bool found = false;
    const SiDataTypeList& row = SiFindRow(list, node.children() ? node.ValueText.view() : node.Name.view(), found);
    if (const SiPropertySequence* children = node.children()) {
      node.Value = Any(withoutUnnamed(*children, row.children));
    } else if (!found && SiKeepsOtherProperties(list)) {
      auto plain = [](std::u16string_view name) {
        return !name.empty() && name.front() >= u'A' && std::all_of(name.begin(), name.end(), [](char16_t c) {
          return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        });
      };
      const std::u16string_view name = node.Name.view();
      bool named = SiXMLMapper::findICal(name, SiXMLMapper::_ComponentMappings) != nullptr ||
                   (SiXMLMapper::isExtensionName(name) && plain(name));
      for (const SiParameter& p : node.Parameters) named = named && plain(p.Name.view());
      const std::u16string_view value = node.ValueText.view();
      named = named && std::none_of(value.begin(), value.end(), [](char16_t c) { return c < u' ' || c == u'\uFFFD'; });
      if (!named) continue;
    }
    kept.push_back(std::move(node));
  }
  return SiPropertySequence(std::move(kept));
}

// The two differences between the trees the two formats read that the formats themselves
// make: xCal puts a component's properties before its components, and its reader adds the
// VALUE parameter (named in capitals) after the others, from the value element.
SiPropertySequence normalised(const SiPropertySequence& level) {
  std::vector<SiiCalendarProperty> properties;
  std::vector<SiiCalendarProperty> components;
  for (const SiiCalendarProperty& original : level) {
    SiiCalendarProperty node = original;
    if (const SiPropertySequence* children = node.children()) {
      node.Value = Any(normalised(*children));
      components.push_back(std::move(node));
      continue;
    }
    std::vector<SiParameter> parameters;
    std::vector<SiParameter> value;
    for (const SiParameter& p : node.Parameters) {
      SiParameter copy = p;
      if (copy.Name == u"VALUE") {
        for (SiText& v : copy.Values) v = SiText(toUpperAscii(v.str()));
        value.push_back(std::move(copy));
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

class XCalCorpus : public ::testing::Test {
 protected:
  ~XCalCorpus() override {
    if (auto component = Reference<XComponent>::query(sm_)) component->dispose();
  }

  std::string writeXCal(const SiPropertySequence& tree) {
    SiiCalendarXML format(sm_, SiiCalendarXML::Dialect::XCal);
    Reference<XOutputStream> out = createMemoryOutputStream();
    EXPECT_TRUE(format.WriteICalendarTo(out, tree, nullptr));
    return memoryStreamBytes(out);
  }
  SiPropertySequence readXml(const std::string& xml) {
    SiiCalendarXML format(sm_);
    SiPropertySequence tree;
    EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(xml), tree, nullptr));
    return tree;
  }

  Reference<XMultiServiceFactory> sm_ = [] {
    Reference<XMultiServiceFactory> sm = createServiceManager();
    registerSaxServices(sm);
    return sm;
  }();
};

void importInto(ExportHost& host, const SiPropertySequence& tree, ScheduleImportType kind) {
  SiImportMapping calendar;
  auto cursor = host::test::updateCursor(host.session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                                            : host::kEventContainer);
  calendar.WriteICalendarTo(host.session, cursor, tree, kind);
}

SiPropertySequence readText(const std::string& text) {
  SiTextFormat format;
  SiPropertySequence tree;
  EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
  return tree;
}

// A read tree written as text, as it stands.
std::string writeReadTree(const SiPropertySequence& tree) {
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(container.Write(out, tree));
  return memoryStreamBytes(out);
}

// What `host` holds, exported and flattened: sorted, as the order of a record's collections
// does not count, and without DTSTAMP (the time of the export).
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

TEST_F(XCalCorpus, EveryFileWritesWellFormedXCalThatReadsBackTheSame) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  if (run("/usr/bin/xmllint --version").second != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const std::vector<fs::path> files = corpusFiles();
  ASSERT_GT(files.size(), 30u);
  const std::string path = ::testing::TempDir() + "xcal-corpus-" + std::to_string(::getpid()) + ".xcal";
  int events = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const SiPropertySequence source = readText(readFile(file));
    for (ScheduleImportType kind : {ScheduleImportType::Events, ScheduleImportType::Tasks}) {
      SCOPED_TRACE(kind == ScheduleImportType::Events ? "VEVENT" : "VTODO");
      const std::u16string container = kind == ScheduleImportType::Events ? host::kEventContainer : host::kTaskContainer;
      ExportHost first(container);
      importInto(first, source, kind);
      const SiPropertySequence exported = withoutUnnamed(exportTree(first, kind));
      const std::string text = writeText(exported);
      const std::string xcal = writeXCal(exported);

      std::ofstream(path, std::ios::binary | std::ios::trunc) << xcal;
      const auto [lint, lintStatus] = run("/usr/bin/xmllint --noout '" + path + "'");
      EXPECT_EQ(lintStatus, 0) << lint;
      const auto [shape, shapeStatus] = run("/usr/bin/python3 '" SI_SOURCE_DIR "/tests/mapping/xcal_check.py' '" + path + "'");
      EXPECT_EQ(shapeStatus, 0) << shape;

      // Read back: the tree the text gives, and the same to libical.
      const SiPropertySequence fromXCal = readXml(xcal);
      const SiPropertySequence fromText = readText(text);
      if (auto d = firstDifference(flatten(normalised(fromText)), flatten(normalised(fromXCal))); !d.empty()) {
        ADD_FAILURE() << "text, then xCal: " << d;
      }
      EXPECT_TRUE(normalised(fromText) == normalised(fromXCal));
      const std::vector<std::string> libical = libicalDump(text);
      if (auto d = firstDifference(libical, libicalDump(writeReadTree(fromXCal))); !d.empty()) {
        ADD_FAILURE() << "libical on the text, then on xCal written as text: " << d;
      }

      // And imported again, the records the text gives.
      ExportHost againFromText(container);
      importInto(againFromText, fromText, kind);
      ExportHost againFromXCal(container);
      importInto(againFromXCal, fromXCal, kind);
      if (auto d = firstDifference(flattenedRecords(againFromText, kind), flattenedRecords(againFromXCal, kind));
          !d.empty()) {
        ADD_FAILURE() << "imported from the text, then from xCal: " << d;
      }
      if (kind == ScheduleImportType::Events) events += static_cast<int>(libical.size());
    }
  }
  std::remove(path.c_str());
  EXPECT_GT(events, 5000) << "the corpus holds thousands of events";
}

}  // namespace
}  // namespace si::test
