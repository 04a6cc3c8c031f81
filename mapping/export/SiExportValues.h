// Typed reads of host values for the export. A value of another type than the one asked for
// reads as absent: the export writes nothing from a value it cannot interpret rather than a
// guess. Collections read as null when absent; their elements from the last index down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Any.h"
#include "platform/PropertySet.h"
#include "platform/schedule/XIndexFactoryContainer.h"

namespace si::exportvalues {

inline std::optional<std::int16_t> int16Of(const Any& value) {
  if (const std::int16_t* v = value.get<std::int16_t>()) return *v;
  if (const std::int8_t* v = value.get<std::int8_t>()) return *v;
  return std::nullopt;
}

inline std::optional<std::int32_t> int32Of(const Any& value) {
  if (const std::int32_t* v = value.get<std::int32_t>()) return *v;
  if (auto v = int16Of(value)) return *v;
  return std::nullopt;
}

inline bool boolOf(const Any& value) {
  const bool* v = value.get<bool>();
  return v != nullptr && *v;
}

inline std::u16string stringOf(const Any& value) {
  const std::u16string* v = value.get<std::u16string>();
  return v != nullptr ? *v : std::u16string();
}

inline Reference<XIndexFactoryContainer> collectionOf(const Reference<XPropertySet>& set, const std::u16string& name) {
  return set->getPropertyValue(name).queryInterface<XIndexFactoryContainer>();
}

// Calls `visit(element)` for each element of the collection `name` of `set`, from the last
// index down to 0 (the order the export writes them in).
template <class Visit>
void forEachFromLast(const Reference<XPropertySet>& set, const std::u16string& name, Visit&& visit) {
  Reference<XIndexFactoryContainer> collection = collectionOf(set, name);
  if (!collection) return;
  for (std::int32_t i = collection->getCount() - 1; i >= 0; --i) {
    Reference<XPropertySet> element = collection->getByIndex(i).queryInterface<XPropertySet>();
    if (element) visit(element);
  }
}

// Calls `visit(element)` for each element of the collection `name` of `set`, in index order.
template <class Visit>
void forEachInOrder(const Reference<XPropertySet>& set, const std::u16string& name, Visit&& visit) {
  Reference<XIndexFactoryContainer> collection = collectionOf(set, name);
  if (!collection) return;
  const std::int32_t n = collection->getCount();
  for (std::int32_t i = 0; i < n; ++i) {
    Reference<XPropertySet> element = collection->getByIndex(i).queryInterface<XPropertySet>();
    if (element) visit(element);
  }
}

}  // namespace si::exportvalues
