// Import of events and tasks into the reference host.
#include <gtest/gtest.h>

#include "ImportSupport.h"

namespace si::test {
namespace {

using enum ScheduleProcessAction;


using Kind = ScheduleImportType;

// Summer time runs from the last Sunday of March to the last Sunday of October, with no end year.
// Noon on 1 July 2024 is therefore at +0200, or 10:00 UTC, which is the value the tests below
// expect in the store.
constexpr char kBerlinZone[] =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\n"
    "BEGIN:STANDARD\nDTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// The same text is imported twice, once for each kind. Each pass must pick out its own component
// and still resolve the shared VTIMEZONE.
TEST_F(ImportTest, EachKindTakesItsComponentsAndBothTakeTheZones) {
  const std::string ics = calendarOf(std::string(kBerlinZone) +
                                     "BEGIN:VEVENT\nUID:e\nDTSTART;TZID=Europe/Berlin:20240701T120000\nEND:VEVENT\n"
                                     "BEGIN:VTODO\nUID:t\nDTSTART;TZID=Europe/Berlin:20240701T120000\nEND:VTODO\n");
  EXPECT_TRUE(import(ics, Kind::Events));
  EXPECT_TRUE(import(ics, Kind::Tasks));
  ASSERT_EQ(count(Kind::Events), 1);
  ASSERT_EQ(count(Kind::Tasks), 1);
  EXPECT_EQ(str(record(0, Kind::Events)->getPropertyValue(u"Uid")), u"e");
  EXPECT_EQ(dt(record(0, Kind::Events)->getPropertyValue(u"StartDate")), DateTime(Date(1, 7, 2024), Time(10, 0, 0)));
  auto task = record(0, Kind::Tasks);
  EXPECT_EQ(str(task->getPropertyValue(u"Uid")), u"t");
  EXPECT_EQ(str(task->getPropertyValue(u"TimeZoneUid")), u"Europe/Berlin");
  EXPECT_EQ(dt(task->getPropertyValue(u"StartDate")), DateTime(Date(1, 7, 2024), Time(10, 0, 0)));
  // One Record action for each pass: the component of the other kind is not even offered to the
  // listener.
  EXPECT_EQ(context.actions, (std::vector<ScheduleProcessAction>{WriteBegins, Record, WriteEnds, WriteBegins, Record, WriteEnds}));
}

TEST_F(ImportTest, EventPropertiesMapToTheirHostProperties) {
  // The keywords are in lower case on purpose, as they must match without regard to case. DTSTAMP
  // is in the list because it has to be passed over without a report.
  ASSERT_TRUE(import(eventOf(
      "SUMMARY:Review\\, part 2\nDESCRIPTION:Path C:\\\\new\\nnext line\nLOCATION:Room 1\\; left\n"
      "PRIORITY:5\nCLASS:private\nCATEGORIES:a,b\nX-BUSYTYPE:tentative\nSEQUENCE:3\nX-ARCHIVED:TRUE\n"
      "ATTACH;X-NAME=Agenda:http://example.org/a.pdf\nATTACH:http://example.org/b\n"
      "DTSTAMP:20240101T000000Z\nSUMMARY:Review\\, part 3\n")));
  ASSERT_EQ(count(), 1);
  auto r = record();
  EXPECT_EQ(str(r->getPropertyValue(u"Uid")), u"e1");
  EXPECT_EQ(str(r->getPropertyValue(u"Title")), u"Review, part 3") << "the later SUMMARY wins";
  // Escapes are resolved once, by the reader: "C:\\new" stays a backslash and "new".
  EXPECT_EQ(str(r->getPropertyValue(u"Description")), u"Path C:\\new\nnext line");
  EXPECT_EQ(str(r->getPropertyValue(u"Location")), u"Room 1; left");
  EXPECT_EQ(i16(r->getPropertyValue(u"Priority")), 5);
  EXPECT_EQ(i16(r->getPropertyValue(u"AccessLevel")), 1);
  EXPECT_EQ(str(r->getPropertyValue(u"Categories")), u"a,b");
  EXPECT_EQ(i16(r->getPropertyValue(u"BusyType")), 2);
  EXPECT_EQ(*r->getPropertyValue(u"OwnerVersion").get<std::int32_t>(), 3);
  // Both ATTACH lines become links in file order. A link takes its name from X-NAME and, without
  // one, from its URL.
  ASSERT_EQ(sizeOf(r, u"Links"), 2);
  EXPECT_EQ(str(element(r, u"Links", 0)->getPropertyValue(u"Name")), u"Agenda");
  EXPECT_EQ(str(element(r, u"Links", 0)->getPropertyValue(u"URL")), u"http://example.org/a.pdf");
  EXPECT_EQ(str(element(r, u"Links", 1)->getPropertyValue(u"Name")), u"http://example.org/b");
  EXPECT_EQ(i16(r->getPropertyValue(u"Method")), 0);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(context.diagnostics.entries.empty()) << describe(context.diagnostics.entries.front().Kind);
}

// Separates three outcomes: a value that is stored, one that means "not set" and is left out
// silently (PRIORITY:0 is undefined priority in RFC 2445), and one the host cannot hold, which is
// left out with a report. A number beyond the range and an unknown keyword give different kinds of
// report.
TEST_F(ImportTest, NumbersAndKeywordsOutsideTheHostModelAreLeftOutAndReported) {
  struct Case {
    const char* line;
    const char16_t* host;
    std::int16_t stored;  // -999: not written
    std::optional<DiagnosticKind> kind;  // none: no report
  } cases[] = {
      {"PRIORITY:0", u"Priority", -999, std::nullopt},
      {"PRIORITY:7", u"Priority", -999, DiagnosticKind::ValueOutOfRange},
      {"PRIORITY:1", u"Priority", 1, std::nullopt},
      {"CLASS:SECRET", u"AccessLevel", -999, DiagnosticKind::ValueNotMapped},
      {"CLASS:Confidential", u"AccessLevel", 3, std::nullopt},
      {"X-BUSYTYPE:WORKING", u"BusyType", -999, DiagnosticKind::ValueNotMapped},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The reports of the case before must go, since kinds() is compared as a whole list.
    context.diagnostics.entries.clear();
    ASSERT_TRUE(import(eventOf(std::string(c.line) + "\n")));
    // Every import adds a record although the UID is e1 each time, so case n reads record n.
    auto r = record(n++);
    EXPECT_EQ(i16(r->getPropertyValue(c.host)), c.stored);
    if (c.kind) {
      ASSERT_EQ(kinds(), std::vector<DiagnosticKind>{*c.kind});
      EXPECT_EQ(context.diagnostics.entries[0].Uid, u"e1");
    } else {
      EXPECT_TRUE(kinds().empty());
    }
  }
}

TEST_F(ImportTest, MethodAppliesWhereverItStands) {
  // RFC 2445 4.1: the order of a calendar's components and properties is not significant.
  ASSERT_TRUE(import(calendarOf("BEGIN:VEVENT\nUID:a\nEND:VEVENT\nMETHOD:CANCEL\n")));
  // The METHOD line follows the event in the file, yet the record already carries it: the method
  // has to be known before the first record is filled.
  EXPECT_EQ(i16(record(0)->getPropertyValue(u"Method")), 3);
  // This import runs on the same calendar object, whose method is still CANCEL from the file
  // before.
  ASSERT_TRUE(import(calendarOf("METHOD:NONSENSE\nBEGIN:VEVENT\nUID:b\nEND:VEVENT\n")));
  EXPECT_EQ(i16(record(1)->getPropertyValue(u"Method")), 3) << "an unknown method keeps the last one";
  EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::ValueNotMapped});
}

