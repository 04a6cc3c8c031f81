// What a format object needs of the filter service that runs it.
//
// The import and export mappings read the service's properties ("OwnerUidMode", "OwnerUid",
// "URLMapping"), test its cancel flag before each record, tell its process-record listeners
// about each record (a listener may veto it by raising ScheduleProcessRecordVetoException,
// which CallAllListeners lets through), and report what they leave out to its diagnostics
// sink. The filter service base implements this; the mapping never owns it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SiDiagnostics.h"
#include "engine/SiProcessRecordNotifier.h"
#include "platform/Sequence.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiServiceContext : public SiProcessRecordNotifier {
 public:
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
