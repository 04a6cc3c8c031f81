// Export of events and tasks, reminders, recurrences and time zones against the reference host.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <map>

#include "ExportSupport.h"
#include "engine/SiDateTime.h"

namespace si::test {
namespace {

using enum ScheduleProcessAction;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The trailing slash matters: linesUnder strips this prefix, so what remains reads as a bare
// content line such as "SUMMARY:x". Lines of nested components keep the rest of their path, which
// is why later tests ask for "VALARM/TRIGGER".
constexpr char kEvent[] = "/VCALENDAR/VEVENT/";
// 15 March 2000 lies before summer time begins in Berlin and New York, so the expected local times
// follow from the winter offsets: 09:30 UTC is 10:30 in Berlin (+1 h) and 04:30 in New York (-5
// h). Moving this date past a change of offset shifts many expected strings below.
const DateTime kStart(Date(15, 3, 2000), Time(9, 30, 0));  // UTC
const DateTime kEnd(Date(15, 3, 2000), Time(10, 30, 0));

// Gives a record the title and times most tests share. The stored times are the same whatever the
// zone; the zone only decides how the export writes them. With the default empty string
// TimeZoneUid stays unset, which makes a floating event. The pointer is dereferenced, so it must
// not be null. Callers that need another title set it afterwards and overwrite this one.
void timed(const Reference<XPropertySet>& r, const char16_t* zone = u"") {
  r->setPropertyValue(u"Title", Any(u"Planning"));
  r->setPropertyValue(u"StartDate", Any(kStart));
  r->setPropertyValue(u"EndDate", Any(kEnd));
  if (*zone) r->setPropertyValue(u"TimeZoneUid", Any(zone));
}

// With no record to read, not even PRODID, VERSION or METHOD is written; the tree holds the bare
// component. The write phase is still opened and closed, so a listener can rely on WriteEnds
// following WriteBegins, with no Record event in between.
TEST(Export, EmptyCursorGivesAnEmptyCalendarAndTellsTheListeners) {
  ExportHost host;
  ExportContext context;
  SiPropertySequence tree = exportTree(host, ScheduleImportType::Events, &context);
  EXPECT_THAT(flatten(tree), ElementsAre("/VCALENDAR"));
  EXPECT_THAT(context.actions, ElementsAre(ReadBegins, WriteBegins, WriteEnds));
}

// One record carries nearly every common property, so the exact list at the end fixes the mapping,
// the escaping and the order of the lines together. A new exported property that this record fills
// makes the list fail until it is added at its place.
TEST(Export, CommonPropertiesOfAnEvent) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    timed(r);
    r->setPropertyValue(u"Uid", Any(u"uid-1"));
    // Replaces the title set by timed. Semicolon and comma are both separators in iCalendar text,
    // so each is expected with a backslash before it.
    r->setPropertyValue(u"Title", Any(u"Budget; Q1, draft"));
    // The line break must come out as the two characters backslash and n, and the real backslash
    // doubled. Without the doubling, the path's own "\n" would read back as a line break.
    r->setPropertyValue(u"Description", Any(u"line 1\nC:\\new"));
    // The comma separates two categories and stays bare, while the semicolon belongs to the second
    // category and is escaped. This differs from SUMMARY, where a comma is part of the text.
    r->setPropertyValue(u"Categories", Any(u"Work,Fin;ance"));
    r->setPropertyValue(u"Priority", Any(std::int16_t{3}));
    r->setPropertyValue(u"AccessLevel", Any(std::int16_t{3}));
    r->setPropertyValue(u"Archived", Any(false));
    r->setPropertyValue(u"OwnerVersion", Any(std::int32_t{7}));
    r->setPropertyValue(u"Location", Any(u"Room 1, floor 2"));
    r->setPropertyValue(u"BusyType", Any(std::int16_t{3}));
    // The method is stored on the record but belongs to the calendar: value 2 is checked as
    // METHOD:REPLY at calendar level and does not appear among the event's lines.
    r->setPropertyValue(u"Method", Any(std::int16_t{2}));
    auto a = append(r, u"Participants");
    a->setPropertyValue(u"Address", Any(u"mailto:a@example.org"));
    a->setPropertyValue(u"Name", Any(u"Anna A"));
    a->setPropertyValue(u"Role", Any(std::int16_t{2}));
    a->setPropertyValue(u"State", Any(std::int16_t{2}));
    a->setPropertyValue(u"UpdateCalendar", Any(true));
    // Found in the URL mapping given to the context below, so X-ADDRESS shows "mapped-a". The
    // owner's "res-boss" has no entry there and comes out unchanged.
    a->setPropertyValue(u"ResourceUid", Any(u"res-a"));
    a->setPropertyValue(u"Notes", Any(u"n"));
    auto b = append(r, u"Participants");
    b->setPropertyValue(u"Address", Any(u"mailto:b@example.org"));
    // No keyword exists for role 9. The ROLE parameter is dropped, the attendee is kept, and the
    // loss is counted as one ValueNotMapped at the end of the test. This participant has no name
    // either, so there is no CN.
    b->setPropertyValue(u"Role", Any(std::int16_t{9}));
    auto l1 = append(r, u"Links");
    l1->setPropertyValue(u"Name", Any(u"spec"));
    l1->setPropertyValue(u"URL", Any(u"http://example.org/a,b"));
    // A link needs both a name and a URL to become an ATTACH. This one and the next each lack one
    // half, so only "spec" appears in the expected lines. The comma in that link's URL stays
    // unescaped, because a URI is not text.
    append(r, u"Links")->setPropertyValue(u"Name", Any(u"no url"));
    append(r, u"Links")->setPropertyValue(u"URL", Any(u"http://example.org/no-name"));
    auto owner = r->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
    owner->setPropertyValue(u"Address", Any(u"mailto:boss@example.org"));
    owner->setPropertyValue(u"Role", Any(std::int16_t{3}));
    owner->setPropertyValue(u"ResourceUid", Any(u"res-boss"));
  });
  ExportContext context;
  context.urlMapping = Sequence<ScheduleURLMapping>{{u"res-a", u"mapped-a"}};
  SiPropertySequence tree = exportTree(host, ScheduleImportType::Events, &context);
  const auto calendar = linesUnder(tree, "/VCALENDAR/");
  // Stops the test before the three index accesses below. It is a lower bound because the prefix
  // also matches the lines of the VEVENT.
  ASSERT_GE(calendar.size(), 3u);
  EXPECT_EQ(calendar[0], "PRODID:-//Plandra//NONSGML ?#\"Korvex 5.2\"//EN");
  EXPECT_EQ(calendar[1], "VERSION:2.0");
  EXPECT_EQ(calendar[2], "METHOD:REPLY");
  auto lines = linesUnder(tree, kEvent);
  // DTSTAMP and LAST-MODIFIED depend on the clock, so each is checked to occur once, taken out of
  // the list and tested apart. The rest can then be compared exactly.
  ASSERT_EQ(named(lines, "DTSTAMP").size(), 1u);
  const std::string stamp = named(lines, "DTSTAMP")[0];
  lines.erase(std::find(lines.begin(), lines.end(), stamp));
  // The host stamps a record it stores with the time of the insert, in UTC.
  ASSERT_EQ(named(lines, "LAST-MODIFIED").size(), 1u);
  const std::string modified = named(lines, "LAST-MODIFIED")[0];
  EXPECT_EQ(modified.back(), 'Z') << modified;
  lines.erase(std::find(lines.begin(), lines.end(), modified));
  // ElementsAre checks the order as well as the content: the properties common to events and tasks
  // come first, then the dates, then LOCATION and X-BUSYTYPE, which follow the end date.
  EXPECT_THAT(lines, ElementsAre("UID:uid-1", "SUMMARY:Budget\\; Q1\\, draft", "DESCRIPTION:line 1\\nC:\\\\new",
                                 "CATEGORIES:Work,Fin\\;ance", "PRIORITY:3", "CLASS:CONFIDENTIAL",
                                 "ATTACH;X-NAME=spec:http://example.org/a,b", "X-ARCHIVED:FALSE",
                                 "ATTENDEE;CN=Anna A;ROLE=OPT-PARTICIPANT;PARTSTAT=ACCEPTED;X-UPDATE=TRUE;"
                                 "X-ADDRESS=mapped-a;X-NOTE=n:mailto:a@example.org",
                                 "ATTENDEE:mailto:b@example.org",
                                 "SEQUENCE:7",
                                 "ORGANIZER;X-ROLE=CHAIR;X-CALENDARADDRESS=res-boss:mailto:boss@example.org",
                                 "DTSTART:20000315T093000", "DTEND:20000315T103000", "LOCATION:Room 1\\, floor 2",
                                 "X-BUSYTYPE:BUSY"));
  // DTSTAMP: the export's time in UTC (RFC 2445 4.8.7.2).
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // The clock is read after the export has run, so seconds may differ. Only the first 11
  // characters are compared, for example "20000315T09", which is the date, the T and the hour. In
  // the stamp they start at index 8, behind "DTSTAMP:".
  const std::string expected = SiDateTime::DateTime2String(DateTime::fromSeconds(now));
  // A UTC date-time such as 20000315T093000Z has 16 characters. Checking the length first keeps
  // the substr below within the string.
  ASSERT_EQ(stamp.size(), std::string("DTSTAMP:").size() + 16);
  EXPECT_EQ(stamp.back(), 'Z');
  EXPECT_EQ(stamp.substr(8, 11), expected.substr(0, 11)) << "same date and hour as now in UTC";
  EXPECT_EQ(context.diagnostics.count(DiagnosticKind::ValueNotMapped), 1u) << "the role 9";
}

