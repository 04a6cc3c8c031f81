/*
 * Joins the store and session layers for programs that drive the host: one call opens a store and
 * a session on it, the other fills in a session's cursor descriptor.
 */
#include "host/ScheduleHost.h"

namespace si::host {

Reference<XScheduleSession> openSchedule(const std::string& path, const std::u16string& zone,
                                         const StoreOptions& options) {
  // A store that cannot be opened raises before any session is made.
  return createSession(Store::open(path, options), zone);
}

Reference<XPropertySet> createContainerDescriptor(const Reference<XScheduleSession>& session,
                                                  const std::u16string& containerType,
                                                  const std::u16string& containerUid) {
  auto factory = Reference<XScheduleCursorDescriptorFactory>::query(session);
  Reference<XPropertySet> d = factory->createCursorDescriptor();
  d->setPropertyValue(u"ContainerType", Any(containerType));
  d->setPropertyValue(u"ContainerUid", Any(containerUid));
  return d;
}

}  // namespace si::host
