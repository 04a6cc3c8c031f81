// The import and export services against the reference host (in-memory store).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/ScheduleHost.h"
#include "engine/SiTextFormat.h"
#include "platform/Diagnostics.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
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

// The text format read as a whole tree only: the service imports it the way it imports
// every format that cannot hand over one component at a time.
class WholeTreeText final : public SiTreeFormat {
 public:
  bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output, SiFormatContext* context) override {
    return text_.ReadItemsFrom(input, output, context);
  }
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                        SiFormatContext* context) override {
    return text_.WriteICalendarTo(output, tree, context);
  }

 private:
  SiTextFormat text_;
};

// Keeps what an import tells: every listener event (with the UID of a record), every report;
// vetoes the record "veto" and cancels the run at the record `cancelAt`.
class ImportLog final : public ImplHelper<XDiagnosticListener, XScheduleProcessRecordListener> {
 public:
  ImportLog(Reference<XCancellable> cancel, std::u16string cancelAt) : cancel_(std::move(cancel)), cancelAt_(std::move(cancelAt)) {}
  void diagnostic(const DiagnosticEvent& event) override {
    lines.push_back("report " + std::to_string(static_cast<int>(event.Kind)) + " " + toUtf8(event.Name) + " " +
                    toUtf8(event.Uid) + " " + std::to_string(event.Line));
  }
  void processRecord(const ScheduleProcessRecordEvent& event) override {
    std::string line = "event " + std::to_string(static_cast<int>(event.Action));
    if (auto record = Reference<XPropertySet>::query(event.Record)) {
      const std::u16string uid = *record->getPropertyValue(u"Uid").get<std::u16string>();
      line += " " + toUtf8(uid);
      if (uid == cancelAt_) cancel_->cancel();
      if (uid == u"veto") throw ScheduleProcessRecordVetoException(u"no");
    }
    lines.push_back(line);
  }
  void disposing(const EventObject&) override {}
  std::vector<std::string> lines;

 private:
  Reference<XCancellable> cancel_;
  std::u16string cancelAt_;
};

struct ImportResult {
  std::vector<std::string> told;
  std::string stored;  // the store exported as text, without its stamps
};

ImportResult importWith(std::unique_ptr<SiTreeFormat> format, const std::string& calendar, const std::u16string& cancelAt) {
  Reference<XScheduleSession> session = host::openSchedule("", u"Europe/Berlin");
  Reference<SiiCalendarImport> importer = make<SiiCalendarImport>();
  importer->setFormat(SiFilterFormat(std::move(format)));
  auto log = make<ImportLog>(Reference<XCancellable>::query(Reference<XScheduleImport>(importer.get())), cancelAt);
  importer->addDiagnosticListener(log);
  importer->addVetoableProcessRecordListener(log);
  importer->importToSchedule(createMemoryInputStream(calendar), session,
                             host::createContainerDescriptor(session, host::kEventContainer));
  // The log holds the importer (to cancel it): taken off, so that neither keeps the other.
  importer->removeDiagnosticListener(log);
  importer->removeVetoableProcessRecordListener(log);
  Reference<SiiCalendarExport> exporter = make<SiiCalendarExport>();
  exporter->setFormat(SiFilterFormat(std::unique_ptr<SiTreeFormat>(std::make_unique<WholeTreeText>())));
  Reference<XOutputStream> out = createMemoryOutputStream();
  exporter->exportToSchedule(out, session, host::createContainerDescriptor(session, host::kEventContainer));
  std::string stored = memoryStreamBytes(out);
  // DTSTAMP is the moment of the export, and a LAST-MODIFIED the file did not give is the
  // moment of the insert: two imports a second apart differ there.
  for (const char* stamp : {"DTSTAMP:", "LAST-MODIFIED:"}) {
    for (std::size_t at; (at = stored.find(stamp)) != std::string::npos;) stored.erase(at, stored.find("\r\n", at) + 2 - at);
  }
  return {log->lines, stored};
}

// Zones and METHOD after the events, a second VCALENDAR, an event outside any calendar, a
// calendar of a zone alone, lines the reader drops, a vetoed record.
constexpr char kScatteredCalendar[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:one\r\nDTSTART;TZID=Office:20240301T100000\r\nDTEND;TZID=Office:20240301T110000\r\n"
    "SUMMARY:first\r\nX-UNKNOWN:dropped\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:veto\r\nDTSTART:20240302T100000Z\r\nEND:VEVENT\r\n"
    "NO COLON HERE\r\n"
    "BEGIN:VEVENT\r\nUID:two\r\nDTSTART;TZID=Office:20240801T100000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
    "METHOD:REQUEST\r\nEND:VCALENDAR\r\n"
    "BEGIN:VEVENT\r\nUID:outside\r\nDTSTART:20240303T100000Z\r\nEND:VEVENT\r\n"
    "BEGIN:VCALENDAR\r\nMETHOD:PUBLISH\r\nBEGIN:VTODO\r\nUID:task\r\nEND:VTODO\r\n"
    "BEGIN:VEVENT\r\nUID:three\r\nDTSTART;TZID=Office:20240304T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
    "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Alone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n";

// The text format imports one component at a time; what it stores and tells is what the
// import of the whole tree stores and tells, also when the run is cancelled.
TEST(StreamedImport, StoresAndTellsWhatTheWholeTreeImportDoes) {
  SiTypeRegistration types;
  for (const char16_t* cancelAt : {u"", u"one", u"two", u"outside", u"three"}) {
    SCOPED_TRACE("cancelled at: " + toUtf8(cancelAt));
    const ImportResult whole = importWith(std::make_unique<WholeTreeText>(), kScatteredCalendar, cancelAt);
    const ImportResult streamed = importWith(std::make_unique<SiTextFormat>(), kScatteredCalendar, cancelAt);
    EXPECT_EQ(streamed.told, whole.told);
    EXPECT_EQ(streamed.stored, whole.stored);
    if (*cancelAt == 0) {
      // The METHOD and zone written after the events apply to them.
      EXPECT_NE(whole.stored.find("METHOD:REQUEST"), std::string::npos) << whole.stored;
      EXPECT_NE(whole.stored.find("DTSTART;TZID=Europe/"), std::string::npos) << whole.stored;
      EXPECT_EQ(std::count_if(whole.told.begin(), whole.told.end(),
                              [](const std::string& l) { return l.rfind("event 4 ", 0) == 0; }),
                4)
          << "one, two, outside and three offered";
    }
  }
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
