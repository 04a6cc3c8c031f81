// Type descriptions of the runtime: every value an Any holds carries one.
//
// Descriptions are interned by name and never freed, so a Type is a plain pointer and two
// Types compare equal exactly when they name the same type. Structures are registered by
// name with their size, construction, copy and destruction; a registration is counted and
// released again (a library unloading releases what it registered). Sequence and interface
// types are made on demand from their element type or interface name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/RuntimeExport.h"

namespace si {

enum class TypeClass : std::uint8_t {
  Void,
  Boolean,
  Byte,
  Int16,
  Int32,
  Double,
  String,
  Date,
  Time,
  DateTime,
  Any,
  Interface,
  Struct,
  Enum,
  Sequence,
};

// Value operations of a type whose values an Any holds (on the heap, or in place when small).
struct TypeOps {
  std::size_t size = 0;
  std::size_t align = alignof(std::max_align_t);
  void (*construct)(void* place) = nullptr;
  void (*copy)(void* place, const void* source) = nullptr;
  void (*destroy)(void* place) = nullptr;
  // Optional; moves the value at `source` into `place`, leaving `source` destructible.
  void (*move)(void* place, void* source) = nullptr;
  // Optional; without it two values of the type never compare equal unless identical.
  bool (*equal)(const void* a, const void* b) = nullptr;
  // Whether `move` never throws: only then may an Any hold a small value in place.
  bool nothrowMove = false;
  // Whether a value may be moved by copying its bytes and forgetting the source (it holds no
  // pointer into itself): only then may an Any hold a small structure in place instead of on
  // the heap. Off unless the registration says so.
  bool relocatable = false;
};

struct TypeDescription {
  TypeClass typeClass = TypeClass::Void;
  std::string name;
  TypeOps ops;                               // Struct and Sequence types
  const TypeDescription* element = nullptr;  // Sequence types
  int registrations = 0;                     // Struct types: live registrations (under the registry lock)
  // The sequence type of this type once made, for a lock-free lookup.
  std::atomic<const TypeDescription*> sequenceOf{nullptr};
};

class SI_RUNTIME_API Type {
 public:
  Type() noexcept;  // void
  explicit Type(const TypeDescription* d) noexcept : d_(d) {}

  [[nodiscard]] TypeClass getTypeClass() const noexcept { return d_->typeClass; }
  [[nodiscard]] const std::string& getName() const noexcept { return d_->name; }
  [[nodiscard]] const TypeDescription* description() const noexcept { return d_; }
  [[nodiscard]] Type getElementType() const noexcept;  // void unless a sequence type
  [[nodiscard]] bool isVoid() const noexcept { return d_->typeClass == TypeClass::Void; }

  friend bool operator==(const Type& a, const Type& b) noexcept { return a.d_ == b.d_; }

 private:
  const TypeDescription* d_;
};

// The built-in types.
SI_RUNTIME_API Type voidType() noexcept;
SI_RUNTIME_API Type builtinType(TypeClass c) noexcept;

// Registers (or counts one more registration of) the structure type `name`. The operations
// of the latest registration are the ones used. Returns the type.
SI_RUNTIME_API Type registerStructType(std::string_view name, const TypeOps& ops);
// Counts one registration down. At zero the type stays known by name and keeps the operations
// of its last registration, so that values still alive can be copied and destroyed; a library
// that unloads must not leave values of its types behind.
SI_RUNTIME_API void releaseStructType(const Type& type);
// Whether a struct type has a registration now (always true for other types). Read under the
// lock that registration and release write under.
[[nodiscard]] SI_RUNTIME_API bool isRegistered(const Type& type) noexcept;

// Enumerations are 32-bit values with a type name of their own.
SI_RUNTIME_API Type getEnumType(std::string_view name);
// The type of interface references to the interface named `name`.
SI_RUNTIME_API Type getInterfaceType(std::string_view name);
// The sequence-type service: the type of sequences of `element`. `ops` (when given) are
// the value operations of the sequence object and replace earlier ones.
SI_RUNTIME_API Type getSequenceType(const Type& element, const TypeOps* ops = nullptr);
// A type by its name, or void when no such type has been made.
SI_RUNTIME_API Type findType(std::string_view name);

// Value operations of a C++ type, for registering it as a structure.
template <class T>
TypeOps opsOf() {
  TypeOps o;
  o.size = sizeof(T);
  o.align = alignof(T);
  o.construct = [](void* p) { new (p) T(); };
  o.copy = [](void* p, const void* s) { new (p) T(*static_cast<const T*>(s)); };
  o.destroy = [](void* p) { static_cast<T*>(p)->~T(); };
  o.move = [](void* p, void* s) { new (p) T(std::move(*static_cast<T*>(s))); };
  o.nothrowMove = std::is_nothrow_move_constructible_v<T>;
  if constexpr (requires(const T& a) { a == a; }) {
    o.equal = [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
  }
  return o;
}

// TypeOf<T>::get() gives the runtime type of a C++ type. Built-in types, Sequence<T>,
// Reference<T> and enumerations are covered by specialisations; a registered structure T
// supplies a free function `Type getReflection(T*)` found by argument-dependent lookup.
template <class T, class = void>
struct TypeOf {
  static Type get() { return getReflection(static_cast<T*>(nullptr)); }
};

// A built-in type's specialisation names its class too (kClass): an Any recognises its
// values by the class alone.
#define SI_BUILTIN_TYPE(CppType, Class)                       \
  template <>                                                 \
  struct TypeOf<CppType> {                                    \
    static constexpr TypeClass kClass = Class;                \
    static Type get() noexcept { return builtinType(Class); } \
  }

SI_BUILTIN_TYPE(bool, TypeClass::Boolean);
SI_BUILTIN_TYPE(std::int8_t, TypeClass::Byte);
SI_BUILTIN_TYPE(std::int16_t, TypeClass::Int16);
SI_BUILTIN_TYPE(std::int32_t, TypeClass::Int32);
SI_BUILTIN_TYPE(double, TypeClass::Double);
SI_BUILTIN_TYPE(std::u16string, TypeClass::String);
#undef SI_BUILTIN_TYPE

}  // namespace si