// A property whose value has no keyword keeps its line with nothing after the colon. That is
// unlike a parameter such as ROLE, which disappears when its value is unknown. Access level 0 and
// busy type 9 each add one report, hence the count of 2.
TEST(Export, UnmappedKeywordsGiveEmptyValuesAndAreReported) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    timed(r);
    r->setPropertyValue(u"AccessLevel", Any(std::int16_t{0}));
    r->setPropertyValue(u"BusyType", Any(std::int16_t{9}));
  });
  ExportContext context;
  auto lines = linesUnder(exportTree(host, ScheduleImportType::Events, &context), kEvent);
  EXPECT_THAT(named(lines, "CLASS"), ElementsAre("CLASS:"));
  EXPECT_THAT(named(lines, "X-BUSYTYPE"), ElementsAre("X-BUSYTYPE:"));
  EXPECT_EQ(context.diagnostics.count(DiagnosticKind::ValueNotMapped), 2u);
}

TEST(Export, NulIsLeftOutOfValuesAndParametersAndReported) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    timed(r);
    r->setPropertyValue(u"Uid", Any(u"nul"));
    // The explicit length is needed: built from the literal alone, the string would end at the NUL
    // and hold just "a", and the test would no longer cover the case.
    r->setPropertyValue(u"Title", Any(std::u16string(u"a\0b", 3)));
    auto p = append(r, u"Participants");
    p->setPropertyValue(u"Address", Any(u"mailto:x@example.org"));
    p->setPropertyValue(u"Name", Any(std::u16string(u"\0N", 2)));
  });
  ExportContext context;
  auto lines = linesUnder(exportTree(host, ScheduleImportType::Events, &context), kEvent);
  EXPECT_THAT(named(lines, "SUMMARY"), ElementsAre("SUMMARY:ab"));
  EXPECT_THAT(named(lines, "ATTENDEE"), ElementsAre("ATTENDEE;CN=N:mailto:x@example.org"));
  // A record gets one NulLeftOut entry however many NULs it holds. The detail is their number as
  // text: one in the title plus one in the participant's name gives "2". The assertion guards the
  // access to entries[0].
  ASSERT_EQ(context.diagnostics.count(DiagnosticKind::NulLeftOut), 1u);
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"nul");
  EXPECT_EQ(context.diagnostics.entries[0].Detail, u"2");
}

TEST(Export, MethodTable) {
  // Samples of the mapping with its first and highest known values here. 99 stands for a number
  // outside the table, which falls back to PUBLISH instead of giving an empty value as CLASS does.
  const std::map<std::int16_t, std::string> cases = {{0, "PUBLISH"}, {1, "REQUEST"}, {5, "ADD"},
                                                     {8, "DECLINE-COUNTER"}, {99, "PUBLISH"}};
  for (const auto& [method, keyword] : cases) {
    SCOPED_TRACE(method);
    // A new host for each method, because a calendar has one METHOD line and records left from an
    // earlier round could decide it.
    ExportHost host;
    host.add([&](const Reference<XPropertySet>& r) { r->setPropertyValue(u"Method", Any(method)); });
    EXPECT_THAT(named(linesUnder(exportTree(host), "/VCALENDAR/"), "METHOD"), ElementsAre("METHOD:" + keyword));
  }
  // A record that never sets Method must give the same result as one with the value 0.
  ExportHost none;
  none.add([](const Reference<XPropertySet>& r) { timed(r); });
  EXPECT_THAT(named(linesUnder(exportTree(none), "/VCALENDAR/"), "METHOD"), ElementsAre("METHOD:PUBLISH"));
}

