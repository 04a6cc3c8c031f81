// Placeholders for the format-object slots that other areas of the mapping have not built
// yet, so that a SiiCalendar can be made in these tests. Weak: the real definitions replace
// them as they land; this file goes once every slot exists.
#include "mapping/SiiCalendar.h"

namespace si {

[[gnu::weak]] bool SiiCalendar::WriteOneScheduleItemTo(const Reference<XPropertySet>&, const std::u16string&,
                                                       const Any&, const SiiCalendarProperty&) {
  return true;
}
[[gnu::weak]] bool SiiCalendar::WriteICalendarTo(const Reference<XScheduleSession>&,
                                                 const Reference<XScheduleUpdateCursor>&, const SiPropertySequence&,
                                                 ScheduleImportType) {
  return false;
}

}  // namespace si
