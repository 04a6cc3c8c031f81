#include "platform/schedule/ScheduleTypes.h"

namespace si {

SI_DEFINE_RUNTIME_EXCEPTION(ScheduleProcessRecordVetoException);

Type getReflection(ScheduleURLMapping*) {
  // Registered once for the life of the runtime.
  static const Type type = registerStructType("ScheduleURLMapping", opsOf<ScheduleURLMapping>());
  return type;
}

}  // namespace si
