#include "platform/Any.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/TextEncoding.h"

namespace si {
namespace {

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
// without throwing (every Sequence<T> does: it is a std::vector).
bool placeType(const Type& t) noexcept {
  switch (t.getTypeClass()) {
    case TypeClass::String:
      return true;
    case TypeClass::Sequence: {
      const TypeOps& ops = t.description()->ops;
      return ops.nothrowMove && ops.move != nullptr && ops.size <= Any::kInPlaceSize &&
             ops.align <= Any::kInPlaceAlign;
    }
    default:
      return false;
  }
}

bool heapType(const Type& t) noexcept {
  switch (t.getTypeClass()) {
    case TypeClass::Struct:
    case TypeClass::Any:
      return true;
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

std::u16string* placeString(void* place) noexcept { return static_cast<std::u16string*>(place); }
const std::u16string* placeString(const void* place) noexcept { return static_cast<const std::u16string*>(place); }

void deallocate(void* p, const TypeOps& ops) { ::operator delete(p, std::align_val_t(ops.align)); }

}  // namespace

Any::Any() noexcept : v_{} {}
Any::Any(bool v) noexcept : type_(builtinType(TypeClass::Boolean)), v_{} { v_.b = v; }
Any::Any(std::int8_t v) noexcept : type_(builtinType(TypeClass::Byte)), v_{} { v_.i8 = v; }
Any::Any(std::int16_t v) noexcept : type_(builtinType(TypeClass::Int16)), v_{} { v_.i16 = v; }
Any::Any(std::int32_t v) noexcept : type_(builtinType(TypeClass::Int32)), v_{} { v_.i32 = v; }
Any::Any(double v) noexcept : type_(builtinType(TypeClass::Double)), v_{} { v_.d = v; }
Any::Any(const Date& v) noexcept : type_(builtinType(TypeClass::Date)), v_{} { v_.date = v; }
Any::Any(const Time& v) noexcept : type_(builtinType(TypeClass::Time)), v_{} { v_.time = v; }
Any::Any(const DateTime& v) noexcept : type_(builtinType(TypeClass::DateTime)), v_{} { v_.dateTime = v; }
Any::Any(const std::u16string& v) : type_(builtinType(TypeClass::String)), v_{} { new (v_.place) std::u16string(v); }
Any::Any(std::u16string&& v) noexcept : type_(builtinType(TypeClass::String)), v_{} {
  new (v_.place) std::u16string(std::move(v));
}
Any::Any(const char16_t* v) : Any(std::u16string(v)) {}

Any::Any(XInterface* p, const Type& t) noexcept : type_(t), v_{} {
  v_.p = p;
  if (p) p->acquire();
}

Any::Any(std::int32_t v, const Type& t, EnumTag) noexcept : type_(t), v_{} { v_.i32 = v; }

Any::Any(const void* data, const Type& t) : type_(t), v_{} {
  TypeClass c = t.getTypeClass();
  if (c == TypeClass::String) {
    new (v_.place) std::u16string(*static_cast<const std::u16string*>(data));
  } else if (placeType(t)) {
    const TypeOps& ops = opsFor(t);
    assert(ops.copy && "value of a type without operations");
    ops.copy(v_.place, data);
  } else if (heapType(t)) {
    const TypeOps& ops = opsFor(t);
    void* p = allocate(ops);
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
    std::memcpy(&v_, data, size);
  }
}

Any::Any(const Type& t, void* source, MoveTag) : type_(t), v_{} {
  const TypeOps& ops = opsFor(t);
  if (placeType(t)) {
    ops.move(v_.place, source);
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
}

bool Any::onHeap() const noexcept { return heapType(type_); }
bool Any::inPlace() const noexcept { return placeType(type_); }

void Any::copyFrom(const Any& o) {
  if (o.type_.getTypeClass() == TypeClass::String) {
    new (v_.place) std::u16string(*placeString(o.v_.place));
  } else if (o.inPlace()) {
    opsFor(o.type_).copy(v_.place, o.v_.place);
  } else if (o.onHeap()) {
    const TypeOps& ops = opsFor(o.type_);
    void* p = allocate(ops);
    try {
      ops.copy(p, o.v_.p);
    } catch (...) {
      deallocate(p, ops);
      throw;
    }
    v_.p = p;
  } else {
    v_ = o.v_;
    if (o.type_.getTypeClass() == TypeClass::Interface && v_.p) static_cast<XInterface*>(v_.p)->acquire();
  }
  type_ = o.type_;
}

void Any::takeFrom(Any& o) noexcept {
  if (type_.getTypeClass() == TypeClass::String) {
    std::u16string* source = placeString(o.v_.place);
    new (v_.place) std::u16string(std::move(*source));
    source->~basic_string();
  } else if (inPlace()) {
    const TypeOps& ops = opsFor(type_);
    ops.move(v_.place, o.v_.place);
    ops.destroy(o.v_.place);
  } else {
    v_ = o.v_;
  }
  o.type_ = Type();
  o.v_.p = nullptr;
}

Any::Any(const Any& o) : v_{} { copyFrom(o); }

Any::Any(Any&& o) noexcept : type_(o.type_), v_{} { takeFrom(o); }

Any& Any::operator=(const Any& o) {
  if (this != &o) {
    Any copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Any& Any::operator=(Any&& o) noexcept {
  if (this != &o) {
    clear();
    type_ = o.type_;
    takeFrom(o);
  }
  return *this;
}

Any::~Any() { clear(); }

void Any::clear() noexcept {
  if (type_.getTypeClass() == TypeClass::String) {
    placeString(v_.place)->~basic_string();
  } else if (inPlace()) {
    opsFor(type_).destroy(v_.place);
  } else if (onHeap()) {
    const TypeOps& ops = opsFor(type_);
    ops.destroy(v_.p);
    deallocate(v_.p, ops);
  } else if (type_.getTypeClass() == TypeClass::Interface && v_.p) {
    static_cast<XInterface*>(v_.p)->release();
  }
  type_ = Type();
  v_.p = nullptr;
}

const void* Any::data() const noexcept {
  if (type_.isVoid()) return nullptr;
  return onHeap() ? v_.p : static_cast<const void*>(&v_);
}

bool operator==(const Any& a, const Any& b) {
  if (!(a.type_ == b.type_)) return false;
  switch (a.type_.getTypeClass()) {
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
      return *placeString(a.v_.place) == *placeString(b.v_.place);
    default: {
      const void* x = a.data();
      const void* y = b.data();
      if (x == y) return true;
      const TypeOps& ops = opsFor(a.type_);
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
      if (auto n = anyToInt32(a)) return ascii(std::to_string(*n));
      return std::nullopt;
  }
}

}  // namespace si
