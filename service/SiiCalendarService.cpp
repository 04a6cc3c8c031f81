/*
 * Keeps the state a filter service works with: the host's settings, the cancel flag and the
 * listeners. A property set by name goes through PropertySetHelper to a handle;
 * convertFastPropertyValue checks the value, setFastPropertyValue_NoBroadcast stores it, and the
 * filter reads it through a typed getter under mutex_. Reports take another path: getDiagnostics
 * hands the filter the fan-out object, which passes each report to the sink and then to the
 * listeners.
 */
#include "service/SiiCalendarService.h"

#include <algorithm>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// Wraps the stored number in the enumeration type, so a mode set as the plain integer 1 is read
// back as a ScheduleOwnerUidMode.
Any ownerUidModeAny(std::int32_t mode) { return Any::make(static_cast<ScheduleOwnerUidMode>(mode)); }

}  // namespace

// broadcastHelper_ is inherited. Bases are built in the order the class lists them, so
// ComponentHelper has to stay ahead of PropertySetHelper, which takes it here.
SiiCalendarService::SiiCalendarService() : PropertySetHelper(broadcastHelper_) {}

SiiCalendarService::~SiiCalendarService() = default;

// acquire and release both go to ComponentHelper, so that references taken through different
// interfaces share one count.
void SiiCalendarService::acquire() noexcept { ComponentHelper::acquire(); }
void SiiCalendarService::release() noexcept { ComponentHelper::release(); }

bool SiiCalendarService::queryInterface(std::string_view id, void** out) {
  if (queryInterfaces<XCancellable, XServiceInfo, XScheduleProcessRecordBroadcaster, XDiagnosticBroadcaster>(this, id,
                                                                                                           out)) {
    return true;
  }
  return propertySetQueryInterface(id, out) || componentQueryInterface(id, out);
}

