// The component's registration: its twenty-three implementations, the registry entries it
// writes, the factories it hands out and its version record.
//
// Twenty filter implementations (import and export, events and tasks, iCalendar text, XML,
// CDE, xCal and jCal; the first twelve rows as they have always stood, the xCal and then the
// jCal rows after them), two aggregates, one over all import filters and one over all export
// filters, and the calendar tree reader (SiiCalendarTreeReader.h). WriteRegEntry writes all
// 123 keys below the given key (40 service keys, 80 property keys, 2 aggregate keys, 1
// tree-reader key; writing twice gives the same registry). GetFactory hands out, for an
// implementation name equal to one of the twenty-three (same length, same code units), a
// single-service factory (a new service
// with a new format per request; a new tree reader) or, for the aggregates, a one-instance
// factory; null for any other name and for a filter whose format is not built into this
// library (see IsFormatBuilt). Errors of the registry and the runtime pass through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Interface.h"
#include "platform/Registry.h"
#include "platform/Sequence.h"
#include "platform/ServiceManager.h"
#include "platform/schedule/ScheduleTypes.h"
#include "service/SiFilterFormat.h"

namespace si {

enum class SiFormat : std::int32_t { ICalendar = 0, XML = 1, CDE = 2, XCal = 3, JCal = 4 };
enum class SiDirection : std::int32_t { Import = 0, Export = 1 };

struct SiFilterRow {
  std::u16string_view ImplementationName;
  SiDirection Direction;
  SiFormat Format;
  ScheduleImportType Kind;
  std::u16string_view ServiceName;
  std::u16string_view UINameKey;
  std::u16string_view Extension;
};

class SiiCalendarRegistration {
 public:
  static constexpr std::u16string_view kImportFilterService = u"com.kel.vorn.schedule.ScheduleImportFilter";
  static constexpr std::u16string_view kExportFilterService = u"com.kel.vorn.schedule.ScheduleExportFilter";
  static constexpr std::u16string_view kImportFiltersImplementation = u"com.kel.vorn.schedule.ScheduleImportFilters.V10";
  static constexpr std::u16string_view kImportFiltersService = u"com.kel.vorn.schedule.ScheduleImportFilters";
  static constexpr std::u16string_view kExportFiltersImplementation = u"com.kel.vorn.schedule.ScheduleExportFilters.V10";
  static constexpr std::u16string_view kExportFiltersService = u"com.kel.vorn.schedule.ScheduleExportFilters";
  // What the export aggregate's factory declares (the registry names kExportFiltersService).
  static constexpr std::u16string_view kExportFiltersDeclaredService = u"com.kel.vorn.schedule.ScheduleEventFilters";
  static constexpr std::u16string_view kUINameService = u"com.kel.vorn.address.ResourceInternationalizer";
  static constexpr std::u16string_view kMultiServiceFactoryService = u"com.kel.vorn.address.MultiServiceFactory";

  static constexpr std::int32_t nFilterRows = 20;
  static const std::array<SiFilterRow, nFilterRows> _FilterRows;

  // True when the format `format` is part of this library.
  [[nodiscard]] static bool IsFormatBuilt(SiFormat format) noexcept;
  // A new format of `format`: the text, XML, xCal and jCal formats are tree formats (the XML ones reach
  // the SAX services through `serviceManager`), CDE a record format; empty when the format
  // is not built.
  [[nodiscard]] static SiFilterFormat CreateFormat(SiFormat format,
                                                   const Reference<XMultiServiceFactory>& serviceManager);

  static bool WriteRegEntry(const Reference<XRegistryKey>& key);
  static void WriteRegServices(const Reference<XRegistryKey>& key, const Sequence<std::u16string>& names);
  static Reference<XInterface> GetFactory(std::u16string_view implementationName,
                                          const Reference<XMultiServiceFactory>& serviceManager);

  // The creators of the two aggregates: the service manager's multi-service factory over
  // the generic import or export service; null without a service manager.
  static Reference<XInterface> CreateImportServices(const Reference<XMultiServiceFactory>& serviceManager);
  static Reference<XInterface> CreateExportEventServices(const Reference<XMultiServiceFactory>& serviceManager);

  static constexpr std::size_t kVersionRecordSize = 51;
  // Fills `record` (kVersionRecordSize bytes) with the build time, build date, version,
  // kind character and build text of this library.
  static void FillVersionRecord(char* record) noexcept;
};

}  // namespace si
