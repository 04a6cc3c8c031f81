// SiiCalendar: the iCalendar-text format object, and the mapping between host records and
// the property tree that the XML and CDE format objects inherit.
//
// A filter service owns one format object and runs it once. The service hands it its
// streams and host objects through eight virtual operations, the slots, in this order:
//   0 WriteOneScheduleItemTo  one imported property into a host record (mapping/import/)
//   1 ReadMETHOD              the METHOD of an export (mapping/export/)
//   2 ReadScheduleItemsFrom   the properties common to exported events and tasks (mapping/export/)
//   3 the destructor
//   4 ReadItemsFrom(stream)   bytes into a property tree (here: iCalendar text)
//   5 WriteICalendarTo(host)  a property tree into the host schedule (mapping/import/)
//   6 ReadItemsFrom(host)     host records into a property tree (mapping/export/)
//   7 WriteICalendarTo(stream) a property tree onto a byte stream (here: iCalendar text)
// The XML format replaces slots 3, 4 and 7; the CDE format slots 3 to 7. Each slot answers
// a boolean; the services do not test most of them.
//
// The service is reached through SiServiceContext (not owned), set by the service right
// before each use; without one nobody is told or asked anything, and nothing is cancelled.
// Errors raised by the host, the runtime or a listener (other than a veto) pass through.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/SiAddProperty.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "mapping/SiFormatObject.h"
#include "mapping/SiServiceContext.h"
#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/Services.h"
#include "platform/Streams.h"
#include "platform/schedule/Schedule.h"

namespace si {

class SiiCalendar : public SiFormatObject {
 public:
  SiiCalendar();
  ~SiiCalendar() override;  // slot 3

  // Slot 0 (import): writes the property `node` named `name` (the component name for a
  // "BEGIN" node) with its typed `value` into `record`, for the properties common to events
  // and tasks. Always true.
  virtual bool WriteOneScheduleItemTo(const Reference<XPropertySet>& record, const std::u16string& name,
                                      const Any& value, const SiiCalendarProperty& node);
  // Slot 1 (export): the METHOD text of the records `cursor` delivers ("PUBLISH" when none).
  virtual std::u16string ReadMETHOD(const Reference<XScheduleCursor>& cursor);
  // Slot 2 (export): appends the properties common to events and tasks of `record` to
  // `list`. Always true.
  virtual bool ReadScheduleItemsFrom(const Reference<XPropertySet>& record, std::vector<SiiCalendarProperty>& list);
  // Slot 4: parses the whole iCalendar text `input` into `output` (passed empty). False when
  // no reader could be made.
  virtual bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output);
  // Slot 5 (import): one new record per VEVENT (events) or VTODO (tasks) of `tree` through
  // `cursor`. False when the cursor is null or the tree empty.
  virtual bool WriteICalendarTo(const Reference<XScheduleSession>& session,
                                const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& tree,
                                ScheduleImportType kind);
  // Slot 6 (export): one VCALENDAR holding the records `cursor` delivers, appended to `output`.
  virtual bool ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                             SiPropertySequence& output, ScheduleImportType kind);
  // Slot 7: writes `tree` as folded UTF-8 iCalendar text onto `output`. False when no
  // writer could be made.
  virtual bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree);

  // The service that runs this object; null detaches it.
  void setService(SiServiceContext* service) noexcept { service_ = service; }
  [[nodiscard]] SiServiceContext* getService() const noexcept { return service_; }

  // The service manager the component was created with; the XML format reaches the SAX
  // parser and writer through it. Null: none was given.
  void setServiceManager(const Reference<XMultiServiceFactory>& serviceManager) { serviceManager_ = serviceManager; }
  [[nodiscard]] const Reference<XMultiServiceFactory>& getServiceManager() const noexcept { return serviceManager_; }

  // Tells the service's listeners about `event`; true when one of them vetoed it (raised
  // ScheduleProcessRecordVetoException; the listeners after it are not called). Any other
  // error of a listener passes through. Without a service nothing is vetoed.
  static bool VetoableListeners(SiServiceContext* service, const ScheduleProcessRecordEvent& event);

 protected:
  // Reports to the service's diagnostics sink, when there is one.
  void Report(SiDiagnostic diagnostic) const;

  SiServiceContext* service_ = nullptr;
  Reference<XMultiServiceFactory> serviceManager_;
  std::unique_ptr<SiiCalendarContainer> container_;
  ScheduleImportType importType_ = ScheduleImportType::Events;
  // Participant resource identifiers and what they stand for, from "URLMapping".
  std::map<std::u16string, std::u16string> uidMapping_;

  // ---- import side (mapping/import/) ----

  // ---- export side (mapping/export/) ----
};

}  // namespace si
