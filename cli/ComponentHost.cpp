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

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

std::optional<Format> formatFromName(std::string_view name) {
  const std::string n = lower(name);
  if (n == "ics") return Format::ICalendar;
  if (n == "xcs") return Format::XML;
  if (n == "tmp") return Format::CDE;
  if (n == "xcal") return Format::XCal;
  if (n == "jcs" || n == "jcal" || n == "json") return Format::JCal;
  return std::nullopt;
}

std::optional<Format> formatFromPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  return formatFromName(path.substr(dot + 1));
}

const char* formatExtension(Format format) {
  switch (format) {
    case Format::ICalendar: return "ics";
    case Format::XML: return "xcs";
    case Format::CDE: return "tmp";
    case Format::XCal: return "xcal";
    case Format::JCal: return "jcs";
  }
  return "";
}

std::string formatTitle(Format format) {
  switch (format) {
    case Format::ICalendar: return "iCalendar text (.ics)";
    case Format::XML: return "XML iCalendar (.xcs)";
    case Format::CDE: return "CDE appointment (.tmp)";
    case Format::XCal: return "xCal, RFC 6321 (.xcal)";
    case Format::JCal: return "jCal, RFC 7265 (.jcs)";
  }
  return "";
}

std::u16string filterServiceName(Direction direction, Format format, bool tasks) {
  static constexpr const char* kFormats[] = {"ICalendar", "XMLICalendar", "CDECalendar", "XCalICalendar",
                                                    "JCalICalendar"};
  std::string name = std::string("com.kel.vorn.schedule.Schedule") + (direction == Direction::Import ? "Import" : "Export") +
                     (tasks ? "Task" : "Event") + "Filter" + kFormats[static_cast<int>(format)];
  return str(name);
}

std::u16string filterImplementationName(Direction direction, Format format, bool tasks) {
  static constexpr const char* kPrefixes[] = {"", "XML.", "CDE.", "XCal.", "JCal."};
  std::string name = std::string("com.kel.vorn.schedule.") + kPrefixes[static_cast<int>(format)] + "iCalendar." +
                     (tasks ? "Task" : "Event") + (direction == Direction::Import ? "Import" : "Export") + ".V10";
  return str(name);
}

std::string componentLibraryPath() {
  if (const char* env = std::getenv("CALFILTER_COMPONENT"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw IOException(str("cannot find the calfilter program itself (/proc/self/exe): " + ec.message()));
  const std::filesystem::path beside = self.parent_path() / kLibraryName;
  const std::filesystem::path installed = (self.parent_path() / SI_COMPONENT_LIBDIR / kLibraryName).lexically_normal();
  for (const auto& candidate : {beside, installed}) {
    if (std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  throw IOException(str("no " + std::string(kLibraryName) + " beside " + self.string() + " nor in " +
                        installed.parent_path().string()));
}

ComponentHost::ComponentHost()
    : library_(std::make_unique<ComponentLibrary>(componentLibraryPath())),
      manager_(createServiceManager()),
      registry_(createRegistry()) {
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
  setProcessServiceFactory(nullptr);
  if (auto component = Reference<XComponent>::query(manager_)) component->dispose();
}

Reference<XInterface> ComponentHost::createFilter(Direction direction, Format format, bool tasks, std::string& why) {
  Reference<XInterface> filter = manager_->createInstance(filterServiceName(direction, format, tasks));
  if (filter) return filter;
  const bool registered = registry_->openKey(filterImplementationName(direction, format, tasks)).is();
  const std::string library = std::filesystem::path(library_->path()).filename().string();
  why = registered ? "the " + formatTitle(format) + " format is not built into " + library
                   : "the component " + library + " offers no " + formatTitle(format) +
                         (direction == Direction::Import ? " import" : " export");
  return {};
}

}  // namespace si::cli