// Issue fix 7: UTC stays UTC, floating stays floating; zoned times carry TZID and local time.
TEST(Export, DateTimesKeepTheirKindOfZone) {
  // Each case expects its DTSTART line and then its DTEND line. A day event is written with
  // VALUE=DATE, which cannot hold a time of day, so the time goes into X-TIME: 09:30 UTC is 043000
  // in New York. A UTC day event has neither TZID nor Z, because a date takes no Z.
  struct Case {
    const char* name;
    const char16_t* zone;
    bool dayEvent;
    std::vector<std::string> expected;
  } cases[] = {
      {"floating", u"", false, {"DTSTART:20000315T093000", "DTEND:20000315T103000"}},
      {"UTC", u"UTC", false, {"DTSTART:20000315T093000Z", "DTEND:20000315T103000Z"}},
      {"Berlin", u"Europe/Berlin", false,
       {"DTSTART;TZID=Europe/Berlin:20000315T103000", "DTEND;TZID=Europe/Berlin:20000315T113000"}},
      {"New York day event", u"America/New_York", true,
       // Standard time: in 2000 daylight time began on 2 April.
       {"DTSTART;TZID=America/New_York;X-TIME=043000;VALUE=DATE:20000315",
        "DTEND;TZID=America/New_York;X-TIME=053000;VALUE=DATE:20000315"}},
      {"UTC day event", u"UTC", true,
       {"DTSTART;X-TIME=093000;VALUE=DATE:20000315", "DTEND;X-TIME=103000;VALUE=DATE:20000315"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHost host;
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r, c.zone);
      r->setPropertyValue(u"DayEvent", Any(c.dayEvent));
    });
    SiPropertySequence tree = exportTree(host);
    auto lines = linesUnder(tree, kEvent);
    std::vector<std::string> dates = named(lines, "DTSTART");
    // DTEND is appended after DTSTART so that one comparison covers both, in the order the cases
    // list them.
    for (const std::string& e : named(lines, "DTEND")) dates.push_back(e);
    EXPECT_EQ(dates, c.expected);
    // Tells whether the calendar needs a zone definition. Empty and UTC need none, and any other
    // zone here needs exactly one. The conversion to a string makes this a comparison of text;
    // comparing the two pointers would not be.
    const bool zoned = *c.zone && std::u16string(c.zone) != u"UTC";
    EXPECT_EQ(named(linesUnder(tree, "/VCALENDAR/VTIMEZONE/"), "TZID").size(), zoned ? 1u : 0u);
  }
}

TEST(Export, OneTimeZonePerZoneBeforeTheRecordsInOrderOfFirstUse) {
  ExportHost host;
  // Berlin occurs twice and must be defined once. UTC and the empty zone add records but no
  // VTIMEZONE. Five records therefore give two zones, Berlin before Kolkata, and all five events
  // follow them.
  for (const char16_t* zone : {u"Europe/Berlin", u"UTC", u"Asia/Kolkata", u"Europe/Berlin", u""}) {
    host.add([&](const Reference<XPropertySet>& r) { timed(r, zone); });
  }
  std::vector<std::string> components;
  for (const std::string& line : flatten(exportTree(host))) {
    // Component lines are compared whole, which leaves out their properties and the observances
    // inside a zone. A TZID line is matched by its start, since its value follows the name.
    if (line == "/VCALENDAR/VTIMEZONE" || line == "/VCALENDAR/VEVENT" || line.rfind("/VCALENDAR/VTIMEZONE/TZID", 0) == 0) {
      components.push_back(line);
    }
  }
  EXPECT_THAT(components, ElementsAre("/VCALENDAR/VTIMEZONE", "/VCALENDAR/VTIMEZONE/TZID:Europe/Berlin",
                                      "/VCALENDAR/VTIMEZONE", "/VCALENDAR/VTIMEZONE/TZID:Asia/Kolkata",
                                      "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT",
                                      "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT"));
}

// Issue fix 4: every observance names the offset before it.
TEST(Export, TimeZoneObservancesCarryBothOffsetsAndTheirRules) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) { timed(r, u"Europe/Berlin"); });
  host.add([](const Reference<XPropertySet>& r) { timed(r, u"Asia/Kolkata"); });
  SiPropertySequence tree = exportTree(host);
  // Here the prefix has no trailing slash, so the line of the component itself is left as an empty
  // string. Each empty entry in the list therefore marks the start of a zone.
  const auto zones = linesUnder(tree, "/VCALENDAR/VTIMEZONE");
  // Berlin takes 14 lines: its own, the TZID and six for each of the two observances. The
  // fifteenth is the empty line that opens Kolkata. Each DTSTART is the wall clock time before the
  // change: 02:00 at +0100 in March and 03:00 at +0200 in October are both 01:00 UTC.
  std::vector<std::string> berlin(zones.begin(), zones.begin() + 15);
  // Records of 2000: Berlin's rule since 1996 holds; observances start where the rule began,
  // summer time is DAYLIGHT, TZNAME the abbreviation.
  EXPECT_THAT(berlin, ElementsAre("", "/TZID:Europe/Berlin",
                                  // The daylight info (index 1) comes first.
                                  "/DAYLIGHT", "/DAYLIGHT/TZNAME:CEST", "/DAYLIGHT/DTSTART:19960331T020000",
                                  "/DAYLIGHT/TZOFFSETFROM:+0100", "/DAYLIGHT/TZOFFSETTO:+0200",
                                  "/DAYLIGHT/RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                                  "/STANDARD", "/STANDARD/TZNAME:CET", "/STANDARD/DTSTART:19961027T030000",
                                  "/STANDARD/TZOFFSETFROM:+0200", "/STANDARD/TZOFFSETTO:+0100",
                                  "/STANDARD/RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", ""))
      << "the last line opens the next zone";
  // Begins at the line the Berlin part ended with, so that both lists contain the border between
  // the zones. Kolkata has a single lasting offset, so it has one STANDARD observance without an
  // RRULE.
  std::vector<std::string> kolkata(zones.begin() + 14, zones.end());
  // Kolkata's offset since the end of war time in 1945.
  EXPECT_THAT(kolkata, ElementsAre("", "/TZID:Asia/Kolkata", "/STANDARD", "/STANDARD/TZNAME:IST",
                                   "/STANDARD/DTSTART:19451015T000000", "/STANDARD/TZOFFSETFROM:+0630",
                                   "/STANDARD/TZOFFSETTO:+0530"));
}

