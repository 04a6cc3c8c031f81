// Loading a component library and making its services reachable through a service manager,
// as a host does: the library writes its implementations into a registry, and the manager
// gets the library's factory for each of them.
//
// A component library exports, under these unmangled names:
//   bool exService_writeRegEntry(XRegistryKey* key)
//       writes its implementations below `key`: "/" + implementation + "/KEMO/SERVICES/" +
//       service name for every service of the implementation, and its properties below
//       "/" + implementation + "/Properties/";
//   XInterface* exService_getFactory(const char16_t* implementation, XMultiServiceFactory*
//                                    serviceManager, XRegistryKey* key)
//       the factory of a named implementation, acquired once for the caller (who releases
//       it), or null for a name the library does not have;
//   char* GetVersionInfo()
//       a 51-byte version record made with malloc for the caller (who frees it): build
//       time at offset 0, build date at 20, version text at 40, a character at 45, build
//       text at 46, each text zero-terminated.
// A loaded library is never unloaded: objects it made may live until the process ends.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Interface.h"
#include "platform/Registry.h"
#include "platform/RuntimeExport.h"
#include "platform/Services.h"

namespace si {

extern "C" {
using ComponentWriteRegEntryFunction = bool (*)(XRegistryKey* key);
using ComponentGetFactoryFunction = XInterface* (*)(const char16_t* implementationName,
                                                    XMultiServiceFactory* serviceManager, XRegistryKey* key);
using ComponentVersionInfoFunction = char* (*)();
}

inline constexpr char kWriteRegEntrySymbol[] = "exService_writeRegEntry";
inline constexpr char kGetFactorySymbol[] = "exService_getFactory";
inline constexpr char kVersionInfoSymbol[] = "GetVersionInfo";
inline constexpr std::size_t kVersionRecordSize = 51;

// The version record of a component, read from its fixed fields.
struct ComponentVersion {
  std::string BuildTime;  // "HH:MM:SS"
  std::string BuildDate;  // "Mmm DD YYYY"
  std::string Version;
  char Kind = 0;
  std::string Build;
};

// Reads the fields of a version record of kVersionRecordSize bytes; a field without its
// terminating zero is cut at the field's end.
SI_RUNTIME_API ComponentVersion parseVersionRecord(const char* record);

class SI_RUNTIME_API ComponentLibrary {
 public:
  // Loads the library at `path` and finds its entry points. Raises IOException with the
  // loader's reason when the file cannot be loaded or lacks an entry point.
  explicit ComponentLibrary(const std::string& path);
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // exService_writeRegEntry on `key`.
  bool writeRegistry(const Reference<XRegistryKey>& key);
  // exService_getFactory; null when the library has no such implementation.
  Reference<XInterface> getFactory(const std::u16string& implementationName,
                                   const Reference<XMultiServiceFactory>& serviceManager,
                                   const Reference<XRegistryKey>& key);
  // GetVersionInfo, read and freed.
  ComponentVersion version();

 private:
  std::string path_;
  ComponentWriteRegEntryFunction writeRegEntry_ = nullptr;
  ComponentGetFactoryFunction getFactory_ = nullptr;
  ComponentVersionInfoFunction versionInfo_ = nullptr;
};

// The implementations registered below `registry` (its direct sub-keys), each with the
// service names under its "KEMO/SERVICES" key, in registry order.
struct RegisteredImplementation {
  std::u16string Name;
  Sequence<std::u16string> Services;
};
SI_RUNTIME_API Sequence<RegisteredImplementation> readImplementations(const Reference<XRegistryKey>& registry);

// Inserts into `serviceManager` (which must offer XServiceRegistration, else
// IllegalArgumentException) the factory `library` gives for every implementation registered
// below `registry`, under the implementation name and under each of its service names (a
// later implementation of a shared service name replaces an earlier one there). A factory
// that is not an XSingleServiceFactory, or none, is skipped. Returns how many
// implementations got a factory.
SI_RUNTIME_API std::size_t activateComponent(const Reference<XMultiServiceFactory>& serviceManager,
                                             const Reference<XRegistryKey>& registry, ComponentLibrary& library);

// The multi-service factory service: made with one argument, a service name S, it offers
// the implementations registered below the registry for S. getAvailableServiceNames gives
// their implementation names, in registry order; createInstance(name) creates, through the
// service manager, the implementation of that name or the first one registered for the
// service `name` (null when none of them is or has it). Arguments other than none or one
// string raise IllegalArgumentException; made without any it offers nothing.
inline constexpr char16_t kMultiServiceFactoryService[] = u"com.kel.vorn.address.MultiServiceFactory";
inline constexpr char16_t kMultiServiceFactoryImplementation[] = u"com.kel.vorn.runtime.MultiServiceFactory";

// Inserts the factory of the multi-service factory service, reading `registry`, into
// `serviceManager` (which must offer XServiceRegistration).
SI_RUNTIME_API void registerMultiServiceFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                const Reference<XRegistryKey>& registry);

}  // namespace si
