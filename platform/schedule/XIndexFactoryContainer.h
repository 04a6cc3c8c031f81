// The indexed collections of schedule records (participants, links, reminders, ...) and of
// cursor descriptors (filter, sorting, grouping). A record property that holds a collection
// holds an Any with a Reference<XIndexFactoryContainer>; its elements are held as Anys with a
// Reference<XPropertySet>.
#pragma once

#include <cstdint>

#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"

namespace si {

class SI_RUNTIME_API XIndexFactoryContainer : public XInterface {
  SI_INTERFACE(XIndexFactoryContainer, XInterface)
  virtual std::int32_t getCount() = 0;
  // Raises IndexOutOfBoundsException unless 0 <= index < getCount().
  virtual Any getByIndex(std::int32_t index) = 0;
  // A new, empty element at `index` (0 <= index <= getCount(); the elements from there on
  // move up by one). Raises IndexOutOfBoundsException for another index.
  virtual Any createByIndex(std::int32_t index) = 0;
  virtual void removeAll() = 0;
};

}  // namespace si
