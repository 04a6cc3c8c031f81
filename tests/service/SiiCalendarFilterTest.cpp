// The import and export services against the reference host (in-memory store).
#include <gtest/gtest.h>

#include <vector>

#include "host/ScheduleHost.h"
#include "mapping/SiiCalendar.h"
#include "platform/Diagnostics.h"
#include "platform/Streams.h"
#include "service/SiiCalendarExport.h"
#include "service/SiiCalendarImport.h"
#include "service/SiScheduleTarget.h"
#include "service/SiiCalendarNames.h"

namespace si {
namespace {

// A format object that records what the service hands its slots.
struct Calls {
  std::vector<int> slots;
  Reference<XScheduleSession> session;
  std::u16string zone;
  bool cursorGiven = false;
  int destroyed = 0;
};

class ProbeFormat final : public SiiCalendar {
 public:
  explicit ProbeFormat(Calls* calls) : calls_(calls) {}
  ~ProbeFormat() override { ++calls_->destroyed; }
  bool ReadItemsFrom(const Reference<XInputStream>&, SiPropertySequence&) override {
    calls_->slots.push_back(4);
    return true;
  }
  bool WriteICalendarTo(const Reference<XScheduleSession>& session, const Reference<XScheduleUpdateCursor>& cursor,
                        const SiPropertySequence&, ScheduleImportType) override {
    note(5, session, cursor.is());
    return true;
  }
  bool ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                     SiPropertySequence&, ScheduleImportType) override {
    note(6, session, cursor.is());
    return true;
  }
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence&) override {
    calls_->slots.push_back(7);
    output->writeBytes(Sequence<std::int8_t>{'x'});
    return true;
  }

 private:
  void note(int slot, const Reference<XScheduleSession>& session, bool cursor) {
    calls_->slots.push_back(slot);
    calls_->session = session;
    calls_->zone = session ? session->getTimeZoneUid() : u"";
    calls_->cursorGiven = cursor;
  }
  Calls* calls_;
};

class Collector final : public ImplHelper<XDiagnosticListener> {
 public:
  void diagnostic(const DiagnosticEvent& event) override {
    kinds.push_back(event.Kind);
    reasons.push_back(event.Reason);
  }
  void disposing(const EventObject&) override {}
  std::vector<DiagnosticKind> kinds;
  std::vector<std::u16string> reasons;  // the descriptions the events carry for a host
};

// A session that offers nothing but XScheduleSession.
class BareSession final : public ImplHelper<XScheduleSession> {
 public:
  void setTimeZoneUid(const std::u16string&) override {}
  std::u16string getTimeZoneUid() override { return u"UTC"; }
  DateTime convertDateTime(const DateTime& v, const std::u16string&, const std::u16string&) override { return v; }
};

template <class Service>
struct Made {
  Reference<Service> service = make<Service>();
  Calls calls;
  Reference<Collector> listener = make<Collector>();
  explicit Made(ScheduleImportType kind = ScheduleImportType::Events) {
    service->setImportType(kind);
    service->setFormatObject(std::make_unique<ProbeFormat>(&calls));
    service->addDiagnosticListener(listener);
  }
};

class FilterTest : public ::testing::Test {
 protected:
  Reference<XScheduleSession> session = host::openSchedule("", u"Europe/Berlin");
  Reference<XPropertySet> events = host::createContainerDescriptor(session, host::kEventContainer);
  Reference<XInputStream> input = createMemoryInputStream("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
};

TEST_F(FilterTest, ImportToScheduleUsesAUtcCopyOfTheSessionAndConsumesTheFormatObject) {
  Made<SiiCalendarImport> m;
  m.service->importToSchedule(input, session, events);
  EXPECT_EQ(m.calls.slots, (std::vector<int>{4, 5}));
  EXPECT_NE(m.calls.session.get(), session.get());
  EXPECT_EQ(m.calls.zone, u"UTC");
  EXPECT_EQ(session->getTimeZoneUid(), u"Europe/Berlin");
  EXPECT_TRUE(m.calls.cursorGiven);
  EXPECT_EQ(m.calls.destroyed, 1);
  EXPECT_EQ(m.service->getFormatObject(), nullptr);
  EXPECT_EQ(events->getPropertyValue(u"PropertyNames"), Any(SiiCalendarNames::CreateNames(ScheduleImportType::Events)));
  m.service->importToSchedule(input, session, events);  // later calls do nothing
  EXPECT_EQ(m.calls.slots.size(), 2u);
}

TEST_F(FilterTest, ExportToScheduleUsesAUtcCopyAndExportFromCursorTheSessionAsGiven) {
  Made<SiiCalendarExport> schedule;
  Reference<XOutputStream> out = createMemoryOutputStream();
  schedule.service->exportToSchedule(out, session, events);
  EXPECT_EQ(schedule.calls.slots, (std::vector<int>{6, 7}));
  EXPECT_NE(schedule.calls.session.get(), session.get());
  EXPECT_EQ(schedule.calls.zone, u"UTC");

  Made<SiiCalendarExport> cursor;
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  Reference<XScheduleCursor> c = cursors->createCursor(events, host::kReadCursor);
  Reference<XOutputStream> once = createMemoryOutputStream();
  cursor.service->exportFromCursor(once, session, c);
  cursor.service->exportFromCursor(once, session, c);
  EXPECT_EQ(cursor.calls.slots, (std::vector<int>{6, 7}));
  EXPECT_EQ(cursor.calls.session.get(), session.get());
  EXPECT_EQ(memoryStreamBytes(once), "x");  // written the first time only
}

TEST_F(FilterTest, ContainerWithoutTypeDoesNothingAndSaysWhy) {
  Made<SiiCalendarImport> m;
  events->setPropertyValue(u"ContainerType", Any());
  m.service->importToSchedule(input, session, events);
  EXPECT_TRUE(m.calls.slots.empty());
  EXPECT_NE(m.service->getFormatObject(), nullptr);  // still there for a later call
  EXPECT_EQ(m.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::NoContainerType}));
  EXPECT_EQ(m.listener->reasons, (std::vector<std::u16string>{u"container has no type"}));
}

