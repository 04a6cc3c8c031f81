/*
 * Tests how the calendar filters are registered and then created. The first tests write the
 * registration into a new registry and flatten the key tree into a map of paths and values, which
 * they compare with the table of filter rows. The FactoryTest fixture carries the same
 * registration on into a service manager, so that its tests can ask for factories, make instances
 * and look at the format and kind each instance received. The remaining tests cover the null
 * service manager and the layout of the version record.
 */
#include "service/SiiCalendarRegistration.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "platform/ComponentLoader.h"
#include "platform/TextEncoding.h"
#include "service/SiiCalendarEntryPoints.h"
#include "service/SiiCalendarExport.h"
#include "service/SiiCalendarImport.h"

namespace si {
namespace {

using Registration = SiiCalendarRegistration;

// Every key of the tree below `key` with its value ("" for none, "L:n", "S:text").
void collect(const Reference<XRegistryKey>& key, const std::u16string& path, std::map<std::string, std::string>& out) {
  // Walks the tree depth first: each child adds its own entry, if it gets one, and then passes its
  // path down as the prefix for its children.
  for (const std::u16string& name : key->getKeyNames()) {
    Reference<XRegistryKey> child = key->openKey(name);
    const std::u16string childPath = path + u"/" + name;
    std::string value;
    switch (child->getValueType()) {
      case RegistryValueType::Long: value = "L:" + std::to_string(child->getLongValue()); break;
      case RegistryValueType::String: value = "S:" + toUtf8(child->getStringValue()); break;
      default: break;
    }
    // Only leaves and keys with a value get an entry. An inner key without a value, such as KEMO
    // or Properties, shows up just as part of its children's paths, so the key counts in the tests
    // don't include it.
    if (child->getKeyNames().getLength() == 0 || !value.empty()) out[toUtf8(childPath)] = value;
    collect(child, childPath, out);
  }
}

// Each call starts from a new registry, so a test sees just the keys of one registration run.
std::map<std::string, std::string> registered() {
  Reference<XRegistryKey> root = createRegistry();
  EXPECT_TRUE(exService_writeRegEntry(root.get()));
  std::map<std::string, std::string> keys;
  collect(root, u"", keys);
  return keys;
}

// The 123 entries are 43 service keys plus 80 properties. The table has 20 rows, and each row
// writes two service keys (40 in all) and the four properties Type, UINameService, UINameKey and
// Extension (80 in all). A new row therefore raises the total by six, and the numbers here have to
// follow.
TEST(Registration, WritesTheHundredAndTwentyThreeKeysAndTheSameAgain) {
  const auto keys = registered();
  EXPECT_EQ(keys.size(), 123u);
  std::size_t services = 0, properties = 0;
  for (const auto& [path, value] : keys) {
    services += path.find("/KEMO/SERVICES/") != std::string::npos ? 1 : 0;
    properties += path.find("/Properties/") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(services, 43u);  // 40 filter keys, the 2 aggregates and the tree reader
  EXPECT_EQ(properties, 80u);
  EXPECT_EQ(keys.count("/com.kel.vorn.schedule.ScheduleExportFilters.V10/KEMO/SERVICES/"
                       "com.kel.vorn.schedule.ScheduleExportFilters"), 1u);
  EXPECT_EQ(keys.count("/com.kel.vorn.schedule.iCalendar.TreeReader.V10/KEMO/SERVICES/"
                       "com.kel.vorn.schedule.ICalendarTreeReader"), 1u);

  // Registering twice into one registry must leave the same paths and values as registering once,
  // so a repeated run neither adds keys nor changes any.
  Reference<XRegistryKey> twice = createRegistry();
  exService_writeRegEntry(twice.get());
  exService_writeRegEntry(twice.get());
  std::map<std::string, std::string> again;
  collect(twice, u"", again);
  EXPECT_EQ(again, keys);
}

TEST(Registration, PropertiesOfEveryFilter) {
  const auto keys = registered();
  for (const SiFilterRow& row : Registration::_FilterRows) {
    const std::string base = "/" + toUtf8(row.ImplementationName);
    SCOPED_TRACE(base);
    const std::string generic = row.Direction == SiDirection::Import ? "com.kel.vorn.schedule.ScheduleImportFilter"
                                                                     : "com.kel.vorn.schedule.ScheduleExportFilter";
    // Each filter is registered under two service names: the general one for its direction, which
    // all filters of that direction share, and its own from the row.
    EXPECT_EQ(keys.count(base + "/KEMO/SERVICES/" + generic), 1u);
    EXPECT_EQ(keys.count(base + "/KEMO/SERVICES/" + toUtf8(row.ServiceName)), 1u);
    EXPECT_EQ(keys.at(base + "/Properties/Type"), row.Kind == ScheduleImportType::Tasks ? "L:1" : "L:0");
    EXPECT_EQ(keys.at(base + "/Properties/UINameService"), "S:com.kel.vorn.address.ResourceInternationalizer");
    EXPECT_EQ(keys.at(base + "/Properties/UINameKey"), "S:" + toUtf8(row.UINameKey));
    EXPECT_EQ(keys.at(base + "/Properties/Extension"), "S:" + toUtf8(row.Extension));
  }
  // Import and export of one format and kind share their display key and extension: the
  // first twelve rows six imports and then six exports, the xCal and the jCal rows two and two.
  for (const auto [first, offset, n] :
       {std::array<int, 3>{0, 6, 6}, std::array<int, 3>{12, 2, 2}, std::array<int, 3>{16, 2, 2}}) {
    // Each triple gives the first import row, the distance to its export partner and the number of
    // pairs. With 12, 2, 2 the loop compares row 12 with 14 and row 13 with 15. The table order is
    // thus part of what is tested: a row inserted in the middle shifts the pairs.
    for (int i = first; i < first + n; ++i) {
      SCOPED_TRACE(toUtf8(Registration::_FilterRows[i].ImplementationName));
      EXPECT_EQ(Registration::_FilterRows[i].Direction, SiDirection::Import);
      EXPECT_EQ(Registration::_FilterRows[i + offset].Direction, SiDirection::Export);
      EXPECT_EQ(Registration::_FilterRows[i].Format, Registration::_FilterRows[i + offset].Format);
      EXPECT_EQ(Registration::_FilterRows[i].UINameKey, Registration::_FilterRows[i + offset].UINameKey);
      EXPECT_EQ(Registration::_FilterRows[i].Extension, Registration::_FilterRows[i + offset].Extension);
      EXPECT_EQ(Registration::_FilterRows[i].Kind, Registration::_FilterRows[i + offset].Kind);
    }
  }
}

TEST(Registration, WriteRegServicesMakesOneKeyPerName) {
  Reference<XRegistryKey> root = createRegistry();
  // One name contains a slash, the separator of key paths; it must be found again under the very
  // string it was written with.
  Sequence<std::u16string> names{u"a/b", u"c"};
  SiiCalendar_writeRegServices(root.get(), &names);
  EXPECT_TRUE(root->openKey(u"a/b"));
  EXPECT_TRUE(root->openKey(u"c"));
}

// Brings up a service manager the way a host would: write the registration, hand the registry to
// the manager, then insert a factory for each implementation read back from the registry. The
// order matters, since readImplementations can only list what WriteRegEntry has already written.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = createServiceManager();
    registry = createRegistry();
    ASSERT_TRUE(Registration::WriteRegEntry(registry));
    registerMultiServiceFactory(manager, registry);
    auto registration = Reference<XServiceRegistration>::query(manager);
    for (const RegisteredImplementation& impl : readImplementations(registry)) {
      auto factory = Reference<XSingleServiceFactory>::query(Registration::GetFactory(impl.Name, manager));
      // A row whose format is not built is still registered but has no factory, so it is left out
      // here instead of failing the setup.
      if (!factory) continue;
      registration->insertFactory(impl.Name, factory);
    }
  }
  void TearDown() override { Reference<XComponent>::query(manager)->dispose(); }

