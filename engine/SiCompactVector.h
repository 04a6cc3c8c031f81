// SiCompactVector<T>: a vector in one pointer, for the property tree's per-node lists that are
// mostly empty (a leaf's parameters). Empty, it holds nothing; otherwise one heap block with
// the size, the capacity and the elements. The vector operations the engine and its callers
// use; contiguous, so it converts to a std::span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace si {

template <class T>
class SiCompactVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  SiCompactVector() noexcept = default;
  SiCompactVector(std::initializer_list<T> values) { append(values.begin(), values.size()); }
  SiCompactVector(const SiCompactVector& o) { append(o.data(), o.size()); }
  SiCompactVector(SiCompactVector&& o) noexcept : head_(std::exchange(o.head_, nullptr)) {}
  // Takes the elements of a std::vector (moved one by one into a block of their count).
  SiCompactVector(std::vector<T>&& values) { assignFrom(values); }  // NOLINT: a vector stands for it
  SiCompactVector& operator=(const SiCompactVector& o) {
    if (this != &o) {
      SiCompactVector copy(o);
      swap(copy);
    }
    return *this;
  }
  SiCompactVector& operator=(SiCompactVector&& o) noexcept {
    SiCompactVector taken(std::move(o));
    swap(taken);
    return *this;
  }
  SiCompactVector& operator=(std::vector<T>&& values) {
    SiCompactVector taken(std::move(values));
    swap(taken);
    return *this;
  }
  ~SiCompactVector() { release(); }

  void swap(SiCompactVector& o) noexcept { std::swap(head_, o.head_); }

  [[nodiscard]] size_type size() const noexcept { return head_ != nullptr ? head_->size : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] size_type capacity() const noexcept { return head_ != nullptr ? head_->capacity : 0; }
  [[nodiscard]] T* data() noexcept { return head_ != nullptr ? head_->elements() : nullptr; }
  [[nodiscard]] const T* data() const noexcept { return head_ != nullptr ? head_->elements() : nullptr; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_type i) noexcept { return data()[i]; }
  const T& operator[](size_type i) const noexcept { return data()[i]; }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size() - 1]; }
  const T& back() const noexcept { return data()[size() - 1]; }

  operator std::span<const T>() const noexcept { return {data(), size()}; }  // NOLINT: a contiguous range

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // Built before the storage moves: an argument may refer to one of the elements.
      T value(std::forward<Args>(args)...);
      grow(capacity() < 2 ? 2 : capacity() * 2);
      return *new (data() + head_->size++) T(std::move(value));
    }
    T* place = new (data() + size()) T(std::forward<Args>(args)...);
    ++head_->size;
    return *place;
  }
  void reserve(size_type n) {
    if (n > capacity()) grow(n);
  }
  void clear() noexcept {
    if (head_ == nullptr) return;
    for (T& v : *this) v.~T();
    head_->size = 0;
  }

  friend bool operator==(const SiCompactVector& a, const SiCompactVector& b) {
    if (a.size() != b.size()) return false;
    for (size_type i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  struct Head {
    std::uint32_t size;
    std::uint32_t capacity;
    T* elements() noexcept { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + kOffset); }
    const T* elements() const noexcept {
      return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(this) + kOffset);
    }
  };
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  static constexpr std::size_t kOffset = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);

  // Fills an empty vector with copies of `n` values; a copy that throws leaves nothing behind.
  void append(const T* values, size_type n) {
    try {
      reserve(n);
      for (size_type i = 0; i < n; ++i) push_back(values[i]);
    } catch (...) {
      release();
      throw;
    }
  }
  void assignFrom(std::vector<T>& values) {
    if (values.empty()) return;
    reserve(values.size());
    for (T& v : values) {
      new (data() + head_->size) T(std::move(v));
      ++head_->size;
    }
  }
  void grow(size_type n) {
    if (n > UINT32_MAX) throw std::length_error("SiCompactVector: more than 2^32 - 1 elements");
    void* memory = ::operator new(kOffset + n * sizeof(T));
    Head* fresh = new (memory) Head{0, static_cast<std::uint32_t>(n)};
    if (head_ != nullptr) {
      T* old = head_->elements();
      for (std::uint32_t i = 0; i < head_->size; ++i) {
        new (fresh->elements() + i) T(std::move(old[i]));
        old[i].~T();
      }
      fresh->size = head_->size;
      free(head_);
    }
    head_ = fresh;
  }
  static void free(Head* h) noexcept {
    ::operator delete(static_cast<void*>(h));
  }
  void release() noexcept {
    if (head_ == nullptr) return;
    clear();
    free(head_);
    head_ = nullptr;
  }

  Head* head_ = nullptr;
};

}  // namespace si