// Without the zone's rules no local time can be worked out, but the stored instant is known. It is
// written in UTC with a Z, and no TZID may appear, since it would refer to a definition the
// calendar does not have. DTSTART and DTEND both use the zone, yet it is reported once.
TEST(Export, UnknownZoneGetsNoTimeZoneAndItsRecordsGoOutInUtc) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) { timed(r, u"Nowhere/City"); });
  ExportContext context;
  SiPropertySequence tree = exportTree(host, ScheduleImportType::Events, &context);
  EXPECT_THAT(linesUnder(tree, "/VCALENDAR/VTIMEZONE"), IsEmpty());
  EXPECT_THAT(named(linesUnder(tree, kEvent), "DTSTART"), ElementsAre("DTSTART:20000315T093000Z"));
  EXPECT_EQ(context.diagnostics.count(DiagnosticKind::TimeZoneUnknown), 1u);
}

TEST(Export, TimeZoneQueryOfTheHost) {
  ExportHost host;
  SiExportMapping calendar;
  SiPropertySequence children;
  // Asks by description instead of by identifier, the way the next assertion's message explains.
  // ASSERT is used because the later checks compare against the children filled in here.
  ASSERT_TRUE(calendar.ReadTimeZoneFrom(calendar.GetTimeZoneCursorFrom(host.session, u"Berlin (Europe)"),
                                        u"Berlin (Europe)", children));
  EXPECT_EQ(children.getLength(), 3) << "TZID and two observances: the host finds a zone by its description";
  // A failed lookup returns false and must leave the caller's sequence as it was. Passing the
  // already filled children shows that nothing is cleared or appended.
  EXPECT_FALSE(calendar.ReadTimeZoneFrom(calendar.GetTimeZoneCursorFrom(host.session, u"Nowhere"), u"Nowhere", children));
  EXPECT_EQ(children.getLength(), 3) << "output untouched";
  // An empty cursor reference is accepted as input and gives false, the same answer as a zone that
  // is not found.
  EXPECT_FALSE(calendar.ReadTimeZoneFrom({}, u"x", children));
}

// Issue fix 1: the direction of a reminder survives; fix 9: texts escaped, URIs not.
TEST(Export, Reminders) {
  // The host counts seconds before the start, while TRIGGER counts from the start, so the sign
  // turns round: 900 becomes -PT15M and -900 becomes PT15M. Zero has no sign. 129600 is 86400 +
  // 43200 seconds and is split into one day and twelve hours. An empty expected list means that
  // the reminder is not exported.
  struct Case {
    const char* name;
    std::int16_t type;
    std::int32_t offset;
    std::vector<std::string> expected;
  } cases[] = {
      {"display before the start", 1, 900, {"ACTION:DISPLAY", "TRIGGER:-PT15M"}},
      {"display after the start", 1, -900, {"ACTION:DISPLAY", "TRIGGER:PT15M"}},
      {"at the start", 1, 0, {"ACTION:DISPLAY", "TRIGGER:PT0S"}},
      {"a day and a half before", 1, 129600, {"ACTION:DISPLAY", "TRIGGER:-P1DT12H"}},
      {"audio", 3, 600, {"ACTION:AUDIO", "TRIGGER:-PT10M", "ATTACH:file:///x%20y.wav"}},
      {"email", 4, 3600,
       {"ACTION:EMAIL", "TRIGGER:-PT1H", "ATTENDEE:mailto:me@example.org", "SUMMARY:Two\\nlines\\, really",
        "DESCRIPTION:Body\\; text", "ATTACH;ENCODING=BASE64;VALUE=BINARY:Qg==",
        "ATTACH;FMTTYPE=text/plain;ENCODING=BASE64;VALUE=BINARY:QUFB"}},
      {"procedure", 0, 60, {}},
      {"no such type", 2, 60, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHost host;
    // Every case gets the same texts and attachments, whatever its type. The expected lists thus
    // also show what a type ignores: a display alarm takes neither the action nor the texts, and
    // audio uses only the action.
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r);
      auto reminder = append(r, u"Reminders");
      reminder->setPropertyValue(u"Type", Any(c.type));
      reminder->setPropertyValue(u"Offset", Any(c.offset));
      // The action is a URI whose property depends on the type: ATTACH for audio, ATTENDEE for
      // email. The %20 has to pass through unchanged.
      reminder->setPropertyValue(u"Action", Any(c.type == 3 ? u"file:///x%20y.wav" : u"mailto:me@example.org"));
      reminder->setPropertyValue(u"Summary", Any(u"Two\nlines, really"));
      reminder->setPropertyValue(u"Description", Any(u"Body; text"));
      // Three attachments are added and read from the last one back. The one with only a type
      // yields nothing, the single byte B yields Qg== without FMTTYPE, and AAA yields QUFB with
      // text/plain. That is why the expected ATTACH lines stand in the reverse of the order here.
      auto a = append(reminder, u"Attachments");
      a->setPropertyValue(u"MimeType", Any(u"text/plain"));
      a->setPropertyValue(u"Data", Any(Sequence<std::int8_t>{'A', 'A', 'A'}));
      append(reminder, u"Attachments")->setPropertyValue(u"Data", Any(Sequence<std::int8_t>{'B'}));
      append(reminder, u"Attachments")->setPropertyValue(u"MimeType", Any(u"image/png"));  // no data
    });
    ExportContext context;
    SiPropertySequence tree = exportTree(host, ScheduleImportType::Events, &context);
    EXPECT_EQ(linesUnder(tree, "/VCALENDAR/VEVENT/VALARM/"), c.expected);
    // A type that cannot be exported is dropped from the calendar but must leave exactly one
    // report; a type that is exported must leave none.
    EXPECT_EQ(context.diagnostics.count(DiagnosticKind::ReminderTypeNotExported), c.expected.empty() ? 1u : 0u);
    for (const std::string& line : linesUnder(tree, kEvent)) {
      EXPECT_EQ(line.find("image/png"), std::string::npos) << "a FMTTYPE without its data reaches nothing";
    }
  }
}

