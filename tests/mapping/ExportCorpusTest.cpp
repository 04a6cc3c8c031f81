// Every iCalendar file of the interop corpus imported, exported and read by libical and
// python3-icalendar alike; and imported again from the export into the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ExportSupport.h"
#include "InteropSupport.h"
#include "mapping/SiImportMapping.h"
#include "../support/TestFiles.h"

namespace si::test {
namespace {

namespace fs = std::filesystem;
// The corpus files INDEX.tsv lists as iCalendar text.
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

// A record and its collections as text, every property the host keeps, in the forms that
// mean the same taken as one: an empty text is no text, U+0000 (which the export leaves out,
// reporting it) is nothing, an interval of 1 is no interval, and
// the order of a collection's elements does not count (RFC 5545 3.6). Left out:
// "LastModified" (the time of the insert), "Method" (an export is one calendar with one
// METHOD, and a record without method goes out as PUBLISH), reminders of type 0 and
// recurrences without a type from 1 to 4, which no alarm or rule expresses (the export
// reports the reminders).
void renderValue(const Any& value, std::string& out);

void renderSet(const Reference<XPropertySet>& set, std::string& out) {
  for (const Property& p : set->getPropertySetInfo()->getProperties()) {
    if (p.Name == u"LastModified" || p.Name == u"Method") continue;
    const Any value = set->getPropertyValue(p.Name);
    out += toUtf8(p.Name) + "=";
    const std::u16string* text = value.get<std::u16string>();
    const std::int16_t* number = value.get<std::int16_t>();
    if ((text != nullptr && text->empty()) || (p.Name == u"Frequency" && number != nullptr && *number == 1)) {
      out += "-";
    } else {
      renderValue(value, out);
    }
    out += ";";
  }
}

bool inexpressible(const Reference<XPropertySet>& element) {
  auto info = element->getPropertySetInfo();
  const bool reminder = info->hasPropertyByName(u"Offset");
  const bool recurrence = info->hasPropertyByName(u"OnlyWeekDays");
  if (!reminder && !recurrence) return false;
  const Any type = element->getPropertyValue(u"Type");
  const std::int16_t* number = type.get<std::int16_t>();
  if (reminder) return number != nullptr && *number == 0;
  return number == nullptr || *number < 1 || *number > 4;
}

void renderValue(const Any& value, std::string& out) {
  if (!value.hasValue()) {
    out += "-";
  } else if (const auto* s = value.get<std::u16string>()) {
    std::u16string text = *s;
    text.erase(std::remove(text.begin(), text.end(), u'\0'), text.end());  // the export leaves it out
    out += "'" + toUtf8(text) + "'";
  } else if (const auto* b = value.get<bool>()) {
    out += *b ? "T" : "F";
  } else if (auto i = anyToInt32(value)) {
    out += std::to_string(*i);
  } else if (const auto* dt = value.get<DateTime>()) {
    out += std::to_string(dt->toSeconds());
  } else if (const auto* d = value.get<Date>()) {
    out += std::to_string(d->toDays()) + "d";
  } else if (const auto* dates = value.get<Sequence<Date>>()) {
    for (const Date& x : *dates) out += std::to_string(x.toDays()) + "d,";
  } else if (const auto* days = value.get<Sequence<std::int16_t>>()) {
    for (std::int16_t x : *days) out += std::to_string(x) + ",";
  } else if (const auto* strings = value.get<Sequence<std::u16string>>()) {
    for (const std::u16string& x : *strings) out += toUtf8(x) + ",";
  } else if (const auto* bytes = value.get<Sequence<std::int8_t>>()) {
    out += std::to_string(bytes->getLength()) + " bytes";
  } else if (auto collection = value.queryInterface<XIndexFactoryContainer>()) {
    std::vector<std::string> elements;
    for (std::int32_t k = 0; k < collection->getCount(); ++k) {
      auto element = collection->getByIndex(k).queryInterface<XPropertySet>();
      if (inexpressible(element)) continue;
      renderSet(element, elements.emplace_back());
    }
    std::sort(elements.begin(), elements.end());
    out += "[";
    for (const std::string& e : elements) out += e + "|";
    out += "]";
  } else if (auto set = value.queryInterface<XPropertySet>()) {
    out += "{";
    renderSet(set, out);
    out += "}";
  } else {
    out += "?" + value.getValueType().getName();
  }
}

std::vector<std::string> recordsOf(ExportHost& host) {
  std::vector<std::string> records;
  auto cursor = host.readCursor();
  auto record = cursor->getRecord();
  for (bool on = cursor->first(); on; on = cursor->next(1)) {
    std::string text;
    renderSet(record, text);
    records.push_back(text);
  }
  return records;
}

void importInto(ExportHost& host, const std::string& text, ScheduleImportType kind) {
  SiTextFormat format;
  SiPropertySequence tree;
  ASSERT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
  SiImportMapping calendar;
  auto cursor = host::test::updateCursor(host.session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                                            : host::kEventContainer);
  calendar.WriteICalendarTo(host.session, cursor, tree, kind);
}

// The first difference between two lists of dump lines, for a readable failure.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return std::to_string(a.size()) + " lines against " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    std::size_t at = 0;
    while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    return "line " + std::to_string(i) + ":\n  " + a[i].substr(from, 160) + "\n  " + b[i].substr(from, 160);
  }
  return "";
}

int countOf(const std::vector<std::string>& dump, const std::string& kind) {
  int n = 0;
  for (const std::string& line : dump) n += line.rfind(kind + "|", 0) == 0 ? 1 : 0;
  return n;
}

TEST(ExportCorpus, EveryFileExportsForLibicalAndPythonAndImportsBackTheSame) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  if (!pythonAvailable()) GTEST_SKIP() << "/usr/bin/python3 with icalendar and dateutil is not installed";
  const std::vector<fs::path> files = corpusFiles();
  ASSERT_GT(files.size(), 30u);
  int exported = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string input = readFile(file);
    for (ScheduleImportType kind : {ScheduleImportType::Events, ScheduleImportType::Tasks}) {
      const std::string component = kind == ScheduleImportType::Events ? "VEVENT" : "VTODO";
      SCOPED_TRACE(component);
      const std::u16string container = kind == ScheduleImportType::Events ? host::kEventContainer : host::kTaskContainer;
      ExportHost first(container);
      importInto(first, input, kind);
      const std::vector<std::string> records = recordsOf(first);
      const std::string text = writeText(exportTree(first, kind));
      const std::vector<std::string> libical = libicalDump(text);
      EXPECT_EQ(countOf(libical, component), static_cast<int>(records.size()));
      // The machine's temporary directory is shared with other runs of these tests.
      const std::string path = ::testing::TempDir() + "export-corpus-" + std::to_string(::getpid()) + ".ics";
      std::ofstream(path, std::ios::binary) << text;
      const std::vector<std::string> python = pythonDump(path);
      if (auto d = firstDifference(libical, python); !d.empty()) {
        ADD_FAILURE() << "libical, then python: " << d << "\npython: " << (python.empty() ? "" : python.back());
      }
      exported += static_cast<int>(records.size());

      ExportHost second(container);
      importInto(second, text, kind);
      if (auto d = firstDifference(records, recordsOf(second)); !d.empty()) {
        ADD_FAILURE() << "first import, then second: " << d;
      }
    }
  }
  EXPECT_GT(exported, 5000) << "the corpus holds thousands of events";
}

}  // namespace
}  // namespace si::test
