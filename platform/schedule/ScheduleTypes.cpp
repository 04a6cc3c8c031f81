/*
 * Defines the veto exception and registers four structures with the runtime's type system. Each
 * getReflection overload is picked by its pointer's type alone and does not read the pointer; its
 * function-local static registers the type on the first call, once even when threads race.
 */
#include "platform/schedule/ScheduleTypes.h"

#include "platform/schedule/XCalendarTreeReader.h"

namespace si {

SI_DEFINE_RUNTIME_EXCEPTION(ScheduleProcessRecordVetoException);

Type getReflection(ScheduleURLMapping*) {
  // Registered once for the life of the runtime.
  static const Type type = registerStructType("ScheduleURLMapping", opsOf<ScheduleURLMapping>());
  return type;
}

Type getReflection(CalendarTreeParameter*) {
  static const Type type = registerStructType("CalendarTreeParameter", opsOf<CalendarTreeParameter>());
  return type;
}

Type getReflection(CalendarTreeNode*) {
  static const Type type = registerStructType("CalendarTreeNode", opsOf<CalendarTreeNode>());
  return type;
}

Type getReflection(CalendarContentLine*) {
  static const Type type = registerStructType("CalendarContentLine", opsOf<CalendarContentLine>());
  return type;
}

}  // namespace si
