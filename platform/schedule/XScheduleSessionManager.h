// The schedule manager service ("com.kel.vorn.schedule.ScheduleManager") and its
// configurations: how a caller finds the user's default schedule and opens a session on it.
#pragma once

#include <string>

#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"
#include "platform/schedule/XScheduleSession.h"

namespace si {

// A configuration is a property set naming one schedule of the user.
class SI_RUNTIME_API XScheduleSessionManager : public XInterface {
  SI_INTERFACE(XScheduleSessionManager, XInterface)
  // A session on the schedule of `configuration`, set to its time zone.
  virtual Reference<XScheduleSession> openSession(const Reference<XPropertySet>& configuration) = 0;
};

// Companion of the session manager.
class SI_RUNTIME_API XScheduleConfigurationsSupplier : public XInterface {
  SI_INTERFACE(XScheduleConfigurationsSupplier, XInterface)
  // The configurations; they offer XScheduleDefaultConfigurationUidSupplier and
  // XScheduleUidAccess.
  virtual Reference<XInterface> getConfigurations() = 0;
};

class SI_RUNTIME_API XScheduleDefaultConfigurationUidSupplier : public XInterface {
  SI_INTERFACE(XScheduleDefaultConfigurationUidSupplier, XInterface)
  virtual std::u16string getDefaultConfigurationUid() = 0;
};

class SI_RUNTIME_API XScheduleUidAccess : public XInterface {
  SI_INTERFACE(XScheduleUidAccess, XInterface)
  // The element whose uid is `uid` (for configurations a Reference<XPropertySet>); an empty
  // Any when there is none.
  virtual Any getByUid(const std::u16string& uid) = 0;
};

}  // namespace si