TEST(Export, RemindersAndRecurrencesFromTheLastElement) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    timed(r);
    // The reminder of 60 seconds is added first and 120 second, but the expected triggers are
    // -PT2M and then -PT1M.
    for (std::int32_t offset : {60, 120}) {
      auto reminder = append(r, u"Reminders");
      reminder->setPropertyValue(u"Type", Any(std::int16_t{1}));
      reminder->setPropertyValue(u"Offset", Any(offset));
    }
    // Type 1 is daily and type 3 monthly. As with the reminders, the last one added is written
    // first.
    for (std::int16_t type : {std::int16_t{1}, std::int16_t{3}}) append(r, u"Recurrences")->setPropertyValue(u"Type", Any(type));
  });
  auto lines = linesUnder(exportTree(host), kEvent);
  EXPECT_THAT(named(lines, "VALARM/TRIGGER"), ElementsAre("VALARM/TRIGGER:-PT2M", "VALARM/TRIGGER:-PT1M"));
  EXPECT_THAT(named(lines, "RRULE"), ElementsAre("RRULE:FREQ=MONTHLY", "RRULE:FREQ=DAILY"));
}

// Issue fixes 2, 3 and 10: UNTIL keeps the last day, EXDATE matches the occurrences, every
// RRULE is valid.
TEST(Export, Recurrences) {
  // The fill function receives the recurrence element and not the event, so the EndDate it sets is
  // the last day of the series and not the end of the event. The expected list holds the RRULE
  // lines followed by the EXDATE lines.
  struct Case {
    const char* name;
    const char16_t* zone;
    bool dayEvent;
    std::function<void(const Reference<XPropertySet>&)> fill;
    std::vector<std::string> expected;
  } cases[] = {
      {"weekly MO WE FR every second week until 31 December, Berlin", u"Europe/Berlin", false,
       [](const Reference<XPropertySet>& r) {
         // Weekday numbers start with Monday as 1, so 1, 3, 5 become MO, WE, FR. The end date has
         // no time, so the series runs to the end of that day in the event's zone: 23:59:59 in
         // Berlin on 31 December is 22:59:59 UTC.
         r->setPropertyValue(u"Type", Any(std::int16_t{2}));
         r->setPropertyValue(u"Frequency", Any(std::int16_t{2}));
         r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1, 3, 5}));
         r->setPropertyValue(u"EndDate", Any(Date(31, 12, 2000)));
       },
       {"RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;INTERVAL=2;UNTIL=20001231T225959Z"}},
      {"UNTIL of a floating event is floating", u"", false,
       [](const Reference<XPropertySet>& r) {
         // With no zone there is nothing to convert from, so UNTIL is the end of the day without a
         // Z, the same kind of time as DTSTART.
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         r->setPropertyValue(u"EndDate", Any(Date(31, 12, 2000)));
       },
       {"RRULE:FREQ=DAILY;UNTIL=20001231T235959"}},
      {"UNTIL of a UTC event", u"UTC", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         r->setPropertyValue(u"EndDate", Any(Date(31, 12, 2000)));
       },
       {"RRULE:FREQ=DAILY;UNTIL=20001231T235959Z"}},
      {"UNTIL of a day event is a date", u"America/New_York", true,
       [](const Reference<XPropertySet>& r) {
         // DTSTART is a date here, so UNTIL has to be a date too. The New York zone plays no part,
         // and no conversion may move it to a neighbouring day.
         r->setPropertyValue(u"Type", Any(std::int16_t{4}));
         r->setPropertyValue(u"EndDate", Any(Date(31, 12, 2005)));
       },
       {"RRULE:FREQ=YEARLY;UNTIL=20051231"}},
      {"daily on weekdays", u"", false,
       [](const Reference<XPropertySet>& r) {
         // There is no daily rule that skips weekends in this mapping, so it becomes a weekly rule
         // over five named days. The interval of 1 is the default of RRULE and is not written.
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         r->setPropertyValue(u"OnlyWeekDays", Any(true));
         r->setPropertyValue(u"Frequency", Any(std::int16_t{1}));
       },
       {"RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"}},
      // A negative host interval is no number of periods (it once went out as 65535).
      {"negative interval is left out", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         r->setPropertyValue(u"Frequency", Any(std::int16_t{-1}));
       },
       {"RRULE:FREQ=DAILY"}},
      {"weekly without days falls on the start's weekday", u"", false,
       [](const Reference<XPropertySet>& r) { r->setPropertyValue(u"Type", Any(std::int16_t{2})); },
       {"RRULE:FREQ=WEEKLY"}},
      {"weekly with an unknown day leaves it out", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{2}));
         // 0 and 9 name no weekday and are skipped one by one. The valid 1 and 5 still give MO and
         // FR, so one bad entry does not cost the whole list.
         r->setPropertyValue(u"WeekDays", Any(Sequence<std::int16_t>{1, 0, 5, 9}));
       },
       {"RRULE:FREQ=WEEKLY;BYDAY=MO,FR"}},
      {"monthly on the last Friday", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{3}));
         r->setPropertyValue(u"ByWeekDay", Any(true));
         // Week number 5 means the last such weekday of the month and is written as -1. A literal
         // 5FR would match only in months that have five Fridays.
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{5}));
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{5}));
       },
       {"RRULE:FREQ=MONTHLY;BYDAY=-1FR"}},
      {"monthly with an unknown weekday is by date", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{3}));
         r->setPropertyValue(u"ByWeekDay", Any(true));
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{5}));
         // With no valid weekday a BYDAY part cannot be formed, so the rule falls back to the day
         // of the month taken from DTSTART. The interval does not depend on the weekday and is
         // kept.
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{0}));
         r->setPropertyValue(u"Frequency", Any(std::int16_t{3}));
       },
       {"RRULE:FREQ=MONTHLY;INTERVAL=3"}},
      {"yearly on the second Wednesday of November", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{4}));
         r->setPropertyValue(u"ByWeekDay", Any(true));
         // Week numbers below 5 are written as they are, in front of the day: 2 and Wednesday give
         // 2WE. BYMONTH limits the rule to November; without it a yearly BYDAY would count weeks
         // within the year.
         r->setPropertyValue(u"WeekNumber", Any(std::int16_t{2}));
         r->setPropertyValue(u"WeekDay", Any(std::int16_t{3}));
         r->setPropertyValue(u"Month", Any(std::int16_t{11}));
       },
       {"RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=2WE"}},
      {"no rule for type 0 or 5", u"", false,
       [](const Reference<XPropertySet>& r) { r->setPropertyValue(u"Type", Any(std::int16_t{5})); }, {}},
      {"exceptions at the start's time in its zone", u"Europe/Berlin", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         // An exception is stored as a bare date and gets the start's local time, because EXDATE
         // removes an occurrence only when it equals it exactly. The second date lies after summer
         // time began on 26 March, and the time stays 10:30 there. Adding whole days to the UTC
         // start would give 11:30 and miss the occurrence.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(17, 3, 2000), Date(2, 4, 2000)}));
       },
       {"RRULE:FREQ=DAILY", "EXDATE;TZID=Europe/Berlin:20000317T103000,20000402T103000"}},
      {"exceptions of a UTC event", u"UTC", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         // The start's time in UTC is added to the date and the Z is kept, so the value has the
         // same form as DTSTART.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(17, 3, 2000)}));
       },
       {"RRULE:FREQ=DAILY", "EXDATE:20000317T093000Z"}},
      {"exceptions of a floating event", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(17, 3, 2000)}));
       },
       {"RRULE:FREQ=DAILY", "EXDATE:20000317T093000"}},
      {"exceptions of a day event are dates", u"Europe/Berlin", true,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         // The occurrences of a day event are dates, so the exceptions are too. No TZID is written
         // although the event has a zone, and two exceptions share one line.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{Date(17, 3, 2000), Date(18, 3, 2000)}));
       },
       {"RRULE:FREQ=DAILY", "EXDATE;VALUE=DATE:20000317,20000318"}},
      {"no exceptions, no EXDATE", u"", false,
       [](const Reference<XPropertySet>& r) {
         r->setPropertyValue(u"Type", Any(std::int16_t{1}));
         // A sequence that is set but empty must behave like one never set, because an EXDATE
         // without a value is not valid.
         r->setPropertyValue(u"Exceptions", Any(Sequence<Date>{}));
       },
       {"RRULE:FREQ=DAILY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHost host;
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r, c.zone);
      r->setPropertyValue(u"DayEvent", Any(c.dayEvent));
      // Appended after the zone and DayEvent are set on the same record; the form of UNTIL and
      // EXDATE depends on both of those and not on the recurrence alone.
      c.fill(append(r, u"Recurrences"));
    });
    // RRULE and EXDATE are collected into one list, so an unexpected line of either kind makes the
    // comparison fail as well as a missing one.
    auto lines = linesUnder(exportTree(host), kEvent);
    std::vector<std::string> rules = named(lines, "RRULE");
    for (const std::string& e : named(lines, "EXDATE")) rules.push_back(e);
    EXPECT_EQ(rules, c.expected);
  }
}

