/*
 * Looks properties up by name or handle in a sorted table and passes reads and writes on to the
 * virtual operations of the derived class. Every set, whether by name, by handle or in a group,
 * ends in setValue, which refuses read-only properties, converts and stores under the broadcast
 * helper's mutex, and then notifies listeners with the mutex released. Reads take the same mutex
 * around the derived class's getter. The table itself is searched outside setValue's lock, so a
 * derived class must have it ready and unchanging before calls arrive.
 */
#include "platform/PropertySetHelper.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// The order must stay the one findByName searches with, or its binary search misses rows.
bool byName(const Property& a, const Property& b) { return a.Name < b.Name; }

// Holds its own table, so it needs nothing from the property set that created it.
class PropertySetInfo final : public ImplHelper<XPropertySetInfo> {
 public:
  // The source table has sorted its rows already, so the constructor only checks the order and
  // rebuilds the handle index.
  explicit PropertySetInfo(const PropertyArrayHelper& table) : table_(table.getProperties(), true) {}

  Sequence<Property> getProperties() override { return table_.getProperties(); }
  Property getPropertyByName(const std::u16string& name) override {
    const Property* p = table_.findByName(name);
    if (!p) throw UnknownPropertyException(name);
    return *p;
  }
  bool hasPropertyByName(const std::u16string& name) override { return table_.hasPropertyByName(name); }

 private:
  PropertyArrayHelper table_;
};

}  // namespace

// The rows must reach their final order before byHandle_ is built, because that index stores row
// positions; moving a row later would make handle lookups return the wrong property.
PropertyArrayHelper::PropertyArrayHelper(Sequence<Property> properties, bool sorted)
    : properties_(std::move(properties)) {
  auto& rows = properties_.vector();
  // A table claimed sorted is trusted only after a check; a wrong claim is sorted here.
  if (!sorted || !std::is_sorted(rows.begin(), rows.end(), byName)) {
    std::stable_sort(rows.begin(), rows.end(), byName);
  }
  // Sorting has made equal names neighbours, so one pass finds a duplicate. Builds with NDEBUG
  // leave this check out.
  assert(std::adjacent_find(rows.begin(), rows.end(),
                            [](const Property& a, const Property& b) { return a.Name == b.Name; }) == rows.end() &&
         "property names are unique");
  // Starts as 0, 1, 2... and is then sorted by the handle each position refers to. Rows with
  // handles 7, 2, 5 in name order give byHandle_ 1, 2, 0.
  byHandle_.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) byHandle_[i] = static_cast<std::int32_t>(i);
  std::sort(byHandle_.begin(), byHandle_.end(),
            [&rows](std::int32_t a, std::int32_t b) {
              return rows[static_cast<std::size_t>(a)].Handle < rows[static_cast<std::size_t>(b)].Handle;
            });
}

const Property* PropertyArrayHelper::findByName(std::u16string_view name) const {
  const auto& rows = properties_.vector();
  auto it = std::lower_bound(rows.begin(), rows.end(), name,
                             [](const Property& p, std::u16string_view n) { return p.Name < n; });
  // The search stops at the first name not less than the wanted one, which may be a different
  // name: among "Color" and "Width", "Height" stops at "Width" and gives null.
  return it != rows.end() && it->Name == name ? &*it : nullptr;
}

const Property* PropertyArrayHelper::findByHandle(std::int32_t handle) const {
  const auto& rows = properties_.vector();
  auto it = std::lower_bound(byHandle_.begin(), byHandle_.end(), handle, [&rows](std::int32_t i, std::int32_t h) {
    return rows[static_cast<std::size_t>(i)].Handle < h;
  });
  // The search stops at the first handle not below the wanted one. With handles 2, 5 and 7,
  // looking for 6 stops at 7 and gives null, and looking for 8 runs off the end.
  if (it == byHandle_.end()) return nullptr;
  const Property& p = rows[static_cast<std::size_t>(*it)];
  return p.Handle == handle ? &p : nullptr;
}

std::int32_t PropertyArrayHelper::getHandleByName(std::u16string_view name) const {
  const Property* p = findByName(name);
  // A property whose own handle is -1 cannot be told from a missing one here.
  return p ? p->Handle : -1;
}

Reference<XPropertySetInfo> createPropertySetInfo(const PropertyArrayHelper& table) {
  return Reference<XPropertySetInfo>(make<PropertySetInfo>(table));
}

bool PropertySetHelper::propertySetQueryInterface(std::string_view id, void** out) {
  // Not queryInterfaces: the three bases each bring an acquire(), so name the one to use.
  bool found = detail::queryChain<XPropertySet>(id, static_cast<XPropertySet*>(this), out) ||
               detail::queryChain<XMultiPropertySet>(id, static_cast<XMultiPropertySet*>(this), out) ||
               detail::queryChain<XFastPropertySet>(id, static_cast<XFastPropertySet*>(this), out);
  // Acquired once, after whichever base matched, so that the caller owns the reference behind the
  // pointer in `out`.
  if (found) static_cast<XPropertySet*>(this)->acquire();
  return found;
}

Reference<XPropertySetInfo> PropertySetHelper::getPropertySetInfo() { return createPropertySetInfo(getInfoHelper()); }

