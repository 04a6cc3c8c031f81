// Structures, enumerations, listener interfaces and the veto exception of the schedule host
// that the component and its services share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Any.h"
#include "platform/Exceptions.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Services.h"

namespace si {

// The kind of record a filter handles.
enum class ScheduleImportType : std::int32_t { Events = 0, Tasks = 1 };

// Who decides whether the owner of an exported record becomes its ORGANIZER.
enum class ScheduleOwnerUidMode : std::int32_t { Always = 0, UnlessOwnerUid = 1 };

// One record event sent to the process-record listeners. Action codes: 0 start of a read,
// 2 one component read, 3 start of writing into the host, 4 one record (may be vetoed),
// 5 end; Source is always null.
struct ScheduleProcessRecordEvent {
  Reference<XInterface> Source;
  std::int32_t Action = 0;
  Reference<XInterface> Record;
  ScheduleImportType ImportType = ScheduleImportType::Events;
};

// A pair of a calendar address and the host UID it stands for.
struct ScheduleURLMapping {
  std::u16string URL;
  std::u16string Uid;

  friend bool operator==(const ScheduleURLMapping&, const ScheduleURLMapping&) = default;
};

SI_RUNTIME_API Type getReflection(ScheduleURLMapping*);

template <>
struct TypeOf<ScheduleImportType> {
  static Type get() { return getEnumType("ScheduleImportType"); }
};
template <>
struct TypeOf<ScheduleOwnerUidMode> {
  static Type get() { return getEnumType("ScheduleOwnerUidMode"); }
};

// Raised by a listener to veto the record it was told about.
SI_RUNTIME_EXCEPTION(ScheduleProcessRecordVetoException, Exception);

class SI_RUNTIME_API XScheduleProcessRecordListener : public XEventListener {
  SI_INTERFACE(XScheduleProcessRecordListener, XEventListener)
  virtual void processRecord(const ScheduleProcessRecordEvent& event) = 0;
};

class SI_RUNTIME_API XScheduleProcessRecordBroadcaster : public XInterface {
  SI_INTERFACE(XScheduleProcessRecordBroadcaster, XInterface)
  virtual void addVetoableProcessRecordListener(const Reference<XScheduleProcessRecordListener>& listener) = 0;
  virtual void removeVetoableProcessRecordListener(const Reference<XScheduleProcessRecordListener>& listener) = 0;
};

}  // namespace si
