/*
 * Gives the library its C entry points, thin wrappers that forward to SiiCalendarRegistration. The
 * exService functions call their SiiCalendar counterparts, and these, like the two aggregate
 * creators, register the engine's types before anything else. Raw pointers from the host are
 * wrapped in references for the call, and interfaces going back pass through handOut.
 */
#include "service/SiiCalendarEntryPoints.h"

#include <cstdlib>
#include <cstring>

#include "engine/SiiCalendarProperty.h"
#include "service/SiiCalendarRegistration.h"

namespace {

using si::Reference;
using si::SiiCalendarRegistration;

// The engine's structure types are known to the runtime from the first call into the
// library until it is unloaded. Registered on first use rather than by a global, so that
// the engine's own globals are made before.
void ensureTypes() { static const si::SiTypeRegistration types; }

// The parameter drops its own reference on return, so one more is acquired first for the caller,
// who must release it. Null passes through unchanged.
si::XInterface* handOut(Reference<si::XInterface> object) {
  si::XInterface* raw = object.get();
  if (raw != nullptr) raw->acquire();
  return raw;
}

}  // namespace

extern "C" {

bool exService_writeRegEntry(si::XRegistryKey* key) { return SiiCalendar_writeRegEntry(key); }


si::XInterface* exService_getFactory(const char16_t* implementationName, si::XMultiServiceFactory* serviceManager,
                                     si::XRegistryKey* key) {
  return SiiCalendar_getFactory(implementationName, serviceManager, key);
}

char* GetVersionInfo() {
  auto* record = static_cast<char*>(std::malloc(SiiCalendarRegistration::kVersionRecordSize));
  if (record == nullptr) return nullptr;
  // Zeroed first, so that any byte FillVersionRecord does not set reads as 0.
  std::memset(record, 0, SiiCalendarRegistration::kVersionRecordSize);
  SiiCalendarRegistration::FillVersionRecord(record);
  return record;
}

bool SiiCalendar_writeRegEntry(si::XRegistryKey* key) {
  ensureTypes();
  return SiiCalendarRegistration::WriteRegEntry(Reference<si::XRegistryKey>(key));
}

si::XInterface* SiiCalendar_getFactory(const char16_t* implementationName, si::XMultiServiceFactory* serviceManager,
                                       si::XRegistryKey* /*key: not used*/) {
  ensureTypes();
  // Tested before the call because GetFactory takes the name as given here; a null name gives a
  // null factory.
  if (implementationName == nullptr) return nullptr;
  return handOut(SiiCalendarRegistration::GetFactory(implementationName,
                                                     Reference<si::XMultiServiceFactory>(serviceManager)));
}

void SiiCalendar_writeRegServices(si::XRegistryKey* key, const si::Sequence<std::u16string>* names) {
  ensureTypes();
  // A null list writes no keys, though the types have been registered by then.
  if (names == nullptr) return;
  SiiCalendarRegistration::WriteRegServices(Reference<si::XRegistryKey>(key), *names);
}

si::XInterface* createScheduleImportServices(si::XMultiServiceFactory* serviceManager) {
  ensureTypes();
  return handOut(SiiCalendarRegistration::CreateImportServices(Reference<si::XMultiServiceFactory>(serviceManager)));
}

si::XInterface* createScheduleExportEventServices(si::XMultiServiceFactory* serviceManager) {
  ensureTypes();
  return handOut(
      SiiCalendarRegistration::CreateExportEventServices(Reference<si::XMultiServiceFactory>(serviceManager)));
}

}  // extern "C"
