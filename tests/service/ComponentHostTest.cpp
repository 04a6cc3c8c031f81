// A host program: it links only the runtime and the reference host, loads the component
// library with dlopen and reaches every filter through the entry points and the service
// manager alone.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sstream>

#include "host/ScheduleHost.h"
#include "platform/ComponentLoader.h"
#include "platform/Diagnostics.h"
#include "platform/ServiceManager.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/XCalendarTreeReader.h"

namespace si {
namespace {

using enum ScheduleProcessAction;

constexpr char16_t kEventImport[] = u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar";
constexpr char16_t kEventExport[] = u"com.kel.vorn.schedule.ScheduleExportEventFilterICalendar";

class Collector final : public ImplHelper<XDiagnosticListener, XScheduleProcessRecordListener> {
 public:
  void diagnostic(const DiagnosticEvent& event) override {
    kinds.push_back(event.Kind);
    reasons.push_back(event.Reason);
  }
  void processRecord(const ScheduleProcessRecordEvent& event) override { actions.push_back(event.Action); }
  void disposing(const EventObject&) override {}
  std::vector<DiagnosticKind> kinds;
  std::vector<std::u16string> reasons;
  std::vector<ScheduleProcessAction> actions;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ComponentHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library = new ComponentLibrary(SI_COMPONENT_PATH); }

  void SetUp() override {
    manager = createServiceManager();
    registry = createRegistry();
    ASSERT_TRUE(library->writeRegistry(registry));
    registerMultiServiceFactory(manager, registry);
    activated = activateComponent(manager, registry, *library);
  }
  void TearDown() override { Reference<XComponent>::query(manager)->dispose(); }

  // A filter by service name with a collector on its broadcasters.
  Reference<XInterface> filter(const char16_t* service, const Reference<Collector>& collector) {
    Reference<XInterface> f = manager->createInstance(service);
    if (f && collector) {
      Reference<XDiagnosticBroadcaster>::query(f)->addDiagnosticListener(collector);
      Reference<XScheduleProcessRecordBroadcaster>::query(f)->addVetoableProcessRecordListener(collector);
    }
    return f;
  }

  static ComponentLibrary* library;  // loaded once; a component is never unloaded
  Reference<XMultiServiceFactory> manager;
  Reference<XRegistryKey> registry;
  std::size_t activated = 0;
};

ComponentLibrary* ComponentHostTest::library = nullptr;

TEST_F(ComponentHostTest, RegistryNamesTheTwentyThreeImplementationsAndTheBuiltOnesAreActivated) {
  Sequence<RegisteredImplementation> impls = readImplementations(registry);
  EXPECT_EQ(impls.getLength(), 23);
  EXPECT_GE(activated, 6u);  // the iCalendar text filters and the aggregates at least
  for (const char16_t* service : {kEventImport, kEventExport, u"com.kel.vorn.schedule.ScheduleImportTaskFilterICalendar",
                                  u"com.kel.vorn.schedule.ScheduleExportTaskFilterICalendar"}) {
    SCOPED_TRACE(toUtf8(service));
    Reference<XInterface> f = manager->createInstance(service);
    ASSERT_TRUE(f);
    EXPECT_TRUE(Reference<XServiceInfo>::query(f)->supportsService(service));
    EXPECT_TRUE(Reference<XCancellable>::query(f));
  }
  EXPECT_FALSE(library->getFactory(u"com.kel.vorn.schedule.iCalendar.EventImport.v10", manager, registry));
  Reference<XInterface> reader = manager->createInstance(u"com.kel.vorn.schedule.ICalendarTreeReader");
  EXPECT_TRUE(Reference<XCalendarTreeReader>::query(reader));
  EXPECT_EQ(Reference<XServiceInfo>::query(reader)->getImplementationName(), u"com.kel.vorn.schedule.iCalendar.TreeReader.V10");
  ComponentVersion v = library->version();
  EXPECT_EQ(v.BuildDate.size(), 11u);
  EXPECT_FALSE(v.Version.empty());
}

TEST_F(ComponentHostTest, AggregateOffersTheImportFilters) {
  auto imports = Reference<XMultiServiceFactory>::query(manager->createInstance(u"com.kel.vorn.schedule.ScheduleImportFilters"));
  ASSERT_TRUE(imports);
  EXPECT_EQ(imports->getAvailableServiceNames().getLength(), 10);
  EXPECT_TRUE(Reference<XScheduleImport>::query(imports->createInstance(kEventImport)));
  auto again = manager->createInstance(u"com.kel.vorn.schedule.ScheduleImportFilters");
  EXPECT_EQ(again.get(), static_cast<XInterface*>(imports.get()));
}

TEST_F(ComponentHostTest, ContainerWithoutTypeIsReportedThroughTheDiagnosticListener) {
  Reference<XScheduleSession> session = host::openSchedule("");
  Reference<XPropertySet> container = host::createContainerDescriptor(session, host::kEventContainer);
  container->setPropertyValue(u"ContainerType", Any());
  auto collector = make<Collector>();
  auto importer = Reference<XScheduleImport>::query(filter(kEventImport, collector));
  ASSERT_TRUE(importer);
  importer->importToSchedule(createMemoryInputStream("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), session, container);
  EXPECT_EQ(collector->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::NoContainerType}));
  EXPECT_EQ(collector->reasons, (std::vector<std::u16string>{u"container has no type"}));
  EXPECT_TRUE(collector->actions.empty());
}

TEST_F(ComponentHostTest, ImportsAndExportsTheSampleThroughTheEntryPointsAlone) {
  Reference<XScheduleSession> session = host::openSchedule("", u"Europe/Berlin");
  auto collector = make<Collector>();
  auto importer = Reference<XScheduleImport>::query(filter(kEventImport, collector));
  ASSERT_TRUE(importer);
  importer->importToSchedule(createMemoryInputStream(readFile(SI_SOURCE_DIR "/tests/data/sample.ics")), session,
                             host::createContainerDescriptor(session, host::kEventContainer));
  ASSERT_FALSE(collector->actions.empty());
  EXPECT_EQ(collector->actions.front(), ReadBegins);
  EXPECT_EQ(std::count(collector->actions.begin(), collector->actions.end(), Record), 3);

  auto exportCollector = make<Collector>();
  auto exporter = Reference<XCursorExport>::query(filter(kEventExport, exportCollector));
  ASSERT_TRUE(exporter);
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  Reference<XOutputStream> out = createMemoryOutputStream();
  exporter->exportFromCursor(out, session,
                             cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), 0));
  const std::string text = memoryStreamBytes(out);
  std::size_t events = 0;
  for (std::size_t at = text.find("BEGIN:VEVENT"); at != std::string::npos; at = text.find("BEGIN:VEVENT", at + 1)) ++events;
  EXPECT_EQ(events, 3u);
  EXPECT_NE(text.find("UID:20250310-weekly-standup@harbourlane.example"), std::string::npos);
}