TEST_F(ImportTest, AttendeesAndTheOrganizer) {
  // Maps a calendar address to a host UID. It is used twice below: for Anna's X-ADDRESS and for
  // the organizer's own address.
  context.urlMapping = Sequence<ScheduleURLMapping>{{u"mailto:boss@example.org", u"uid-boss"}};
  ASSERT_TRUE(import(eventOf(
      "ATTENDEE:mailto:plain@example.org\n"
      "ATTENDEE;CN=\"\"Anna Smith\"\";ROLE=NON-PARTICIPANT;PARTSTAT=accepted;X-UPDATE=TRUE;X-NOTE=hi;"
      "X-ADDRESS=\"mailto:boss@example.org\":MAILTO:anna@example.org\n"
      "ATTENDEE;X-UPDATE=true;ROLE=BOSS:bob@example.org\n"
      "ORGANIZER;CN=Boss;ROLE=CHAIR;X-ROLE=CHAIR;X-PARTSTAT=DECLINED;X-CALENDARADDRESS=\"cal:1\":mailto:boss@example.org\n")));
  auto r = record();
  ASSERT_EQ(sizeOf(r, u"Participants"), 3);
  auto plain = element(r, u"Participants", 0);
  EXPECT_EQ(str(plain->getPropertyValue(u"Address")), u"mailto:plain@example.org");
  // Without a CN the address also serves as the name.
  EXPECT_EQ(str(plain->getPropertyValue(u"Name")), u"mailto:plain@example.org");
  // A participant without PARTSTAT gets state 1 rather than no value.
  EXPECT_EQ(i16(plain->getPropertyValue(u"State")), 1);
  auto anna = element(r, u"Participants", 1);
  // The scheme was written MAILTO: in the file and is stored in lower case.
  EXPECT_EQ(str(anna->getPropertyValue(u"Address")), u"mailto:anna@example.org");
  // The CN stands in doubled quotes in the file; none of them reach the name.
  EXPECT_EQ(str(anna->getPropertyValue(u"Name")), u"Anna Smith");
  EXPECT_EQ(i16(anna->getPropertyValue(u"Role")), 2);
  EXPECT_EQ(i16(anna->getPropertyValue(u"State")), 2);
  EXPECT_EQ(*anna->getPropertyValue(u"UpdateCalendar").get<bool>(), true);
  EXPECT_EQ(str(anna->getPropertyValue(u"Notes")), u"hi");
  // X-ADDRESS goes through the UID mapping and fills ResourceUid, while Address keeps the
  // participant's own mail address.
  EXPECT_EQ(str(anna->getPropertyValue(u"ResourceUid")), u"uid-boss");
  auto bob = element(r, u"Participants", 2);
  EXPECT_EQ(str(bob->getPropertyValue(u"Address")), u"mailto:bob@example.org") << "mailto assumed";
  EXPECT_FALSE(bob->getPropertyValue(u"UpdateCalendar").hasValue()) << "X-UPDATE=true is not TRUE";
  EXPECT_FALSE(bob->getPropertyValue(u"Role").hasValue());
  auto owner = r->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  ASSERT_TRUE(owner);
  EXPECT_EQ(str(owner->getPropertyValue(u"Address")), u"uid-boss") << "the UID mapping rewrites the address";
  EXPECT_EQ(str(owner->getPropertyValue(u"Name")), u"Boss");
  EXPECT_EQ(i16(owner->getPropertyValue(u"Role")), 3) << "X-ROLE, not ROLE, counts for the owner";
  EXPECT_EQ(i16(owner->getPropertyValue(u"State")), 3);
  // X-CALENDARADDRESS fills the owner's ResourceUid. "cal:1" has no entry in the mapping and is
  // stored as written.
  EXPECT_EQ(str(owner->getPropertyValue(u"ResourceUid")), u"cal:1");
  // A single report: the X-UPDATE value that was not recognized is passed over silently.
  EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::ValueNotMapped}) << "ROLE=BOSS";
}

