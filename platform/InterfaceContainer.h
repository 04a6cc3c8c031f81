// InterfaceContainer<T>: the listeners of one kind that an object notifies.
//
// Holds references in the order they were added; the same listener may be held more than
// once and is then called as often. Changes take the given mutex; iteration runs over a
// snapshot taken at its start, so a listener may add or remove listeners (itself included)
// while it is being called, and the calls see the container as it was when they began.
// Null references are not added. Errors raised by listeners pass through to the caller,
// except in disposeAndClear, which tells every listener and then raises the first error.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Interface.h"
#include "platform/Services.h"
#include "platform/Thread.h"

namespace si {

template <class T>
class InterfaceContainer {
  using List = std::vector<Reference<T>>;

 public:
  // Walks a snapshot of the container: while (it.hasMoreElements()) it.next()->call(...).
  class Iterator {
   public:
    [[nodiscard]] bool hasMoreElements() const noexcept { return list_ && i_ < list_->size(); }
    // The next listener; only valid while hasMoreElements().
    const Reference<T>& next() noexcept { return (*list_)[i_++]; }

   private:
    friend class InterfaceContainer;
    explicit Iterator(std::shared_ptr<const List> list) : list_(std::move(list)) {}
    std::shared_ptr<const List> list_;
    std::size_t i_ = 0;
  };

  explicit InterfaceContainer(Mutex& mutex) : mutex_(mutex) {}
  InterfaceContainer(const InterfaceContainer&) = delete;
  InterfaceContainer& operator=(const InterfaceContainer&) = delete;

  // Appends the listener; answers the new count.
  std::int32_t addInterface(const Reference<T>& listener) {
    std::lock_guard lock(mutex_);
    if (!listener) return size();
    auto next = list_ ? std::make_shared<List>(*list_) : std::make_shared<List>();
    next->push_back(listener);
    list_ = std::move(next);
    return size();
  }
  // Removes the first occurrence of the listener, if any; answers the new count.
  std::int32_t removeInterface(const Reference<T>& listener) {
    std::shared_ptr<const List> old;  // the removed reference is released outside the lock
    std::lock_guard lock(mutex_);
    if (!list_) return 0;
    for (std::size_t i = 0; i < list_->size(); ++i) {
      if ((*list_)[i] == listener) {
        auto next = std::make_shared<List>(*list_);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        old = std::exchange(list_, std::move(next));
        break;
      }
    }
    return size();
  }
  [[nodiscard]] std::int32_t getLength() const {
    std::lock_guard lock(mutex_);
    return size();
  }
  [[nodiscard]] Iterator createIterator() const {
    std::lock_guard lock(mutex_);
    return Iterator(list_);
  }
  [[nodiscard]] std::vector<Reference<T>> getElements() const {
    std::lock_guard lock(mutex_);
    return list_ ? *list_ : List();
  }
  // Calls f(listener) for every listener of a snapshot, in order.
  template <class F>
  void forEach(F&& f) const {
    for (Iterator it = createIterator(); it.hasMoreElements();) f(it.next());
  }
  void clear() {
    std::shared_ptr<const List> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(list_, nullptr);
  }
  // Empties the container and then tells every listener it held that `source` goes away.
  void disposeAndClear(const EventObject& source)
    requires std::is_base_of_v<XEventListener, T>
  {
    std::shared_ptr<const List> old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(list_, nullptr);
    }
    if (!old) return;
    std::exception_ptr first;
    for (const Reference<T>& listener : *old) {
      try {
        listener->disposing(source);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  }

 private:
  [[nodiscard]] std::int32_t size() const noexcept { return list_ ? static_cast<std::int32_t>(list_->size()) : 0; }

  Mutex& mutex_;
  std::shared_ptr<const List> list_;
};

}  // namespace si
