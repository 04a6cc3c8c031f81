/*
 * Implements property sets whose properties are described by a schema, and indexed collections of
 * such sets. A property's index in the schema is its key throughout: it selects the value slot,
 * the loaded flag, the visibility entry and the public handle. Access by name resolves that index
 * with indexOf() and goes on to raw() or assign(); with a ZoneView present, moments are stored in
 * UTC and shown in local time. Collections and participants can be filled late by a loader set
 * with setLoader(). The two renew() methods empty an object for reuse, which they refuse while
 * somebody else holds it.
 */
#include "host/Elements.h"

#include <utility>

#include "platform/Exceptions.h"
#include "platform/PropertySetHelper.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

std::u16string u16(std::string_view s) { return fromUtf8(s); }

// Describes an element's properties to callers. It shares the visibility list but copies the
// read-only flag, so an object obtained earlier keeps the flag of that moment. The schema is held
// by reference and must outlive it.
class Info final : public ImplHelper<XPropertySetInfo> {
 public:
  Info(const ElementSchema& schema, std::shared_ptr<const std::vector<bool>> visible, bool readOnly)
      : schema_(schema), visible_(std::move(visible)), readOnly_(readOnly) {}

  Sequence<Property> getProperties() override {
    Sequence<Property> out;
    for (std::size_t i = 0; i < schema_.properties.size(); ++i) {
      if (shown(static_cast<int>(i))) out.vector().push_back(row(static_cast<int>(i)));
    }
    return out;
  }
  Property getPropertyByName(const std::u16string& name) override {
    int i = schema_.find(name);
    if (i < 0 || !shown(i)) throw UnknownPropertyException(u"unknown property: " + name);
    return row(i);
  }
  bool hasPropertyByName(const std::u16string& name) override {
    int i = schema_.find(name);
    return i >= 0 && shown(i);
  }

 private:
  // A null or empty list hides nothing; otherwise it needs one entry for each schema property,
  // since the index is used without a bounds check.
  [[nodiscard]] bool shown(int i) const {
    return !visible_ || visible_->empty() || (*visible_)[static_cast<std::size_t>(i)];
  }
  [[nodiscard]] Property row(int i) const {
    const PropertyDef& d = schema_.properties[static_cast<std::size_t>(i)];
    Property p;
    p.Name = std::u16string(d.name);
    // The handle is the schema index, not the position in getProperties(): with visibility {true,
    // false, true} the two rows listed carry handles 0 and 2.
    p.Handle = i;
    p.ValueType = declaredType(d.kind);
    p.Attributes = PropertyAttribute::kMaybeVoid;
    if (readOnly_) p.Attributes = static_cast<std::int16_t>(p.Attributes | PropertyAttribute::kReadOnly);
    return p;
  }

  const ElementSchema& schema_;
  std::shared_ptr<const std::vector<bool>> visible_;
  bool readOnly_;
};

// The value `v` as the kind `kind` takes it: exact types, and integers widened without loss.
std::optional<Any> accept(ValueKind kind, const Any& v) {
  const Type& t = v.getValueType();
  // Only widening is done here: an 8-bit 7 becomes a 32-bit 7 for Int32, while a 32-bit value
  // offered to Int16 fails the type comparison below and gives nullopt, even if the number would
  // fit.
  switch (kind) {
    case ValueKind::Int16:
      if (auto* b = v.get<std::int8_t>()) return Any(static_cast<std::int16_t>(*b));
      break;
    case ValueKind::Int32:
      if (auto* b = v.get<std::int8_t>()) return Any(static_cast<std::int32_t>(*b));
      if (auto* s = v.get<std::int16_t>()) return Any(static_cast<std::int32_t>(*s));
      break;
    case ValueKind::AnyValue: return v;
    default: break;
  }
  if (t == declaredType(kind)) return v;
  return std::nullopt;
}

// Whether `v` holds exactly the declared type of `kind`: the scalar kinds by their class alone
// (a built-in type is the only one of its class), without making a Type.
bool holdsKind(const Any& v, ValueKind kind) {
  switch (kind) {
    case ValueKind::Bool: return v.getTypeClass() == TypeClass::Boolean;
    case ValueKind::Int16: return v.getTypeClass() == TypeClass::Int16;
    case ValueKind::Int32: return v.getTypeClass() == TypeClass::Int32;
    case ValueKind::String: return v.getTypeClass() == TypeClass::String;
    // Moment and LocalDateTime hold the same type; they differ in that only a Moment is converted
    // between UTC and the zone.
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: return v.getTypeClass() == TypeClass::DateTime;
    case ValueKind::Date: return v.getTypeClass() == TypeClass::Date;
    default: return v.hasType(declaredType(kind));
  }
}

}  // namespace