TEST_F(ImportTest, StartEndAndDayEvents) {
  ASSERT_TRUE(import(eventOf("DTSTART;VALUE=date:20240301\n")));
  auto day = record(0);
  EXPECT_EQ(*day->getPropertyValue(u"DayEvent").get<bool>(), true) << "VALUE compares without case";
  EXPECT_EQ(dt(day->getPropertyValue(u"StartDate")), DateTime(Date(1, 3, 2024), Time()));
  // The start is a bare date and the end a date with a time, so the two lines disagree about
  // whether this is a day event.
  ASSERT_TRUE(import(eventOf("DTSTART;VALUE=DATE:20240301\nDTEND:20240302T000000\n")));
  EXPECT_EQ(*record(1)->getPropertyValue(u"DayEvent").get<bool>(), false) << "the later of the two decides";
  EXPECT_EQ(dt(record(1)->getPropertyValue(u"EndDate")), DateTime(Date(2, 3, 2024), Time()));
}

// A UTC time keeps its zone; a floating time has none; a zoned time names its host zone.
TEST_F(ImportTest, RecordZoneFollowsTheStart) {
  struct Case {
    const char* start;
    const char16_t* zone;  // null: no value
    DateTime stored;
  } cases[] = {
      {"DTSTART:20240701T120000Z", u"UTC", DateTime(Date(1, 7, 2024), Time(12, 0, 0))},
      {"DTSTART:20240701T120000", nullptr, DateTime(Date(1, 7, 2024), Time(12, 0, 0))},
      {"DTSTART;TZID=Europe/Berlin:20240701T120000", u"Europe/Berlin", DateTime(Date(1, 7, 2024), Time(10, 0, 0))},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The VTIMEZONE stands after the event that names it, so zones must be found wherever they are
    // in the file.
    ASSERT_TRUE(import(calendarOf(std::string("BEGIN:VEVENT\nUID:x\n") + c.start + "\nEND:VEVENT\n" + kBerlinZone)));
    auto r = record(n++);
    Any zone = r->getPropertyValue(u"TimeZoneUid");
    if (c.zone) {
      EXPECT_EQ(str(zone), c.zone);
    } else {
      // The host may answer with no value or with an empty string; both mean floating.
      EXPECT_TRUE(!zone.hasValue() || str(zone).empty());
    }
    // Only the Berlin case shifts: 12:00 at +0200 is stored as 10:00. The floating time is stored
    // with its digits unchanged.
    EXPECT_EQ(dt(r->getPropertyValue(u"StartDate")), c.stored);
  }
  EXPECT_TRUE(kinds().empty());
}

