// What a format object needs of the filter service that runs it.
//
// The import and export mappings read the service's properties ("OwnerUidMode", "OwnerUid",
// "URLMapping"), test its cancel flag before each record, tell its process-record listeners
// about each record (a listener may veto it by raising ScheduleProcessRecordVetoException,
// which CallAllListeners lets through), and report what they leave out to its diagnostics
// sink. The filter service base implements this; the mapping never owns it.
//
// The stream reader sees it as its read progress: each level read becomes a process-record
// ComponentRead event for the listeners.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SiDiagnostics.h"
#include "engine/SiReadProgress.h"
#include "platform/Sequence.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiServiceContext : public SiReadProgress {
 public:
  // Tells the process-record listeners about `event`, in the order they were added; their
  // exceptions (a veto) pass through.
  virtual void CallAllListeners(const ScheduleProcessRecordEvent& event) = 0;
  void LevelRead() final {
    ScheduleProcessRecordEvent event;
    event.Action = ScheduleProcessAction::ComponentRead;
    event.ImportType = ScheduleImportType::Events;
    CallAllListeners(event);
  }
  // True once the host asked the running filter to stop; safe to call from any thread.
  [[nodiscard]] virtual bool isCancelled() const noexcept = 0;
  [[nodiscard]] virtual std::int32_t getOwnerUidMode() = 0;
  [[nodiscard]] virtual std::u16string getOwnerUid() = 0;
  [[nodiscard]] virtual Sequence<ScheduleURLMapping> getURLMapping() = 0;
  // The sink for what the filter leaves out; null when nobody listens.
  [[nodiscard]] virtual SiDiagnosticsSink* getDiagnostics() noexcept = 0;

 protected:
  ~SiServiceContext() = default;
};

}  // namespace si
