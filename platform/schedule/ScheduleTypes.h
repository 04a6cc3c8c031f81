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

// What a process-record event tells of; the numbers are the 32-bit action codes hosts see.
enum class ScheduleProcessAction : std::int32_t {
  ReadBegins = 0,     // reading begins (an import's text, every export, an XML document)
  ReadEnds = 1,       // an XML document has been read
  ComponentRead = 2,  // one component has been read from the input
  WriteBegins = 3,    // writing into the host (import) or converting its records (export) begins
  Record = 4,         // one record is about to be stored or has been converted: may be vetoed
  WriteEnds = 5,      // that writing or converting has ended
};

// One record event sent to the process-record listeners; Source is always null.
struct ScheduleProcessRecordEvent {
  Reference<XInterface> Source;
  ScheduleProcessAction Action = ScheduleProcessAction::ReadBegins;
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