// The end of a DURATION is the stored start plus the duration, whatever the order of lines
// and whatever the zone.
TEST_F(ImportTest, DurationEndsOneDurationAfterTheStart) {
  // In the second case the duration comes before the start: 12:00 in Berlin is 10:00 UTC, and 1 h
  // 30 min later is 11:30. The negative duration of the last case is applied as it stands and ends
  // at 11:45, before its start.
  struct Case {
    const char* lines;
    DateTime end;
  } cases[] = {
      {"DTSTART;TZID=Europe/Berlin:20240701T120000\nDURATION:PT1H\n", DateTime(Date(1, 7, 2024), Time(11, 0, 0))},
      {"DURATION:PT1H30M\nDTSTART;TZID=Europe/Berlin:20240701T120000\n", DateTime(Date(1, 7, 2024), Time(11, 30, 0))},
      {"DTSTART:20240701T120000\nDURATION:P1D\n", DateTime(Date(2, 7, 2024), Time(12, 0, 0))},
      {"DTSTART:20240701T120000Z\nDURATION:-PT15M\n", DateTime(Date(1, 7, 2024), Time(11, 45, 0))},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_TRUE(import(calendarOf(std::string(kBerlinZone) + "BEGIN:VEVENT\nUID:d\n" + c.lines + "END:VEVENT\n")));
    EXPECT_EQ(dt(record(n++)->getPropertyValue(u"EndDate")), c.end);
  }
  // With no start there is nothing to add the duration to, so no end is written and the property
  // is reported as dropped. The start of the previous record must not be used in its place.
  ASSERT_TRUE(import(eventOf("DURATION:PT1H\n")));
  // The loop left n at 4, the index of this fifth record.
  EXPECT_FALSE(record(n)->getPropertyValue(u"EndDate").hasValue());
  EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::PropertyDropped});
}