  Reference<XMultiServiceFactory> manager;
  Reference<XRegistryKey> registry;
};

TEST_F(FactoryTest, NamesThatDifferInCaseOrLengthSelectNothing) {
  // Lookup needs the exact implementation name. The entries differ in one letter's case, by a
  // trailing space, by a missing last digit, by being empty and by lacking the .V10 suffix; the
  // null name is tried separately below.
  const char16_t* names[] = {u"com.kel.vorn.schedule.icalendar.EventImport.V10",
                             u"com.kel.vorn.schedule.iCalendar.EventImport.V10 ",
                             u"com.kel.vorn.schedule.iCalendar.EventImport.V1", u"", u"com.kel.vorn.schedule.ScheduleImportFilters"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(toUtf8(name));
    EXPECT_EQ(exService_getFactory(name, manager.get(), registry.get()), nullptr);
  }
  EXPECT_EQ(exService_getFactory(nullptr, manager.get(), registry.get()), nullptr);
}

TEST_F(FactoryTest, EachRowMakesItsServiceWithItsKindAndFreshFormats) {
  for (const SiFilterRow& row : Registration::_FilterRows) {
    SCOPED_TRACE(toUtf8(row.ImplementationName));
    auto factory = Reference<XSingleServiceFactory>::query(Registration::GetFactory(row.ImplementationName, manager));
    // For a format that is not built, GetFactory must return an empty reference, and there is
    // nothing more to check for that row.
    if (!Registration::IsFormatBuilt(row.Format)) {
      EXPECT_FALSE(factory);
      continue;
    }
    ASSERT_TRUE(factory);
    auto info = Reference<XServiceInfo>::query(factory);
    EXPECT_EQ(info->getImplementationName(), row.ImplementationName);
    EXPECT_TRUE(info->supportsService(row.Direction == SiDirection::Import
                                          ? u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar"
                                          : u"com.kel.vorn.schedule.ScheduleExportFilter"));
    Reference<XInterface> a = factory->createInstance();
    Reference<XInterface> b = factory->createInstance();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // The interfaces don't expose the kind or the format, so the test casts down to the
    // implementation class. The raw pointers stay valid because a and b hold the instances until
    // the end of the loop body.
    auto* sa = dynamic_cast<SiiCalendarService*>(Reference<XServiceInfo>::query(a).get());
    auto* sb = dynamic_cast<SiiCalendarService*>(Reference<XServiceInfo>::query(b).get());
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->getImportType(), row.Kind);
    ASSERT_FALSE(sa->getFormat().empty());
    // Two instances from one factory must not share a format object, or one filter's reading state
    // could reach the other.
    EXPECT_NE(sa->getFormat().identity(), sb->getFormat().identity());
    // CDE is a record format of its own; text and XML are tree formats the mapping completes.
    EXPECT_EQ(sa->getFormat().records() != nullptr, row.Format == SiFormat::CDE);
    EXPECT_EQ(sa->getFormat().tree() != nullptr, row.Format != SiFormat::CDE);
    const bool isImport = Reference<XScheduleImport>::query(a).is();
    EXPECT_EQ(isImport, row.Direction == SiDirection::Import);
    // The factory reports the row's implementation name, but the instance reports the common
    // import or export name, whichever row it came from.
    EXPECT_EQ(Reference<XServiceInfo>::query(a)->getImplementationName(),
              isImport ? u"com.kel.vorn.schedule.iCalendar.Import.V10" : u"com.kel.vorn.schedule.iCalendar.Export.V10");
  }
}

