// Weak stand-ins for the SiiCalendar slots that the import and export mappings define, so
// that the CDE tests link before those mappings are in the tree. The CDE format object
// replaces or never calls every one of them; the mappings' own definitions win at link time.
#include "mapping/SiiCalendar.h"

namespace si {

[[gnu::weak]] bool SiiCalendar::WriteOneScheduleItemTo(const Reference<XPropertySet>&, const std::u16string&,
                                                       const Any&, const SiiCalendarProperty&) {
  return true;
}
[[gnu::weak]] std::u16string SiiCalendar::ReadMETHOD(const Reference<XScheduleCursor>&) { return u"PUBLISH"; }
[[gnu::weak]] bool SiiCalendar::ReadScheduleItemsFrom(const Reference<XPropertySet>&, std::vector<SiiCalendarProperty>&) {
  return true;
}
[[gnu::weak]] bool SiiCalendar::WriteICalendarTo(const Reference<XScheduleSession>&,
                                                 const Reference<XScheduleUpdateCursor>& cursor,
                                                 const SiPropertySequence&, ScheduleImportType) {
  return static_cast<bool>(cursor);
}
[[gnu::weak]] bool SiiCalendar::ReadItemsFrom(const Reference<XScheduleSession>&, const Reference<XScheduleCursor>&,
                                              SiPropertySequence&, ScheduleImportType) {
  return false;
}

}  // namespace si
