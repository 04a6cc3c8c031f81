// Stand-ins for the slots of SiiCalendar whose mapping is not part of this build yet: each
// does nothing, reports that the mapping is missing and answers false (ReadMETHOD the
// default "PUBLISH"), so that the component links and a filter says why it did nothing.
// The build compiles a stand-in only for a slot that no source of mapping/ defines.
#include "mapping/SiiCalendar.h"

namespace si {
namespace {

constexpr char kMappingMissing[] = "mapping not built";

}  // namespace

#ifdef SI_PENDING_SLOT_0
bool SiiCalendar::WriteOneScheduleItemTo(const Reference<XPropertySet>& /*record*/, const std::u16string& /*name*/,
                                         const Any& /*value*/, const SiiCalendarProperty& /*node*/) {
  return false;
}
#endif

#ifdef SI_PENDING_SLOT_1
std::u16string SiiCalendar::ReadMETHOD(const Reference<XScheduleCursor>& /*cursor*/) { return u"PUBLISH"; }
#endif

#ifdef SI_PENDING_SLOT_2
bool SiiCalendar::ReadScheduleItemsFrom(const Reference<XPropertySet>& /*record*/,
                                        std::vector<SiiCalendarProperty>& /*list*/) {
  return false;
}
#endif

#ifdef SI_PENDING_SLOT_5
bool SiiCalendar::WriteICalendarTo(const Reference<XScheduleSession>& /*session*/,
                                   const Reference<XScheduleUpdateCursor>& /*cursor*/,
                                   const SiPropertySequence& /*tree*/, ScheduleImportType /*kind*/) {
  Report({0, kMappingMissing, u"import", {}, u"this build does not write records into the schedule"});
  return false;
}
#endif

#ifdef SI_PENDING_SLOT_6
bool SiiCalendar::ReadItemsFrom(const Reference<XScheduleSession>& /*session*/,
                                const Reference<XScheduleCursor>& /*cursor*/, SiPropertySequence& /*output*/,
                                ScheduleImportType /*kind*/) {
  Report({0, kMappingMissing, u"export", {}, u"this build does not read records from the schedule"});
  return false;
}
#endif

}  // namespace si