TEST_F(ComponentHostTest, CancelledImportStoresNothing) {
  Reference<XScheduleSession> session = host::openSchedule("");
  auto collector = make<Collector>();
  Reference<XInterface> f = filter(kEventImport, collector);
  Reference<XCancellable>::query(f)->cancel();
  Reference<XScheduleImport>::query(f)->importToSchedule(
      createMemoryInputStream(readFile(SI_SOURCE_DIR "/tests/data/sample.ics")), session,
      host::createContainerDescriptor(session, host::kEventContainer));
  EXPECT_EQ(std::count(collector->actions.begin(), collector->actions.end(), Record), 0);
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  auto cursor = cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), 0);
  EXPECT_FALSE(cursor->first());
}

// A listener that lets another thread cancel once the first record is on its way.
class CancelFromAnotherThread final : public ImplHelper<XScheduleProcessRecordListener> {
 public:
  void processRecord(const ScheduleProcessRecordEvent& event) override {
    if (event.Action != ScheduleProcessAction::Record) return;
    ++records;
    started.store(true);
    // Give the canceller its chance: wait until it cancelled (bounded, so a broken cancel
    // fails the test instead of hanging it).
    for (int i = 0; i < 2000 && !cancelled.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void disposing(const EventObject&) override {}
  std::atomic<bool> started{false};
  std::atomic<bool> cancelled{false};
  int records = 0;
};

TEST_F(ComponentHostTest, CancelFromAnotherThreadStopsAtTheNextRecord) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
  constexpr int kEvents = 500;
  for (int i = 0; i < kEvents; ++i) {
    text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART:20250101T100000Z\r\nSUMMARY:e\r\nEND:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  Reference<XScheduleSession> session = host::openSchedule("");
  Reference<XInterface> f = manager->createInstance(kEventImport);
  auto listener = make<CancelFromAnotherThread>();
  Reference<XScheduleProcessRecordBroadcaster>::query(f)->addVetoableProcessRecordListener(listener);
  auto cancel = Reference<XCancellable>::query(f);
  std::thread canceller([&] {
    while (!listener->started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel->cancel();
    listener->cancelled.store(true);
  });
  Reference<XScheduleImport>::query(f)->importToSchedule(createMemoryInputStream(text), session,
                                                         host::createContainerDescriptor(session, host::kEventContainer));
  canceller.join();
  EXPECT_EQ(listener->records, 1);
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  auto cursor = cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), 0);
  int stored = 0;
  for (bool on = cursor->first(); on; on = cursor->next(1)) ++stored;
  EXPECT_EQ(stored, 1);
}

}  // namespace
}  // namespace si