Element::Element(const ElementSchema& schema, std::shared_ptr<const ZoneView> zones)
    : schema_(&schema), zones_(std::move(zones)) {
  reset();
}

// Returns every slot to its default and drops the loader. The read-only flag and the visibility
// list stay as they are; renew() clears those. Slots are read directly rather than through load(),
// so emptying an element never fetches stored data.
void Element::reset() {
  const std::size_t n = schema_->properties.size();
  values_.resize(n);
  for (std::size_t i = 0; i < n; ++i) resetValue(i);
  loaded_.assign(n, true);
  loader_.reset();
  rowId_ = 0;
  storedCounts_.clear();
}

// A buffer is reset once per record: a collection or participant that nobody else holds is
// emptied and kept rather than made again, which is the same to every reader.
void Element::resetValue(std::size_t i) {
  const PropertyDef& d = schema_->properties[i];
  Any& v = values_[i];
  if (d.kind == ValueKind::Collection) {
    // The pointer is read in place, without taking a Reference: one more holder would raise the
    // count above one and make renew() refuse every time.
    auto* c = v.hasValue() ? asCollection(*static_cast<XInterface* const*>(v.data())) : nullptr;
    if (!c || !c->renew(*d.element, zones_)) v = defaultValue(d);
  } else if (d.kind == ValueKind::Participant) {
    Element* p = v.hasValue() ? asElement(*static_cast<XInterface* const*>(v.data())) : nullptr;
    // A participant slot can hold the element itself, because assign() stores a matching element
    // without copying it. Renewing it from here would then reset this same element again without
    // end.
    if (!p || p == this || !p->renew(*d.element, zones_)) v = defaultValue(d);
  } else if (v.hasValue()) {
    v.clear();
  }
}

// A count of one means that the caller's slot is the only holder, so nobody can see the contents
// vanish. Schema and zones are compared by address: an equal but separate ZoneView also leads to a
// new element.
bool Element::renew(const ElementSchema& schema, const std::shared_ptr<const ZoneView>& zones) {
  if (refCount() != 1 || schema_ != &schema || zones_ != zones) return false;
  reset();
  readOnly_ = false;
  visible_.reset();
  return true;
}

// A participant is built at once with its own nested defaults, whereas a collection starts without
// elements. Every other kind defaults to void.
Any Element::defaultValue(const PropertyDef& d) const {
  if (d.kind == ValueKind::Collection) {
    Reference<XIndexFactoryContainer> c = make<Collection>(*d.element, zones_);
    return Any(c);
  }
  if (d.kind == ValueKind::Participant) {
    Reference<XPropertySet> p = make<Element>(*d.element, zones_);
    return Any(p);
  }
  return Any();
}

// Defers only collections and participants; scalar values are left as they are. Call it after
// reset(), which would otherwise discard the loader and mark everything loaded. With a null loader
// the existing values stay in place.
void Element::setLoader(std::shared_ptr<ElementLoader> loader, std::int64_t rowId,
                        std::vector<std::int32_t> storedCounts) {
  loader_ = std::move(loader);
  rowId_ = rowId;
  storedCounts_ = std::move(storedCounts);
  for (std::size_t i = 0; i < schema_->properties.size(); ++i) {
    ValueKind k = schema_->properties[i].kind;
    if (loader_ && (k == ValueKind::Collection || k == ValueKind::Participant)) {
      // The collection object is made when the loader fills it (see collection()).
      loaded_[i] = false;
      values_[i] = Any();
    }
  }
}

// Unlike reset(), this leaves collection and participant slots void instead of keeping or making
// objects for them. collection() makes a missing collection when it is asked for.
void Element::clearValues() {
  for (Any& v : values_) v.clear();
  loaded_.assign(schema_->properties.size(), true);
  loader_.reset();
  rowId_ = 0;
  storedCounts_.clear();
}

bool Element::visible(int i) const noexcept {
  return !visible_ || visible_->empty() || (*visible_)[static_cast<std::size_t>(i)];
}

