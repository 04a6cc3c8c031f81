// The process service manager and the factory helpers.
//
// The manager creates services by name from the factories inserted into it: the reference
// host's services, the SAX services and the component's factories. createInstance answers
// null for a name it has no factory for. A single factory runs its creator for every request;
// a one-instance factory runs it once and hands out the same object afterwards. Both
// factories also answer XServiceInfo with the implementation name and service names they were
// made with. createInstanceWithArguments hands the arguments to the new object's
// XInitialization; an object without it raises IllegalArgumentException when arguments were
// given. Errors of a creator pass through unchanged. Everything here is thread-safe.
#pragma once

#include <string>

#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"
#include "platform/Services.h"

namespace si {

// Receives the arguments of createInstanceWithArguments once, right after creation.
class SI_RUNTIME_API XInitialization : public XInterface {
  SI_INTERFACE(XInitialization, XInterface)
  virtual void initialize(const Sequence<Any>& arguments) = 0;
};

using ComponentInstantiation = Reference<XInterface> (*)(const Reference<XMultiServiceFactory>& serviceManager);

SI_RUNTIME_API Reference<XSingleServiceFactory> createSingleFactory(
    const Reference<XMultiServiceFactory>& serviceManager, const std::u16string& implementationName,
    ComponentInstantiation creator, const Sequence<std::u16string>& serviceNames);
SI_RUNTIME_API Reference<XSingleServiceFactory> createOneInstanceFactory(
    const Reference<XMultiServiceFactory>& serviceManager, const std::u16string& implementationName,
    ComponentInstantiation creator, const Sequence<std::u16string>& serviceNames);

// A service manager that holds factories by service name (and by implementation name).
class SI_RUNTIME_API XServiceRegistration : public XInterface {
  SI_INTERFACE(XServiceRegistration, XInterface)
  // Makes `factory` the one that serves `name`; a later insert for the same name replaces it.
  virtual void insertFactory(const std::u16string& name, const Reference<XSingleServiceFactory>& factory) = 0;
  virtual void removeFactory(const std::u16string& name) = 0;
};

// A new, empty service manager (it offers XMultiServiceFactory, XServiceRegistration and
// XComponent). Factories made with a manager hold a reference to it, so a manager holding
// such factories lives until dispose(), which drops every factory (breaking that cycle) and
// tells the event listeners; afterwards createInstance answers null and insertFactory raises
// DisposedException.
SI_RUNTIME_API Reference<XMultiServiceFactory> createServiceManager();

// The process service manager; null until one is set. It may be absent.
SI_RUNTIME_API Reference<XMultiServiceFactory> getProcessServiceFactory();
SI_RUNTIME_API void setProcessServiceFactory(const Reference<XMultiServiceFactory>& serviceManager);

}  // namespace si
