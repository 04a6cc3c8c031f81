// What the import and export mappings need of the filter service that runs them: the
// format's context (cancel flag, diagnostics sink, notices of reading), the service's
// process-record listeners and its properties "OwnerUidMode", "OwnerUid", "URLMapping" and
// "DryRun".
//
// The mappings test the cancel flag before each record, tell the listeners about each
// record (a listener may veto it by raising ScheduleProcessRecordVetoException, which
// CallAllListeners lets through), and report what they leave out. The filter service base
// implements this; the mappings never own it.
//
// A format sees it as its context: the start of a read becomes a process-record event
// ReadBegins, each level read one ComponentRead, the end of a document one ReadEnds. A veto means nothing for the start and the end (no record is concerned) and
// is dropped there; for a level it passes through, as any other error of a listener does.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SiFormatContext.h"
#include "platform/Sequence.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiServiceContext : public SiFormatContext {
 public:
  // Tells the process-record listeners about `event`, in the order they were added; their
  // exceptions (a veto) pass through.
  virtual void CallAllListeners(const ScheduleProcessRecordEvent& event) = 0;
  [[nodiscard]] virtual std::int32_t getOwnerUidMode() = 0;
  [[nodiscard]] virtual std::u16string getOwnerUid() = 0;
  [[nodiscard]] virtual Sequence<ScheduleURLMapping> getURLMapping() = 0;
  // True when the import is a dry run: every step against the host but the insert of each
  // record, with the same reports as a real import.
  [[nodiscard]] virtual bool isDryRun() = 0;

  void LevelRead() final { CallAllListeners(readEvent(ScheduleProcessAction::ComponentRead)); }
  void ReadStarted() final { callIgnoringVeto(readEvent(ScheduleProcessAction::ReadBegins)); }
  void ReadFinished() final { callIgnoringVeto(readEvent(ScheduleProcessAction::ReadEnds)); }

 protected:
  ~SiServiceContext() = default;

 private:
  static ScheduleProcessRecordEvent readEvent(ScheduleProcessAction action) {
    ScheduleProcessRecordEvent event;
    event.Action = action;
    event.ImportType = ScheduleImportType::Events;
    return event;
  }
  void callIgnoringVeto(const ScheduleProcessRecordEvent& event) {
    try {
      CallAllListeners(event);
    } catch (const ScheduleProcessRecordVetoException&) {
    }
  }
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
