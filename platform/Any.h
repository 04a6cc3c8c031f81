// Any: an empty value or a typed value of the runtime.
//
// Types compare exactly: an Any holding a 16-bit integer is not an Any holding a 32-bit one.
// Booleans, numbers, dates and times are held inline. Strings and sequences are held in place
// too (a tree of many small values would otherwise make two allocations per string: the
// string object and its text), and so are small structures registered as relocatable
// (TypeOps::relocatable); other structures and nested Anys live on the heap. Both are copied,
// moved and destroyed through their type's operations. Interface references are counted.
//
// Every tree node and every property value passes through here, so the common cases (empty,
// the inline scalars, strings, interfaces, moves) are inline and call into the runtime only
// for values that need their type's operations. An Any of a built-in type records the type by
// its class alone (there is one built-in type per class), so that making one needs no lookup.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"
#include "platform/Types.h"

namespace si {

class SI_RUNTIME_API Any {
 public:
  constexpr Any() noexcept : type_(0), v_{} {}
  Any(const Any& o) : type_(o.type_), v_{} {
    if (o.isPlain()) {
      v_ = o.v_;
    } else if (type_ == classCode(TypeClass::String)) {
      new (v_.place) std::u16string(*o.string());
    } else if (o.isInterface()) {
      v_ = o.v_;
      if (v_.p) static_cast<XInterface*>(v_.p)->acquire();
    } else {
      type_ = 0;
      copyFrom(o);
    }
  }
  Any(Any&& o) noexcept : type_(o.type_), v_{} { takeFrom(o); }
  Any& operator=(const Any& o) {
    if (this != &o) {
      Any copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Any& operator=(Any&& o) noexcept {
    if (this != &o) {
      clear();
      type_ = o.type_;
      takeFrom(o);
    }
    return *this;
  }
  ~Any() {
    if (!isPlain()) release();
  }

  Any(bool v) noexcept : type_(classCode(TypeClass::Boolean)), v_{} { v_.b = v; }           // NOLINT: implicit like the values it holds
  Any(std::int8_t v) noexcept : type_(classCode(TypeClass::Byte)), v_{} { v_.i8 = v; }      // NOLINT
  Any(std::int16_t v) noexcept : type_(classCode(TypeClass::Int16)), v_{} { v_.i16 = v; }   // NOLINT
  Any(std::int32_t v) noexcept : type_(classCode(TypeClass::Int32)), v_{} { v_.i32 = v; }   // NOLINT
  Any(double v) noexcept : type_(classCode(TypeClass::Double)), v_{} { v_.d = v; }          // NOLINT
  Any(const Date& v) noexcept : type_(classCode(TypeClass::Date)), v_{} { v_.date = v; }    // NOLINT
  Any(const Time& v) noexcept : type_(classCode(TypeClass::Time)), v_{} { v_.time = v; }    // NOLINT
  Any(const DateTime& v) noexcept : type_(classCode(TypeClass::DateTime)), v_{} { v_.dateTime = v; }  // NOLINT
  Any(const std::u16string& v) : type_(classCode(TypeClass::String)), v_{} { new (v_.place) std::u16string(v); }  // NOLINT
  Any(std::u16string&& v) noexcept : type_(classCode(TypeClass::String)), v_{} {  // NOLINT
    new (v_.place) std::u16string(std::move(v));
  }
  Any(const char16_t* v) : Any(std::u16string(v)) {}  // NOLINT
  template <class T>
  Any(const Reference<T>& r) : Any(asInterface(r.get()), TypeOf<Reference<T>>::get()) {}  // NOLINT
  template <class T>
  Any(const Sequence<T>& s) : Any(&s, TypeOf<Sequence<T>>::get()) {}  // NOLINT
  template <class T>
  Any(Sequence<T>&& s) : Any(TypeOf<Sequence<T>>::get(), &s, MoveTag{}) {}  // NOLINT

  // A copy of the value at `data` of type `type` (a structure, sequence, string or any other
  // type; for an interface type `data` points to an XInterface*).
  Any(const void* data, const Type& type);
  // A structure or enumeration value of a registered C++ type.
  template <class T>
  static Any make(const T& v) {
    if constexpr (std::is_enum_v<T>) {
      return Any(static_cast<std::int32_t>(v), TypeOf<T>::get(), EnumTag{});
    } else {
      return Any(&v, TypeOf<T>::get());
    }
  }
  template <class T>
  static Any make(T&& v)
    requires(!std::is_enum_v<std::decay_t<T>> && !std::is_lvalue_reference_v<T>)
  {
    return Any(TypeOf<std::decay_t<T>>::get(), &v, MoveTag{});
  }

  [[nodiscard]] Type getValueType() const noexcept {
    return type_ <= kLastClassCode ? builtinType(static_cast<TypeClass>(type_)) : Type(description());
  }
  [[nodiscard]] TypeClass getTypeClass() const noexcept {
    return type_ <= kLastClassCode ? static_cast<TypeClass>(type_) : description()->typeClass;
  }
  [[nodiscard]] bool hasValue() const noexcept { return type_ != 0; }
  // Whether the Any holds a value of exactly `type` (empty: the void type).
  [[nodiscard]] bool hasType(const Type& type) const noexcept { return type_ == codeOf(type); }
  void clear() noexcept {
    if (!isPlain()) release();
    type_ = 0;
    v_.p = nullptr;
  }

  // The value when the Any holds exactly the type of T, else null. Not for enumerations.
  template <class T>
  [[nodiscard]] const T* get() const {
    static_assert(!std::is_enum_v<T>, "use getEnum");
    if constexpr (requires { TypeOf<T>::kClass; }) {
      // A built-in type: held inline or in place, known by its class.
      if (type_ != classCode(TypeOf<T>::kClass)) return nullptr;
      return reinterpret_cast<const T*>(&v_);
    } else {
      if (!hasType(TypeOf<T>::get())) return nullptr;
      return static_cast<const T*>(data());
    }
  }
  template <class T>
  [[nodiscard]] T* getMutable() {
    return const_cast<T*>(get<T>());
  }
  // The value of an enumeration of the exact type T.
  template <class T>
  [[nodiscard]] std::optional<T> getEnum() const {
    if (!hasType(TypeOf<T>::get())) return std::nullopt;
    return static_cast<T>(v_.i32);
  }
  // An interface reference of the exact type Reference<T>.
  template <class T>
  [[nodiscard]] Reference<T> getInterface() const {
    if (!hasType(TypeOf<Reference<T>>::get())) return {};
    return Reference<T>(static_cast<T*>(static_cast<XInterface*>(v_.p)));
  }
  // Any interface held, queried for T.
  template <class T>
  [[nodiscard]] Reference<T> queryInterface() const {
    if (!isInterface() || !v_.p) return {};
    return Reference<T>::query(static_cast<XInterface*>(v_.p));
  }

  // Pointer to the value (to the XInterface* for interfaces); null when empty.
  [[nodiscard]] const void* data() const noexcept {
    if (type_ == 0) return nullptr;
    if (type_ <= kLastClassCode) return type_ == classCode(TypeClass::Any) ? v_.p : static_cast<const void*>(&v_);
    switch (description()->typeClass) {
      case TypeClass::Struct:
      case TypeClass::Sequence:
        return inPlace() ? static_cast<const void*>(&v_) : v_.p;
      default:
        return &v_;
    }
  }

  friend SI_RUNTIME_API bool operator==(const Any& a, const Any& b);

 private:
  struct MoveTag {};
  struct EnumTag {};
  // The type as held: a built-in type (Void to Any) as the number of its class, any other as
  // its description (never at an address that low).
  static constexpr std::uintptr_t kLastClassCode = static_cast<std::uintptr_t>(TypeClass::Any);
  static constexpr std::uintptr_t classCode(TypeClass c) noexcept { return static_cast<std::uintptr_t>(c); }
  static std::uintptr_t codeOf(const Type& t) noexcept {
    const TypeClass c = t.getTypeClass();
    return classCode(c) <= kLastClassCode ? classCode(c) : reinterpret_cast<std::uintptr_t>(t.description());
  }
  [[nodiscard]] const TypeDescription* description() const noexcept {
    return reinterpret_cast<const TypeDescription*>(type_);
  }
  // Copied bit for bit and destroyed by forgetting: empty, the scalars, dates and times,
  // enumerations.
  [[nodiscard]] bool isPlain() const noexcept {
    if (type_ <= kLastClassCode) return type_ != classCode(TypeClass::String) && type_ != classCode(TypeClass::Any);
    return description()->typeClass == TypeClass::Enum;
  }
  [[nodiscard]] bool isInterface() const noexcept {
    return type_ > kLastClassCode && description()->typeClass == TypeClass::Interface;
  }
  [[nodiscard]] const std::u16string* string() const noexcept {
    return std::launder(reinterpret_cast<const std::u16string*>(v_.place));
  }
  [[nodiscard]] std::u16string* string() noexcept { return std::launder(reinterpret_cast<std::u16string*>(v_.place)); }

  Any(XInterface* p, const Type& t) noexcept : type_(codeOf(t)), v_{} {
    v_.p = p;
    if (p) p->acquire();
  }
  Any(const Type& t, void* source, MoveTag);
  Any(std::int32_t v, const Type& t, EnumTag) noexcept : type_(codeOf(t)), v_{} { v_.i32 = v; }
  [[nodiscard]] bool inPlace() const noexcept;
  // A value that needs its type's operations: copied from `o` into this empty Any.
  void copyFrom(const Any& o);
  // Takes the value of `o` (whose type is already in type_), leaving `o` empty.
  void takeFrom(Any& o) noexcept {
    if (type_ == classCode(TypeClass::String)) {
      std::u16string* source = o.string();
      new (v_.place) std::u16string(std::move(*source));
      source->~basic_string();
    } else if (type_ > kLastClassCode && description()->typeClass == TypeClass::Sequence) {
      takeSequenceFrom(o);
    } else {
      v_ = o.v_;  // inline values, heap values and interface references move bit for bit
    }
    o.type_ = 0;
    o.v_.p = nullptr;
  }
  void takeSequenceFrom(Any& o) noexcept;
  // Destroys a value that is not plain; type_ and v_ are left as they were.
  void release() noexcept {
    if (type_ == classCode(TypeClass::String)) {
      string()->~basic_string();
    } else if (isInterface()) {
      if (v_.p) static_cast<XInterface*>(v_.p)->release();
    } else {
      destroyValue();
    }
  }
  void destroyValue() noexcept;

 public:
  // The room for a value held in place: a string or a sequence (a std::vector) fits.
  static constexpr std::size_t kInPlaceSize = sizeof(std::u16string) > sizeof(std::vector<char>)
                                                  ? sizeof(std::u16string)
                                                  : sizeof(std::vector<char>);
  static constexpr std::size_t kInPlaceAlign = alignof(std::u16string) > alignof(std::vector<char>)
                                                   ? alignof(std::u16string)
                                                   : alignof(std::vector<char>);

 private:
  std::uintptr_t type_;
  union {
    bool b;
    std::int8_t i8;
    std::int16_t i16;
    std::int32_t i32;
    double d;
    Date date;
    Time time;
    DateTime dateTime;
    void* p;  // heap value, or the XInterface* of an interface
    alignas(kInPlaceAlign) unsigned char place[kInPlaceSize];  // a string or sequence in place
  } v_;
};

// The runtime's conversions of a value (what a property-set helper uses on values given by a
// caller). Integers of every width and enumerations widen to 32 bits; booleans give 0 or 1.
[[nodiscard]] SI_RUNTIME_API std::optional<std::int32_t> anyToInt32(const Any& a);
// Strings as they are, booleans as "true"/"false", numbers in decimal; nullopt otherwise.
[[nodiscard]] SI_RUNTIME_API std::optional<std::u16string> anyToString(const Any& a);

}  // namespace si
