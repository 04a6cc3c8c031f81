/*
 * Loads component libraries through dlopen and connects their factories to a service manager. The
 * registry links the steps: a library writes its implementations there, and activation reads those
 * names back and asks the library for a factory for each, so writeRegistry has to come before
 * activateComponent unless the registry is already filled. The multi-service factory reads the
 * same registry, filters it by one service name and leaves the actual creation to the service
 * manager.
 */
#include "platform/ComponentLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

constexpr char16_t kServicesPath[] = u"KEMO/SERVICES";

// Reading dlerror() also clears it, so the message is taken once into a variable. With none
// pending, the text ends after the path.
std::u16string loaderError(const char* what, const std::string& path) {
  const char* reason = dlerror();
  std::string text = std::string(what) + " " + path + (reason ? std::string(": ") + reason : std::string());
  return fromSystemBytes(text);
}

// The scan stops at the first zero or after `width` bytes, so a full field without a terminator
// does not run into the next one.
std::string field(const char* record, std::size_t offset, std::size_t width) {
  const char* start = record + offset;
  return std::string(start, strnlen(start, width));
}

// Both callers run this before inserting anything, so a manager that is refused is left unchanged.
Reference<XServiceRegistration> registrationOf(const Reference<XMultiServiceFactory>& serviceManager) {
  auto registration = Reference<XServiceRegistration>::query(serviceManager);
  if (!registration) throw IllegalArgumentException(u"the service manager takes no factories");
  return registration;
}

// Holds a filtered copy of the registry's implementations. initialize fills the copy, and the
// lookup and creation methods work from it without reading the registry again.
class MultiServiceFactory final : public ImplHelper<XMultiServiceFactory, XInitialization, XServiceInfo> {
 public:
  MultiServiceFactory(Reference<XMultiServiceFactory> serviceManager, Reference<XRegistryKey> registry)
      : serviceManager_(std::move(serviceManager)), registry_(std::move(registry)) {}

  // Factories hand every new object its creation arguments, none included: no arguments
  // keep what an earlier initialize chose.
  void initialize(const Sequence<Any>& arguments) override {
    if (arguments.getLength() == 0) return;
    // A wrong number of arguments and a single argument that is no string both end as null, and
    // are refused before the present list is cleared.
    const std::u16string* service = arguments.getLength() == 1 ? arguments[0].get<std::u16string>() : nullptr;
    if (service == nullptr) throw IllegalArgumentException(u"a multi-service factory takes one service name");
    // The list is replaced, not extended. A service that nobody registered leaves it empty without
    // an error.
    implementations_.vector().clear();
    for (const RegisteredImplementation& impl : readImplementations(registry_)) {
      if (std::find(impl.Services.begin(), impl.Services.end(), *service) != impl.Services.end()) {
        implementations_.vector().push_back(impl);
      }
    }
  }

  Reference<XInterface> createInstance(const std::u16string& name) override {
    const std::u16string* impl = find(name);
    // The service manager is always asked by implementation name, even when the caller gave a
    // service name. Asking it for the service could yield an implementation outside this list.
    return impl ? serviceManager_->createInstance(*impl) : Reference<XInterface>();
  }
  Reference<XInterface> createInstanceWithArguments(const std::u16string& name,
                                                    const Sequence<Any>& arguments) override {
    const std::u16string* impl = find(name);
    return impl ? serviceManager_->createInstanceWithArguments(*impl, arguments) : Reference<XInterface>();
  }
  Sequence<std::u16string> getAvailableServiceNames() override {
    Sequence<std::u16string> names;
    for (const auto& impl : implementations_) names.vector().push_back(impl.Name);
    return names;
  }

  std::u16string getImplementationName() override { return kMultiServiceFactoryImplementation; }
  bool supportsService(const std::u16string& name) override { return name == kMultiServiceFactoryService; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {kMultiServiceFactoryService}; }

 private:
  // Implementation names are tried over the whole list before service names. If A offers a service
  // called B and an implementation B follows it, find("B") gives B, not A. The pointer refers into
  // implementations_ and is valid only until initialize rebuilds the list.
  const std::u16string* find(const std::u16string& name) const {
    for (const auto& impl : implementations_) {
      if (impl.Name == name) return &impl.Name;
    }
    for (const auto& impl : implementations_) {
      if (std::find(impl.Services.begin(), impl.Services.end(), name) != impl.Services.end()) return &impl.Name;
    }
    return nullptr;
  }

  Reference<XMultiServiceFactory> serviceManager_;
  Reference<XRegistryKey> registry_;
  Sequence<RegisteredImplementation> implementations_;
};

// The factory inserted into the service manager. It keeps the manager and the registry only to
// pass them to each MultiServiceFactory it makes.
class MultiServiceFactoryFactory final : public ImplHelper<XSingleServiceFactory, XServiceInfo> {
 public:
  MultiServiceFactoryFactory(Reference<XMultiServiceFactory> serviceManager, Reference<XRegistryKey> registry)
      : serviceManager_(std::move(serviceManager)), registry_(std::move(registry)) {}

