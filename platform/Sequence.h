// Sequence<T>: a counted array value (copyable, movable, comparable) with the runtime's
// accessors. Its runtime type is the sequence type of T's type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace si {

template <class T>
class Sequence {
 public:
  using value_type = T;

  Sequence() = default;
  explicit Sequence(std::int32_t length) : v_(static_cast<std::size_t>(length)) {}
  Sequence(const T* data, std::int32_t length) : v_(data, data + length) {}
  Sequence(std::initializer_list<T> init) : v_(init) {}
  explicit Sequence(std::vector<T> v) : v_(std::move(v)) {}

  [[nodiscard]] std::int32_t getLength() const noexcept { return static_cast<std::int32_t>(v_.size()); }
  [[nodiscard]] bool hasElements() const noexcept { return !v_.empty(); }
  void realloc(std::int32_t length) { v_.resize(static_cast<std::size_t>(length)); }

  T& operator[](std::int32_t i) { return v_[static_cast<std::size_t>(i)]; }
  const T& operator[](std::int32_t i) const { return v_[static_cast<std::size_t>(i)]; }
  T* getArray() noexcept { return v_.data(); }
  const T* getConstArray() const noexcept { return v_.data(); }

  auto begin() noexcept { return v_.begin(); }
  auto end() noexcept { return v_.end(); }
  auto begin() const noexcept { return v_.begin(); }
  auto end() const noexcept { return v_.end(); }

  std::vector<T>& vector() noexcept { return v_; }
  const std::vector<T>& vector() const noexcept { return v_; }

  friend bool operator==(const Sequence& a, const Sequence& b) { return a.v_ == b.v_; }

 private:
  std::vector<T> v_;
};

namespace detail {
template <class T>
const TypeOps& sequenceOps() {
  static const TypeOps ops = opsOf<Sequence<T>>();
  return ops;
}
}  // namespace detail

template <class T>
struct TypeOf<Sequence<T>> {
  // Not cached: the element type of a registered structure may be registered again after a
  // library reload, and the operations must then come from the loaded code.
  static Type get() { return getSequenceType(TypeOf<T>::get(), &detail::sequenceOps<T>()); }
};

}  // namespace si