TEST_F(ImportTest, TaskProperties) {
  // The first task has only a UTC due time, the second a floating start beside a UTC due time, to
  // show which of them sets the record's zone.
  ASSERT_TRUE(import(calendarOf("BEGIN:VTODO\nUID:t1\nSUMMARY:Write\nDUE:20240702T170000Z\nPERCENT-COMPLETE:100\n"
                                "X-TASKSTATE:inprogress\nX-CLOSEDATE:20240703T080000Z\nPRIORITY:2\nLOCATION:desk\n"
                                "END:VTODO\n"
                                "BEGIN:VTODO\nUID:t2\nPERCENT-COMPLETE:0\nDTSTART:20240701T090000\n"
                                "DUE:20240702T170000Z\nEND:VTODO\n"),
                     Kind::Tasks));
  ASSERT_EQ(count(Kind::Tasks), 2);
  auto t = record(0, Kind::Tasks);
  EXPECT_EQ(str(t->getPropertyValue(u"Title")), u"Write");
  EXPECT_EQ(dt(t->getPropertyValue(u"DueDate")), DateTime(Date(2, 7, 2024), Time(17, 0, 0)));
  EXPECT_EQ(str(t->getPropertyValue(u"TimeZoneUid")), u"UTC") << "a due time in UTC keeps its zone";
  EXPECT_EQ(i16(t->getPropertyValue(u"CompletionPercentage")), 100);
  EXPECT_EQ(i16(t->getPropertyValue(u"TaskState")), 2);
  EXPECT_EQ(dt(t->getPropertyValue(u"CloseDate")), DateTime(Date(3, 7, 2024), Time(8, 0, 0)));
  EXPECT_EQ(i16(t->getPropertyValue(u"Priority")), 2);
  auto t2 = record(1, Kind::Tasks);
  // Zero percent is left out like an unset value, and without a report, as the list below shows.
  EXPECT_FALSE(t2->getPropertyValue(u"CompletionPercentage").hasValue());
  EXPECT_TRUE(str(t2->getPropertyValue(u"TimeZoneUid")).empty() || !t2->getPropertyValue(u"TimeZoneUid").hasValue())
      << "a floating start keeps the task floating";
  // LOCATION, which is stored for an event, has no place in a task and is the one thing reported.
  ASSERT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::PropertyDropped});
  EXPECT_EQ(context.diagnostics.entries[0].Name, u"LOCATION");
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"t1");
}

TEST_F(ImportTest, VetoedRecordsAreNotStored) {
  context.listener = [](const ScheduleProcessRecordEvent& e) {
    // The listener is also called for WriteBegins and WriteEnds, which must be let through here.
    if (e.Action != ScheduleProcessAction::Record) return;
    auto r = Reference<XPropertySet>::query(e.Record);
    ASSERT_TRUE(r);
    EXPECT_EQ(e.ImportType, Kind::Events);
    // Throwing the veto exception is how a listener refuses a record. By this time the record is
    // already filled, so its UID can be read.
    if (str(r->getPropertyValue(u"Uid")) == u"no") throw ScheduleProcessRecordVetoException(u"not this one");
  };
  ASSERT_TRUE(import(calendarOf("BEGIN:VEVENT\nUID:no\nEND:VEVENT\nBEGIN:VEVENT\nUID:yes\nEND:VEVENT\n")));
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(str(record()->getPropertyValue(u"Uid")), u"yes");
  // A veto is reported under the UID of the refused record, and the import still returns true.
  ASSERT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::RecordVetoed});
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"no");
  // Two Record actions for one stored record: the vetoed one was offered as well, and the import
  // went on after it.
  EXPECT_EQ(context.actions, (std::vector<ScheduleProcessAction>{WriteBegins, Record, Record, WriteEnds}));

  context.listener = [](const ScheduleProcessRecordEvent& e) {
    if (e.Action == ScheduleProcessAction::Record) throw IOException(u"listener broke");
  };
  EXPECT_THROW(import(eventOf("")), IOException) << "other errors of a listener pass through";
}

