// Interfaces and counted references.
//
// An interface is an abstract class deriving (directly or through its `Base`) from
// XInterface, naming itself in `kInterfaceName` and its parent in `Base`. Objects count their
// references; queryInterface hands out the object as another interface it implements, with
// one reference already acquired, or answers false. Reference<T> is the RAII handle: copying
// acquires, destruction releases, and an empty reference is safe to test and to copy.
//
// The system's own objects (ImplHelper, ComponentHelper) are made with make<T>(...): they are
// born holding one reference, their creator's, which make<T> hands over to the Reference it
// returns. An object that hands out `this` while it is being constructed therefore never
// drops to zero and deletes itself half-made. Reference's raw-pointer constructor is
// explicit and acquires: it is for pointers to objects that already live (`this` in a member
// function, an interface a host handed over), never for adopting a `new` object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/RuntimeExport.h"
#include "platform/Types.h"

namespace si {

class SI_RUNTIME_API XInterface {
 public:
  static constexpr std::string_view kInterfaceName = "XInterface";

  virtual void acquire() noexcept = 0;
  virtual void release() noexcept = 0;
  // On success *out is this object as the interface `id`, acquired once.
  [[nodiscard]] virtual bool queryInterface(std::string_view id, void** out) = 0;

 protected:
  ~XInterface() = default;
};

// Declares the name and the parent of an interface.
#define SI_INTERFACE(Name, Parent)                          \
 public:                                                    \
  using Base = Parent;                                      \
  static constexpr std::string_view kInterfaceName = #Name; \
                                                            \
 protected:                                                 \
  ~Name() = default;                                        \
                                                            \
 public:

struct NoAcquireTag {};
inline constexpr NoAcquireTag NoAcquire{};
struct QueryTag {};
inline constexpr QueryTag Query{};

template <class T>
class Reference {
 public:
  Reference() noexcept = default;
  Reference(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose
  explicit Reference(T* p) noexcept : p_(p) {
    if (p_) p_->acquire();
  }
  Reference(T* p, NoAcquireTag) noexcept : p_(p) {}
  Reference(const Reference& o) noexcept : Reference(o.p_) {}
  Reference(Reference&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Reference(const Reference<U>& o) noexcept : Reference(static_cast<T*>(o.get())) {}  // NOLINT
  // Queries `o` for T; empty when `o` is empty or does not implement T.
  template <class U>
  Reference(const Reference<U>& o, QueryTag) {
    if (o) queryFrom(o.get());
  }
  ~Reference() {
    if (p_) p_->release();
  }

  Reference& operator=(const Reference& o) noexcept {
    Reference(o).swap(*this);
    return *this;
  }
  Reference& operator=(Reference&& o) noexcept {
    Reference(std::move(o)).swap(*this);
    return *this;
  }
  void swap(Reference& o) noexcept { std::swap(p_, o.p_); }
  void clear() noexcept { Reference().swap(*this); }

  [[nodiscard]] T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  [[nodiscard]] bool is() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Queries any interface for T.
  template <class U>
  static Reference query(U* from) {
    Reference r;
    if (from) r.queryFrom(from);
    return r;
  }
  template <class U>
  static Reference query(const Reference<U>& from) {
    return query(from.get());
  }

  friend bool operator==(const Reference& a, const Reference& b) noexcept { return a.p_ == b.p_; }

 private:
  template <class U>
  void queryFrom(U* from) {
    void* out = nullptr;
    if (from->queryInterface(T::kInterfaceName, &out)) p_ = static_cast<T*>(out);
  }
  T* p_ = nullptr;
};

template <class T>
struct TypeOf<Reference<T>> {
  static Type get() {
    static const Type t = getInterfaceType(T::kInterfaceName);
    return t;
  }
};

namespace detail {
template <class I>
bool queryChain(std::string_view id, I* p, void** out) {
  if (id == I::kInterfaceName) {
    *out = p;
    return true;
  }
  if constexpr (std::is_same_v<I, XInterface>) {
    return false;
  } else {
    return queryChain<typename I::Base>(id, static_cast<typename I::Base*>(p), out);
  }
}
}  // namespace detail

// Answers a query against the interfaces I... of `self` (each with all its parents). The
// first interface listed also answers for XInterface. Acquires on success.
template <class... I, class Self>
bool queryInterfaces(Self* self, std::string_view id, void** out) {
  bool found = (detail::queryChain<I>(id, static_cast<I*>(self), out) || ...);
  if (found) self->acquire();
  return found;
}

// A thread-safe reference count for the system's own objects. It starts at one: the
// creator's reference, which make<T> adopts.
class RefCount {
 public:
  void increment() noexcept { n_.fetch_add(1, std::memory_order_relaxed); }
  // True when the count reached zero.
  [[nodiscard]] bool decrement() noexcept { return n_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  [[nodiscard]] std::int32_t count() const noexcept { return n_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> n_{1};
};

// Reference-counted object base implementing the interfaces I...: acquire, release (which
// deletes the object at zero) and queryInterface over I... and their parents.
template <class... I>
class ImplHelper : public I... {
 public:
  void acquire() noexcept override { refs_.increment(); }
  void release() noexcept override {
    if (refs_.decrement()) delete this;
  }
  bool queryInterface(std::string_view id, void** out) override { return queryInterfaces<I...>(this, id, out); }

  ImplHelper() = default;
  ImplHelper(const ImplHelper&) = delete;
  ImplHelper& operator=(const ImplHelper&) = delete;

 protected:
  virtual ~ImplHelper() = default;
  [[nodiscard]] std::int32_t refCount() const noexcept { return refs_.count(); }

 private:
  RefCount refs_;
};

// Makes one of the system's own reference-counted objects and hands its creator's reference
// to the result.
template <class T, class... Args>
[[nodiscard]] Reference<T> make(Args&&... args) {
  return Reference<T>(new T(std::forward<Args>(args)...), NoAcquire);
}

// The XInterface side of an object that implements I: for storing a T* as an XInterface*.
template <class T>
XInterface* asInterface(T* p) noexcept {
  return p;
}

}  // namespace si
