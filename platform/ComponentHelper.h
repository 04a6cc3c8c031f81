// The component base: reference counting, dispose and event listeners (XComponent), and the
// broadcast helper that the component and the property-set helper share.
//
// dispose() runs once: the first call marks the object as in dispose, tells every event
// listener and every property-change listener `disposing` (with the object as source), calls
// the virtual disposing() so a subclass drops what it holds, and marks the object disposed;
// later calls do nothing. An event listener added after dispose is told `disposing` at once
// and not kept. When the last reference goes while the object is not disposed, it is
// disposed first (errors raised then cannot leave release() and are dropped) and deleted.
//
// A class deriving from ComponentHelper and other interfaces answers acquire/release/
// queryInterface by forwarding to ComponentHelper (see the ComponentHelper members of the
// same names), putting its own interfaces in front of componentQueryInterface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Interface.h"
#include "platform/InterfaceContainer.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"
#include "platform/Services.h"
#include "platform/Thread.h"

namespace si {

// State shared by the component base and the property-set helper: the object's mutex, its
// property-change listeners by property name (the empty name holds the listeners to every
// property) and the two disposal flags. Flags and the map are read and written under mutex.
struct SI_RUNTIME_API BroadcastHelper {
  explicit BroadcastHelper(Mutex& m) : mutex(m) {}
  BroadcastHelper(const BroadcastHelper&) = delete;
  BroadcastHelper& operator=(const BroadcastHelper&) = delete;

  // The container for `propertyName`, made on first use.
  InterfaceContainer<XPropertyChangeListener>& propertyChangeListeners(const std::u16string& propertyName);
  // The container for `propertyName` when one exists, else null.
  InterfaceContainer<XPropertyChangeListener>* findPropertyChangeListeners(const std::u16string& propertyName);
  // Tells every property-change listener `disposing` and forgets them all.
  void disposePropertyChangeListeners(const EventObject& source);

  Mutex& mutex;
  bool disposed = false;
  bool inDispose = false;

 private:
  std::map<std::u16string, std::unique_ptr<InterfaceContainer<XPropertyChangeListener>>, std::less<>> listeners_;
};

class SI_RUNTIME_API ComponentHelper : public XComponent {
 public:
  ComponentHelper();
  ComponentHelper(const ComponentHelper&) = delete;
  ComponentHelper& operator=(const ComponentHelper&) = delete;

  void acquire() noexcept override;
  void release() noexcept override;
  bool queryInterface(std::string_view id, void** out) override;

  void dispose() override;
  void addEventListener(const Reference<XEventListener>& listener) override;
  void removeEventListener(const Reference<XEventListener>& listener) override;

  [[nodiscard]] bool isDisposed();

 protected:
  virtual ~ComponentHelper();
  // Called once by dispose(), after the listeners were told; the default does nothing.
  virtual void disposing() {}
  // Answers XComponent and XInterface; acquires on success.
  bool componentQueryInterface(std::string_view id, void** out);
  // The object as XInterface, as its queryInterface answers it (the source of its events).
  Reference<XInterface> identity();

  Mutex mutex_;
  BroadcastHelper broadcastHelper_{mutex_};

 private:
  InterfaceContainer<XEventListener> eventListeners_{mutex_};
  RefCount refs_;
};

}  // namespace si
