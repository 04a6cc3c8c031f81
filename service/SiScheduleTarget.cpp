/*
 * Turns a caller's session and container into a UTC copy of the session and a cursor made from
 * that copy. The checks run in order, and the first that fails reports one reason and ends with an
 * empty result, so a returned target holds both references.
 */
#include "service/SiScheduleTarget.h"

#include <utility>

#include "platform/Services.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "service/SiiCalendarNames.h"

namespace si {

void ReportNotRun(SiDiagnosticsSink* diagnostics, DiagnosticKind kind, std::u16string detail) {
  if (diagnostics == nullptr) return;
  SiDiagnostic d;
  d.Kind = kind;
  d.Detail = std::move(detail);
  diagnostics->report(d);
}

std::optional<SiScheduleTarget> OpenScheduleTarget(const Reference<XScheduleSession>& session,
                                                   const Reference<XPropertySet>& container, ScheduleImportType kind,
                                                   SiDiagnosticsSink* diagnostics) {
  if (!container) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"no container was given");
    return std::nullopt;
  }
  // Checked before anything is changed: a container refused here keeps its property names, and no
  // session is cloned.
  if (!container->getPropertyValue(kHostContainerType).hasValue()) {
    ReportNotRun(diagnostics, DiagnosticKind::NoContainerType, u"the container names no \"ContainerType\"");
    return std::nullopt;
  }
  if (kind != ScheduleImportType::Events && kind != ScheduleImportType::Tasks) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"the filter handles neither events nor tasks");
    return std::nullopt;
  }
  auto cloneable = Reference<XCloneable>::query(session);
  if (!cloneable) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"the session cannot be copied");
    return std::nullopt;
  }
  SiScheduleTarget target;
  target.Session = Reference<XScheduleSession>::query(cloneable->createClone());
  if (!target.Session) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"the copy of the session is not a session");
    return std::nullopt;
  }
  // Set on the clone, so the caller's session keeps its own zone, and before the cursor is made,
  // so its records are read in UTC.
  target.Session->setTimeZoneUid(u"UTC");
  auto cursors = Reference<XScheduleCursorFactory>::query(target.Session);
  if (!cursors) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"the session makes no cursors");
    return std::nullopt;
  }
  // Writes into the caller's own descriptor, before createCursor receives it; the names stay there
  // afterwards, even when no cursor comes back.
  container->setPropertyValue(kHostPropertyNames, Any(SiiCalendarNames::CreateNames(kind)));
  target.Cursor = cursors->createCursor(container, 1);
  if (!target.Cursor) {
    ReportNotRun(diagnostics, DiagnosticKind::ScheduleNotOpened, u"the host gave no cursor for the container");
    return std::nullopt;
  }
  return target;
}

}  // namespace si
