// The property-set helper: XPropertySet, XMultiPropertySet and XFastPropertySet over integer
// handles, driven by four virtual operations of the class that uses it.
//
// PropertyArrayHelper is the table of a class's properties, sorted by name (it sorts the rows
// itself unless told they are sorted already; names and handles must be unique). The
// PropertySetHelper base looks names and handles up in the table and then calls
//   convertFastPropertyValue(converted, old, handle, value): true when `value` changes the
//     property; it may raise IllegalArgumentException for a value it refuses;
//   setFastPropertyValue_NoBroadcast(handle, converted): stores the value;
//   getFastPropertyValue(value, handle): reads it.
// The first three run under the object's mutex (the broadcast helper's). Setting a property
// whose attributes hold kBound tells its property-change listeners and those registered for
// every property (empty name) after the value is stored, outside the mutex; properties
// without kBound are set silently. A read-only property (kReadOnly) refuses every set with
// PropertyVetoException. An unknown name or handle raises UnknownPropertyException in the
// single-value operations; the multi-value operations skip unknown names (getPropertyValues
// gives an empty Any for each) and raise IllegalArgumentException when the two sequences
// differ in length. Errors of the virtual operations pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Any.h"
#include "platform/ComponentHelper.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"

namespace si {

namespace PropertyAttribute {
inline constexpr std::int16_t kMaybeVoid = 1;
inline constexpr std::int16_t kBound = 2;
inline constexpr std::int16_t kConstrained = 4;
inline constexpr std::int16_t kTransient = 8;
inline constexpr std::int16_t kReadOnly = 16;
}  // namespace PropertyAttribute

class SI_RUNTIME_API PropertyArrayHelper {
 public:
  PropertyArrayHelper(Sequence<Property> properties, bool sorted);

  [[nodiscard]] const Sequence<Property>& getProperties() const noexcept { return properties_; }
  // The row of `name` or of `handle`; null when the table has none.
  [[nodiscard]] const Property* findByName(std::u16string_view name) const;
  [[nodiscard]] const Property* findByHandle(std::int32_t handle) const;
  // The handle of `name`, or -1.
  [[nodiscard]] std::int32_t getHandleByName(std::u16string_view name) const;
  [[nodiscard]] bool hasPropertyByName(std::u16string_view name) const { return findByName(name) != nullptr; }

 private:
  Sequence<Property> properties_;
  std::vector<std::int32_t> byHandle_;  // indices into properties_, sorted by handle
};

// A property-set information object over a copy of the table's rows.
SI_RUNTIME_API Reference<XPropertySetInfo> createPropertySetInfo(const PropertyArrayHelper& table);

class SI_RUNTIME_API PropertySetHelper : public XPropertySet, public XMultiPropertySet, public XFastPropertySet {
 public:
  explicit PropertySetHelper(BroadcastHelper& broadcastHelper) : bHelper_(broadcastHelper) {}
  PropertySetHelper(const PropertySetHelper&) = delete;
  PropertySetHelper& operator=(const PropertySetHelper&) = delete;

  // XPropertySet and XMultiPropertySet; a new information object over getInfoHelper()'s table.
  Reference<XPropertySetInfo> getPropertySetInfo() override;
  void setPropertyValue(const std::u16string& name, const Any& value) override;
  Any getPropertyValue(const std::u16string& name) override;
  // Names must be those of the table or empty (every property); unknown names raise
  // UnknownPropertyException. Nothing is added while the object is disposed or in dispose.
  void addPropertyChangeListener(const std::u16string& name, const Reference<XPropertyChangeListener>& listener) override;
  void removePropertyChangeListener(const std::u16string& name,
                                    const Reference<XPropertyChangeListener>& listener) override;

  void setPropertyValues(const Sequence<std::u16string>& names, const Sequence<Any>& values) override;
  Sequence<Any> getPropertyValues(const Sequence<std::u16string>& names) override;

  void setFastPropertyValue(std::int32_t handle, const Any& value) override;
  Any getFastPropertyValue(std::int32_t handle) override;

  // Answers XPropertySet, XMultiPropertySet and XFastPropertySet; acquires on success.
  bool propertySetQueryInterface(std::string_view id, void** out);

 protected:
  ~PropertySetHelper() = default;

  virtual PropertyArrayHelper& getInfoHelper() = 0;
  [[nodiscard]] virtual bool convertFastPropertyValue(Any& converted, Any& old, std::int32_t handle,
                                                      const Any& value) = 0;
  virtual void setFastPropertyValue_NoBroadcast(std::int32_t handle, const Any& value) = 0;
  virtual void getFastPropertyValue(Any& value, std::int32_t handle) = 0;

  BroadcastHelper& bHelper_;

 private:
  const Property& requireHandle(std::int32_t handle);
  void setValue(const Property& property, const Any& value);
  void fire(const Property& property, const Any& oldValue, const Any& newValue);
};

}  // namespace si