TEST_F(FactoryTest, AggregatesAreOneInstanceOverTheFilters) {
  auto importFactory =
      Reference<XSingleServiceFactory>::query(Registration::GetFactory(Registration::kImportFiltersImplementation, manager));
  auto exportFactory =
      Reference<XSingleServiceFactory>::query(Registration::GetFactory(Registration::kExportFiltersImplementation, manager));
  ASSERT_TRUE(importFactory && exportFactory);
  EXPECT_EQ(Reference<XServiceInfo>::query(exportFactory)->getSupportedServiceNames(),
            (Sequence<std::u16string>{u"com.kel.vorn.schedule.ScheduleEventFilters"}));
  Reference<XInterface> first = importFactory->createInstance();
  Reference<XInterface> second = importFactory->createInstance();
  ASSERT_TRUE(first);
  // Unlike the filter factories, which make a new object per call, the factory of an aggregate
  // returns the same object again.
  EXPECT_EQ(first.get(), second.get());

  auto imports = Reference<XMultiServiceFactory>::query(first);
  ASSERT_TRUE(imports);
  Sequence<std::u16string> names = imports->getAvailableServiceNames();
  // Ten is the number of import rows, half of the 20 in the table.
  EXPECT_EQ(names.getLength(), 10);  // registered, whether built or not
  auto filter = imports->createInstance(u"com.kel.vorn.schedule.ScheduleImportTaskFilterICalendar");
  ASSERT_TRUE(Reference<XScheduleImport>::query(filter));
  EXPECT_EQ(dynamic_cast<SiiCalendarService*>(Reference<XServiceInfo>::query(filter).get())->getImportType(),
            ScheduleImportType::Tasks);
  // The import aggregate answers only for import filters, so an export service name gives an empty
  // reference. The filter above was requested by service name; the export one below is requested
  // by implementation name, and both ways have to work.
  EXPECT_FALSE(imports->createInstance(u"com.kel.vorn.schedule.ScheduleExportEventFilterICalendar"));

  auto exports = Reference<XMultiServiceFactory>::query(exportFactory->createInstance());
  ASSERT_TRUE(exports);
  EXPECT_TRUE(Reference<XScheduleExport>::query(exports->createInstance(u"com.kel.vorn.schedule.iCalendar.EventExport.V10")));
}

TEST(Registration, AggregateCreatorsWithoutAServiceManagerGiveNothing) {
  EXPECT_EQ(createScheduleImportServices(nullptr), nullptr);
  EXPECT_EQ(createScheduleExportEventServices(nullptr), nullptr);
}

// The record is a raw block with text fields at fixed offsets. The date starts at 20 and takes 11
// characters, so its terminator sits at 31; the version starts at 40. The caller owns the block
// and releases it with std::free.
TEST(Registration, VersionRecordFieldsSitAtTheirOffsets) {
  char* record = GetVersionInfo();
  ASSERT_NE(record, nullptr);
  ComponentVersion v = parseVersionRecord(record);
  EXPECT_EQ(v.BuildTime.size(), 8u);
  EXPECT_EQ(v.BuildTime[2], ':');
  EXPECT_EQ(v.BuildDate.size(), 11u);  // "Mmm dd yyyy"
  EXPECT_EQ(record[20 + 11], '\0');
  EXPECT_FALSE(v.Version.empty());
  EXPECT_LE(v.Version.size(), 4u);
  EXPECT_EQ(std::string(record + 40), v.Version);
  EXPECT_LE(v.Build.size(), 4u);
  char* another = GetVersionInfo();
  EXPECT_NE(another, record);  // a new block each call
  std::free(another);
  std::free(record);
}

}  // namespace
}  // namespace si