TEST(Export, ListenersSeeEachRecordAndMayVetoIt) {
  ExportHost host;
  for (const char16_t* title : {u"one", u"two", u"three"}) {
    host.add([&](const Reference<XPropertySet>& r) {
      r->setPropertyValue(u"Title", Any(title));
      r->setPropertyValue(u"Uid", Any(std::u16string(u"uid-") + title));
    });
  }
  ExportContext context;
  std::vector<std::u16string> seen;
  context.listener = [&](const ScheduleProcessRecordEvent& event) {
    // The context sends its begin and end events to the same listener. Only Record events are
    // examined here, because the code below needs a record to read.
    if (event.Action != ScheduleProcessAction::Record) return;
    auto record = Reference<XPropertySet>::query(event.Record);
    // ASSERT returns from the enclosing function, which works here because the lambda returns
    // void.
    ASSERT_TRUE(record);
    const std::u16string title = *record->getPropertyValue(u"Title").get<std::u16string>();
    seen.push_back(title);
    // The exception refuses this record only. "three" is still offered and exported, and the
    // refused record still counts as a Record action. The listener notes the title before
    // throwing, so the list of titles seen is complete.
    if (title == u"two") throw ScheduleProcessRecordVetoException(u"no");
  };
  SiPropertySequence tree = exportTree(host, ScheduleImportType::Events, &context);
  EXPECT_THAT(named(linesUnder(tree, kEvent), "SUMMARY"), ElementsAre("SUMMARY:one", "SUMMARY:three"));
  EXPECT_THAT(seen, ElementsAre(u"one", u"two", u"three"));
  EXPECT_THAT(context.actions, ElementsAre(ReadBegins, WriteBegins, Record, Record, Record, WriteEnds));
  ASSERT_EQ(context.diagnostics.count(DiagnosticKind::RecordVetoed), 1u);
  // The report names the refused record by its Uid, so a user can be told which entry is absent
  // from the calendar.
  EXPECT_EQ(context.diagnostics.entries[0].Uid, u"uid-two");
}

TEST(Export, CancelledRunGivesAnEmptyCalendar) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) { timed(r, u"Europe/Berlin"); });
  ExportContext context;
  // Set before the run starts. The result equals that of an empty cursor: the record is not
  // exported, and neither its zone nor the calendar's leading properties appear.
  context.cancelled = true;
  EXPECT_THAT(flatten(exportTree(host, ScheduleImportType::Events, &context)), ElementsAre("/VCALENDAR"));
}

// A calendar that the streamed export must write as the tree is written: records in two
// known zones and an unknown one (first named by the record after a vetoed one), a record
// whose text holds NUL, a recurring one.
void fillMixedCalendar(ExportHost& host) {
  // Five zones over twelve records: the unknown one is named by records 2 and 7, New York by 3 and
  // 8, Berlin by 1, 4, 6, 9 and 11. Record 1 is the vetoed one. The unknown zone must still be
  // reported once, which the count of three reports in the comparison test depends on.
  const char16_t* zones[] = {u"", u"Europe/Berlin", u"Nowhere/City", u"America/New_York", u"Europe/Berlin"};
  for (int i = 0; i < 12; ++i) {
    host.add([&](const Reference<XPropertySet>& r) {
      timed(r, zones[i % 5]);
      r->setPropertyValue(u"Uid", Any(u"uid-" + fromUtf8(std::to_string(i))));
      if (i == 1) r->setPropertyValue(u"Title", Any(std::u16string(u"veto", 4)));
      if (i == 6) r->setPropertyValue(u"Title", Any(std::u16string(u"a\0b", 3)));
      if (i == 8) append(r, u"Recurrences")->setPropertyValue(u"Type", Any(std::int16_t{1}));
    });
  }
}

// Two exports of the same host may fall into different seconds, so the stamps are cut out before
// the texts are compared. Each match is erased up to and including its CRLF, and the loop ends
// when none is left. Every DTSTAMP line must be followed by a CRLF for the length to be right.
std::string withoutStamps(std::string text) {
  for (std::size_t at; (at = text.find("DTSTAMP:")) != std::string::npos;) text.erase(at, text.find("\r\n", at) + 2 - at);
  return text;
}