// A dry run does everything a real import does but the insert: the same records filled and
// offered (a listener may still veto one), the same reports with their UIDs, and nothing
// stored.
TEST_F(ImportTest, DryRunReportsWhatTheImportReportsAndStoresNothing) {
  // Each event leaves something out: the first has a zone that does not exist, a priority out of
  // range and an unmapped class, the second is vetoed, and the third has an hourly rule that the
  // host's fields cannot hold.
  const std::string ics = calendarOf(
      "BEGIN:VEVENT\nUID:a\nDTSTART;TZID=Nowhere/Zone:20240101T100000\nPRIORITY:7\nCLASS:SECRET\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:no\nSUMMARY:vetoed\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:b\nDTSTART:20240102T100000Z\nRRULE:FREQ=HOURLY\nEND:VEVENT\n");
  auto veto = [](const ScheduleProcessRecordEvent& e) {
    if (e.Action != ScheduleProcessAction::Record) return;
    if (str(Reference<XPropertySet>::query(e.Record)->getPropertyValue(u"Uid")) == u"no") {
      throw ScheduleProcessRecordVetoException(u"not this one");
    }
  };
  context.listener = veto;
  ASSERT_TRUE(import(ics));
  ASSERT_EQ(count(), 2);

  // The dry run gets its own store, context and calendar, so that neither reports nor a remembered
  // method carry over from the real import.
  Reference<XScheduleSession> dryStore = host::openSchedule("");
  TestContext dry;
  dry.dryRun = true;
  dry.listener = veto;
  TestCalendar dryCalendar(&dry);
  ASSERT_TRUE(dryCalendar.WriteICalendarTo(dryStore, host::test::updateCursor(dryStore, host::kEventContainer),
                                           readIcs(ics), Kind::Events));
  auto events = host::test::readCursor(dryStore, host::kEventContainer);
  EXPECT_FALSE(events->first()) << "a dry run stores nothing";

  // Equal lists mean that a dry run also sends WriteBegins and WriteEnds and offers the vetoed
  // record.
  EXPECT_EQ(dry.actions, context.actions);
  // Has to be an ASSERT: the loop below indexes both lists by the same i.
  ASSERT_EQ(dry.diagnostics.entries.size(), context.diagnostics.entries.size());
  // Two empty lists would be equal too, so a minimum number of reports is required.
  ASSERT_GE(context.diagnostics.entries.size(), 4u) << "the fixture should leave things out";
  // Compared entry by entry, so the order of the reports must agree as well as their contents.
  for (std::size_t i = 0; i < dry.diagnostics.entries.size(); ++i) {
    const SiDiagnostic& want = context.diagnostics.entries[i];
    const SiDiagnostic& got = dry.diagnostics.entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.Kind, want.Kind);
    EXPECT_EQ(got.Uid, want.Uid);
    EXPECT_EQ(got.Line, want.Line);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Detail, want.Detail);
  }
}

TEST_F(ImportTest, CancelNullCursorAndEmptyTree) {
  context.cancelled = true;
  // A cancelled import still returns true and closes with WriteEnds. The cancellation can only be
  // seen from its report.
  EXPECT_TRUE(import(eventOf("")));
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(context.actions, (std::vector<ScheduleProcessAction>{WriteBegins, WriteEnds}));
  EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::ImportCancelled});
  context.cancelled = false;
  context.actions.clear();
  calendar.setService(&context);
  // Without a cursor the import fails before the listener hears anything, so not even WriteBegins
  // is sent.
  EXPECT_FALSE(calendar.WriteICalendarTo(session, {}, readIcs(eventOf("")), Kind::Events));
  EXPECT_TRUE(context.actions.empty());
  // An empty tree fails later than a null cursor does: WriteBegins has been sent, but no WriteEnds
  // follows. A listener cannot count on the two coming in pairs.
  EXPECT_FALSE(import(""));
  EXPECT_EQ(context.actions, std::vector<ScheduleProcessAction>{WriteBegins});
}

