// The reference schedule host: an embedded schedule store on SQLite with the system's IANA
// time zones. This header is what a program that drives the component (calfilter, the
// tests) needs; host/README.md documents the containers, the schema and the host's choices.
#pragma once

#include <string>

#include "host/ScheduleManager.h"
#include "host/Session.h"
#include "host/Store.h"
#include "platform/schedule/Schedule.h"

namespace si::host {

// Opens (or creates) the store at `path`, "" for a new in-memory store, and gives a session
// on it in `zone` ("" or "UTC" for UTC; any zone uid or description). Raises IOException for
// a file that cannot be opened or is not a store of this or an older schema, and
// IllegalArgumentException for an unknown zone.
Reference<XScheduleSession> openSchedule(const std::string& path, const std::u16string& zone = u"UTC",
                                         const StoreOptions& options = {});

// A cursor descriptor of `session` for the records of `containerType` (kEventContainer,
// kTaskContainer or kTimeZoneContainer) in the calendar `containerUid`.
Reference<XPropertySet> createContainerDescriptor(const Reference<XScheduleSession>& session,
                                                  const std::u16string& containerType,
                                                  const std::u16string& containerUid = u"");

}  // namespace si::host