const Any& Element::load(int i) {
  auto idx = static_cast<std::size_t>(i);
  if (!loaded_[idx]) {
    // Marked first: the loader fills the property through collection() and raw().
    loaded_[idx] = true;
    if (loader_) {
      try {
        loader_->load(*this, i);
      } catch (...) {
        // Undoes the mark and any half-filled value, so that the next access tries the load again
        // instead of taking partial data for complete.
        loaded_[idx] = false;
        values_[idx] = Any();
        throw;
      }
    }
  }
  return values_[idx];
}

Collection& Element::collection(int i) {
  if (!raw(i).hasValue()) values_[static_cast<std::size_t>(i)] = defaultValue(schema_->properties[static_cast<std::size_t>(i)]);
  // The casts rely on assign() never storing a caller's own container: it copies the elements into
  // the collection already here, so the slot holds nothing but a Collection.
  return *static_cast<Collection*>(static_cast<XIndexFactoryContainer*>(raw(i).getInterface<XIndexFactoryContainer>().get()));
}

// Returns null for a void slot. The cast holds because assign() stores either an Element it
// recognised or a copy it made as one.
Element* Element::participant(int i) {
  Reference<XPropertySet> p = raw(i).getInterface<XPropertySet>();
  return p ? static_cast<Element*>(p.get()) : nullptr;
}

int Element::indexOf(const std::u16string& name) const {
  int i = schema_->find(name);
  // A hidden property is reported exactly like one that does not exist.
  if (i < 0 || !visible(i)) throw UnknownPropertyException(u"unknown property of a " + u16(schema_->name) + u": " + name);
  return i;
}

void Element::checkWritable() const {
  if (readOnly_) throw PropertyVetoException(u"a " + u16(schema_->name) + u" is read-only");
}

Reference<XPropertySetInfo> Element::getPropertySetInfo() {
  return Reference<XPropertySetInfo>(make<Info>(*schema_, visible_, readOnly_));
}

namespace {

// A list of moments from UTC into the session's zone (`local`) or back.
Any convertedMoments(const Any& v, const ZoneView& zones, bool local) {
  // Void or anything else that is not a list of moments passes through unchanged.
  const auto* list = v.get<Sequence<DateTime>>();
  if (list == nullptr) return v;
  Sequence<DateTime> out;
  out.vector().reserve(list->vector().size());
  for (const DateTime& dt : list->vector()) out.vector().push_back(local ? zones.toLocal(dt) : zones.toUtc(dt));
  return Any(std::move(out));
}

}  // namespace

// In a zone two hours ahead of UTC, a Moment stored as 10:00 is returned as 12:00, and setting
// 12:00 stores 10:00. Without zones the stored value is returned as it is.
Any Element::getPropertyValue(const std::u16string& name) {
  int i = indexOf(name);
  const Any& v = raw(i);
  const ValueKind kind = schema_->properties[static_cast<std::size_t>(i)].kind;
  if (kind == ValueKind::Moment && zones_) {
    if (const DateTime* dt = v.get<DateTime>()) return Any(zones_->toLocal(*dt));
  }
  if (kind == ValueKind::MomentList && zones_) return convertedMoments(v, *zones_, true);
  return v;
}

void Element::setPropertyValue(const std::u16string& name, const Any& value) {
  int i = indexOf(name);
  checkWritable();
  assign(i, value);
}

