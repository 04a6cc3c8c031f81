// The schedule manager service "com.kel.vorn.schedule.ScheduleManager".
//
// It knows one configuration, the user's default schedule: a property set with "Uid",
// "Name", "TimeZoneUid" and "Location" (the store's path, "" in memory), read-only.
// XScheduleSessionManager::openSession of that configuration gives a session on its store
// set to its zone; another configuration raises IllegalArgumentException.
// XScheduleConfigurationsSupplier::getConfigurations gives an object with
// XScheduleDefaultConfigurationUidSupplier and XScheduleUidAccess (getByUid answers an empty
// Any for an unknown uid).
#pragma once

#include <string>

#include "platform/Services.h"
#include "platform/schedule/Schedule.h"

namespace si::host {

inline constexpr char16_t kScheduleManagerService[] = u"com.kel.vorn.schedule.ScheduleManager";
inline constexpr char16_t kScheduleManagerImplementation[] = u"com.kel.vorn.schedule.host.ScheduleManager";

struct ScheduleManagerSettings {
  // The schedule of the default configuration: the store behind this session (made by
  // this library). When null, the store at `storePath` (empty: a new in-memory store) is
  // opened when the first session is asked for.
  Reference<XScheduleSession> session;
  std::string storePath;
  // The zone of sessions on the default configuration; empty: the machine's zone when the
  // host knows it, else "UTC".
  std::u16string defaultTimeZone;
  std::u16string configurationUid = u"default";
  std::u16string configurationName = u"Schedule";
};

// A new schedule manager object.
Reference<XInterface> createScheduleManager(const ScheduleManagerSettings& settings);
// A factory that makes schedule managers sharing one store.
Reference<XSingleServiceFactory> createScheduleManagerFactory(const ScheduleManagerSettings& settings);
// Inserts that factory under the service name (and the implementation name) into a service
// manager offering XServiceRegistration; raises IllegalArgumentException otherwise.
void registerScheduleManager(const Reference<XMultiServiceFactory>& serviceManager,
                             const ScheduleManagerSettings& settings);

}  // namespace si::host
