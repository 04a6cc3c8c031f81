#include "platform/Types.h"

#include <cassert>
#include <map>
#include <mutex>

namespace si {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, TypeDescription*, std::less<>> byName;

  TypeDescription* intern(TypeClass c, std::string_view name) {
    auto it = byName.find(name);
    if (it != byName.end()) return it->second;
    auto* d = new TypeDescription;  // interned for the life of the process
    d->typeClass = c;
    d->name = std::string(name);
    byName.emplace(d->name, d);
    return d;
  }
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: types outlive every static Any
  return *r;
}

constexpr const char* kBuiltinNames[] = {"void", "boolean", "byte", "short", "long", "double", "string",
                                          "Date", "Time", "DateTime", "any"};

// The void type's description once the built-in table is made: every Any made or emptied
// asks for it, and one load is cheaper than the table's guard and lookup.
std::atomic<const TypeDescription*> voidDescription{nullptr};

struct BuiltinTable {
  TypeDescription* entries[11] = {};
  BuiltinTable() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (int i = 0; i <= static_cast<int>(TypeClass::Any); ++i) {
      entries[i] = r.intern(static_cast<TypeClass>(i), kBuiltinNames[i]);
    }
    voidDescription.store(entries[0], std::memory_order_release);
  }
};

// Every Any made or emptied asks for a built-in type: a function-local static (one guard
// load once made) rather than std::call_once, which goes through thread-local storage.
const TypeDescription* builtin(TypeClass c) {
  static const BuiltinTable table;
  auto i = static_cast<std::size_t>(c);
  assert(i < 11 && "not a built-in type class");
  return table.entries[i];
}

}  // namespace

namespace {

// Out of line, so that the common path of Type() stays a leaf without a frame.
[[gnu::noinline]] const TypeDescription* makeBuiltinTable() noexcept { return builtin(TypeClass::Void); }

}  // namespace

Type::Type() noexcept : d_(voidDescription.load(std::memory_order_acquire)) {
  if (d_ == nullptr) [[unlikely]] d_ = makeBuiltinTable();  // the first one makes the table
}

Type Type::getElementType() const noexcept { return d_->element ? Type(d_->element) : Type(); }

Type voidType() noexcept { return Type(); }
Type builtinType(TypeClass c) noexcept { return Type(builtin(c)); }

Type registerStructType(std::string_view name, const TypeOps& ops) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  TypeDescription* d = r.intern(TypeClass::Struct, name);
  assert(d->typeClass == TypeClass::Struct && "name already used by a type of another class");
  d->ops = ops;
  ++d->registrations;
  return Type(d);
}

void releaseStructType(const Type& type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto* d = const_cast<TypeDescription*>(type.description());
  assert(d->typeClass == TypeClass::Struct && d->registrations > 0 && "release without registration");
  // The operations stay: values of the type may still live, and destroying or copying them
  // needs them. The count only says whether a library still stands behind the type.
  --d->registrations;
}

bool isRegistered(const Type& type) noexcept {
  const TypeDescription* d = type.description();
  if (d->typeClass != TypeClass::Struct) return true;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return d->registrations > 0;
}

Type getEnumType(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return Type(r.intern(TypeClass::Enum, name));
}

Type getInterfaceType(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::string full = "interface ";
  full += name;
  return Type(r.intern(TypeClass::Interface, full));
}

Type getSequenceType(const Type& element, const TypeOps* ops) {
  auto* e = const_cast<TypeDescription*>(element.description());
  const TypeDescription* known = e->sequenceOf.load(std::memory_order_acquire);
  if (known && (!ops || known->ops.copy == ops->copy)) return Type(known);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  TypeDescription* d = r.intern(TypeClass::Sequence, "[]" + e->name);
  d->element = e;
  if (ops) d->ops = *ops;
  e->sequenceOf.store(d, std::memory_order_release);
  return Type(d);
}

Type findType(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? Type() : Type(it->second);
}

}  // namespace si
