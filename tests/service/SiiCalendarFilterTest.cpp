// The import and export services against the reference host (in-memory store).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/ScheduleHost.h"
#include "engine/SiTextFormat.h"
#include "platform/Diagnostics.h"
#include "platform/Streams.h"
#include "service/SiiCalendarExport.h"
#include "service/SiiCalendarImport.h"
#include "service/SiScheduleTarget.h"
#include "service/SiiCalendarNames.h"

namespace si {
namespace {

// A record format that records what the service hands it; the service runs it alone.
struct Calls {
  std::vector<std::string> runs;
  Reference<XScheduleSession> session;
  std::u16string zone;
  bool cursorGiven = false;
  int destroyed = 0;
};

class ProbeFormat final : public SiRecordFormat {
 public:
  explicit ProbeFormat(Calls* calls) : calls_(calls) {}
  ~ProbeFormat() override { ++calls_->destroyed; }
  void ImportRecords(const Reference<XInputStream>&, const Reference<XScheduleSession>& session,
                     const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType, SiServiceContext*) override {
    note("import", session, cursor.is());
  }
  void ExportRecords(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                     const Reference<XOutputStream>& output, ScheduleImportType, SiServiceContext*) override {
    note("export", session, cursor.is());
    output->writeBytes(Sequence<std::int8_t>{'x'});
  }

 private:
  void note(const char* run, const Reference<XScheduleSession>& session, bool cursor) {
    calls_->runs.emplace_back(run);
    calls_->session = session;
    calls_->zone = session ? session->getTimeZoneUid() : u"";
    calls_->cursorGiven = cursor;
  }
  Calls* calls_;
};

// A tree format that hands out a fixed tree and keeps the tree it is given to write; the
// service composes it with the import or export mapping.
class FixedTreeFormat final : public SiTreeFormat {
 public:
  FixedTreeFormat(SiPropertySequence read, SiPropertySequence* written) : read_(std::move(read)), written_(written) {}
  bool ReadItemsFrom(const Reference<XInputStream>&, SiPropertySequence& output, SiFormatContext*) override {
    output = read_;
    return true;
  }
  bool WriteICalendarTo(const Reference<XOutputStream>&, const SiPropertySequence& tree, SiFormatContext*) override {
    *written_ = tree;
    return true;
  }

 private:
  SiPropertySequence read_;
  SiPropertySequence* written_;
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
    service->setFormat(SiFilterFormat(std::unique_ptr<SiRecordFormat>(std::make_unique<ProbeFormat>(&calls))));
    service->addDiagnosticListener(listener);
  }
};

class FilterTest : public ::testing::Test {
 protected:
  Reference<XScheduleSession> session = host::openSchedule("", u"Europe/Berlin");
  Reference<XPropertySet> events = host::createContainerDescriptor(session, host::kEventContainer);
  Reference<XInputStream> input = createMemoryInputStream("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
};

TEST_F(FilterTest, ImportToScheduleUsesAUtcCopyOfTheSessionAndConsumesTheFormat) {
  Made<SiiCalendarImport> m;
  m.service->importToSchedule(input, session, events);
  EXPECT_EQ(m.calls.runs, (std::vector<std::string>{"import"}));
  EXPECT_NE(m.calls.session.get(), session.get());
  EXPECT_EQ(m.calls.zone, u"UTC");
  EXPECT_EQ(session->getTimeZoneUid(), u"Europe/Berlin");
  EXPECT_TRUE(m.calls.cursorGiven);
  EXPECT_EQ(m.calls.destroyed, 1);
  EXPECT_TRUE(m.service->getFormat().empty());
  EXPECT_EQ(events->getPropertyValue(u"PropertyNames"), Any(SiiCalendarNames::CreateNames(ScheduleImportType::Events)));
  m.service->importToSchedule(input, session, events);  // later calls do nothing
  EXPECT_EQ(m.calls.runs.size(), 1u);
}

TEST_F(FilterTest, ExportToScheduleUsesAUtcCopyAndExportFromCursorTheSessionAsGiven) {
  Made<SiiCalendarExport> schedule;
  Reference<XOutputStream> out = createMemoryOutputStream();
  schedule.service->exportToSchedule(out, session, events);
  EXPECT_EQ(schedule.calls.runs, (std::vector<std::string>{"export"}));
  EXPECT_NE(schedule.calls.session.get(), session.get());
  EXPECT_EQ(schedule.calls.zone, u"UTC");

  Made<SiiCalendarExport> cursor;
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  Reference<XScheduleCursor> c = cursors->createCursor(events, host::kReadCursor);
  Reference<XOutputStream> once = createMemoryOutputStream();
  cursor.service->exportFromCursor(once, session, c);
  cursor.service->exportFromCursor(once, session, c);
  EXPECT_EQ(cursor.calls.runs, (std::vector<std::string>{"export"}));
  EXPECT_EQ(cursor.calls.session.get(), session.get());
  EXPECT_EQ(memoryStreamBytes(once), "x");  // written the first time only
}

TEST_F(FilterTest, ContainerWithoutTypeDoesNothingAndSaysWhy) {
  Made<SiiCalendarImport> m;
  events->setPropertyValue(u"ContainerType", Any());
  m.service->importToSchedule(input, session, events);
  EXPECT_TRUE(m.calls.runs.empty());
  EXPECT_FALSE(m.service->getFormat().empty());  // still there for a later call
  EXPECT_EQ(m.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::NoContainerType}));
  EXPECT_EQ(m.listener->reasons, (std::vector<std::u16string>{u"container has no type"}));
}

