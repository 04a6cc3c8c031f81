/*
 * Copies, moves, destroys and compares the Any values that need the operations of their type, and
 * converts values to integers and strings. Two predicates, placeType and heapType, decide from the
 * type alone whether a value sits in v_.place or behind v_.p. Construction, copying and
 * destruction all ask them again, so the answer for a type must not change while values of it
 * exist.
 */
#include "platform/Any.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/TextEncoding.h"

namespace si {
namespace {

// String and Any use tables built on the first call and kept from then on; other types use the
// table of their description.
const TypeOps& opsFor(const Type& t) {
  static const TypeOps stringOps = opsOf<std::u16string>();
  static const TypeOps anyOps = opsOf<Any>();
  switch (t.getTypeClass()) {
    case TypeClass::String:
      return stringOps;
    case TypeClass::Any:
      return anyOps;
    default:
      return t.description()->ops;
  }
}

// Strings are always held in place; a sequence when its operations say it fits and moves
// without throwing (every Sequence<T> does: it is a std::vector); a structure when it fits
// and its registration says it may be moved by its bytes.
bool placeType(const Type& t) noexcept {
  switch (t.getTypeClass()) {
    case TypeClass::String:
      return true;
    case TypeClass::Sequence: {
      const TypeOps& ops = t.description()->ops;
      // The move must exist and must not throw, because takeSequenceFrom is noexcept and calls
      // ops.move for a sequence held in place.
      return ops.nothrowMove && ops.move != nullptr && ops.size <= Any::kInPlaceSize &&
             ops.align <= Any::kInPlaceAlign;
    }
    case TypeClass::Struct: {
      // A small structure that moves by its bytes goes in place: the header moves in-place
      // values bit for bit.
      const TypeOps& ops = t.description()->ops;
      return ops.relocatable && ops.move != nullptr && ops.copy != nullptr && ops.size <= Any::kInPlaceSize &&
             ops.align <= Any::kInPlaceAlign;
    }
    default:
      return false;
  }
}

// A nested Any cannot go in place: it is larger than the room, which is itself part of an Any.
// Structures and sequences belong here exactly when placeType turns them down, so the two
// predicates never both claim a type.
bool heapType(const Type& t) noexcept {
  switch (t.getTypeClass()) {
    case TypeClass::Any:
      return true;
    case TypeClass::Struct:
    case TypeClass::Sequence:
      return !placeType(t);
    default:
      return false;
  }
}

void* allocate(const TypeOps& ops) {
  assert(ops.copy && "value of a type without operations (released or never registered)");
  return ::operator new(ops.size, std::align_val_t(ops.align));
}

// Needs the same alignment that allocate used, and a value that is already destroyed or was never
// built.
void deallocate(void* p, const TypeOps& ops) { ::operator delete(p, std::align_val_t(ops.align)); }

}  // namespace

// The values the header leaves to the type's operations: structures, nested Anys and
// sequences (in place or on the heap). Strings, interfaces and the inline values never come
// here except through the constructor from raw data.

Any::Any(const void* data, const Type& t) : type_(0), v_{} {
  const TypeClass c = t.getTypeClass();
  if (c == TypeClass::String) {
    new (v_.place) std::u16string(*static_cast<const std::u16string*>(data));
  } else if (placeType(t)) {
    const TypeOps& ops = opsFor(t);
    assert(ops.copy && "value of a type without operations");
    ops.copy(v_.place, data);
  } else if (heapType(t)) {
    const TypeOps& ops = opsFor(t);
    void* p = allocate(ops);
    // The destructor does not run for a constructor that throws, so the block is freed here before
    // the exception goes on.
    try {
      ops.copy(p, data);
    } catch (...) {
      deallocate(p, ops);
      throw;
    }
    v_.p = p;
  } else if (c == TypeClass::Interface) {
    v_.p = *static_cast<XInterface* const*>(data);
    if (v_.p) static_cast<XInterface*>(v_.p)->acquire();
  } else if (c != TypeClass::Void) {
    std::size_t size = c == TypeClass::Boolean ? sizeof(bool)
                       : c == TypeClass::Byte  ? 1
                       : c == TypeClass::Int16 ? 2
                       : c == TypeClass::Int32 || c == TypeClass::Enum ? 4
                       : c == TypeClass::Double ? sizeof(double)
                       : c == TypeClass::Date   ? sizeof(Date)
                       : c == TypeClass::Time   ? sizeof(Time)
                                                : sizeof(DateTime);
    // The members of the union share one address, so an Int16 copies 2 bytes to v_ and is read
    // back through v_.i16.
    std::memcpy(&v_, data, size);
  }
  type_ = codeOf(t);
}

// Leaves the source object for its owner to destroy, unlike takeSequenceFrom, which ends it. A
// heap type without a move operation is copied instead.
Any::Any(const Type& t, void* source, MoveTag) : type_(0), v_{} {
  const TypeOps& ops = opsFor(t);
  if (placeType(t)) {
    ops.move(v_.place, source);
    type_ = codeOf(t);
    return;
  }
  void* p = allocate(ops);
  try {
    if (ops.move) {
      ops.move(p, source);
    } else {
      ops.copy(p, source);
    }
  } catch (...) {
    deallocate(p, ops);
    throw;
  }
  v_.p = p;
  type_ = codeOf(t);
}

bool Any::inPlace() const noexcept { return placeType(getValueType()); }

void Any::copyFrom(const Any& o) {
  const Type t = o.getValueType();
  if (o.inPlace()) {
    opsFor(t).copy(v_.place, o.v_.place);
  } else {
    assert(heapType(t) && "a value the header copies itself");
    const TypeOps& ops = opsFor(t);
    void* p = allocate(ops);
    try {
      ops.copy(p, o.v_.p);
    } catch (...) {
      deallocate(p, ops);
      throw;
    }
    v_.p = p;
  }
  // Set last: if the copy throws, this Any has not yet claimed a value.
  type_ = o.type_;
}

void Any::takeSequenceFrom(Any& o) noexcept {
  if (inPlace()) {
    const TypeOps& ops = opsFor(getValueType());
    ops.move(v_.place, o.v_.place);
    // The moved-from sequence must be ended here, since takeFrom then marks o as empty and its
    // destructor will skip it.
    ops.destroy(o.v_.place);
  } else {
    v_ = o.v_;
  }
}

void Any::destroyValue() noexcept {
  const Type t = getValueType();
  if (inPlace()) {
    opsFor(t).destroy(v_.place);
  } else if (heapType(t)) {
    const TypeOps& ops = opsFor(t);
    ops.destroy(v_.p);
    deallocate(v_.p, ops);
  }
}

bool operator==(const Any& a, const Any& b) {
  if (a.type_ != b.type_) return false;
  switch (a.getTypeClass()) {
    case TypeClass::Void:
      return true;
    case TypeClass::Boolean:
      return a.v_.b == b.v_.b;
    case TypeClass::Byte:
      return a.v_.i8 == b.v_.i8;
    case TypeClass::Int16:
      return a.v_.i16 == b.v_.i16;
    case TypeClass::Int32:
    case TypeClass::Enum:
      return a.v_.i32 == b.v_.i32;
    case TypeClass::Double:
      // NaN differs from itself, so an Any holding NaN is unequal even to itself, while 0.0 equals
      // -0.0.
      return a.v_.d == b.v_.d;
    case TypeClass::Date:
      return a.v_.date == b.v_.date;
    case TypeClass::Time:
      return a.v_.time == b.v_.time;
    case TypeClass::DateTime:
      return a.v_.dateTime == b.v_.dateTime;
    case TypeClass::Interface:
      return a.v_.p == b.v_.p;
    case TypeClass::String:
      return *a.string() == *b.string();
    default: {
      const void* x = a.data();
      const void* y = b.data();
      // An Any compared with itself is equal here even when its type has no equal operation; two
      // separate values of such a type are unequal.
      if (x == y) return true;
      const TypeOps& ops = opsFor(a.getValueType());
      return ops.equal && ops.equal(x, y);
    }
  }
}

std::optional<std::int32_t> anyToInt32(const Any& a) {
  switch (a.getTypeClass()) {
    case TypeClass::Boolean:
      return *a.get<bool>() ? 1 : 0;
    case TypeClass::Byte:
      return *a.get<std::int8_t>();
    case TypeClass::Int16:
      return *a.get<std::int16_t>();
    case TypeClass::Int32:
      return *a.get<std::int32_t>();
    case TypeClass::Enum:
      // get refuses enumerations at compile time, so the number is read through data(), which
      // points at v_ for them.
      return *static_cast<const std::int32_t*>(a.data());
    default:
      return std::nullopt;
  }
}

std::optional<std::u16string> anyToString(const Any& a) {
  auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  switch (a.getTypeClass()) {
    case TypeClass::String:
      return *a.get<std::u16string>();
    case TypeClass::Boolean:
      return *a.get<bool>() ? u"true" : u"false";
    case TypeClass::Double:
      return ascii(std::to_string(*a.get<double>()));
    default:
      // Byte, Int16, Int32 and Enum arrive here; an Enum gives its number, so value 3 becomes "3".
      if (auto n = anyToInt32(a)) return ascii(std::to_string(*n));
      return std::nullopt;
  }
}

}  // namespace si