// Each missing companion or result stops the filter before the format object runs, with a
// reason, instead of calling into a null reference.
TEST_F(FilterTest, MissingCompanionsStopTheFilterWithAReason) {
  Reference<XScheduleSession> bare(make<BareSession>());
  Reference<XPropertySet> tasks = host::createContainerDescriptor(session, host::kTaskContainer);
  Reference<XPropertySet> unknown = host::createContainerDescriptor(session, u"Rights.Nothing");
  Reference<XPropertySet> zones = host::createContainerDescriptor(session, host::kTimeZoneContainer);
  struct Case {
    const char* name;
    Reference<XScheduleSession> session;
    Reference<XPropertySet> container;
  } cases[] = {
      {"session that cannot be copied", bare, events},
      {"null session", nullptr, events},
      {"null container", session, nullptr},
      {"host gives no cursor", session, unknown},
      {"cursor adds no records", session, zones},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made<SiiCalendarImport> m;
    m.service->importToSchedule(input, c.session, c.container);
    EXPECT_TRUE(m.calls.slots.empty());
    EXPECT_EQ(m.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::ScheduleNotOpened}));
    ASSERT_EQ(m.listener->reasons.size(), 1u);
    EXPECT_EQ(m.listener->reasons[0], u"schedule not opened");
  }
  Made<SiiCalendarImport> noCursor;
  noCursor.service->importToCursor(input, session, nullptr);
  EXPECT_TRUE(noCursor.calls.slots.empty());
  Made<SiiCalendarImport> noInput;
  noInput.service->importToSchedule(nullptr, session, tasks);
  EXPECT_TRUE(noInput.calls.slots.empty());
  Made<SiiCalendarExport> noOutput;
  noOutput.service->exportToSchedule(nullptr, session, events);
  EXPECT_TRUE(noOutput.calls.slots.empty());
  EXPECT_EQ(noOutput.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::ScheduleNotOpened}));
}

TEST_F(FilterTest, KindOtherThanEventsOrTasksDoesNothing) {
  Made<SiiCalendarExport> m(static_cast<ScheduleImportType>(2));
  m.service->exportToSchedule(createMemoryOutputStream(), session, events);
  EXPECT_TRUE(m.calls.slots.empty());
}

TEST(FilterNames, NamesAndInterfaces) {
  Reference<SiiCalendarExport> exporter = make<SiiCalendarExport>();
  Reference<SiiCalendarImport> importer = make<SiiCalendarImport>();
  EXPECT_EQ(exporter->getImplementationName(), u"com.kel.vorn.schedule.iCalendar.Export.V10");
  EXPECT_EQ(importer->getImplementationName(), u"com.kel.vorn.schedule.iCalendar.Import.V10");
  EXPECT_TRUE(importer->supportsService(u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar"));
  EXPECT_FALSE(importer->supportsService(u"com.kel.vorn.schedule.ScheduleImportFilter"));
  EXPECT_TRUE(exporter->supportsService(u"com.kel.vorn.schedule.ScheduleExportFilter"));
  EXPECT_EQ(exporter->getSupportedServiceNames().getLength(), 8);
  for (std::string_view id : {XScheduleImport::kInterfaceName, XCursorImport::kInterfaceName,
                              XCancellable::kInterfaceName, XDiagnosticBroadcaster::kInterfaceName,
                              XPropertySet::kInterfaceName, XComponent::kInterfaceName}) {
    void* out = nullptr;
    ASSERT_TRUE(importer->queryInterface(id, &out)) << id;
    static_cast<XInterface*>(static_cast<XComponent*>(importer.get()))->release();
  }
  EXPECT_FALSE(Reference<XScheduleExport>::query(importer.get()));
  Sequence<Reference<XIdlClass>> classes = importer->getIdlClasses();
  ASSERT_EQ(classes.getLength(), 1);
  EXPECT_EQ(classes[0]->getName(), u"com.kel.vorn.schedule.iCalendar.Import.V10");
  EXPECT_EQ(classes[0]->getInterfaces().getLength(), 8);
  EXPECT_EQ(classes[0].get(), SiiCalendarImport::getStaticIdlClass().get());
}

}  // namespace
}  // namespace si
