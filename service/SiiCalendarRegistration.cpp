/*
 * Drives the registration from one table. Each row of _FilterRows gives a filter implementation
 * its direction, format and record kind. WriteRegEntry turns the rows into registry keys;
 * GetFactory matches an implementation name against them and wraps the creator at the same index
 * in a factory. When that creator runs, it builds the format first and then the import or export
 * service that takes it over. The two aggregates and the tree reader have no row and are handled
 * by name beside the table.
 */
#include "service/SiiCalendarRegistration.h"

#include <cstring>
#include <utility>

#include "engine/SiTextFormat.h"
#include "service/SiiCalendarExport.h"
#include "service/SiiCalendarImport.h"
#include "service/SiiCalendarTreeReader.h"
#ifdef SI_HAVE_XML_FORMAT
#include "xml/SiiCalendarXML.h"
#endif
#ifdef SI_HAVE_CDE_FORMAT
#include "cde/SiiCalendarCDE.h"
#endif
#ifdef SI_HAVE_JCAL_FORMAT
#include "jcal/SiJCalFormat.h"
#endif

#ifndef SI_VERSION_TEXT
// A build may define its own text; FillVersionRecord keeps its first four characters, as the field
// has five bytes with the zero.
#define SI_VERSION_TEXT "0.1"
#endif
#ifndef SI_BUILD_TEXT
#define SI_BUILD_TEXT "1"
#endif
#ifndef SI_VERSION_KIND
// One character constant, not a string: it fills a single byte of the record and has no zero of
// its own.
#define SI_VERSION_KIND 'r'
#endif

