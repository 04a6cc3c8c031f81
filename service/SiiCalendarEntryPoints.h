// The entry points of the component library libsicalendar, its only exported symbols.
//
// exService_writeRegEntry writes the component's 74 registry keys below `key` (see
// SiiCalendarRegistration.h) and answers true; exService_getFactory hands out the factory
// of one of the fourteen implementations, acquired once for the caller, or null for any
// other name (and for a null name); GetVersionInfo makes a 51-byte version record with
// malloc for the caller to free. The SiiCalendar_* functions and the two aggregate creators
// are what the entry points forward to, exported for hosts that call them directly;
// SiiCalendar_writeRegServices creates one sub-key per name of `names` below `key`. The
// creators answer an acquired interface, or null without a service manager. Errors of the
// registry and the runtime pass through.
#pragma once

#include <string>

#include "platform/Interface.h"
#include "platform/Registry.h"
#include "platform/Sequence.h"
#include "platform/Services.h"

#define SI_COMPONENT_EXPORT __attribute__((visibility("default")))

extern "C" {
SI_COMPONENT_EXPORT bool exService_writeRegEntry(si::XRegistryKey* key);
SI_COMPONENT_EXPORT si::XInterface* exService_getFactory(const char16_t* implementationName,
                                                         si::XMultiServiceFactory* serviceManager,
                                                         si::XRegistryKey* key);
SI_COMPONENT_EXPORT char* GetVersionInfo();

SI_COMPONENT_EXPORT bool SiiCalendar_writeRegEntry(si::XRegistryKey* key);
SI_COMPONENT_EXPORT si::XInterface* SiiCalendar_getFactory(const char16_t* implementationName,
                                                           si::XMultiServiceFactory* serviceManager,
                                                           si::XRegistryKey* key);
SI_COMPONENT_EXPORT void SiiCalendar_writeRegServices(si::XRegistryKey* key,
                                                      const si::Sequence<std::u16string>* names);
SI_COMPONENT_EXPORT si::XInterface* createScheduleImportServices(si::XMultiServiceFactory* serviceManager);
SI_COMPONENT_EXPORT si::XInterface* createScheduleExportEventServices(si::XMultiServiceFactory* serviceManager);
}
