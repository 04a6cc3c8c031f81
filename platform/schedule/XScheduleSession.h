// The schedule session: the host's entry to its records, with the time zone in which the
// session reads and writes date-times.
#pragma once

#include <string>

#include "platform/DateTime.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"

namespace si {

// A session reads and writes every zone-bound date-time of its records in its time zone.
// Zone names are those the host knows (a zone's "Uid" or its "Description"); "UTC" names
// UTC. Companions queried from a session: XCloneable (an independent session on the same
// schedule), XScheduleCursorFactory and XScheduleCursorDescriptorFactory.
class SI_RUNTIME_API XScheduleSession : public XInterface {
  SI_INTERFACE(XScheduleSession, XInterface)
  // Raises IllegalArgumentException for a zone the host does not know.
  virtual void setTimeZoneUid(const std::u16string& zone) = 0;
  virtual std::u16string getTimeZoneUid() = 0;
  // The instant `value` of zone `fromZone` as a date-time of zone `toZone`. Raises
  // IllegalArgumentException for a zone the host does not know.
  virtual DateTime convertDateTime(const DateTime& value, const std::u16string& fromZone,
                                   const std::u16string& toZone) = 0;
};

}  // namespace si
