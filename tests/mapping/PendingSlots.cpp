// Placeholders for the format-object slots that other areas of the mapping have not built
// yet, so that a SiiCalendar can be made in these tests. Weak: the real definitions replace
// them as they land; this file goes once every slot exists.
#include "mapping/SiiCalendar.h"

namespace si {

[[gnu::weak]] std::u16string SiiCalendar::ReadMETHOD(const Reference<XScheduleCursor>&) { return u"PUBLISH"; }
[[gnu::weak]] bool SiiCalendar::ReadScheduleItemsFrom(const Reference<XPropertySet>&,
                                                      std::vector<SiiCalendarProperty>&) {
  return true;
}
[[gnu::weak]] bool SiiCalendar::ReadItemsFrom(const Reference<XScheduleSession>&, const Reference<XScheduleCursor>&,
                                              SiPropertySequence&, ScheduleImportType) {
  return false;
}

}  // namespace si