// Does not look at this element's read-only flag; the setters by name check it first, which lets
// copyFrom() fill a read-only element.
void Element::assign(int i, const Any& value) {
  const PropertyDef& d = schema_->properties[static_cast<std::size_t>(i)];
  auto idx = static_cast<std::size_t>(i);
  if (d.kind == ValueKind::Collection) {
    Collection& mine = collection(i);
    Reference<XIndexFactoryContainer> given = value.queryInterface<XIndexFactoryContainer>();
    if (value.hasValue() && !given) {
      throw IllegalArgumentException(u"property " + std::u16string(d.name) + u" takes a collection");
    }
    if (given.get() == static_cast<XIndexFactoryContainer*>(&mine)) return;
    // The references are gathered before removeAll(), so source elements that also sit in this
    // collection survive until they are copied. A void value gathers nothing and so just empties
    // the collection; an item that is no property set becomes an empty element.
    std::vector<Reference<XPropertySet>> copies;
    if (given) {
      for (std::int32_t k = 0, n = given->getCount(); k < n; ++k) {
        copies.push_back(given->getByIndex(k).queryInterface<XPropertySet>());
      }
    }
    mine.removeAll();
    for (const auto& c : copies) mine.append().copyFrom(c);
    return;
  }
  if (d.kind == ValueKind::Participant) {
    loaded_[idx] = true;
    Reference<XPropertySet> given = value.queryInterface<XPropertySet>();
    if (value.hasValue() && !given) {
      throw IllegalArgumentException(u"property " + std::u16string(d.name) + u" takes a participant property set");
    }
    if (!given) {
      values_[idx] = Any();
      return;
    }
    // An element of the matching schema is shared, not copied, so later changes through the
    // caller's reference show here too. Any other property set is copied by property name into a
    // new element.
    if (asElement(given.get()) && &asElement(given.get())->schema() == d.element) {
      values_[idx] = Any(given);
      return;
    }
    Reference<XPropertySet> copy = make<Element>(*d.element, zones_);
    static_cast<Element*>(copy.get())->copyFrom(given);
    values_[idx] = Any(copy);
    return;
  }
  if (!value.hasValue()) {
    values_[idx] = Any();
    return;
  }
  if (d.kind == ValueKind::AnyValue || holdsKind(value, d.kind)) {
    // The value as given, the common case: copied once, moments to UTC.
    if (d.kind == ValueKind::Moment && zones_) {
      values_[idx] = Any(zones_->toUtc(*value.get<DateTime>()));
    } else if (d.kind == ValueKind::MomentList && zones_) {
      values_[idx] = convertedMoments(value, *zones_, false);
    } else {
      values_[idx] = value;
    }
    return;
  }
  // Reached only when the type is not exactly the declared one, so what can still succeed is an
  // integer that widens.
  std::optional<Any> v = accept(d.kind, value);
  if (!v) {
    throw IllegalArgumentException(u"property " + std::u16string(d.name) + u" takes " + u16(kindName(d.kind)) +
                                   u", not a value of type " + u16(value.getValueType().getName()));
  }
  if (d.kind == ValueKind::Moment && zones_) *v = Any(zones_->toUtc(*v->get<DateTime>()));
  if (d.kind == ValueKind::MomentList && zones_) *v = convertedMoments(*v, *zones_, false);
  values_[idx] = std::move(*v);
}

PropertyState Element::getPropertyState(const std::u16string& name) {
  int i = indexOf(name);
  const PropertyDef& d = schema_->properties[static_cast<std::size_t>(i)];
  if (d.kind == ValueKind::Collection) {
    return collection(i).getCount() ? PropertyState::DirectValue : PropertyState::DefaultValue;
  }
  if (d.kind == ValueKind::Participant) {
    Element* p = participant(i);
    // A participant whose own properties are all empty counts as default, although an object is
    // present.
    return p && !p->isEmpty() ? PropertyState::DirectValue : PropertyState::DefaultValue;
  }
  return raw(i).hasValue() ? PropertyState::DirectValue : PropertyState::DefaultValue;
}

void Element::setPropertyToDefault(const std::u16string& name) {
  int i = indexOf(name);
  checkWritable();
  const PropertyDef& d = schema_->properties[static_cast<std::size_t>(i)];
  if (d.kind == ValueKind::Collection) {
    // Emptied in place, so a caller that already holds the collection keeps the one this element
    // uses.
    collection(i).removeAll();
    return;
  }
  // Marked as loaded so that a later load() does not bring the stored participant back over the
  // default.
  loaded_[static_cast<std::size_t>(i)] = true;
  resetValue(static_cast<std::size_t>(i));
}

Any Element::getPropertyDefault(const std::u16string& name) {
  // Called for its exception on an unknown or hidden name; the index is not needed.
  indexOf(name);
  return Any();
}

// Hidden properties count as well, and nested participants are examined in turn. The search ends
// at the first value found.
bool Element::isEmpty() {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const PropertyDef& d = schema_->properties[i];
    if (d.kind == ValueKind::Collection) {
      if (collection(static_cast<int>(i)).getCount()) return false;
    } else if (d.kind == ValueKind::Participant) {
      Element* p = participant(static_cast<int>(i));
      if (p && !p->isEmpty()) return false;
    } else if (raw(static_cast<int>(i)).hasValue()) {
      return false;
    }
  }
  return true;
}

