// SiiCalendarService: the base of every filter service (import and export, each format and
// record kind).
//
// It holds the four service properties the host sets before it starts a filter:
//   "OwnerUidMode" (handle 0, ScheduleOwnerUidMode, default 0): any integer or enumeration
//     value is taken as the 32-bit mode, unchecked (2 and above mean "never an organizer");
//   "OwnerUid"     (handle 1, string, default "Nothing"): any value the runtime converts to
//     text (strings, numbers, booleans) is stored as that text;
//   "URLMapping"   (handle 2, sequence of ScheduleURLMapping, default empty): only a value of
//     exactly that sequence type is taken; any other value is ignored without an error;
//   "DryRun"       (handle 3, boolean, default false): an import runs every step against the
//     host but the insert of each record, and reports what a real import reports; the
//     exports ignore it. Only a boolean is taken; any other value raises
//     IllegalArgumentException.
// Setting a property to its current value changes nothing. A mode or owner value that cannot
// be converted at all (an empty Any, a sequence) raises IllegalArgumentException, as the
// property-set helper's conversion does. No property is bound (no change events).
//
// cancel() sets a flag that is never cleared; any thread may call it, and the filters read
// it with isCancelled() before each record. Process-record listeners are kept in the order
// they were added (one added twice is called twice; removing one never added does nothing);
// CallAllListeners calls them in that order with the event and lets their errors through,
// the veto exception included (the formats and mappings decide what a veto means). dispose()
// tells them `disposing` and drops them.
//
// The service owns its format from setFormat until takeFormat hands it out (the filter run
// deletes it when done); a service destroyed while still holding one deletes it. The record
// kind defaults to events.
//
// What the running filter leaves out goes to the diagnostics sink set with setDiagnostics
// (for callers linked with the component) and to every XDiagnosticListener added through
// XDiagnosticBroadcaster (for hosts that reach the component only through the runtime), in
// that order, each report with its Detail cut to kMaxDiagnosticDetail; the listeners are
// told `disposing` by dispose().
//
// Interfaces, in the order queryInterface tries them: XCancellable, XServiceInfo,
// XScheduleProcessRecordBroadcaster, XDiagnosticBroadcaster, XPropertySet,
// XMultiPropertySet, XFastPropertySet, XComponent. A concrete service supplies getImplementationName and
// getSupportedServiceNames and may answer interfaces of its own before these.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Any.h"
#include "platform/ComponentHelper.h"
#include "platform/Diagnostics.h"
#include "platform/InterfaceContainer.h"
#include "platform/PropertySetHelper.h"
#include "platform/Sequence.h"
#include "platform/Services.h"
#include "platform/schedule/ScheduleTypes.h"
#include "mapping/SiServiceContext.h"
#include "service/SiFilterFormat.h"

namespace si {

class SiiCalendarService : public ComponentHelper,
                           public PropertySetHelper,
                           public XCancellable,
                           public XServiceInfo,
                           public XScheduleProcessRecordBroadcaster,
                           public XDiagnosticBroadcaster,
                           public SiServiceContext {
 public:
  static constexpr std::int32_t kOwnerUidModeHandle = 0;
  static constexpr std::int32_t kOwnerUidHandle = 1;
  static constexpr std::int32_t kURLMappingHandle = 2;
  static constexpr std::int32_t kDryRunHandle = 3;

  SiiCalendarService();

  void acquire() noexcept override;
  void release() noexcept override;
  bool queryInterface(std::string_view id, void** out) override;

  std::u16string getImplementationName() override = 0;
  // True when getSupportedServiceNames() holds exactly `name`.
  bool supportsService(const std::u16string& name) override;
  Sequence<std::u16string> getSupportedServiceNames() override = 0;

  void cancel() override;
  [[nodiscard]] bool isCancelled() const noexcept override { return cancelled_.load(std::memory_order_acquire); }

  void setPropertyValue(const std::u16string& name, const Any& value) override;
  Any getPropertyValue(const std::u16string& name) override;
  // One information object over the property table, shared by every service.
  Reference<XPropertySetInfo> getPropertySetInfo() override;
  using PropertySetHelper::getFastPropertyValue;

  void addVetoableProcessRecordListener(const Reference<XScheduleProcessRecordListener>& listener) override;
  void removeVetoableProcessRecordListener(const Reference<XScheduleProcessRecordListener>& listener) override;
  void CallAllListeners(const ScheduleProcessRecordEvent& event) override;

  void addDiagnosticListener(const Reference<XDiagnosticListener>& listener) override;
  void removeDiagnosticListener(const Reference<XDiagnosticListener>& listener) override;

  // Typed reads of the properties for the filters (under the service mutex).
  [[nodiscard]] std::int32_t getOwnerUidMode() override;
  [[nodiscard]] std::u16string getOwnerUid() override;
  [[nodiscard]] Sequence<ScheduleURLMapping> getURLMapping() override;
  [[nodiscard]] bool isDryRun() override;

  // Where the running filter reports what it leaves out (not owned; null: nowhere). Set
  // before a filter operation starts.
  void setDiagnostics(SiDiagnosticsSink* sink) noexcept { diagnostics_ = sink; }
  // Null when nobody listens, so the filters make no reports for nobody.
  [[nodiscard]] SiDiagnosticsSink* getDiagnostics() noexcept override;

  [[nodiscard]] ScheduleImportType getImportType() const noexcept { return kind_; }
  void setImportType(ScheduleImportType kind) noexcept { kind_ = kind; }
  void setFormat(SiFilterFormat format) noexcept { format_ = std::move(format); }
  [[nodiscard]] const SiFilterFormat& getFormat() const noexcept { return format_; }
  [[nodiscard]] SiFilterFormat takeFormat() noexcept { return std::exchange(format_, SiFilterFormat()); }

 protected:
  ~SiiCalendarService() override;

  PropertyArrayHelper& getInfoHelper() override;
  bool convertFastPropertyValue(Any& converted, Any& old, std::int32_t handle, const Any& value) override;
  void setFastPropertyValue_NoBroadcast(std::int32_t handle, const Any& value) override;
  void getFastPropertyValue(Any& value, std::int32_t handle) override;
  // dispose() also tells the process-record listeners and forgets them.
  void disposing() override;

 private:
  // Hands each report to the sink and to the diagnostic listeners.
  class DiagnosticsFanOut final : public SiDiagnosticsSink {
   public:
    explicit DiagnosticsFanOut(SiiCalendarService& service) : service_(service) {}
    void report(const SiDiagnostic& diagnostic) override;

   private:
    SiiCalendarService& service_;
  };

  InterfaceContainer<XScheduleProcessRecordListener> processRecordListeners_{mutex_};
  InterfaceContainer<XDiagnosticListener> diagnosticListeners_{mutex_};
  DiagnosticsFanOut fanOut_{*this};
  SiFilterFormat format_;
  std::atomic<bool> cancelled_{false};
  SiDiagnosticsSink* diagnostics_ = nullptr;
  ScheduleImportType kind_ = ScheduleImportType::Events;
  std::int32_t ownerUidMode_ = 0;
  std::u16string ownerUid_ = u"Nothing";
  Sequence<ScheduleURLMapping> urlMapping_;
  bool dryRun_ = false;
};

}  // namespace si
