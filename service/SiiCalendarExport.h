// SiiCalendarExport: the export filter service of every format and record kind.
//
// Made by its factory with a format (iCalendar text, XML or CDE) and a record kind, it runs
// one export: exportToSchedule opens the container's records through a copy of the session
// in UTC (see SiScheduleTarget.h) and exportFromCursor uses the session and cursor as given.
// With a tree format a new export mapping (SiExportMapping) reads the records into a
// property tree and the format writes the tree onto the stream; a record format (CDE) does
// both itself. The format is then deleted and later calls do nothing. When the source
// cannot be opened (no "ContainerType", no copy of the session, no cursor, no output stream)
// nothing is written and the format stays; the reason goes to the service's diagnostics.
// Errors of the host pass through and leave the format with the service.
#pragma once

#include <string>
#include <string_view>

#include "platform/ClassDescription.h"
#include "platform/schedule/XScheduleFilter.h"
#include "service/SiiCalendarService.h"

namespace si {

class SiiCalendarExport final : public SiiCalendarService, public XScheduleExport, public XCursorExport {
 public:
  static constexpr char16_t kImplementationName[] = u"com.kel.vorn.schedule.iCalendar.Export.V10";

  void acquire() noexcept override;
  void release() noexcept override;
  bool queryInterface(std::string_view id, void** out) override;

  static std::u16string getImplementationName_Static();
  static Sequence<std::u16string> getSupportedServiceNames_Static();
  std::u16string getImplementationName() override;
  Sequence<std::u16string> getSupportedServiceNames() override;

  static Reference<XIdlClass> getStaticIdlClass();
  Sequence<Reference<XIdlClass>> getIdlClasses();

  void exportToSchedule(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
                        const Reference<XPropertySet>& container) override;
  void exportFromCursor(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
                        const Reference<XScheduleCursor>& cursor) override;

 private:
  void Run(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
           const Reference<XScheduleCursor>& cursor);
};

}  // namespace si