namespace si {

using Kind = ScheduleImportType;
using Fmt = SiFormat;
using Dir = SiDirection;

// The list must hold exactly nFilterRows rows. A longer one does not compile, but a shorter one
// does and leaves rows with empty names at the end, which WriteRegEntry would still register.
// Implementation names must differ, since GetFactory stops at the first match. The import and
// export rows of one format and record kind share their UINameKey and Extension.
const std::array<SiFilterRow, SiiCalendarRegistration::nFilterRows> SiiCalendarRegistration::_FilterRows = {{
    {u"com.kel.vorn.schedule.iCalendar.EventImport.V10", Dir::Import, Fmt::ICalendar, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar", u"qx:756", u"ics"},
    {u"com.kel.vorn.schedule.iCalendar.TaskImport.V10", Dir::Import, Fmt::ICalendar, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleImportTaskFilterICalendar", u"qx:757", u"ics"},
    {u"com.kel.vorn.schedule.XML.iCalendar.EventImport.V10", Dir::Import, Fmt::XML, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleImportEventFilterXMLICalendar", u"qx:758", u"xcs"},
    {u"com.kel.vorn.schedule.XML.iCalendar.TaskImport.V10", Dir::Import, Fmt::XML, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleImportTaskFilterXMLICalendar", u"qx:759", u"xcs"},
    {u"com.kel.vorn.schedule.CDE.iCalendar.EventImport.V10", Dir::Import, Fmt::CDE, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleImportEventFilterCDECalendar", u"qx:760", u"tmp"},
    {u"com.kel.vorn.schedule.CDE.iCalendar.TaskImport.V10", Dir::Import, Fmt::CDE, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar", u"qx:761", u"tmp"},
    {u"com.kel.vorn.schedule.iCalendar.EventExport.V10", Dir::Export, Fmt::ICalendar, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleExportEventFilterICalendar", u"qx:756", u"ics"},
    {u"com.kel.vorn.schedule.iCalendar.TaskExport.V10", Dir::Export, Fmt::ICalendar, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleExportTaskFilterICalendar", u"qx:757", u"ics"},
    {u"com.kel.vorn.schedule.XML.iCalendar.EventExport.V10", Dir::Export, Fmt::XML, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleExportEventFilterXMLICalendar", u"qx:758", u"xcs"},
    {u"com.kel.vorn.schedule.XML.iCalendar.TaskExport.V10", Dir::Export, Fmt::XML, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleExportTaskFilterXMLICalendar", u"qx:759", u"xcs"},
    {u"com.kel.vorn.schedule.CDE.iCalendar.EventExport.V10", Dir::Export, Fmt::CDE, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleExportEventFilterCDECalendar", u"qx:760", u"tmp"},
    {u"com.kel.vorn.schedule.CDE.iCalendar.TaskExport.V10", Dir::Export, Fmt::CDE, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleExportTaskFilterCDECalendar", u"qx:761", u"tmp"},
    // xCal (RFC 6321): read by the XML reader, which knows the document by its namespace.
    {u"com.kel.vorn.schedule.XCal.iCalendar.EventImport.V10", Dir::Import, Fmt::XCal, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleImportEventFilterXCalICalendar", u"qx:762", u"xcal"},
    {u"com.kel.vorn.schedule.XCal.iCalendar.TaskImport.V10", Dir::Import, Fmt::XCal, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleImportTaskFilterXCalICalendar", u"qx:763", u"xcal"},
    {u"com.kel.vorn.schedule.XCal.iCalendar.EventExport.V10", Dir::Export, Fmt::XCal, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleExportEventFilterXCalICalendar", u"qx:762", u"xcal"},
    {u"com.kel.vorn.schedule.XCal.iCalendar.TaskExport.V10", Dir::Export, Fmt::XCal, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleExportTaskFilterXCalICalendar", u"qx:763", u"xcal"},
    // jCal (RFC 7265), the JSON rendering.
    {u"com.kel.vorn.schedule.JCal.iCalendar.EventImport.V10", Dir::Import, Fmt::JCal, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleImportEventFilterJCalICalendar", u"qx:764", u"jcs"},
    {u"com.kel.vorn.schedule.JCal.iCalendar.TaskImport.V10", Dir::Import, Fmt::JCal, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleImportTaskFilterJCalICalendar", u"qx:765", u"jcs"},
    {u"com.kel.vorn.schedule.JCal.iCalendar.EventExport.V10", Dir::Export, Fmt::JCal, Kind::Events,
     u"com.kel.vorn.schedule.ScheduleExportEventFilterJCalICalendar", u"qx:764", u"jcs"},
    {u"com.kel.vorn.schedule.JCal.iCalendar.TaskExport.V10", Dir::Export, Fmt::JCal, Kind::Tasks,
     u"com.kel.vorn.schedule.ScheduleExportTaskFilterJCalICalendar", u"qx:765", u"jcs"},
}};

namespace {

using Registration = SiiCalendarRegistration;

std::u16string str(std::u16string_view v) { return std::u16string(v); }

// Makes one service for `row`. The format comes first, so a format that is not built ends in a
// null reference before any service exists. The service then owns the format.
template <class Service>
Reference<XInterface> createService(const SiFilterRow& row, const Reference<XMultiServiceFactory>& serviceManager) {
  SiFilterFormat format = Registration::CreateFormat(row.Format, serviceManager);
  if (format.empty()) return {};
  Reference<Service> service = make<Service>();
  service->setImportType(row.Kind);
  service->setFormat(std::move(format));
  // The service has several interface bases, so the cast names the one through which it becomes an
  // XInterface.
  return Reference<XInterface>(static_cast<XServiceInfo*>(service.get()));
}

// One creator per row, as the factories take plain functions.
template <std::size_t Row>
Reference<XInterface> createRow(const Reference<XMultiServiceFactory>& serviceManager) {
  const SiFilterRow& row = Registration::_FilterRows[Row];
  return row.Direction == Dir::Import ? createService<SiiCalendarImport>(row, serviceManager)
                                      : createService<SiiCalendarExport>(row, serviceManager);
}

// Expands the row numbers into one createRow instance each. The number is a template argument
// because a plain function pointer carries no state.
template <std::size_t... Rows>
constexpr std::array<ComponentInstantiation, sizeof...(Rows)> makeCreators(std::index_sequence<Rows...>) {
  return {&createRow<Rows>...};
}

// Entry i is the createRow instance that reads row i of the table, so rows can be moved without
// touching this list, and a raised nFilterRows extends it.
constexpr std::array<ComponentInstantiation, Registration::nFilterRows> kCreators =
    makeCreators(std::make_index_sequence<Registration::nFilterRows>{});

// Writes the keys of the rows in one direction, in two passes: first two service keys per row,
// then four property keys. With ten rows a direction that is 20 and 40 keys. A row named N gets
// /N/KEMO/SERVICES/ followed once by the generic service and once by its own ServiceName.
void writeFilterKeys(const Reference<XRegistryKey>& key, Dir direction, std::u16string_view genericService) {
  const std::u16string services = u"/KEMO/SERVICES/";
  for (const SiFilterRow& row : Registration::_FilterRows) {
    if (row.Direction != direction) continue;
    const std::u16string base = u"/" + str(row.ImplementationName);
    key->createKey(base + services + str(genericService));
    key->createKey(base + services + str(row.ServiceName));
  }
  for (const SiFilterRow& row : Registration::_FilterRows) {
    if (row.Direction != direction) continue;
    const std::u16string properties = u"/" + str(row.ImplementationName) + u"/Properties/";
    key->createKey(properties + u"UINameService")->setStringValue(str(Registration::kUINameService));
    key->createKey(properties + u"UINameKey")->setStringValue(str(row.UINameKey));
    key->createKey(properties + u"Extension")->setStringValue(str(row.Extension));
    // The record kind is stored as its enumeration number, so renumbering ScheduleImportType
    // changes what the registry holds.
    key->createKey(properties + u"Type")->setLongValue(static_cast<std::int32_t>(row.Kind));
  }
}

// Asks the service manager for its multi-service factory with the generic service name as the only
// argument. WriteRegEntry registers the filters of each direction under that same name, so the
// constants used in both places must agree.
Reference<XInterface> createMultiServiceFactory(const Reference<XMultiServiceFactory>& serviceManager,
                                                std::u16string_view service) {
  if (!serviceManager) return {};
  return serviceManager->createInstanceWithArguments(str(Registration::kMultiServiceFactoryService),
                                                     Sequence<Any>{Any(str(service))});
}

Reference<XInterface> createImportAggregate(const Reference<XMultiServiceFactory>& serviceManager) {
  return Registration::CreateImportServices(serviceManager);
}

// The temporary that make returns lives until the return expression is finished, so the reader is
// still held when the new reference takes it.
Reference<XInterface> createTreeReader(const Reference<XMultiServiceFactory>&) {
  return Reference<XInterface>(static_cast<XCalendarTreeReader*>(make<SiiCalendarTreeReader>().get()));
}

Reference<XInterface> createExportAggregate(const Reference<XMultiServiceFactory>& serviceManager) {
  return Registration::CreateExportEventServices(serviceManager);
}

// Copies `text` into the field at `offset` of `width` bytes, cut to leave room for its zero.
void putField(char* record, std::size_t offset, std::size_t width, const char* text) {
  // `width` must be at least 1, as width - 1 is unsigned and would wrap at 0. In a field of 5, a
  // text of 3 is copied whole with its zero at offset + 3, while one of 6 loses its last two
  // characters and has the zero in the fifth byte.
  std::size_t n = std::min(std::strlen(text), width - 1);
  std::memcpy(record + offset, text, n);
  record[offset + n] = '\0';
}

}  // namespace

// Answers from the same SI_HAVE_ switches that CreateFormat compiles by, so the two must change
// together: a true here for a format CreateFormat leaves empty would make GetFactory hand out a
// factory whose creator returns null. XML and XCal share one switch because one class serves both.
bool SiiCalendarRegistration::IsFormatBuilt(SiFormat format) noexcept {
  switch (format) {
    case SiFormat::ICalendar:
      return true;
    case SiFormat::XML:
    case SiFormat::XCal:
#ifdef SI_HAVE_XML_FORMAT
      return true;
#else
      return false;
#endif
    case SiFormat::CDE:
#ifdef SI_HAVE_CDE_FORMAT
      return true;
#else
      return false;
#endif
    case SiFormat::JCal:
#ifdef SI_HAVE_JCAL_FORMAT
      return true;
#else
      return false;
#endif
  }
  return false;
}

// Builds the format behind a base pointer whose type, tree or record format, tells SiFilterFormat
// which sort it holds. A format left out of the build breaks out of the switch to the empty
// result, which createService tests.
SiFilterFormat SiiCalendarRegistration::CreateFormat(SiFormat format,
                                                    const Reference<XMultiServiceFactory>& serviceManager) {
  switch (format) {
    case SiFormat::ICalendar:
      return SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<SiTextFormat>()));
    case SiFormat::XML:
#ifdef SI_HAVE_XML_FORMAT
      return SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<SiiCalendarXML>(serviceManager)));
#else
      break;
#endif
    case SiFormat::XCal:
#ifdef SI_HAVE_XML_FORMAT
      return SiFilterFormat(std::unique_ptr<SiTreeFormat>(
          std::make_unique<SiiCalendarXML>(serviceManager, SiiCalendarXML::Dialect::XCal)));
#else
      break;
#endif
    case SiFormat::CDE:
#ifdef SI_HAVE_CDE_FORMAT
      return SiFilterFormat(std::unique_ptr<SiRecordFormat>(std::make_unique<SiiCalendarCDE>()));
#else
      break;
#endif
    case SiFormat::JCal:
#ifdef SI_HAVE_JCAL_FORMAT
      return SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<SiJCalFormat>()));
#else
      break;
#endif
  }
  (void)serviceManager;
  return {};
}

// Without a key nothing is written and the answer is false. Rows are registered whether or not
// their format is built; a name whose format is absent is turned away later, in GetFactory.
bool SiiCalendarRegistration::WriteRegEntry(const Reference<XRegistryKey>& key) {
  if (!key) return false;
  writeFilterKeys(key, Dir::Import, kImportFilterService);
  key->createKey(u"/" + str(kImportFiltersImplementation) + u"/KEMO/SERVICES/" + str(kImportFiltersService));
  writeFilterKeys(key, Dir::Export, kExportFilterService);
  key->createKey(u"/" + str(kExportFiltersImplementation) + u"/KEMO/SERVICES/" + str(kExportFiltersService));
  key->createKey(u"/" + str(SiiCalendarTreeReader::kImplementationName) + u"/KEMO/SERVICES/" +
                 str(SiiCalendarTreeReader::kServiceName));
  return true;
}

void SiiCalendarRegistration::WriteRegServices(const Reference<XRegistryKey>& key,
                                               const Sequence<std::u16string>& names) {
  if (!key) return;
  for (const std::u16string& name : names) key->createKey(name);
}

Reference<XInterface> SiiCalendarRegistration::GetFactory(std::u16string_view implementationName,
                                                          const Reference<XMultiServiceFactory>& serviceManager) {
  const std::u16string name(implementationName);
  for (std::size_t i = 0; i < _FilterRows.size(); ++i) {
    const SiFilterRow& row = _FilterRows[i];
    if (row.ImplementationName != implementationName) continue;
    // Refused before a factory exists, so the caller learns at lookup that the format is absent
    // and not from a null instance later.
    if (!IsFormatBuilt(row.Format)) return {};
    const Sequence<std::u16string> services = row.Direction == Dir::Import
                                                  ? SiiCalendarImport::getSupportedServiceNames_Static()
                                                  : SiiCalendarExport::getSupportedServiceNames_Static();
    return Reference<XInterface>(createSingleFactory(serviceManager, name, kCreators[i], services));
  }
  if (implementationName == SiiCalendarTreeReader::kImplementationName) {
    return Reference<XInterface>(
        createSingleFactory(serviceManager, name, &createTreeReader, {str(SiiCalendarTreeReader::kServiceName)}));
  }
  if (implementationName == kImportFiltersImplementation) {
    return Reference<XInterface>(
        createOneInstanceFactory(serviceManager, name, &createImportAggregate, {str(kImportFiltersService)}));
  }
  if (implementationName == kExportFiltersImplementation) {
    return Reference<XInterface>(createOneInstanceFactory(serviceManager, name, &createExportAggregate,
                                                          {str(kExportFiltersDeclaredService)}));
  }
  return {};
}

Reference<XInterface> SiiCalendarRegistration::CreateImportServices(
    const Reference<XMultiServiceFactory>& serviceManager) {
  return createMultiServiceFactory(serviceManager, kImportFilterService);
}

Reference<XInterface> SiiCalendarRegistration::CreateExportEventServices(
    const Reference<XMultiServiceFactory>& serviceManager) {
  return createMultiServiceFactory(serviceManager, kExportFilterService);
}

// The fields lie end to end: time at 0, date at 20, version at 40, kind at 45 and build text from
// 46 to 50, which makes kVersionRecordSize. The caller's buffer must be that large, and changing
// one width moves every later offset and that constant.
void SiiCalendarRegistration::FillVersionRecord(char* record) noexcept {
  // __TIME__ is "HH:MM:SS" and __DATE__ "Mmm dd yyyy" (day padded with a blank).
  putField(record, 0, 20, __TIME__);
  // Date and time are those of compiling this source, so relinking alone does not change them.
  putField(record, 20, 20, __DATE__);
  putField(record, 40, 5, SI_VERSION_TEXT);
  record[45] = SI_VERSION_KIND;
  putField(record, 46, 5, SI_BUILD_TEXT);
}

}  // namespace si
