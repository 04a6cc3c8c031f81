// What the import tests share: a service context that records diagnostics and events and
// can veto, an import mapping with its protected tables reachable, and an in-memory host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../host/HostTestSupport.h"
#include "engine/SiTextFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "mapping/SiImportMapping.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "../support/RecordingServiceContext.h"

namespace si::test {

using host::test::append;
using host::test::collectionOf;
using host::test::elementAt;

using TestContext = RecordingServiceContext;

// The import mapping with its tables open to the tests.
class TestCalendar : public SiImportMapping {
 public:
  using SiImportMapping::SiImportMapping;
  using SiImportMapping::importSession_;
  using SiImportMapping::zones_;
  using SiImportMapping::tzidMap_;
};

inline SiPropertySequence readIcs(const std::string& text) {
  SiiCalendarContainer container;
  SiPropertySequence tree;
  EXPECT_TRUE(container.Read(createMemoryInputStream(text), tree, nullptr));
  return tree;
}

inline std::u16string str(const Any& a) {
  const std::u16string* s = a.get<std::u16string>();
  return s ? *s : u"<none>";
}

inline std::string utf8(const std::u16string& s) { return toUtf8(s); }

}  // namespace si::test

namespace si::test {

// An in-memory store and one import into it, read back record by record.
class ImportTest : public ::testing::Test {
 protected:
  // Imports the iCalendar text `ics` (LF line ends are fine) as events or tasks.
  bool import(const std::string& ics, ScheduleImportType kind = ScheduleImportType::Events) {
    calendar.setService(&context);
    auto cursor = host::test::updateCursor(session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                                      : host::kEventContainer);
    return calendar.WriteICalendarTo(session, cursor, readIcs(ics), kind);
  }
  // The text of one VCALENDAR holding `body`.
  static std::string calendarOf(const std::string& body) {
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:test\n" + body + "END:VCALENDAR\n";
  }
  static std::string eventOf(const std::string& lines) {
    return calendarOf("BEGIN:VEVENT\nUID:e1\n" + lines + "END:VEVENT\n");
  }
  // How many records the store holds.
  int count(ScheduleImportType kind = ScheduleImportType::Events) {
    auto c = host::test::readCursor(session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                              : host::kEventContainer);
    int n = 0;
    for (bool on = c->first(); on; on = c->next(1)) ++n;
    return n;
  }
  // Record `index` of the store; it stays valid until the fixture ends.
  Reference<XPropertySet> record(int index = 0, ScheduleImportType kind = ScheduleImportType::Events) {
    auto c = host::test::readCursor(session, kind == ScheduleImportType::Tasks ? host::kTaskContainer
                                                                              : host::kEventContainer);
    bool on = c->first();
    for (int i = 0; on && i < index; ++i) on = c->next(1);
    EXPECT_TRUE(on) << "no record " << index;
    cursors_.push_back(c);
    return c->getRecord();
  }
  Reference<XPropertySet> element(const Reference<XPropertySet>& set, const std::u16string& list, int i = 0) {
    auto c = collectionOf(set, list);
    if (!c || i >= c->getCount()) {
      ADD_FAILURE() << "no element " << i << " of " << utf8(list);
      return {};
    }
    return elementAt(c, i);
  }
  std::int32_t sizeOf(const Reference<XPropertySet>& set, const std::u16string& list) {
    auto c = collectionOf(set, list);
    return c ? c->getCount() : -1;
  }
  // The kinds of the diagnostics, in order.
  std::vector<DiagnosticKind> kinds() const { return context.diagnostics.kinds(); }

  // The cases of a test often share a UID and are read back side by side.
  Reference<XScheduleSession> session = [] {
    auto s = host::openSchedule("");
    host::setImportSettings(s, {.onExisting = host::OnExisting::KeepBoth});
    return s;
  }();
  TestContext context;
  TestCalendar calendar;

 private:
  std::vector<Reference<XScheduleCursor>> cursors_;
};

inline std::int16_t i16(const Any& a) {
  const std::int16_t* v = a.get<std::int16_t>();
  return v ? *v : std::int16_t{-999};
}
inline DateTime dt(const Any& a) {
  const DateTime* v = a.get<DateTime>();
  return v ? *v : DateTime();
}

}  // namespace si::test
