// SiiCalendarImport: the import filter service of every format and record kind.
//
// Made by its factory with a format (iCalendar text, XML or CDE) and a record kind, it runs
// one import: importToSchedule opens the container's records through a copy of the session
// in UTC (see SiScheduleTarget.h) and importToCursor uses the session and cursor as given.
// With a tree format the format reads the stream into a property tree and a new import
// mapping (SiImportMapping) writes the tree into the host; a record format (CDE) does both
// itself. The format is then deleted and later calls do nothing. When the target cannot be
// opened (no "ContainerType", no copy of the session, no cursor, a cursor that adds no
// records, no input stream) nothing is read and the format stays; the reason goes to the
// service's diagnostics. Errors of the host pass through and leave the format with the
// service.
#pragma once

#include <string>
#include <string_view>

#include "platform/ClassDescription.h"
#include "platform/schedule/XScheduleFilter.h"
#include "service/SiiCalendarService.h"

namespace si {

class SiiCalendarImport final : public SiiCalendarService, public XScheduleImport, public XCursorImport {
 public:
  static constexpr char16_t kImplementationName[] = u"com.kel.vorn.schedule.iCalendar.Import.V10";

  void acquire() noexcept override;
  void release() noexcept override;
  bool queryInterface(std::string_view id, void** out) override;

  static std::u16string getImplementationName_Static();
  static Sequence<std::u16string> getSupportedServiceNames_Static();
  std::u16string getImplementationName() override;
  Sequence<std::u16string> getSupportedServiceNames() override;

  static Reference<XIdlClass> getStaticIdlClass();
  Sequence<Reference<XIdlClass>> getIdlClasses();

  void importToSchedule(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                        const Reference<XPropertySet>& container) override;
  void importToCursor(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                      const Reference<XScheduleUpdateCursor>& cursor) override;

 private:
  void Run(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
           const Reference<XScheduleUpdateCursor>& cursor);
  // The import of a format that reads component by component: a first read (copying the input
  // to a temporary file) for the zones and METHOD of each VCALENDAR, a second read of the copy
  // that stores each VEVENT / VTODO as soon as it is read; the tree of the whole calendar never
  // exists. False, having read nothing, when the format reads whole trees only or no temporary
  // file can be made: then the whole tree is read.
  bool RunStreamed(SiTreeFormat& tree, const Reference<XInputStream>& input,
                   const Reference<XScheduleSession>& session, const Reference<XScheduleUpdateCursor>& cursor);
};

}  // namespace si
