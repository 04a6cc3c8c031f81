// Property sets and indexed collections of the host, driven by the tables of Schema.h.
//
// An Element is one property set: a record buffer, a collection element, a time-zone
// record, a cursor descriptor or a configuration. It holds one value per property of its
// schema (an empty Any for a property without value) and checks every value it is given
// against the property's declared kind: a value of another type raises
// IllegalArgumentException, an empty Any clears the property, an unknown name raises
// UnknownPropertyException and a read-only element raises PropertyVetoException on every
// change. Moments are kept in UTC and shown in the zone of the element's ZoneView.
// Collection properties always hold a collection (empty by default); a participant property
// ("Owner") holds a participant element by default, and a participant without any value
// counts as no participant when it is stored.
//
// A visibility list (the "PropertyNames" of a cursor) restricts the names an element
// answers for; an empty list means all. Collections of stored records are loaded on first
// use through the element's loader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/Schema.h"
#include "platform/Any.h"
#include "platform/PropertySet.h"
#include "platform/schedule/XIndexFactoryContainer.h"

namespace si::host {

// How an element shows moments: UTC values to and from a session's zone.
class ZoneView {
 public:
  virtual ~ZoneView() = default;
  [[nodiscard]] virtual DateTime toLocal(const DateTime& utc) const = 0;
  [[nodiscard]] virtual DateTime toUtc(const DateTime& local) const = 0;
};

class Element;
class Collection;

// Loads the collections of a stored record when they are first read. A load that raises
// leaves the property unloaded, so the next read tries (and raises) again.
class ElementLoader {
 public:
  virtual ~ElementLoader() = default;
  // Fills property `index` of `element` (a collection or the owner participant).
  virtual void load(Element& element, int index) = 0;
};

class Element final : public ImplHelper<XPropertySet, XPropertyState> {
 public:
  Element(const ElementSchema& schema, std::shared_ptr<const ZoneView> zones = {});

  // XPropertySet
  Reference<XPropertySetInfo> getPropertySetInfo() override;
  void setPropertyValue(const std::u16string& name, const Any& value) override;
  Any getPropertyValue(const std::u16string& name) override;
  void addPropertyChangeListener(const std::u16string&, const Reference<XPropertyChangeListener>&) override {}
  void removePropertyChangeListener(const std::u16string&, const Reference<XPropertyChangeListener>&) override {}
  // XPropertyState
  PropertyState getPropertyState(const std::u16string& name) override;
  void setPropertyToDefault(const std::u16string& name) override;
  Any getPropertyDefault(const std::u16string& name) override;

  [[nodiscard]] const ElementSchema& schema() const noexcept { return *schema_; }
  // Every property back to its default; forgets the loader.
  void reset();
  // Every property without value, no collection made yet: for a buffer that setLoader fills
  // next (the loader makes the collections when they are read).
  void clearValues();
  void setReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  [[nodiscard]] bool readOnly() const noexcept { return readOnly_; }
  void setVisible(std::shared_ptr<const std::vector<bool>> visible) { visible_ = std::move(visible); }
  [[nodiscard]] bool visible(int index) const noexcept;
  // `storedCounts`: the number of elements the store holds for each stored collection (see
  // StoreSchema.h), empty when unknown; the loader checks what it reads against them.
  void setLoader(std::shared_ptr<ElementLoader> loader, std::int64_t rowId, std::vector<std::int32_t> storedCounts = {});
  [[nodiscard]] std::int64_t rowId() const noexcept { return rowId_; }
  [[nodiscard]] const std::vector<std::int32_t>& storedCounts() const noexcept { return storedCounts_; }

  // The stored form of property `index`: moments in UTC; collections loaded. For a
  // collection the Collection object, for a participant the Element (or null).
  [[nodiscard]] const Any& raw(int index) {
    const auto i = static_cast<std::size_t>(index);
    return loaded_[i] ? values_[i] : load(index);
  }
  void setRaw(int index, Any value) { values_[static_cast<std::size_t>(index)] = std::move(value); }
  [[nodiscard]] Collection& collection(int index);
  [[nodiscard]] Element* participant(int index);
  // True when no property holds a value and every collection is empty.
  [[nodiscard]] bool isEmpty();
  // Copies every property `source` offers under this schema's names (collections deeply).
  void copyFrom(const Reference<XPropertySet>& source);

 private:
  int indexOf(const std::u16string& name) const;  // raises UnknownPropertyException
  const Any& load(int index);
  void checkWritable() const;
  void assign(int index, const Any& value);
  Any defaultValue(const PropertyDef& def) const;
  void resetValue(std::size_t index);
  // Back to a fresh element of `schema` shown through `zones` when nothing but its owner
  // holds it; false (and unchanged) otherwise.
  bool renew(const ElementSchema& schema, const std::shared_ptr<const ZoneView>& zones);

  friend class Collection;  // keeps emptied elements for reuse (renew)

  const ElementSchema* schema_;
  std::shared_ptr<const ZoneView> zones_;
  std::vector<Any> values_;
  std::vector<bool> loaded_;
  std::shared_ptr<const std::vector<bool>> visible_;
  std::shared_ptr<ElementLoader> loader_;
  std::int64_t rowId_ = 0;
  std::vector<std::int32_t> storedCounts_;
  bool readOnly_ = false;
};

class Collection final : public ImplHelper<XIndexFactoryContainer> {
 public:
  Collection(const ElementSchema& elementSchema, std::shared_ptr<const ZoneView> zones = {});

  std::int32_t getCount() override;
  Any getByIndex(std::int32_t index) override;
  Any createByIndex(std::int32_t index) override;
  void removeAll() override;

  [[nodiscard]] const ElementSchema& elementSchema() const noexcept { return *schema_; }
  [[nodiscard]] std::vector<Reference<Element>>& elements() noexcept { return elements_; }
  void setReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  // Appends a new element (for the loader and the time-zone records).
  Element& append();
  // Empty, writable and of `elementSchema` shown through `zones` again when nothing but its
  // owner holds it; false (and unchanged) otherwise. Its elements that nothing else holds are
  // emptied and kept (at most kSpareElements) for createByIndex to hand out again.
  bool renew(const ElementSchema& elementSchema, const std::shared_ptr<const ZoneView>& zones) noexcept;

  static constexpr std::size_t kSpareElements = 64;

 private:
  const ElementSchema* schema_;
  std::shared_ptr<const ZoneView> zones_;
  std::vector<Reference<Element>> elements_;
  // Emptied elements of earlier records: a record buffer's collections are filled with about
  // as many elements at every record, which need not be made and destroyed each time.
  std::vector<Reference<Element>> spare_;
  bool readOnly_ = false;
};

// The Element or Collection behind an interface this library made, else null.
[[nodiscard]] Element* asElement(XInterface* object);
[[nodiscard]] Collection* asCollection(XInterface* object);

}  // namespace si::host