bool SiiCalendarService::supportsService(const std::u16string& name) {
  const Sequence<std::u16string> names = getSupportedServiceNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The release store pairs with the acquire load in isCancelled, so a filter that sees the flag
// also sees what the cancelling thread wrote before it.
void SiiCalendarService::cancel() { cancelled_.store(true, std::memory_order_release); }

void SiiCalendarService::setPropertyValue(const std::u16string& name, const Any& value) {
  PropertySetHelper::setPropertyValue(name, value);
}

Any SiiCalendarService::getPropertyValue(const std::u16string& name) { return PropertySetHelper::getPropertyValue(name); }

// Built on the first call and shared by all services. A new property needs a row at its place in
// name order, where OwnerUid comes before OwnerUidMode, and a case in each of the three handle
// switches below.
PropertyArrayHelper& SiiCalendarService::getInfoHelper() {
  // Sorted by name, as the helper is told. "URLMapping" declares the element type; its
  // values are sequences of it.
  static PropertyArrayHelper table(
      {
          Property{u"DryRun", kDryRunHandle, TypeOf<bool>::get(), 0},
          Property{u"OwnerUid", kOwnerUidHandle, TypeOf<std::u16string>::get(), 0},
          Property{u"OwnerUidMode", kOwnerUidModeHandle, TypeOf<ScheduleOwnerUidMode>::get(), 0},
          Property{u"URLMapping", kURLMappingHandle, TypeOf<ScheduleURLMapping>::get(), 0},
      },
      true);
  return table;
}

Reference<XPropertySetInfo> SiiCalendarService::getPropertySetInfo() {
  static const Reference<XPropertySetInfo> info = createPropertySetInfo(getInfoHelper());
  return info;
}

// Returns false when there is nothing to store, true with `old` and `converted` filled.
// `converted` keeps the caller's type: with mode 0, the integer 1 gives `old` as enumeration value
// 0 and `converted` as integer 1, so the setter has to convert again.
bool SiiCalendarService::convertFastPropertyValue(Any& converted, Any& old, std::int32_t handle, const Any& value) {
  switch (handle) {
    case kOwnerUidModeHandle: {
      std::optional<std::int32_t> mode = anyToInt32(value);
      if (!mode) throw IllegalArgumentException(u"OwnerUidMode takes an enumeration value");
      if (*mode == ownerUidMode_) return false;
      old = ownerUidModeAny(ownerUidMode_);
      converted = value;
      return true;
    }
    case kOwnerUidHandle: {
      std::optional<std::u16string> text = anyToString(value);
      if (!text) throw IllegalArgumentException(u"OwnerUid takes a string");
      if (*text == ownerUid_) return false;
      old = ownerUid_;
      converted = value;
      return true;
    }
    // Not compared with the current mapping, so an equal sequence is stored again.
    case kURLMappingHandle:
      if (!value.get<Sequence<ScheduleURLMapping>>()) return false;
      old = urlMapping_;
      converted = value;
      return true;
    case kDryRunHandle: {
      const bool* on = value.get<bool>();
      if (on == nullptr) throw IllegalArgumentException(u"DryRun takes a boolean");
      if (*on == dryRun_) return false;
      old = Any(dryRun_);
      converted = value;
      return true;
    }
    default:
      return false;
  }
}

void SiiCalendarService::setFastPropertyValue_NoBroadcast(std::int32_t handle, const Any& value) {
  switch (handle) {
    case kOwnerUidModeHandle:
      if (auto mode = anyToInt32(value)) ownerUidMode_ = *mode;
      break;
    case kOwnerUidHandle:
      if (auto text = anyToString(value)) ownerUid_ = std::move(*text);
      break;
    case kURLMappingHandle:
      if (const auto* mapping = value.get<Sequence<ScheduleURLMapping>>()) urlMapping_ = *mapping;
      break;
    case kDryRunHandle:
      if (const bool* on = value.get<bool>()) dryRun_ = *on;
      break;
    default:
      break;
  }
}

void SiiCalendarService::getFastPropertyValue(Any& value, std::int32_t handle) {
  switch (handle) {
    case kOwnerUidModeHandle:
      value = ownerUidModeAny(ownerUidMode_);
      break;
    case kOwnerUidHandle:
      value = ownerUid_;
      break;
    case kURLMappingHandle:
      value = urlMapping_;
      break;
    case kDryRunHandle:
      value = Any(dryRun_);
      break;
    default:
      value.clear();
      break;
  }
}

void SiiCalendarService::addVetoableProcessRecordListener(const Reference<XScheduleProcessRecordListener>& listener) {
  processRecordListeners_.addInterface(listener);
}

void SiiCalendarService::removeVetoableProcessRecordListener(
    const Reference<XScheduleProcessRecordListener>& listener) {
  processRecordListeners_.removeInterface(listener);
}

// A listener that throws ends the loop, so those after it do not see the event.
void SiiCalendarService::CallAllListeners(const ScheduleProcessRecordEvent& event) {
  for (auto it = processRecordListeners_.createIterator(); it.hasMoreElements();) it.next()->processRecord(event);
}

void SiiCalendarService::addDiagnosticListener(const Reference<XDiagnosticListener>& listener) {
  diagnosticListeners_.addInterface(listener);
}

void SiiCalendarService::removeDiagnosticListener(const Reference<XDiagnosticListener>& listener) {
  diagnosticListeners_.removeInterface(listener);
}

// Returns the fan-out and not the sink itself, so that sink and listeners are both served. The
// check is made per call: a listener added after a null answer counts only from the next call.
SiDiagnosticsSink* SiiCalendarService::getDiagnostics() noexcept {
  if (diagnostics_ != nullptr || diagnosticListeners_.getLength() > 0) return &fanOut_;
  return nullptr;
}

void SiiCalendarService::DiagnosticsFanOut::report(const SiDiagnostic& diagnostic) {
  const std::u16string_view excerpt = diagnosticExcerpt(diagnostic.Detail, kMaxDiagnosticDetail);
  if (service_.diagnostics_ != nullptr) {
    // Equal lengths mean nothing was cut, so the report goes on as it is; otherwise a copy carries
    // the shorter Detail and the caller's report stays unchanged.
    if (excerpt.size() == diagnostic.Detail.size()) {
      service_.diagnostics_->report(diagnostic);
    } else {
      SiDiagnostic cut = diagnostic;
      cut.Detail = excerpt;
      service_.diagnostics_->report(cut);
    }
  }
  auto it = service_.diagnosticListeners_.createIterator();
  // Without listeners the event is not filled at all; with several, they share one.
  if (!it.hasMoreElements()) return;
  DiagnosticEvent event;
  event.Source = service_.identity();
  event.Line = static_cast<std::int64_t>(diagnostic.Line);
  event.Kind = diagnostic.Kind;
  event.Reason = fromSystemBytes(describe(diagnostic.Kind));
  event.Name = diagnostic.Name;
  event.Uid = diagnostic.Uid;
  event.Detail = excerpt;
  while (it.hasMoreElements()) it.next()->diagnostic(event);
}

// The sink set with setDiagnostics is not touched, so if there is one, getDiagnostics still
// answers with the fan-out afterwards.
void SiiCalendarService::disposing() {
  const EventObject source{identity()};
  processRecordListeners_.disposeAndClear(source);
  diagnosticListeners_.disposeAndClear(source);
}

// The result is copied before the lock is released, so the caller's value does not change when the
// property is set again; the three getters below work the same way.
std::int32_t SiiCalendarService::getOwnerUidMode() {
  std::lock_guard lock(mutex_);
  return ownerUidMode_;
}

std::u16string SiiCalendarService::getOwnerUid() {
  std::lock_guard lock(mutex_);
  return ownerUid_;
}

Sequence<ScheduleURLMapping> SiiCalendarService::getURLMapping() {
  std::lock_guard lock(mutex_);
  return urlMapping_;
}

bool SiiCalendarService::isDryRun() {
  std::lock_guard lock(mutex_);
  return dryRun_;
}

}  // namespace si
