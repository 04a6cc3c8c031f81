/*
 * Implements the lookups by index and by name over the stored entries. The getters go through at()
 * or find(), which give null on a miss, and turn that into an empty string. By name, only has()
 * tells a missing attribute from an empty one.
 */
#include "xml/AttributeListImpl.h"

#include <utility>

namespace si {

const AttributeListImpl::Entry* AttributeListImpl::at(std::int32_t i) const {
  // The index is signed, so negatives are refused before the cast; with three entries, 0 to 2
  // pass.
  if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(i)];
}

// The first match wins. The pointer leads into `entries_`, so it must not be kept across
// addAttribute() or clear().
const AttributeListImpl::Entry* AttributeListImpl::find(const std::u16string& name) const {
  for (const Entry& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::u16string AttributeListImpl::getNameByIndex(std::int32_t i) {
  const Entry* e = at(i);
  return e ? e->name : std::u16string();
}
std::u16string AttributeListImpl::getTypeByIndex(std::int32_t i) {
  const Entry* e = at(i);
  return e ? e->type : std::u16string();
}
std::u16string AttributeListImpl::getValueByIndex(std::int32_t i) {
  const Entry* e = at(i);
  return e ? e->value : std::u16string();
}
std::u16string AttributeListImpl::getTypeByName(const std::u16string& name) {
  const Entry* e = find(name);
  return e ? e->type : std::u16string();
}
std::u16string AttributeListImpl::getValueByName(const std::u16string& name) {
  const Entry* e = find(name);
  return e ? e->value : std::u16string();
}

// Nothing is checked for duplicates here; a caller that needs unique names asks has() first.
void AttributeListImpl::addAttribute(std::u16string name, std::u16string type, std::u16string value) {
  entries_.push_back({std::move(name), std::move(type), std::move(value)});
}

bool AttributeListImpl::has(const std::u16string& name) const { return find(name) != nullptr; }

}  // namespace si