// Each missing companion or result stops the filter before the format runs, with a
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
    EXPECT_TRUE(m.calls.runs.empty());
    EXPECT_EQ(m.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::ScheduleNotOpened}));
    ASSERT_EQ(m.listener->reasons.size(), 1u);
    EXPECT_EQ(m.listener->reasons[0], u"schedule not opened");
  }
  Made<SiiCalendarImport> noCursor;
  noCursor.service->importToCursor(input, session, nullptr);
  EXPECT_TRUE(noCursor.calls.runs.empty());
  Made<SiiCalendarImport> noInput;
  noInput.service->importToSchedule(nullptr, session, tasks);
  EXPECT_TRUE(noInput.calls.runs.empty());
  Made<SiiCalendarExport> noOutput;
  noOutput.service->exportToSchedule(nullptr, session, events);
  EXPECT_TRUE(noOutput.calls.runs.empty());
  EXPECT_EQ(noOutput.listener->kinds, (std::vector<DiagnosticKind>{DiagnosticKind::ScheduleNotOpened}));
}

// A tree format is read and its tree written into the host by the import mapping; the
// export mapping's tree is what the format is given to write.
TEST_F(FilterTest, TreeFormatsAreComposedWithTheMapping) {
  SiTypeRegistration types;  // the reader's typed times are engine structures
  SiTextFormat text;
  SiPropertySequence tree;
  ASSERT_TRUE(text.ReadItemsFrom(createMemoryInputStream("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:one\r\n"
                                                         "DTSTART:20240101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
                                 tree, nullptr));
  SiPropertySequence written;
  Reference<SiiCalendarImport> importer = make<SiiCalendarImport>();
  importer->setFormat(SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<FixedTreeFormat>(tree, &written))));
  importer->importToSchedule(input, session, events);
  EXPECT_TRUE(importer->getFormat().empty());

  Reference<SiiCalendarExport> exporter = make<SiiCalendarExport>();
  exporter->setFormat(SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<FixedTreeFormat>(tree, &written))));
  exporter->exportToSchedule(createMemoryOutputStream(), session, events);
  ASSERT_EQ(written.getLength(), 1);
  EXPECT_EQ(written[0].ValueText, u"VCALENDAR");
  const SiPropertySequence* children = written[0].children();
  ASSERT_NE(children, nullptr);
  int vevents = 0;
  for (const SiiCalendarProperty& child : *children) {
    if (child.ValueText != u"VEVENT") continue;
    ++vevents;
    bool uid = false;
    for (const SiiCalendarProperty& p : *child.children()) uid = uid || (p.Name == u"UID" && p.ValueText == u"one");
    EXPECT_TRUE(uid) << "the imported record is the one exported";
  }
  EXPECT_EQ(vevents, 1);
}

TEST_F(FilterTest, KindOtherThanEventsOrTasksDoesNothing) {
  Made<SiiCalendarExport> m(static_cast<ScheduleImportType>(2));
  m.service->exportToSchedule(createMemoryOutputStream(), session, events);
  EXPECT_TRUE(m.calls.runs.empty());
}

TEST(FilterNames, NamesAndInterfaces) {
  Reference<SiiCalendarExport> exporter = make<SiiCalendarExport>();
  Reference<SiiCalendarImport> importer = make<SiiCalendarImport>();
  EXPECT_EQ(exporter->getImplementationName(), u"com.kel.vorn.schedule.iCalendar.Export.V10");
  EXPECT_EQ(importer->getImplementationName(), u"com.kel.vorn.schedule.iCalendar.Import.V10");
  EXPECT_TRUE(importer->supportsService(u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar"));
  EXPECT_FALSE(importer->supportsService(u"com.kel.vorn.schedule.ScheduleImportFilter"));
  EXPECT_TRUE(exporter->supportsService(u"com.kel.vorn.schedule.ScheduleExportFilter"));
  EXPECT_EQ(exporter->getSupportedServiceNames().getLength(), 12);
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
