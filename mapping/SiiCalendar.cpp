/*
 * Reads iCalendar text into a property tree and writes it back through one container, made on
 * first use by either direction. The static listener call and the diagnostics report both accept a
 * missing service, so callers need no check of their own.
 */
#include "mapping/SiiCalendar.h"

#include <utility>

namespace si {

SiiCalendar::SiiCalendar() = default;

SiiCalendar::~SiiCalendar() = default;

bool SiiCalendar::ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output) {
  // Kept for later calls, so the sink is handed over again at each read: setService may have
  // changed the service since.
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  ScheduleProcessRecordEvent start;
  start.Action = ScheduleProcessAction::ReadBegins;
  // The answer is dropped: a veto of ReadBegins does not stop the read.
  VetoableListeners(service_, start);
  // What the reader drops goes to the service's diagnostics sink, as what the mapping drops.
  container_->setDiagnostics(service_ != nullptr ? service_->getDiagnostics() : nullptr);
  return container_->Read(input, output, service_);
}

bool SiiCalendar::WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree) {
  if (!container_) container_ = std::make_unique<SiiCalendarContainer>();
  return container_->Write(output, tree);
}

bool SiiCalendar::VetoableListeners(SiServiceContext* service, const ScheduleProcessRecordEvent& event) {
  if (service == nullptr) return false;
  try {
    service->CallAllListeners(event);
  } catch (const ScheduleProcessRecordVetoException&) {
    return true;
  }
  return false;
}

void SiiCalendar::Report(SiDiagnostic diagnostic) const {
  if (service_ == nullptr) return;
  if (SiDiagnosticsSink* sink = service_->getDiagnostics()) sink->report(diagnostic);
}

}  // namespace si