// A property whose host property the host does not declare (a cursor of a few properties
// here) is left out and reported; the record is stored with the rest, and nothing of it
// reaches the next record.
TEST_F(ImportTest, PropertiesTheHostDoesNotDeclareAreReportedAndTheRecordKept) {
  // The calendar is called directly here to pass a cursor of its own, so the context has to be set
  // first.
  calendar.setService(&context);
  auto d = host::createContainerDescriptor(session, host::kEventContainer);
  // The cursor knows only these six properties. LOCATION is not among them, and only the second
  // event uses it, so the records before and after show whether its failure spreads.
  d->setPropertyValue(u"PropertyNames", Any(Sequence<std::u16string>{u"Uid", u"Title", u"Participants", u"Owner",
                                                                     u"DayEvent", u"StartDate"}));
  auto cursor = Reference<XScheduleUpdateCursor>::query(
      Reference<XScheduleCursorFactory>::query(session)->createCursor(d, host::kUpdateCursor));
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(calendar.WriteICalendarTo(
      session, cursor,
      readIcs(calendarOf("BEGIN:VEVENT\nUID:a\nSUMMARY:first\nEND:VEVENT\n"
                         "BEGIN:VEVENT\nUID:b\nSUMMARY:second\nATTENDEE:mailto:x@example.org\nLOCATION:here\n"
                         "END:VEVENT\n"
                         "BEGIN:VEVENT\nUID:c\nSUMMARY:third\nEND:VEVENT\n")),
      Kind::Events));
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(str(record(0)->getPropertyValue(u"Uid")), u"a");
  EXPECT_EQ(str(record(1)->getPropertyValue(u"Uid")), u"b");
  EXPECT_EQ(sizeOf(record(1), u"Participants"), 1);
  EXPECT_EQ(str(record(2)->getPropertyValue(u"Uid")), u"c");
  EXPECT_EQ(sizeOf(record(2), u"Participants"), 0) << "nothing of one record reaches the next one";
  // One report for three events: properties that an event does not have are not reported as
  // missing.
  ASSERT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::PropertyDropped});
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"b");
  EXPECT_EQ(context.diagnostics.entries[0].Name, u"LOCATION");
}

// A typed value the reader found malformed (an empty DTSTART, DUE or TRIGGER, a rule without
// FREQ) has no Value: the import takes it as absent, never as its text or as a zero date, and
// the record is still made.
TEST_F(ImportTest, MalformedTypedValuesAreAbsent) {
  // Every typed value here is malformed in its own way: an empty start, an end that is no date, a
  // rule without FREQ and an empty trigger. Only SUMMARY can be stored.
  ASSERT_TRUE(import(eventOf("SUMMARY:s\nDTSTART:\nDTEND:x\nRRULE:COUNT=2\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:\nEND:VALARM\n")));
  ASSERT_EQ(count(), 1);
  auto r = record();
  EXPECT_EQ(str(r->getPropertyValue(u"Title")), u"s");
  // get<DateTime>() gives a null pointer when the property holds no date, which tells a missing
  // start from one set to a zero date.
  EXPECT_EQ(r->getPropertyValue(u"StartDate").get<DateTime>(), nullptr) << "no zero start";
  // The rule does not turn into an empty recurrence element either.
  EXPECT_EQ(sizeOf(r, u"Recurrences"), 0);
  // The reminder keeps the trigger it had before: at the start.
  ASSERT_EQ(sizeOf(r, u"Reminders"), 1);
  EXPECT_EQ(*element(r, u"Reminders")->getPropertyValue(u"Offset").get<std::int32_t>(), 0);
  // Kind and name are joined into one text so that a single comparison checks what was dropped,
  // and in which order.
  std::vector<std::string> dropped;
  for (const SiDiagnostic& d : context.diagnostics.entries) dropped.push_back(std::string(describe(d.Kind)) + " " + utf8(d.Name));
  // The empty TRIGGER is not in the list: the reminder falls back to offset 0 without a report.
  EXPECT_EQ(dropped, (std::vector<std::string>{"value not mapped DTSTART", "value not mapped DTEND",
                                               "value not mapped RRULE"}));

  // The reports of the event import are cleared, as the task import is checked against a complete
  // list of its own.
  context.diagnostics.entries.clear();
  ASSERT_TRUE(import(calendarOf("BEGIN:VTODO\nUID:t1\nSUMMARY:t\nDUE:\nEND:VTODO\n"), Kind::Tasks));
  ASSERT_EQ(count(Kind::Tasks), 1);
  auto task = record(0, Kind::Tasks);
  EXPECT_EQ(str(task->getPropertyValue(u"Title")), u"t");
  EXPECT_EQ(task->getPropertyValue(u"DueDate").get<DateTime>(), nullptr);
  // An empty DUE is treated like the empty DTSTART above: no date is stored, there is one report,
  // and the task itself is kept.
  EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::ValueNotMapped});
}

}  // namespace
}  // namespace si::test
