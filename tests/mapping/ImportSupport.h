// What the import tests share: a service context that records diagnostics and events and
// can veto, a calendar object with its protected tables reachable, and an in-memory host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../host/HostTestSupport.h"
#include "engine/SiiCalendarContainer.h"
#include "mapping/SiiCalendar.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::test {

using host::test::append;
using host::test::collectionOf;
using host::test::elementAt;

class TestContext final : public SiServiceContext {
 public:
  bool isCancelled() const noexcept override { return cancelled; }
  std::int32_t getOwnerUidMode() override { return 0; }
  std::u16string getOwnerUid() override { return u"Nothing"; }
  Sequence<ScheduleURLMapping> getURLMapping() override { return urlMapping; }
  SiDiagnosticsSink* getDiagnostics() noexcept override { return &diagnostics; }
  void CallAllListeners(const ScheduleProcessRecordEvent& event) override {
    actions.push_back(event.Action);
    if (listener) listener(event);
  }

  bool cancelled = false;
  Sequence<ScheduleURLMapping> urlMapping;
  SiDiagnosticList diagnostics;
  std::vector<std::int32_t> actions;
  std::function<void(const ScheduleProcessRecordEvent&)> listener;
};

// SiiCalendar with its import tables open to the tests.
class TestCalendar : public SiiCalendar {
 public:
  using SiiCalendar::importSession_;
  using SiiCalendar::tzidMap_;
  using SiiCalendar::uidMapping_;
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
