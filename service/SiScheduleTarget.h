// Opening the host records of a container, as the schedule forms of the import and export
// filters do before they hand the work to the format and the mapping.
//
// OpenScheduleTarget reads the container's "ContainerType" (errors of the host pass
// through). When it has no value, or `kind` is neither events nor tasks, nothing is done.
// Otherwise the session is cloned, the clone set to "UTC", the container's "PropertyNames"
// set to the kind's host property names, and a cursor made from the container with mode 1.
// When the session cannot be cloned, the clone is not a session or makes no cursors, or the
// host gives no cursor, nothing more is done: the result is empty and the reason goes to
// `diagnostics` (when there is one), so that a caller can say why nothing was imported or
// exported.
#pragma once

#include <optional>

#include "engine/SiDiagnostics.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/schedule/Schedule.h"

namespace si {

struct SiScheduleTarget {
  Reference<XScheduleSession> Session;  // the clone, in UTC
  Reference<XScheduleCursor> Cursor;
};

std::optional<SiScheduleTarget> OpenScheduleTarget(const Reference<XScheduleSession>& session,
                                                   const Reference<XPropertySet>& container, ScheduleImportType kind,
                                                   SiDiagnosticsSink* diagnostics);

// Reports `kind` (ScheduleNotOpened, NoContainerType) with `detail` to `diagnostics` when
// there is one.
void ReportNotRun(SiDiagnosticsSink* diagnostics, DiagnosticKind kind, std::u16string detail);

}  // namespace si
