/*
 * Runs the life of a reference-counted component, from listener registration through disposal to
 * deletion. The component and its broadcast helper share one mutex and the two disposal flags,
 * which decide whether a listener is kept and whether dispose has work to do. The mutex is dropped
 * before disposal calls out to listeners, and an error from one stage is held until the later
 * stages have run.
 */
#include "platform/ComponentHelper.h"

#include <exception>
#include <utility>
#include <vector>

namespace si {

InterfaceContainer<XPropertyChangeListener>& BroadcastHelper::propertyChangeListeners(
    const std::u16string& propertyName) {
  // The reference is used after this lock ends. It stays valid because entries are not erased from
  // the map, even by disposal.
  std::lock_guard lock(mutex);
  auto& slot = listeners_[propertyName];
  if (!slot) slot = std::make_unique<InterfaceContainer<XPropertyChangeListener>>(mutex);
  return *slot;
}

InterfaceContainer<XPropertyChangeListener>* BroadcastHelper::findPropertyChangeListeners(
    const std::u16string& propertyName) {
  std::lock_guard lock(mutex);
  auto it = listeners_.find(propertyName);
  return it == listeners_.end() ? nullptr : it->second.get();
}

void BroadcastHelper::disposePropertyChangeListeners(const EventObject& source) {
  // Pointers are copied under the lock so that listeners are called without it.
  std::vector<InterfaceContainer<XPropertyChangeListener>*> all;
  {
    std::lock_guard lock(mutex);
    for (auto& entry : listeners_) all.push_back(entry.second.get());
  }
  // The containers stay allocated (a caller may still hold one); each is emptied.
  std::exception_ptr first;
  for (auto* container : all) {
    try {
      container->disposeAndClear(source);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

ComponentHelper::ComponentHelper() = default;
ComponentHelper::~ComponentHelper() = default;

void ComponentHelper::acquire() noexcept { refs_.increment(); }

void ComponentHelper::release() noexcept {
  if (!refs_.decrement()) return;
  bool needsDispose = false;
  {
    std::lock_guard lock(mutex_);
    needsDispose = !broadcastHelper_.disposed && !broadcastHelper_.inDispose;
  }
  if (needsDispose) {
    // Keep the object alive while the listeners are told; one of them may take a reference.
    refs_.increment();
    // The extra count matters because dispose() takes and drops a reference of its own: the count
    // goes 1, 2, 1 instead of reaching zero and entering release() again.
    try {
      dispose();
    } catch (...) {  // release() cannot raise; the object goes anyway
    }
    // If a listener kept a reference, the object survives here in its disposed state, and the last
    // release later goes straight to delete.
    if (!refs_.decrement()) return;
  }
  delete this;
}

bool ComponentHelper::componentQueryInterface(std::string_view id, void** out) {
  return queryInterfaces<XComponent>(this, id, out);
}

bool ComponentHelper::queryInterface(std::string_view id, void** out) { return componentQueryInterface(id, out); }

void ComponentHelper::dispose() {
  {
    std::lock_guard lock(mutex_);
    if (broadcastHelper_.disposed || broadcastHelper_.inDispose) return;
    // Set under the same lock as the check, so a second or nested call returns at once.
    broadcastHelper_.inDispose = true;
  }
  Reference<XComponent> self(this);  // alive until dispose has finished
  EventObject source{identity()};
  std::exception_ptr first;
  try {
    eventListeners_.disposeAndClear(source);
  } catch (...) {
    first = std::current_exception();
  }
  try {
    broadcastHelper_.disposePropertyChangeListeners(source);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  try {
    disposing();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    // Both flags change under one lock, so no other thread finds both false and starts a second
    // disposal.
    broadcastHelper_.disposed = true;
    broadcastHelper_.inDispose = false;
  }
  if (first) std::rethrow_exception(first);
}

void ComponentHelper::addEventListener(const Reference<XEventListener>& listener) {
  if (!listener) return;
  {
    std::lock_guard lock(mutex_);
    // Check and insertion share the lock, so dispose cannot begin between them and miss the
    // listener.
    if (!broadcastHelper_.disposed && !broadcastHelper_.inDispose) {
      eventListeners_.addInterface(listener);
      return;
    }
  }
  listener->disposing(EventObject{identity()});
}

void ComponentHelper::removeEventListener(const Reference<XEventListener>& listener) {
  eventListeners_.removeInterface(listener);
}

Reference<XInterface> ComponentHelper::identity() {
  // The XInterface the object's own queryInterface gives, whichever base answers it.
  return Reference<XInterface>::query(static_cast<XComponent*>(this));
}

bool ComponentHelper::isDisposed() {
  std::lock_guard lock(mutex_);
  return broadcastHelper_.disposed;
}

}  // namespace si
