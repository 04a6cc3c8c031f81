// Any: an empty value or a typed value of the runtime.
//
// Types compare exactly: an Any holding a 16-bit integer is not an Any holding a 32-bit one.
// Booleans, numbers, dates and times are held inline. Strings and sequences are held in place
// too (a tree of many small values would otherwise make two allocations per string: the
// string object and its text); structures and nested Anys live on the heap. Both are copied,
// moved and destroyed through their type's operations. Interface references are counted.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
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
  Any() noexcept;
  Any(const Any& o);
  Any(Any&& o) noexcept;
  Any& operator=(const Any& o);
  Any& operator=(Any&& o) noexcept;
  ~Any();

  Any(bool v) noexcept;           // NOLINT: implicit like the values it holds
  Any(std::int8_t v) noexcept;    // NOLINT
  Any(std::int16_t v) noexcept;   // NOLINT
  Any(std::int32_t v) noexcept;   // NOLINT
  Any(double v) noexcept;         // NOLINT
  Any(const Date& v) noexcept;    // NOLINT
  Any(const Time& v) noexcept;    // NOLINT
  Any(const DateTime& v) noexcept;  // NOLINT
  Any(const std::u16string& v);   // NOLINT
  Any(std::u16string&& v) noexcept;  // NOLINT
  Any(const char16_t* v);         // NOLINT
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

  [[nodiscard]] const Type& getValueType() const noexcept { return type_; }
  [[nodiscard]] TypeClass getTypeClass() const noexcept { return type_.getTypeClass(); }
  [[nodiscard]] bool hasValue() const noexcept { return !type_.isVoid(); }
  void clear() noexcept;

  // The value when the Any holds exactly the type of T, else null. Not for enumerations.
  template <class T>
  [[nodiscard]] const T* get() const {
    static_assert(!std::is_enum_v<T>, "use getEnum");
    if (!(type_ == TypeOf<T>::get())) return nullptr;
    return static_cast<const T*>(data());
  }
  template <class T>
  [[nodiscard]] T* getMutable() {
    return const_cast<T*>(get<T>());
  }
  // The value of an enumeration of the exact type T.
  template <class T>
  [[nodiscard]] std::optional<T> getEnum() const {
    if (!(type_ == TypeOf<T>::get())) return std::nullopt;
    return static_cast<T>(v_.i32);
  }
  // An interface reference of the exact type Reference<T>.
  template <class T>
  [[nodiscard]] Reference<T> getInterface() const {
    if (!(type_ == TypeOf<Reference<T>>::get())) return {};
    return Reference<T>(static_cast<T*>(static_cast<XInterface*>(v_.p)));
  }
  // Any interface held, queried for T.
  template <class T>
  [[nodiscard]] Reference<T> queryInterface() const {
    if (type_.getTypeClass() != TypeClass::Interface || !v_.p) return {};
    return Reference<T>::query(static_cast<XInterface*>(v_.p));
  }

  // Pointer to the value (to the XInterface* for interfaces); null when empty.
  [[nodiscard]] const void* data() const noexcept;

  friend SI_RUNTIME_API bool operator==(const Any& a, const Any& b);

 private:
  struct MoveTag {};
  struct EnumTag {};
  Any(XInterface* p, const Type& t) noexcept;
  Any(const Type& t, void* source, MoveTag);
  Any(std::int32_t v, const Type& t, EnumTag) noexcept;
  [[nodiscard]] bool onHeap() const noexcept;
  [[nodiscard]] bool inPlace() const noexcept;
  void copyFrom(const Any& o);
  // Takes the value of `o` (whose type is already in type_), leaving `o` empty.
  void takeFrom(Any& o) noexcept;

 public:
  // The room for a value held in place: a string or a sequence (a std::vector) fits.
  static constexpr std::size_t kInPlaceSize = sizeof(std::u16string) > sizeof(std::vector<char>)
                                                  ? sizeof(std::u16string)
                                                  : sizeof(std::vector<char>);
  static constexpr std::size_t kInPlaceAlign = alignof(std::u16string) > alignof(std::vector<char>)
                                                   ? alignof(std::u16string)
                                                   : alignof(std::vector<char>);

 private:

  Type type_;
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
