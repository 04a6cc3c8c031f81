// The process service manager and the factory helpers.
//
// The manager creates services by name from the factories inserted into it: the reference
// host's services, the SAX services and the component's factories. createInstance answers
// null for a name it has no factory for. A single factory runs its creator for every request;
// a one-instance factory runs it once and hands out the same object afterwards.
#pragma once

#include <string>

#include "platform/Interface.h"
#include "platform/Sequence.h"
#include "platform/Services.h"

namespace si {

using ComponentInstantiation = Reference<XInterface> (*)(const Reference<XMultiServiceFactory>& serviceManager);

Reference<XSingleServiceFactory> createSingleFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                     const std::u16string& implementationName,
                                                     ComponentInstantiation creator,
                                                     const Sequence<std::u16string>& serviceNames);
Reference<XSingleServiceFactory> createOneInstanceFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                          const std::u16string& implementationName,
                                                          ComponentInstantiation creator,
                                                          const Sequence<std::u16string>& serviceNames);

// A service manager that holds factories by service name (and by implementation name).
class XServiceRegistration : public XInterface {
  SI_INTERFACE(XServiceRegistration, XInterface)
  // Makes `factory` the one that serves `name`; a later insert for the same name replaces it.
  virtual void insertFactory(const std::u16string& name, const Reference<XSingleServiceFactory>& factory) = 0;
  virtual void removeFactory(const std::u16string& name) = 0;
};

// A new, empty service manager (it offers XMultiServiceFactory and XServiceRegistration).
Reference<XMultiServiceFactory> createServiceManager();

// The process service manager; null until one is set. It may be absent.
Reference<XMultiServiceFactory> getProcessServiceFactory();
void setProcessServiceFactory(const Reference<XMultiServiceFactory>& serviceManager);

}  // namespace si