void PropertySetHelper::setPropertyValue(const std::u16string& name, const Any& value) {
  const Property* p = getInfoHelper().findByName(name);
  if (!p) throw UnknownPropertyException(name);
  setValue(*p, value);
}

Any PropertySetHelper::getPropertyValue(const std::u16string& name) {
  const Property* p = getInfoHelper().findByName(name);
  if (!p) throw UnknownPropertyException(name);
  Any value;
  std::lock_guard lock(bHelper_.mutex);
  // This is the two-argument operation of the derived class, called with the mutex held. The
  // public one-argument overload takes the mutex itself and must not be used here.
  getFastPropertyValue(value, p->Handle);
  return value;
}

void PropertySetHelper::setFastPropertyValue(std::int32_t handle, const Any& value) {
  setValue(requireHandle(handle), value);
}

Any PropertySetHelper::getFastPropertyValue(std::int32_t handle) {
  const Property& p = requireHandle(handle);
  Any value;
  std::lock_guard lock(bHelper_.mutex);
  getFastPropertyValue(value, p.Handle);
  return value;
}

void PropertySetHelper::setPropertyValues(const Sequence<std::u16string>& names, const Sequence<Any>& values) {
  // Checked before the first set, so a mismatch changes nothing.
  if (names.getLength() != values.getLength()) {
    throw IllegalArgumentException(u"property names and values differ in number");
  }
  PropertyArrayHelper& table = getInfoHelper();
  for (std::int32_t i = 0; i < names.getLength(); ++i) {
    // Each setValue locks and notifies by itself, so listeners of an early property run before the
    // later ones are stored.
    if (const Property* p = table.findByName(names[i])) setValue(*p, values[i]);
  }
}

Sequence<Any> PropertySetHelper::getPropertyValues(const Sequence<std::u16string>& names) {
  PropertyArrayHelper& table = getInfoHelper();
  Sequence<Any> values(names.getLength());
  // One lock spans the whole loop, so no setValue can store between two of the reads.
  std::lock_guard lock(bHelper_.mutex);
  for (std::int32_t i = 0; i < names.getLength(); ++i) {
    if (const Property* p = table.findByName(names[i])) getFastPropertyValue(values[i], p->Handle);
  }
  return values;
}

void PropertySetHelper::addPropertyChangeListener(const std::u16string& name,
                                                  const Reference<XPropertyChangeListener>& listener) {
  // The name is checked before the listener, so an unknown name raises even when the listener is
  // null.
  if (!name.empty() && !getInfoHelper().hasPropertyByName(name)) throw UnknownPropertyException(name);
  if (!listener) return;
  std::lock_guard lock(bHelper_.mutex);
  // Tested under the same lock as the insertion, so the flags and the container are seen together.
  if (bHelper_.disposed || bHelper_.inDispose) return;
  bHelper_.propertyChangeListeners(name).addInterface(listener);
}

void PropertySetHelper::removePropertyChangeListener(const std::u16string& name,
                                                     const Reference<XPropertyChangeListener>& listener) {
  // The name is not checked against the table: one without a container is silently ignored.
  if (auto* container = bHelper_.findPropertyChangeListeners(name)) container->removeInterface(listener);
}

// The reference points into the table's rows and is valid only as long as they stay in place.
const Property& PropertySetHelper::requireHandle(std::int32_t handle) {
  const Property* p = getInfoHelper().findByHandle(handle);
  if (!p) throw UnknownPropertyException(u"no property with handle " + fromUtf8(std::to_string(handle)));
  return *p;
}

void PropertySetHelper::setValue(const Property& property, const Any& value) {
  if (property.Attributes & PropertyAttribute::kReadOnly) throw PropertyVetoException(property.Name);
  Any converted;
  Any old;
  {
    std::lock_guard lock(bHelper_.mutex);
    // False means the value is unchanged: nothing is stored and no listener is told.
    if (!convertFastPropertyValue(converted, old, property.Handle, value)) return;
    setFastPropertyValue_NoBroadcast(property.Handle, converted);
  }
  // The block above has released the mutex, so a listener may call back into this object. `old`
  // and `converted` are locals and stay valid without the lock.
  if (property.Attributes & PropertyAttribute::kBound) fire(property, old, converted);
}

void PropertySetHelper::fire(const Property& property, const Any& oldValue, const Any& newValue) {
  PropertyChangeEvent event;
  // Goes through XPropertySet because each of the three bases brings its own XInterface and a
  // direct conversion would be ambiguous.
  event.Source = Reference<XInterface>::query(static_cast<XPropertySet*>(this));
  event.PropertyName = property.Name;
  event.PropertyHandle = property.Handle;
  event.OldValue = oldValue;
  event.NewValue = newValue;
  // Listeners of this property come first, then those registered under the empty name for every
  // property.
  for (const std::u16string& key : {property.Name, std::u16string()}) {
    if (auto* container = bHelper_.findPropertyChangeListeners(key)) {
      container->forEach([&event](const Reference<XPropertyChangeListener>& l) { l->propertyChange(event); });
    }
  }
}

}  // namespace si
