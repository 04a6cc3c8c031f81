// The one operation the stream reader needs of the service that runs it: telling the
// process-record listeners about an event.
//
// The reader calls CallAllListeners once for every component it has read (action 2) and once
// for the whole stream. The engine does not own the notifier and never deletes it through
// this interface; the filter service base implements it. Exceptions raised by a listener pass
// through to the reader's caller.
#pragma once

#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiProcessRecordNotifier {
 public:
  virtual void CallAllListeners(const ScheduleProcessRecordEvent& event) = 0;

 protected:
  ~SiProcessRecordNotifier() = default;
};

}  // namespace si
