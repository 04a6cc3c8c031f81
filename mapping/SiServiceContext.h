// What the import and export mappings need of the filter service that runs them: the
// format's context (cancel flag, diagnostics sink, process-record listeners) and the
// service's properties "OwnerUidMode", "OwnerUid" and "URLMapping".
//
// The mappings test the cancel flag before each record, tell the listeners about each
// record (a listener may veto it by raising ScheduleProcessRecordVetoException, which
// CallAllListeners lets through), and report what they leave out. The filter service base
// implements this; the mappings never own it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SiFormatContext.h"
#include "platform/Sequence.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiServiceContext : public SiFormatContext {
 public:
  [[nodiscard]] virtual std::int32_t getOwnerUidMode() = 0;
  [[nodiscard]] virtual std::u16string getOwnerUid() = 0;
  [[nodiscard]] virtual Sequence<ScheduleURLMapping> getURLMapping() = 0;

 protected:
  ~SiServiceContext() = default;
};

// Tells the service's listeners about `event`; true when one of them vetoed it (raised
// ScheduleProcessRecordVetoException; the listeners after it are not called). Any other
// error of a listener passes through. Without a service nothing is vetoed.
inline bool VetoableListeners(SiServiceContext* service, const ScheduleProcessRecordEvent& event) {
  if (service == nullptr) return false;
  try {
    service->CallAllListeners(event);
  } catch (const ScheduleProcessRecordVetoException&) {
    return true;
  }
  return false;
}

}  // namespace si