  Reference<XInterface> createInstance() override { return createInstanceWithArguments({}); }
  Reference<XInterface> createInstanceWithArguments(const Sequence<Any>& arguments) override {
    auto made = make<MultiServiceFactory>(serviceManager_, registry_);
    made->initialize(arguments);  // the arguments are this factory's to hand over
    // The cast names the base through which the object is turned into an XInterface.
    return Reference<XInterface>(static_cast<XMultiServiceFactory*>(made.get()));
  }

  std::u16string getImplementationName() override { return kMultiServiceFactoryImplementation; }
  bool supportsService(const std::u16string& name) override { return name == kMultiServiceFactoryService; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {kMultiServiceFactoryService}; }

 private:
  Reference<XMultiServiceFactory> serviceManager_;
  Reference<XRegistryKey> registry_;
};

}  // namespace

// Needs a non-null record of full size, which version() checks only for null. The fields fill it
// exactly: 20 + 20 + 5 + 1 + 5 = 51 bytes, the single character at 45 having no terminator.
ComponentVersion parseVersionRecord(const char* record) {
  ComponentVersion v;
  v.BuildTime = field(record, 0, 20);
  v.BuildDate = field(record, 20, 20);
  v.Version = field(record, 40, 5);
  v.Kind = record[45];
  v.Build = field(record, 46, 5);
  return v;
}

ComponentLibrary::ComponentLibrary(const std::string& path) : path_(path) {
  // Clears any older message, so that a reason reported below belongs to this load.
  dlerror();
  // RTLD_NOW makes an unresolved function symbol fail here rather than at a later call. RTLD_LOCAL
  // keeps the library's symbols out of the lookup for others, which suits libraries that all
  // export the same three names.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw IOException(loaderError("cannot load", path));
  writeRegEntry_ = reinterpret_cast<ComponentWriteRegEntryFunction>(dlsym(handle, kWriteRegEntrySymbol));
  getFactory_ = reinterpret_cast<ComponentGetFactoryFunction>(dlsym(handle, kGetFactorySymbol));
  versionInfo_ = reinterpret_cast<ComponentVersionInfoFunction>(dlsym(handle, kVersionInfoSymbol));
  if (!writeRegEntry_ || !getFactory_ || !versionInfo_) {
    // The message is built before dlclose, which may replace the pending dlerror text.
    std::u16string message = loaderError("not a component (an entry point is missing):", path);
    dlclose(handle);  // nothing of it was used
    throw IOException(message);
  }
}

bool ComponentLibrary::writeRegistry(const Reference<XRegistryKey>& key) { return writeRegEntry_(key.get()); }

Reference<XInterface> ComponentLibrary::getFactory(const std::u16string& implementationName,
                                                   const Reference<XMultiServiceFactory>& serviceManager,
                                                   const Reference<XRegistryKey>& key) {
  // The entry point returns a pointer already acquired for the caller. NoAcquire takes over that
  // count; acquiring again would keep the factory alive for good.
  return Reference<XInterface>(getFactory_(implementationName.c_str(), serviceManager.get(), key.get()), NoAcquire);
}

ComponentVersion ComponentLibrary::version() {
  // The library allocates the record with malloc, so it goes back through free, also when building
  // the strings throws.
  std::unique_ptr<char, decltype(&std::free)> record(versionInfo_(), &std::free);
  // No record gives empty texts and a Kind of 0.
  if (!record) return {};
  return parseVersionRecord(record.get());
}

Sequence<RegisteredImplementation> readImplementations(const Reference<XRegistryKey>& registry) {
  Sequence<RegisteredImplementation> result;
  // A null registry counts as one without implementations.
  if (!registry) return result;
  for (const std::u16string& name : registry->getKeyNames()) {
    RegisteredImplementation impl{name, {}};
    // An implementation whose services key does not open is still listed, with no services, and
    // can be activated under its own name.
    if (Reference<XRegistryKey> services = registry->openKey(name + u"/" + kServicesPath)) {
      impl.Services = services->getKeyNames();
    }
    result.vector().push_back(std::move(impl));
  }
  return result;
}

std::size_t activateComponent(const Reference<XMultiServiceFactory>& serviceManager,
                              const Reference<XRegistryKey>& registry, ComponentLibrary& library) {
  Reference<XServiceRegistration> registration = registrationOf(serviceManager);
  std::size_t activated = 0;
  for (const RegisteredImplementation& impl : readImplementations(registry)) {
    auto factory = Reference<XSingleServiceFactory>::query(library.getFactory(impl.Name, serviceManager, registry));
    // Skipped implementations are not counted and do not stop the loop.
    if (!factory) continue;
    registration->insertFactory(impl.Name, factory);
    // The same factory object serves every name. An implementation with two services causes three
    // insertions but adds one to the count.
    for (const std::u16string& service : impl.Services) registration->insertFactory(service, factory);
    ++activated;
  }
  return activated;
}

void registerMultiServiceFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                 const Reference<XRegistryKey>& registry) {
  Reference<XServiceRegistration> registration = registrationOf(serviceManager);
  // Nothing is read from the registry yet. That happens when an instance is made with a service
  // name, so implementations registered after this call are found too.
  registration->insertFactory(kMultiServiceFactoryService,
                              Reference<XSingleServiceFactory>(make<MultiServiceFactoryFactory>(serviceManager, registry)));
}

}  // namespace si
