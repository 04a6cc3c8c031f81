// The filter interfaces of the schedule host: what an import or export filter service offers.
//
// An import reads a byte stream into the host's schedule, an export writes host records to
// a byte stream. The schedule forms take a session and a container descriptor (a property
// set with "ContainerType", see XScheduleCursorFactory); the cursor forms take a cursor the
// caller made. None of them reports a result: what the filter did is told to its
// process-record listeners (XScheduleProcessRecordBroadcaster) and, where the filter offers
// it, to its diagnostic listeners (XDiagnosticBroadcaster). Errors of the host pass through.
#pragma once

#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"
#include "platform/Streams.h"
#include "platform/schedule/XScheduleCursor.h"
#include "platform/schedule/XScheduleSession.h"

namespace si {

class SI_RUNTIME_API XScheduleImport : public XInterface {
  SI_INTERFACE(XScheduleImport, XInterface)
  virtual void importToSchedule(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                                const Reference<XPropertySet>& container) = 0;
};

class SI_RUNTIME_API XCursorImport : public XInterface {
  SI_INTERFACE(XCursorImport, XInterface)
  virtual void importToCursor(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                              const Reference<XScheduleUpdateCursor>& cursor) = 0;
};

class SI_RUNTIME_API XScheduleExport : public XInterface {
  SI_INTERFACE(XScheduleExport, XInterface)
  virtual void exportToSchedule(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
                                const Reference<XPropertySet>& container) = 0;
};

class SI_RUNTIME_API XCursorExport : public XInterface {
  SI_INTERFACE(XCursorExport, XInterface)
  virtual void exportFromCursor(const Reference<XOutputStream>& output, const Reference<XScheduleSession>& session,
                                const Reference<XScheduleCursor>& cursor) = 0;
};

}  // namespace si
