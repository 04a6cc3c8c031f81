#include "service/SiiCalendarImport.h"

#include "mapping/SiImportMapping.h"
#include "platform/PropertySet.h"
#include "service/SiScheduleTarget.h"

namespace si {

void SiiCalendarImport::acquire() noexcept { SiiCalendarService::acquire(); }
void SiiCalendarImport::release() noexcept { SiiCalendarService::release(); }

bool SiiCalendarImport::queryInterface(std::string_view id, void** out) {
  if (queryInterfaces<XScheduleImport, XCursorImport>(this, id, out)) return true;
  return SiiCalendarService::queryInterface(id, out);
}

std::u16string SiiCalendarImport::getImplementationName_Static() { return kImplementationName; }

Sequence<std::u16string> SiiCalendarImport::getSupportedServiceNames_Static() {
  return {u"com.kel.vorn.schedule.ScheduleImportEventFilter",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilter",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterJCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterJCalICalendar"};
}

std::u16string SiiCalendarImport::getImplementationName() { return getImplementationName_Static(); }
Sequence<std::u16string> SiiCalendarImport::getSupportedServiceNames() { return getSupportedServiceNames_Static(); }

Reference<XIdlClass> SiiCalendarImport::getStaticIdlClass() {
  static const Reference<XIdlClass> description = createStandardClass(
      kImplementationName, componentHelperClass(),
      Sequence<Type>{TypeOf<Reference<XServiceInfo>>::get(), TypeOf<Reference<XScheduleImport>>::get(),
                     TypeOf<Reference<XCursorImport>>::get(), TypeOf<Reference<XCancellable>>::get(),
                     TypeOf<Reference<XPropertySet>>::get(), TypeOf<Reference<XMultiPropertySet>>::get(),
                     TypeOf<Reference<XFastPropertySet>>::get(),
                     TypeOf<Reference<XScheduleProcessRecordBroadcaster>>::get()});
  return description;
}

Sequence<Reference<XIdlClass>> SiiCalendarImport::getIdlClasses() { return {getStaticIdlClass()}; }

void SiiCalendarImport::importToSchedule(const Reference<XInputStream>& input,
                                         const Reference<XScheduleSession>& session,
                                         const Reference<XPropertySet>& container) {
  if (getFormat().empty()) return;
  std::optional<SiScheduleTarget> target = OpenScheduleTarget(session, container, getImportType(), getDiagnostics());
  if (!target) return;
  auto updateCursor = Reference<XScheduleUpdateCursor>::query(target->Cursor);
  if (!updateCursor) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"the host's cursor adds no records");
    return;
  }
  Run(input, target->Session, updateCursor);
}

void SiiCalendarImport::importToCursor(const Reference<XInputStream>& input,
                                       const Reference<XScheduleSession>& session,
                                       const Reference<XScheduleUpdateCursor>& cursor) {
  if (getFormat().empty()) return;
  if (!cursor) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no cursor was given");
    return;
  }
  Run(input, session, cursor);
}

void SiiCalendarImport::Run(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                            const Reference<XScheduleUpdateCursor>& cursor) {
  if (!input) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no input stream was given");
    return;
  }
  const SiFilterFormat& format = getFormat();
  if (SiTreeFormat* tree = format.tree()) {
    SiPropertySequence read;
    (void)tree->ReadItemsFrom(input, read, this);
    SiImportMapping mapping(this);
    (void)mapping.WriteICalendarTo(session, cursor, read, getImportType());
  } else if (SiRecordFormat* records = format.records()) {
    records->ImportRecords(input, session, cursor, getImportType(), this);
  }
  (void)takeFormat();
}

}  // namespace si