// Turns each report into one string of kind, Uid and detail. The lists of two runs can then be
// compared directly, order included, and a failure prints something readable.
std::vector<std::string> reportsOf(const ExportContext& context) {
  std::vector<std::string> out;
  for (const auto& d : context.diagnostics.entries) {
    out.push_back(std::to_string(static_cast<int>(d.Kind)) + " " + toUtf8(d.Uid) + " " + toUtf8(d.Detail));
  }
  return out;
}

// What one run leaves behind, in values that outlive its context and stream, so that two runs can
// be set side by side.
struct ExportRun {
  std::string text;
  std::vector<ScheduleProcessAction> actions;
  std::vector<std::string> reports;
};

// One export of `host` through the text format, whole tree or streamed; the listener vetoes
// the record titled "veto" and cancels the run at the record titled `cancelAt` ("start": as
// the run begins).
ExportRun exportText(ExportHost& host, bool streamed, const std::u16string& cancelAt = u"") {
  ExportContext context;
  context.listener = [&](const ScheduleProcessRecordEvent& event) {
    // The flag is raised from inside the listener, because "start" means the run has already
    // begun; setting it before the call would test a different moment.
    if (event.Action == ReadBegins && cancelAt == u"start") context.cancelled = true;
    if (event.Action != Record) return;
    const std::u16string title = *Reference<XPropertySet>::query(event.Record)->getPropertyValue(u"Title").get<std::u16string>();
    // The flag is set without throwing, so the record that cancels the run is not vetoed by that.
    // An unset cancelAt is an empty title, which no record of the mixed calendar has.
    if (title == cancelAt) context.cancelled = true;
    if (title == u"veto") throw ScheduleProcessRecordVetoException(u"no");
  };
  SiTextFormat format;
  Reference<XOutputStream> out = createMemoryOutputStream();
  // The mapping and the text format share one context, so reports from either side land in the
  // same list in the order they are made.
  SiExportMapping mapping(&context);
  // Both branches read a new cursor of the same host. The result of the streamed call is dropped
  // because a cancelled stream returns false, and this helper is also used for cancelled runs. The
  // tree branch expects true even when the run is cancelled at the start.
  if (streamed) {
    auto writer = format.StreamTo(out, &context);
    EXPECT_TRUE(writer);
    (void)mapping.StreamItemsFrom(host.session, host.readCursor(), *writer, ScheduleImportType::Events);
  } else {
    SiPropertySequence tree;
    EXPECT_TRUE(mapping.ReadItemsFrom(host.session, host.readCursor(), tree, ScheduleImportType::Events));
    EXPECT_TRUE(format.WriteICalendarTo(out, tree, &context));
  }
  return {withoutStamps(memoryStreamBytes(out)), context.actions, reportsOf(context)};
}

// The streamed path must be interchangeable with the tree path: same bytes, same events to the
// listener, same reports in the same order. A change to one path that the other does not follow
// shows up here.
TEST(Export, StreamedExportWritesTheTreesBytesAndTellsTheSame) {
  ExportHost host;
  fillMixedCalendar(host);
  const ExportRun tree = exportText(host, false);
  const ExportRun streamed = exportText(host, true);
  EXPECT_EQ(streamed.text, tree.text);
  EXPECT_EQ(streamed.actions, tree.actions);
  EXPECT_EQ(streamed.reports, tree.reports);
  // What the comparison stands on: zones, the unknown zone's report, the veto and the NUL.
  EXPECT_NE(tree.text.find("BEGIN:VTIMEZONE\r\nTZID:America/New_York"), std::string::npos);
  // Told in the order of the records: the veto of the second, the unknown zone the third
  // names, the NUL of the seventh.
  ASSERT_EQ(tree.reports.size(), 3u) << ::testing::PrintToString(tree.reports);
  EXPECT_THAT(tree.reports[0], ::testing::HasSubstr("uid-1"));
  EXPECT_THAT(tree.reports[1], ::testing::HasSubstr("Nowhere/City"));
  EXPECT_THAT(tree.reports[2], ::testing::HasSubstr("uid-6"));
}

