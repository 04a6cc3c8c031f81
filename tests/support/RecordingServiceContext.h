// The service side of a format or a mapping, for their tests: settable
// properties and cancel flag, every listener event recorded, an optional listener (which may
// veto by throwing ScheduleProcessRecordVetoException), and the diagnostics kept in a list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/SiDiagnostics.h"
#include "mapping/SiServiceContext.h"

namespace si::test {

using enum ScheduleProcessAction;

class RecordingServiceContext final : public SiServiceContext {
 public:
  bool isCancelled() const noexcept override { return cancelled.load(); }
  std::int32_t getOwnerUidMode() override { return ownerUidMode; }
  std::u16string getOwnerUid() override { return ownerUid; }
  Sequence<ScheduleURLMapping> getURLMapping() override { return urlMapping; }
  bool isDryRun() override { return dryRun; }
  SiDiagnosticsSink* getDiagnostics() noexcept override { return &diagnostics; }
  void CallAllListeners(const ScheduleProcessRecordEvent& event) override {
    actions.push_back(event.Action);
    events.push_back(event);
    if (listener) listener(event);
  }
  // How many records were offered to the listeners.
  [[nodiscard]] std::int32_t offeredRecords() const {
    return static_cast<std::int32_t>(std::count(actions.begin(), actions.end(), Record));
  }

  std::atomic<bool> cancelled{false};
  std::int32_t ownerUidMode = 0;
  std::u16string ownerUid = u"Nothing";
  Sequence<ScheduleURLMapping> urlMapping;
  bool dryRun = false;
  SiDiagnosticList diagnostics;
  std::vector<ScheduleProcessAction> actions;
  std::vector<ScheduleProcessRecordEvent> events;
  std::function<void(const ScheduleProcessRecordEvent&)> listener;
};

}  // namespace si::test