// Copies by name over this element's schema. A property the source does not list keeps its present
// value here, so the result is a merge unless the element was empty before.
void Element::copyFrom(const Reference<XPropertySet>& source) {
  if (!source) return;
  Reference<XPropertySetInfo> info = source->getPropertySetInfo();
  for (std::size_t i = 0; i < schema_->properties.size(); ++i) {
    std::u16string n(schema_->properties[i].name);
    if (info && !info->hasPropertyByName(n)) continue;
    Any v = source->getPropertyValue(n);
    if (schema_->properties[i].kind == ValueKind::Moment && zones_) {
      // The source shows its moments in its zone; an element of this library gives them raw.
      if (Element* e = asElement(source.get()); e && &e->schema() == schema_) v = e->raw(static_cast<int>(i));
      else if (const DateTime* dt = v.get<DateTime>()) v = Any(zones_->toUtc(*dt));
      values_[i] = v;
      continue;
    }
    if (schema_->properties[i].kind == ValueKind::MomentList && zones_) {
      if (Element* e = asElement(source.get()); e && &e->schema() == schema_) {
        values_[i] = e->raw(static_cast<int>(i));
        continue;
      }
    }
    assign(static_cast<int>(i), v);
  }
}

Collection::Collection(const ElementSchema& elementSchema, std::shared_ptr<const ZoneView> zones)
    : schema_(&elementSchema), zones_(std::move(zones)) {}

std::int32_t Collection::getCount() { return static_cast<std::int32_t>(elements_.size()); }

Any Collection::getByIndex(std::int32_t index) {
  if (index < 0 || index >= getCount()) {
    throw IndexOutOfBoundsException(u"no " + u16(schema_->name) + u" at index " + fromUtf8(std::to_string(index)));
  }
  // The element itself is handed out, so a change made through it changes the collection.
  return Any(Reference<XPropertySet>(elements_[static_cast<std::size_t>(index)].get()));
}

Any Collection::createByIndex(std::int32_t index) {
  if (readOnly_) throw PropertyVetoException(u"this collection of " + u16(schema_->name) + u"s is read-only");
  // The count itself is a valid index and appends: with three elements, 0 to 3 are accepted, and 1
  // shifts the last two up.
  if (index < 0 || index > getCount()) {
    throw IndexOutOfBoundsException(u"cannot create a " + u16(schema_->name) + u" at index " +
                                    fromUtf8(std::to_string(index)));
  }
  Reference<Element> e;
  // Spares were emptied by renew() before they were put aside, so one can be used as if newly
  // made.
  if (!spare_.empty()) {
    e = std::move(spare_.back());
    spare_.pop_back();
  } else {
    e = make<Element>(*schema_, zones_);
  }
  elements_.insert(elements_.begin() + index, e);
  return Any(Reference<XPropertySet>(e.get()));
}

void Collection::removeAll() {
  if (readOnly_) throw PropertyVetoException(u"this collection of " + u16(schema_->name) + u"s is read-only");
  elements_.clear();
}

bool Collection::renew(const ElementSchema& elementSchema, const std::shared_ptr<const ZoneView>& zones) noexcept {
  if (refCount() != 1 || schema_ != &elementSchema || zones_ != zones) return false;
  // Elements that nobody else holds are emptied and kept for createByIndex(), up to
  // kSpareElements. One that is still held elsewhere is only released, and its holder keeps the
  // contents.
  for (Reference<Element>& e : elements_) {
    if (spare_.size() >= kSpareElements) break;
    try {
      if (e->renew(*schema_, zones_)) spare_.push_back(std::move(e));
    } catch (...) {
      // Out of memory while emptying it: the element is simply not kept.
    }
  }
  elements_.clear();
  readOnly_ = false;
  return true;
}

// Does not check the read-only flag, unlike createByIndex(), and makes a new element without using
// the spares.
Element& Collection::append() {
  elements_.push_back(make<Element>(*schema_, zones_));
  return *elements_.back();
}

// Gives null for a null pointer and for an object of another implementation, which is how callers
// recognise elements of this library.
Element* asElement(XInterface* object) { return dynamic_cast<Element*>(object); }
Collection* asCollection(XInterface* object) { return dynamic_cast<Collection*>(object); }

}  // namespace si::host
