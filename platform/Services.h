// Service interfaces of the runtime: service information, factories, the process service
// manager, component lifetime, cancellation and cloning.
#pragma once

#include <string>

#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"

namespace si {

// Source is the object being disposed; the service manager passes itself.
struct EventObject {
  Reference<XInterface> Source;
};

// The service manager calls disposing() without holding the lock on its factories, so a listener
// may call back into it.
class SI_RUNTIME_API XEventListener : public XInterface {
  SI_INTERFACE(XEventListener, XInterface)
  virtual void disposing(const EventObject& source) = 0;
};

class SI_RUNTIME_API XComponent : public XInterface {
  SI_INTERFACE(XComponent, XInterface)
  virtual void dispose() = 0;
  // On a service manager that is already disposed, the listener is told at once and not kept.
  virtual void addEventListener(const Reference<XEventListener>& listener) = 0;
  virtual void removeEventListener(const Reference<XEventListener>& listener) = 0;
};

class SI_RUNTIME_API XServiceInfo : public XInterface {
  SI_INTERFACE(XServiceInfo, XInterface)
  virtual std::u16string getImplementationName() = 0;
  // The factories of the runtime compare the whole name exactly, including case.
  virtual bool supportsService(const std::u16string& name) = 0;
  virtual Sequence<std::u16string> getSupportedServiceNames() = 0;
};

// Whether each call gives a new object depends on the factory: a one-instance factory hands out a
// shared one, so callers must not count on having it to themselves.
class SI_RUNTIME_API XSingleServiceFactory : public XInterface {
  SI_INTERFACE(XSingleServiceFactory, XInterface)
  virtual Reference<XInterface> createInstance() = 0;
  // A one-instance factory ignores the arguments once its object exists.
  virtual Reference<XInterface> createInstanceWithArguments(const Sequence<Any>& arguments) = 0;
};

class SI_RUNTIME_API XMultiServiceFactory : public XInterface {
  SI_INTERFACE(XMultiServiceFactory, XInterface)
  // Null when no factory is known for `serviceName`; errors of the creator pass through.
  virtual Reference<XInterface> createInstance(const std::u16string& serviceName) = 0;
  // For an unknown name the answer is null and the arguments go unused, without an error.
  virtual Reference<XInterface> createInstanceWithArguments(const std::u16string& serviceName,
                                                            const Sequence<Any>& arguments) = 0;
  virtual Sequence<std::u16string> getAvailableServiceNames() = 0;
};

class SI_RUNTIME_API XCancellable : public XInterface {
  SI_INTERFACE(XCancellable, XInterface)
  virtual void cancel() = 0;
};

class SI_RUNTIME_API XCloneable : public XInterface {
  SI_INTERFACE(XCloneable, XInterface)
  virtual Reference<XCloneable> createClone() = 0;
};

}  // namespace si
