// What the export tests share: a service context with settable owner properties, a
// export mapping with its resolver reachable, records inserted into an in-memory host, and
// the exported tree flattened into one line per node.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "../host/HostTestSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiTextFormat.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "mapping/SiExportMapping.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "../support/RecordingServiceContext.h"

namespace si::test {

// Today's date in UTC as a DATE-TIME begins ("20261222"): the day of the inserts of this run,
// which a LAST-MODIFIED the file did not give carries.
inline std::string insertDay() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &utc);
  return day;
}

using host::test::append;

using ExportContext = RecordingServiceContext;

class ExportCalendar : public SiExportMapping {
 public:
  using SiExportMapping::SiExportMapping;
  using SiExportMapping::hostResolver_;
};

// A store in memory with records inserted through an update cursor of the given container.
class ExportHost {
 public:
  explicit ExportHost(const std::u16string& container = host::kEventContainer) : container_(container) {
    cursor_ = host::test::updateCursor(session, container);
  }
  // A new record filled by `fill`, inserted.
  void add(const std::function<void(const Reference<XPropertySet>&)>& fill) {
    Reference<XPropertySet> record = cursor_->getRecord();
    cursor_->moveToNewRecord();
    fill(record);
    cursor_->insertRecord();
  }
  [[nodiscard]] Reference<XScheduleCursor> readCursor() const { return host::test::readCursor(session, container_); }

  Reference<XScheduleSession> session = host::openSchedule("");

 private:
  std::u16string container_;
  Reference<XScheduleUpdateCursor> cursor_;
};

// Exports what `host` holds (events or tasks) through `calendar` into a tree.
inline SiPropertySequence exportTree(ExportHost& host, SiExportMapping& calendar,
                                     ScheduleImportType kind = ScheduleImportType::Events) {
  SiPropertySequence tree;
  EXPECT_TRUE(calendar.ReadItemsFrom(host.session, host.readCursor(), tree, kind));
  return tree;
}

inline SiPropertySequence exportTree(ExportHost& host, ScheduleImportType kind = ScheduleImportType::Events,
                                     SiServiceContext* context = nullptr) {
  SiExportMapping calendar(context);
  return exportTree(host, calendar, kind);
}

// One line per node: components as "/NAME" paths before their children's names,
// properties as "PATH/NAME;P=V;...:VALUE" with the values as the writer writes them (escaped,
// or a typed value formatted, by the value type its grammar row gives it).
inline void flatten(const SiPropertySequence& tree, std::vector<std::string>& out, const std::string& path = "",
                    const SiDataTypeList* list = aSiStartList) {
  for (const SiiCalendarProperty& node : tree) {
    bool found = false;
    const SiDataTypeList& row = SiFindRow(list, node.Name == u"BEGIN" ? node.ValueText : node.Name, found);
    if (const SiPropertySequence* children = node.children()) {
      const std::string inner = path + "/" + toUtf8(node.ValueText);
      out.push_back(inner);
      flatten(*children, out, inner, row.children);
      continue;
    }
    std::string line = path + "/" + toUtf8(node.Name);
    for (const SiParameter& p : node.Parameters) {
      line += ";" + toUtf8(p.Name) + "=";
      for (std::size_t i = 0; i < p.Values.size(); ++i) line += (i ? "," : "") + toUtf8(p.Values[i]);
    }
    out.push_back(line + ":" + toUtf8(SiValueFormat::EscapedValueTextOf(node, row)));
  }
}

inline std::vector<std::string> flatten(const SiPropertySequence& tree) {
  std::vector<std::string> out;
  flatten(tree, out);
  return out;
}

// The flattened lines below `prefix` (e.g. "/VCALENDAR/VEVENT/"), the prefix cut off.
inline std::vector<std::string> linesUnder(const SiPropertySequence& tree, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : flatten(tree)) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// The lines of `lines` that start with `name` followed by ';' or ':'.
inline std::vector<std::string> named(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.rfind(name, 0) == 0 && line.size() > name.size() && (line[name.size()] == ';' || line[name.size()] == ':')) {
      out.push_back(line);
    }
  }
  return out;
}

inline std::string writeText(const SiPropertySequence& tree) {
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(container.Write(out, tree));
  return memoryStreamBytes(out);
}

}  // namespace si::test
