// Companions of a session that make cursors and cursor descriptors.
#pragma once

#include <cstdint>

#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"
#include "platform/schedule/XScheduleCursor.h"

namespace si {

class SI_RUNTIME_API XScheduleCursorFactory : public XInterface {
  SI_INTERFACE(XScheduleCursorFactory, XInterface)
  // A cursor over the records `descriptor` selects, or null when the host cannot serve the
  // descriptor. The meaning of `mode` is the host's.
  virtual Reference<XScheduleCursor> createCursor(const Reference<XPropertySet>& descriptor, std::int32_t mode) = 0;
};

class SI_RUNTIME_API XScheduleCursorDescriptorFactory : public XInterface {
  SI_INTERFACE(XScheduleCursorDescriptorFactory, XInterface)
  // An empty descriptor: a property set with "ContainerType", "ContainerUid",
  // "PropertyNames", "Sorting", "Grouping" and "Filter".
  virtual Reference<XPropertySet> createCursorDescriptor() = 0;
};

}  // namespace si
