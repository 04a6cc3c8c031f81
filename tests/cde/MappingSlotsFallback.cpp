// Weak stand-ins for the SiiCalendar slots that the export mapping defines, so that the CDE
// tests link before it is in the tree. The CDE format object replaces or never calls every
// one of them; the mapping's own definitions win at link time. This file goes once they exist.
#include "mapping/SiiCalendar.h"

namespace si {

[[gnu::weak]] std::u16string SiiCalendar::ReadMETHOD(const Reference<XScheduleCursor>&) { return u"PUBLISH"; }
[[gnu::weak]] bool SiiCalendar::ReadScheduleItemsFrom(const Reference<XPropertySet>&, std::vector<SiiCalendarProperty>&) {
  return true;
}
[[gnu::weak]] bool SiiCalendar::ReadItemsFrom(const Reference<XScheduleSession>&, const Reference<XScheduleCursor>&,
                                              SiPropertySequence&, ScheduleImportType) {
  return false;
}

}  // namespace si
