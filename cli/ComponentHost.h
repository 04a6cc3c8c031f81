// The calendar filter component as calfilter reaches it: loaded with dlopen, its registry
// written, and every filter made by service name through the service manager, as a host
// does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Formats.h"
#include "platform/ComponentLoader.h"
#include "platform/Interface.h"
#include "platform/Registry.h"
#include "platform/Services.h"

namespace si::cli {

enum class Direction { Import, Export };

// The specific service name and the implementation name of a filter.
std::u16string filterServiceName(Direction direction, Format format, bool tasks);
std::u16string filterImplementationName(Direction direction, Format format, bool tasks);

class ComponentHost {
 public:
  // Loads the component library found by componentLibraryPath(). Raises IOException naming
  // the library and the reason when it cannot be found or loaded.
  ComponentHost();
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;

  [[nodiscard]] const Reference<XMultiServiceFactory>& serviceManager() const noexcept { return manager_; }
  [[nodiscard]] const Reference<XRegistryKey>& registry() const noexcept { return registry_; }
  [[nodiscard]] ComponentLibrary& library() noexcept { return *library_; }

  // A new filter service, made by its service name. Null with `why` set when the
  // component does not offer it (its format is not built into the library).
  Reference<XInterface> createFilter(Direction direction, Format format, bool tasks, std::string& why);

 private:
  std::unique_ptr<ComponentLibrary> library_;
  Reference<XMultiServiceFactory> manager_;
  Reference<XRegistryKey> registry_;
};

// The component library to load: $CALFILTER_COMPONENT when set, else libsicalendar.so
// beside the tool (the build tree links it there), else in the library folder of the tool's
// installation (../lib). Nothing else is searched: no path of the build is compiled in, and
// the dynamic loader's search path is not used. Raises IOException naming both places when
// the library is in neither.
std::string componentLibraryPath();

}  // namespace si::cli
