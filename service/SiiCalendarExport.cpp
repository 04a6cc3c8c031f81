/*
 * Runs a single export from a host cursor to an output stream. Both public calls check that a
 * format is still there, settle on a session and cursor, and meet in Run, which streams record by
 * record, builds a whole tree first, or leaves all the work to a record format. Run gives up the
 * format as its last step, which makes the service single-use; an early return or an exception
 * before that step leaves the format in place.
 */
#include "service/SiiCalendarExport.h"

#include "mapping/SiExportMapping.h"
#include "platform/PropertySet.h"
#include "service/SiScheduleTarget.h"

namespace si {

// Calls made through either export interface or through the service base must change the same
// reference count, so both functions forward to the service.
void SiiCalendarExport::acquire() noexcept { SiiCalendarService::acquire(); }
void SiiCalendarExport::release() noexcept { SiiCalendarService::release(); }

bool SiiCalendarExport::queryInterface(std::string_view id, void** out) {
  // The two export interfaces are tried first; any other id is left to the service base.
  if (queryInterfaces<XScheduleExport, XCursorExport>(this, id, out)) return true;
  return SiiCalendarService::queryInterface(id, out);
}

std::u16string SiiCalendarExport::getImplementationName_Static() { return kImplementationName; }

Sequence<std::u16string> SiiCalendarExport::getSupportedServiceNames_Static() {
  // The generic export service comes twice, in the places of the event and the task filter.
  return {u"com.kel.vorn.schedule.ScheduleExportFilter",
          u"com.kel.vorn.schedule.ScheduleExportEventFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleExportFilter",
          u"com.kel.vorn.schedule.ScheduleExportTaskFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleExportEventFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleExportTaskFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleExportEventFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleExportTaskFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleExportEventFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleExportTaskFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleExportEventFilterJCalICalendar",
          u"com.kel.vorn.schedule.ScheduleExportTaskFilterJCalICalendar"};
}

std::u16string SiiCalendarExport::getImplementationName() { return getImplementationName_Static(); }
Sequence<std::u16string> SiiCalendarExport::getSupportedServiceNames() { return getSupportedServiceNames_Static(); }

Reference<XIdlClass> SiiCalendarExport::getStaticIdlClass() {
  // Built on the first call and shared by all instances afterwards; the language makes this
  // initialization happen once even when threads race.
  static const Reference<XIdlClass> description = createStandardClass(
      kImplementationName, componentHelperClass(),
      Sequence<Type>{TypeOf<Reference<XServiceInfo>>::get(), TypeOf<Reference<XScheduleExport>>::get(),
                     TypeOf<Reference<XCursorExport>>::get(), TypeOf<Reference<XCancellable>>::get(),
                     TypeOf<Reference<XPropertySet>>::get(), TypeOf<Reference<XMultiPropertySet>>::get(),
                     TypeOf<Reference<XFastPropertySet>>::get(),
                     TypeOf<Reference<XScheduleProcessRecordBroadcaster>>::get()});
  return description;
}

Sequence<Reference<XIdlClass>> SiiCalendarExport::getIdlClasses() { return {getStaticIdlClass()}; }

void SiiCalendarExport::exportToSchedule(const Reference<XOutputStream>& output,
                                         const Reference<XScheduleSession>& session,
                                         const Reference<XPropertySet>& container) {
  if (getFormat().empty()) return;
  // The target stays in this frame until Run returns, so the session and cursor passed on by
  // reference outlive the export.
  std::optional<SiScheduleTarget> target = OpenScheduleTarget(session, container, getImportType(), getDiagnostics());
  if (!target) return;
  Run(output, target->Session, target->Cursor);
}

void SiiCalendarExport::exportFromCursor(const Reference<XOutputStream>& output,
                                         const Reference<XScheduleSession>& session,
                                         const Reference<XScheduleCursor>& cursor) {
  if (getFormat().empty()) return;
  // Run passes the cursor on without looking at it, so a null one has to be stopped here.
  if (!cursor) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no cursor was given");
    return;
  }
  Run(output, session, cursor);
}

void SiiCalendarExport::Run(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
                            const Reference<XScheduleCursor>& cursor) {
  // Comes before the format is touched, so a caller that forgot the stream can call again with
  // one.
  if (!output) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no output stream was given");
    return;
  }
  const SiFilterFormat& format = getFormat();
  // The tree pointer belongs to the format held by the service, so takeFormat has to wait until
  // the writing is over.
  if (SiTreeFormat* tree = format.tree()) {
    // A format that writes child by child gets each record as it is read from the cursor.
    if (std::unique_ptr<SiTreeStreamWriter> writer = tree->StreamTo(output, this)) {
      SiExportMapping mapping(this);
      (void)mapping.StreamItemsFrom(session, cursor, *writer, getImportType());
      (void)takeFormat();
      // Returning here keeps the whole-tree path below from reading the same cursor again; that
      // path serves formats for which StreamTo gave no writer.
      return;
    }
    // All records are collected here before the format writes any, so memory grows with the size
    // of the export.
    SiPropertySequence built;
    SiExportMapping mapping(this);
    (void)mapping.ReadItemsFrom(session, cursor, built, getImportType());
    (void)tree->WriteICalendarTo(output, built, this);
  } else if (SiRecordFormat* records = format.records()) {
    // A record format gets both the cursor and the stream and needs no mapping from here.
    records->ExportRecords(session, cursor, output, getImportType(), this);
  }
  (void)takeFormat();
}

}  // namespace si
