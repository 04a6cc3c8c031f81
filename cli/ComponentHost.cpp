/*
 * Loads the calendar component from a shared library and creates its import and export filters by
 * service name. The constructor finds the library, has it write its registry entries and activates
 * it with a service manager; createFilter then asks that manager for a name built from direction,
 * record kind and format. The manager is also set as the process-wide one for the lifetime of the
 * host.
 */
#include "cli/ComponentHost.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/SaxServices.h"
#include "platform/ServiceManager.h"
#include "platform/TextEncoding.h"

// The library folder of an installation, relative to the folder of the installed tool.
#ifndef SI_COMPONENT_LIBDIR
#define SI_COMPONENT_LIBDIR "../lib"
#endif

namespace si::cli {
namespace {

constexpr char kLibraryName[] = "libsicalendar.so";

std::u16string str(std::string_view s) { return fromSystemBytes(s); }

}  // namespace

std::u16string filterServiceName(Direction direction, Format format, bool tasks) {
  // For an import of tasks this gives "com.kel.vorn.schedule.ScheduleImportTaskFilter" followed by
  // the format's service suffix.
  std::string name = std::string("com.kel.vorn.schedule.Schedule") + (direction == Direction::Import ? "Import" : "Export") +
                     (tasks ? "Task" : "Event") + "Filter" + std::string(formatInfo(format).service);
  return str(name);
}

std::u16string filterImplementationName(Direction direction, Format format, bool tasks) {
  // Here the kind comes before the direction ("TaskImport"), the reverse of the service name.
  // createFilter opens a registry key by this name, so it has to match what the component
  // registers.
  std::string name = std::string("com.kel.vorn.schedule.") + std::string(formatInfo(format).implementationPrefix) + "iCalendar." +
                     (tasks ? "Task" : "Event") + (direction == Direction::Import ? "Import" : "Export") + ".V10";
  return str(name);
}

std::string componentLibraryPath() {
  // An empty variable counts as unset. A set one is returned without checking that the file
  // exists.
  if (const char* env = std::getenv("CALFILTER_COMPONENT"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  // The link gives the program's real path, so a tool started through a symlink still looks beside
  // its own file.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw IOException(str("cannot find the calfilter program itself (/proc/self/exe): " + ec.message()));
  const std::filesystem::path beside = self.parent_path() / kLibraryName;
  const std::filesystem::path installed = (self.parent_path() / SI_COMPONENT_LIBDIR / kLibraryName).lexically_normal();
  for (const auto& candidate : {beside, installed}) {
    // An error while looking at a candidate reads as absent, and the next one is tried.
    if (std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  throw IOException(str("no " + std::string(kLibraryName) + " beside " + self.string() + " nor in " +
                        installed.parent_path().string()));
}

// Members are destroyed in reverse order of declaration, so the references to the registry and the
// manager are released while library_ still exists.
ComponentHost::ComponentHost()
    : library_(std::make_unique<ComponentLibrary>(componentLibraryPath())),
      manager_(createServiceManager()),
      registry_(createRegistry()) {
  // Has to succeed before the registry is handed to activateComponent; a false result ends the
  // construction.
  if (!library_->writeRegistry(registry_)) {
    throw IOException(u"the component " + str(library_->path()) + u" did not write its registry entries");
  }
  registerMultiServiceFactory(manager_, registry_);
  registerSaxServices(manager_);
  activateComponent(manager_, registry_, *library_);
  // Components that look for the process service manager find this one too.
  setProcessServiceFactory(manager_);
}

ComponentHost::~ComponentHost() {
  // Cleared before the dispose, so that nobody can fetch a manager that is being taken down.
  setProcessServiceFactory(nullptr);
  if (auto component = Reference<XComponent>::query(manager_)) component->dispose();
}

Reference<XInterface> ComponentHost::createFilter(Direction direction, Format format, bool tasks, std::string& why) {
  Reference<XInterface> filter = manager_->createInstance(filterServiceName(direction, format, tasks));
  if (filter) return filter;
  // The registry tells two failures apart: a registered implementation that could not be created,
  // and one the component never announced. `why` is left untouched on success.
  const bool registered = registry_->openKey(filterImplementationName(direction, format, tasks)).is();
  const std::string library = std::filesystem::path(library_->path()).filename().string();
  why = registered ? "the " + formatTitle(format) + " format is not built into " + library
                   : "the component " + library + " offers no " + formatTitle(format) +
                         (direction == Direction::Import ? " import" : " export");
  return {};
}

}  // namespace si::cli
