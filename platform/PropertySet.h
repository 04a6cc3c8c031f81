// Property-set interfaces: named values of an object, each with a handle and a declared type.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"
#include "platform/Services.h"

namespace si {

// One row of a property table. PropertyArrayHelper looks rows up by Name and by Handle, so both
// must be unique in a table. Attributes is a sum of PropertyAttribute bits: 18 means kBound (2)
// plus kReadOnly (16).
struct Property {
  std::u16string Name;
  std::int32_t Handle = -1;
  Type ValueType;
  std::int16_t Attributes = 0;

  // Compares all four members, unlike the table lookups, which go by the name or the handle alone.
  friend bool operator==(const Property&, const Property&) = default;
};

// Filled by PropertySetHelper::fire. NewValue there is the converted value that was stored, which
// may differ from what the caller passed in.
struct PropertyChangeEvent : EventObject {
  std::u16string PropertyName;
  std::int32_t PropertyHandle = -1;
  Any OldValue;
  Any NewValue;
};

class SI_RUNTIME_API XPropertySetInfo : public XInterface {
  SI_INTERFACE(XPropertySetInfo, XInterface)
  virtual Sequence<Property> getProperties() = 0;
  // Raises UnknownPropertyException for a name the set does not have.
  virtual Property getPropertyByName(const std::u16string& name) = 0;
  virtual bool hasPropertyByName(const std::u16string& name) = 0;
};

class SI_RUNTIME_API XPropertyChangeListener : public XEventListener {
  SI_INTERFACE(XPropertyChangeListener, XEventListener)
  virtual void propertyChange(const PropertyChangeEvent& event) = 0;
};

class SI_RUNTIME_API XPropertySet : public XInterface {
  SI_INTERFACE(XPropertySet, XInterface)
  virtual Reference<XPropertySetInfo> getPropertySetInfo() = 0;
  // Raise UnknownPropertyException for an unknown name and IllegalArgumentException for a
  // value the property cannot take.
  virtual void setPropertyValue(const std::u16string& name, const Any& value) = 0;
  virtual Any getPropertyValue(const std::u16string& name) = 0;
  // With PropertySetHelper an empty name registers the listener for every property.
  virtual void addPropertyChangeListener(const std::u16string& name,
                                         const Reference<XPropertyChangeListener>& listener) = 0;
  virtual void removePropertyChangeListener(const std::u16string& name,
                                            const Reference<XPropertyChangeListener>& listener) = 0;
};

// Access by handle instead of name. PropertySetHelper also checks the handle against its table and
// raises UnknownPropertyException for one it lacks.
class SI_RUNTIME_API XFastPropertySet : public XInterface {
  SI_INTERFACE(XFastPropertySet, XInterface)
  virtual void setFastPropertyValue(std::int32_t handle, const Any& value) = 0;
  virtual Any getFastPropertyValue(std::int32_t handle) = 0;
};

class SI_RUNTIME_API XMultiPropertySet : public XInterface {
  SI_INTERFACE(XMultiPropertySet, XInterface)
  virtual Reference<XPropertySetInfo> getPropertySetInfo() = 0;
  // Names and values are paired by index. PropertySetHelper stores the pairs one after another, so
  // an exception at one pair leaves the earlier ones set.
  virtual void setPropertyValues(const Sequence<std::u16string>& names, const Sequence<Any>& values) = 0;
  // The result has one entry per name, in the order of the names.
  virtual Sequence<Any> getPropertyValues(const Sequence<std::u16string>& names) = 0;
};

enum class PropertyState : std::int32_t { DirectValue = 0, DefaultValue = 1, AmbiguousValue = 2 };

class SI_RUNTIME_API XPropertyState : public XInterface {
  SI_INTERFACE(XPropertyState, XInterface)
  virtual PropertyState getPropertyState(const std::u16string& name) = 0;
  virtual void setPropertyToDefault(const std::u16string& name) = 0;
  virtual Any getPropertyDefault(const std::u16string& name) = 0;
};

}  // namespace si