TEST(Export, StreamedExportCancelledBeforeItsFirstRecordIsAnEmptyCalendar) {
  ExportHost host;
  fillMixedCalendar(host);
  // The text has no PRODID or VERSION, only the opening and closing lines. The stream must still
  // open and close the component when no record reached it.
  EXPECT_EQ(exportText(host, true, u"start").text, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(exportText(host, false, u"start").text, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  // A run without records is the other way to an empty calendar, and here too both paths have to
  // agree.
  ExportHost empty;
  EXPECT_EQ(exportText(empty, true).text, exportText(empty, false).text);
}

// Each record is written before the next one is read: the writer hears of a VEVENT between
// the listeners' Record events, and a run cancelled later keeps a whole calendar of what was
// written.
class LoggingWriter final : public SiTreeStreamWriter {
 public:
  // Keeps a reference to the caller's list so that the test can mix its own entries with the
  // writer's. The list has to outlive the writer.
  explicit LoggingWriter(std::vector<std::string>& log) : log_(log) {}
  void Begin(std::u16string_view name, const SiPropertySequence& leading) override {
    log_.push_back("begin " + toUtf8(std::u16string(name)) + " " + std::to_string(leading.getLength()));
  }
  // For a component the value text is its name, so an event is logged as "write VEVENT".
  void Write(const SiiCalendarProperty& child) override { log_.push_back("write " + toUtf8(child.ValueText)); }
  void End() override { log_.push_back("end"); }

 private:
  std::vector<std::string>& log_;
};

TEST(Export, StreamedExportWritesEachRecordBeforeReadingTheNext) {
  ExportHost host;
  // All three records use one zone, so the leading part stays the same size and no later record
  // brings a zone of its own.
  for (int i = 0; i < 3; ++i) host.add([](const Reference<XPropertySet>& r) { timed(r, u"Europe/Berlin"); });
  ExportContext context;
  std::vector<std::string> log;
  int records = 0;
  context.listener = [&](const ScheduleProcessRecordEvent& event) {
    if (event.Action != Record) return;
    // Writes into the same list as the writer. Their interleaving is what proves that a record is
    // written before the next is read.
    log.push_back("record");
    // Raised while the second record is being announced. That record is still written, since the
    // log ends with "record", "write VEVENT", "end"; the cancellation takes effect before the
    // third.
    if (++records == 2) context.cancelled = true;  // the third record is not read
  };
  LoggingWriter writer(log);
  SiExportMapping mapping(&context);
  // False tells the caller that the run was cut short, although End and WriteEnds have both
  // happened. The first "record" comes before "begin", because METHOD and the zones must be known
  // before the calendar is opened.
  EXPECT_FALSE(mapping.StreamItemsFrom(host.session, host.readCursor(), writer, ScheduleImportType::Events));
  // PRODID, VERSION, METHOD and the one VTIMEZONE lead.
  EXPECT_THAT(log, ElementsAre("record", "begin VCALENDAR 4", "write VEVENT", "record", "write VEVENT", "end"));
  EXPECT_THAT(context.actions, ElementsAre(ReadBegins, WriteBegins, Record, Record, WriteEnds));
}

// Issue fix 11: the owner's URL is compared without a network unless both URLs are calendar
// URLs with ports, and each host name is resolved once per export.
TEST(Export, OrganizerByOwnerUidMode) {
  const char16_t* kOwnUrl = u"vnd.schedule://anna@cal.example.org:8000/work";
  // The number of organizers is 2 or 0 because both records have the same owner. In mode 1
  // ORGANIZER is left out when the owner's resource is the service's own calendar: the alias
  // differs in its host name only and resolves to the same machine, so it counts as the same,
  // while another user on that host does not.
  struct Case {
    const char* name;
    std::int32_t mode;
    const char16_t* resource;
    std::size_t organizers;
  } cases[] = {
      {"mode 0: always", 0, kOwnUrl, 2},
      {"mode 1: the service's own calendar by another name", 1, u"vnd.schedule://anna@alias.example.org:8000/work", 0},
      {"mode 1: another calendar", 1, u"vnd.schedule://bob@cal.example.org:8000/work", 2},
      {"mode 1: plain text", 1, u"mailto:anna@example.org", 2},
      {"mode 2: never", 2, kOwnUrl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHost host;
    // Two records with the same owner are needed to see the cache work: if the second asked again,
    // the count for a host name would become 2.
    for (int i = 0; i < 2; ++i) {
      host.add([&](const Reference<XPropertySet>& r) {
        auto owner = r->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
        owner->setPropertyValue(u"Address", Any(u"mailto:anna@example.org"));
        owner->setPropertyValue(u"ResourceUid", Any(c.resource));
      });
    }
    ExportContext context;
    context.ownerUidMode = c.mode;
    context.ownerUid = kOwnUrl;
    std::map<std::string, int> lookups;
    ExportCalendar calendar;
    calendar.hostResolver_ = SiHostResolver([&](std::string_view name) {
      ++lookups[std::string(name)];
      return std::vector<std::string>{name == "bogus" ? "10.0.0.9" : "10.0.0.1"};
    });
    calendar.setService(&context);
    auto lines = linesUnder(exportTree(host, calendar), kEvent);
    EXPECT_EQ(named(lines, "ORGANIZER").size(), c.organizers);
    // Only names that were looked up are in the map. The loop limits each to one lookup and does
    // not require that there was any, since modes 0 and 2 need none.
    for (const auto& [name, count] : lookups) EXPECT_EQ(count, 1) << name;
  }
}

// Issue fix 8: tasks keep COMPLETED, DTSTAMP, SEQUENCE and X-ARCHIVED.
TEST(Export, TaskProperties) {
  // Tasks live in a container of their own and come out as VTODO, which is why both the host and
  // the export call are told about it.
  ExportHost host(host::kTaskContainer);
  host.add([](const Reference<XPropertySet>& r) {
    r->setPropertyValue(u"Title", Any(u"Report"));
    r->setPropertyValue(u"TimeZoneUid", Any(u"Europe/Berlin"));
    r->setPropertyValue(u"TaskState", Any(std::int16_t{3}));
    r->setPropertyValue(u"CompletionPercentage", Any(std::int16_t{100}));
    r->setPropertyValue(u"StartDate", Any(kStart));
    r->setPropertyValue(u"DueDate", Any(kEnd));
    // COMPLETED and X-CLOSEDATE get the same instant but are written differently: iCalendar
    // requires COMPLETED in UTC, so it is 10:30 with a Z, while the close date follows the task's
    // zone and shows 11:30 with a TZID.
    r->setPropertyValue(u"CompletionDate", Any(kEnd));
    r->setPropertyValue(u"CloseDate", Any(kEnd));
    r->setPropertyValue(u"OwnerVersion", Any(std::int32_t{2}));
    r->setPropertyValue(u"Archived", Any(true));
  });
  auto lines = linesUnder(exportTree(host, ScheduleImportType::Tasks), "/VCALENDAR/VTODO/");
  // The two lines that depend on the clock are removed, so the remaining ones can be compared in
  // full and in order.
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("DTSTAMP:", 0) == 0 || l.rfind("LAST-MODIFIED:", 0) == 0; }),
              lines.end());
  EXPECT_THAT(lines, ElementsAre("SUMMARY:Report", "X-ARCHIVED:TRUE", "SEQUENCE:2", "X-TASKSTATE:COMPLETED",
                                 "PERCENT-COMPLETE:100", "DTSTART;TZID=Europe/Berlin:20000315T103000",
                                 "DUE;TZID=Europe/Berlin:20000315T113000", "COMPLETED:20000315T103000Z",
                                 "X-CLOSEDATE;TZID=Europe/Berlin:20000315T113000"));
}

TEST(Export, WrittenTextFoldsAndReadsBack) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    timed(r, u"Europe/Berlin");
    // 200 characters exceed the 75 octets after which iCalendar lines are folded, so the text
    // contains a continuation line the reader has to join again. The tail holds each of the four
    // characters that need escaping.
    r->setPropertyValue(u"Description", Any(std::u16string(200, u'x') + u"\n;,\\"));
  });
  const std::string text = writeText(exportTree(host));
  EXPECT_NE(text.find("BEGIN:VTIMEZONE\r\n"), std::string::npos);
  // The CRLF in front makes sure that BEGIN:VEVENT starts a line and is not found inside a folded
  // value.
  EXPECT_NE(text.find("\r\nBEGIN:VEVENT\r\n"), std::string::npos);
  SiiCalendarContainer container;
  SiPropertySequence back;
  ASSERT_TRUE(container.Read(createMemoryInputStream(text), back, nullptr));
  // Stays false if the description is missing after reading, so a lost property fails the test
  // just as a changed one does.
  bool found = false;
  for (const std::string& line : linesUnder(back, kEvent)) {
    // The lines show values as written again: the text read back escapes as the host's did.
    if (line.rfind("DESCRIPTION:", 0) == 0) found = line == "DESCRIPTION:" + std::string(200, 'x') + "\\n\\;\\,\\\\";
  }
  EXPECT_TRUE(found) << "the reader resolves the escapes the export wrote";
}

}  // namespace
}  // namespace si::test
