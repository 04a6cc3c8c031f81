// VTIMEZONEs as real files write them, through the import: the host zone each one matches
// over the years the calendar uses, the instants of a zone that matches none (by the file's
// own rules), floating ends, dates written as date-times, nominal durations and empty TZIDs.
// Every instant stored is compared with libical's reading of the same file.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <memory>

#include "ImportSupport.h"
#include "mapping/import/SiZoneRules.h"

namespace si::test {
namespace {

// libical's reading of the first VEVENT of `text`: its start and end (from DTEND or from
// DURATION) in seconds since 1970 UTC, floating times as UTC; "D:YYYYMMDD" for a date.
struct LibicalEvent {
  // Both texts are "ERROR" when the file can't be parsed or has no VEVENT, so a comparison with a
  // stored instant fails instead of the test crashing.
  std::string start;
  std::string end;
  // Kept apart from the text so that a test can check the kind of value before it compares the
  // day.
  bool startIsDate = false;
};

// Turns a libical time into text that can be compared directly with `secondsOf`. The null check
// comes first, because a null time has no fields worth formatting.
std::string instantText(icaltimetype t) {
  if (icaltime_is_null_time(t)) return "-";
  if (t.is_date) {
    // `%04d` and `%02d` set only minimum widths and the fields are plain ints, so the buffer is
    // larger than the ten characters of a normal date.
    char buf[48];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d", t.year, t.month, t.day);
    return buf;
  }
  // A floating time has no zone pointer. Counting it as UTC gives the seconds of its wall clock,
  // which is also what `toSeconds` gives for a record stored as written.
  const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
  return std::to_string(static_cast<long long>(icaltime_as_timet_with_zone(t, zone)));
}

// Only the first VEVENT is read, so a file meant for comparison should hold a single event.
LibicalEvent libicalEvent(const std::string& text) {
  LibicalEvent e;
  // The root owns the whole tree and frees it on every return. `event` only points into it, so the
  // times are turned into strings while the root is still alive.
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()),
                                                                 icalcomponent_free);
  if (!root) return {"ERROR", "ERROR"};
  icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
  if (event == nullptr) return {"ERROR", "ERROR"};
  const icaltimetype start = icalcomponent_get_dtstart(event);
  e.start = instantText(start);
  e.startIsDate = start.is_date != 0;
  e.end = instantText(icalcomponent_get_dtend(event));
  return e;
}

// Plain seconds as text, the same form `instantText` gives for a date-time. The value is taken as
// UTC, so a local time passed in yields the seconds of its wall clock.
std::string secondsOf(const DateTime& t) { return std::to_string(t.toSeconds()); }

// A free function, because the SiZoneRules test below runs without the fixture and can't reach its
// `calendarOf`.
std::string inCalendar(const std::string& body) {
  return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:test\n" + body + "END:VCALENDAR\n";
}

// Every event has the UID e1. The fixture keeps both on a clash, so each import adds a record
// instead of replacing the one before. `lines` must end with a line break, or END:VEVENT would run
// into the last property.
std::string event(const std::string& lines) { return "BEGIN:VEVENT\nUID:e1\nSUMMARY:s\n" + lines + "END:VEVENT\n"; }

// An observance: kind, DTSTART, offsets, and its RRULE/RDATE lines.
std::string observance(const char* kind, const char* start, const char* from, const char* to,
                       const std::string& rules = "") {
  // DTSTART is a wall clock at the offset `from`: a DAYLIGHT at 02:00 from -0500 begins at 07:00
  // UTC. With empty `rules` the DTSTART is the observance's only onset.
  return std::string("BEGIN:") + kind + "\nDTSTART:" + start + "\nTZOFFSETFROM:" + from + "\nTZOFFSETTO:" + to +
         "\n" + rules + "END:" + kind + "\n";
}

// The name goes in unquoted, since it is a property value here and not a parameter. The
// observances stay in the order given, so a case can put either kind first.
std::string zone(const std::string& tzid, const std::string& observances) {
  return "BEGIN:VTIMEZONE\nTZID:" + tzid + "\n" + observances + "END:VTIMEZONE\n";
}

// Central European rules since 1970 (what Mozilla and Google write for Berlin or Paris).
const std::string kCentralEuropean =
    observance("DAYLIGHT", "19700329T020000", "+0100", "+0200", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n") +
    observance("STANDARD", "19701025T030000", "+0200", "+0100", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n");
// The United States' rules before 2007 (the RFC's own example zone).
const std::string kUsEasternBefore2007 =
    observance("STANDARD", "19671029T020000", "-0400", "-0500", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n") +
    observance("DAYLIGHT", "19870405T020000", "-0500", "-0400", "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\n");
// Windows' old rules for Moscow (+3, summer +4), as Outlook wrote them before 2011.
const std::string kRussianBefore2011 =
    observance("STANDARD", "16011028T030000", "+0400", "+0300", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n") +
    observance("DAYLIGHT", "16010325T020000", "+0300", "+0400", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\n");
// Windows' old rules for Brasilia (-3, summer -2 from the third Sunday of October).
const std::string kBrazilWithDaylight =
    observance("STANDARD", "16010218T000000", "-0200", "-0300", "RRULE:FREQ=YEARLY;BYDAY=3SU;BYMONTH=2\n") +
    observance("DAYLIGHT", "16011021T000000", "-0300", "-0200", "RRULE:FREQ=YEARLY;BYDAY=3SU;BYMONTH=10\n");

// One file with one event. The start, and the end where the file has a DTEND, are compared with
// libical's reading whether or not a zone is expected to match.
struct MatchCase {
  const char* why;
  std::string file;
  // The host zone expected; empty: none, the times are converted to UTC by the file's rules.
  const char16_t* zone;
};

// A host zone has to agree with the file's rules in the years the calendar uses, not in every
// year. The file's Russian rules give +4 on 1 July 2012, as Moscow kept, so 12:00 is 08:00 UTC and
// Moscow matches. On 15 January 2012 they give +3, so 12:00 is 09:00 UTC, while Moscow was still
// at +4: storing Moscow would shift the event by an hour on display, so no zone is taken.
TEST_F(ImportTest, VTimezonesMatchTheHostZoneThatKeepsTheirTimeInTheYearsUsed) {
  // Two of the cases without a match, in numbers. The HandCal time of 12 March 1998 lies before
  // the first onset, in October 1998, so -4 holds and 08:30 is 12:30 UTC; New York was at -5 that
  // day. The Ship Time event starts at 08:00 at +4:15, which is 03:45 UTC, and ends at 08:00 at
  // +3:15, which is 04:45 UTC, so its two ends need different offsets.
  const MatchCase cases[] = {
      {"Berlin's rules without a name: the zone CLDR names for central European time, not the first "
       "zone of the list (Africa/Ceuta)",
       inCalendar(zone("Mitteleuropa", kCentralEuropean) + event("DTSTART;TZID=Mitteleuropa:20240701T120000\n")),
       u"Europe/Paris"},
      {"Berlin's rules, the TZID names Berlin by a path",
       inCalendar(zone("/citadel.org/20190914_1/Europe/Berlin", kCentralEuropean) +
                event("DTSTART;TZID=/citadel.org/20190914_1/Europe/Berlin:20240115T120000\n")),
       u"Europe/Berlin"},
      {"pre-2007 US rules with times of 2006 (ical.net's US-Eastern)",
       inCalendar(zone("US-Eastern", kUsEasternBefore2007) +
                event("DTSTART;TZID=US-Eastern:20060718T100000\nRRULE:FREQ=DAILY;COUNT=10;INTERVAL=2\n")),
       u"America/New_York"},
      {"Lotus Notes' Eastern of 1950 rules with BYHOUR, a time of April 2005",
       inCalendar(zone("Eastern",
                     observance("STANDARD", "19501029T020000", "-0400", "-0500",
                                "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=-1SU;BYMONTH=10\n") +
                         observance("DAYLIGHT", "19500402T020000", "-0500", "-0400",
                                    "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=1SU;BYMONTH=4\n")) +
                event("DTSTART;TZID=\"Eastern\":20050411T100000\nDTEND;TZID=\"Eastern\":20050411T110000\n")),
       u"America/New_York"},
      {"a Cyrillic TZID of Outlook's 1601 rules, a time of 2008 (vobject's tzid_8bit)",
       inCalendar(zone("\xd0\x95\xd0\xba\xd0\xb0\xd1\x82\xd0\xb5\xd1\x80\xd0\xb8\xd0\xbd\xd0\xb1\xd1\x83\xd1\x80\xd0\xb3",
                     observance("STANDARD", "16011028T030000", "+0600", "+0500", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n") +
                         observance("DAYLIGHT", "16010325T020000", "+0500", "+0600",
                                    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\n")) +
                event("DTSTART;TZID=\xd0\x95\xd0\xba\xd0\xb0\xd1\x82\xd0\xb5\xd1\x80\xd0\xb8\xd0\xbd\xd0\xb1\xd1\x83\xd1\x80\xd0\xb3:"
                      "20080530T150000\n")),
       u"Asia/Yekaterinburg"},
      {"a zone of RDATEs only (the RFC's US-Eastern of 1997-1999)",
       inCalendar(zone("US-Eastern", observance("STANDARD", "19971026T020000", "-0400", "-0500",
                                                "RDATE:19971026T020000,19981025T020000\n") +
                                       observance("DAYLIGHT", "19980405T020000", "-0500", "-0400",
                                                  "RDATE:19980405T020000,19990404T020000\n")) +
                event("DTSTART;TZID=US-Eastern:19981112T083000\n")),
       u"America/New_York"},
      {"a zone of RDATEs only, for a time before its first onset (the RFC's HandCal example): the "
       "offset it changes from holds there, which no host zone keeps",
       inCalendar(zone("US-Eastern", observance("STANDARD", "19981025T020000", "-0400", "-0500",
                                                "RDATE:19981025T020000\n") +
                                       observance("DAYLIGHT", "19990404T020000", "-0500", "-0400",
                                                  "RDATE:19990404T020000\n")) +
                event("DTSTART;TZID=US-Eastern:19980312T083000\nDTEND;TZID=US-Eastern:19980312T093000\n")),
       u""},
      {"Windows' Russian zone in a summer of 2012: Moscow, named by the Windows name, keeps that time",
       inCalendar(zone("Russian Standard Time", kRussianBefore2011) +
                event("DTSTART;TZID=Russian Standard Time:20120701T120000\n")),
       u"Europe/Moscow"},
      {"Windows' Russian zone in a winter after Russia kept summer time all year: no zone keeps it",
       inCalendar(zone("Russian Standard Time", kRussianBefore2011) +
                event("DTSTART;TZID=Russian Standard Time:20120115T120000\n")),
       u""},
      {"Brazil's daylight time after it was abolished (2019): Sao Paulo keeps -3 all year",
       inCalendar(zone("E. South America Standard Time", kBrazilWithDaylight) +
                event("DTSTART;TZID=E. South America Standard Time:20200115T100000\n")),
       u""},
      {"the TZID names a host zone, but the file's rules give it other offsets in the year used",
       inCalendar(zone("America/Sao_Paulo", kBrazilWithDaylight) +
                event("DTSTART;TZID=America/Sao_Paulo:20220110T100000\n")),
       u""},
      {"a custom zone of a daylight offset of +2:30",
       inCalendar(zone("Odd", observance("DAYLIGHT", "19700329T020000", "+0100", "+0230",
                                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n") +
                                observance("STANDARD", "19701025T030000", "+0230", "+0100",
                                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n")) +
                event("DTSTART;TZID=Odd:20240701T120000\nDTEND;TZID=Odd:20241101T120000\n")),
       u""},
      {"four observances: a custom zone that changed its rules in 2010",
       inCalendar(zone("Custom Two Rules",
                     observance("STANDARD", "20001001T030000", "+0645", "+0545",
                                "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU;UNTIL=20091004T000000Z\n") +
                         observance("DAYLIGHT", "20000402T020000", "+0545", "+0645",
                                    "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20090405T000000Z\n") +
                         observance("STANDARD", "20101101T030000", "+0645", "+0545",
                                    "RRULE:FREQ=YEARLY;BYMONTH=11;BYMONTHDAY=1,2,3,4,5,6,7;BYDAY=SU\n") +
                         observance("DAYLIGHT", "20100314T020000", "+0545", "+0645",
                                    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n")) +
                event("DTSTART;TZID=Custom Two Rules:20120601T090000\nDTEND;TZID=Custom Two Rules:20121201T090000\n")),
       u""},
      {"a custom zone of RDATEs, times on both sides of them",
       inCalendar(zone("Ship Time", observance("STANDARD", "20230101T000000", "+0315", "+0315") +
                                      observance("DAYLIGHT", "20230402T020000", "+0315", "+0415",
                                                 "RDATE:20230402T020000,20240407T020000\n") +
                                      observance("STANDARD", "20231001T030000", "+0415", "+0315",
                                                 "RDATE:20231001T030000,20241006T030000\n")) +
                event("DTSTART;TZID=Ship Time:20240601T080000\nDTEND;TZID=Ship Time:20241101T080000\n")),
       u""},
  };
  // All cases import into one store and each adds one record, so `index` always points at the
  // newest one. A failed import ends the test, because later indexes would no longer fit their
  // cases.
  int index = 0;
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The context collects entries over all imports; without this the checks below would also see
    // those of earlier cases.
    context.diagnostics.entries.clear();
    ASSERT_TRUE(import(c.file));
    auto r = record(index++);
    const std::u16string stored = str(r->getPropertyValue(u"TimeZoneUid"));
    // libical reads the very text that was imported, with its VTIMEZONE, so no expected instant is
    // written down by hand.
    const LibicalEvent judged = libicalEvent(c.file);
    EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"StartDate"))), judged.start) << "an instant is never moved";
    // Several cases have no DTEND; for them only the start is compared.
    if (c.file.find("DTEND") != std::string::npos) {
      EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"EndDate"))), judged.end);
    }
    // With a match the zone must be exactly the one named and the import must report nothing.
    if (*c.zone != u'\0') {
      EXPECT_EQ(stored, c.zone) << utf8(stored);
      EXPECT_TRUE(kinds().empty());
      continue;
    }
    EXPECT_EQ(stored, u"UTC") << "stored in UTC, which is what the export writes again";
    // One entry is expected even where DTSTART and DTEND both use the zone. It has to be an
    // assertion, because the next check reads entry 0.
    ASSERT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::TimeZoneNotMatched});
    EXPECT_NE(context.diagnostics.entries[0].Detail.find(u"converted to UTC"), std::u16string::npos)
        << "says what was done: " << utf8(context.diagnostics.entries[0].Detail);
  }
}

// Apple writes a zone's rules from 2007 on, also for series of earlier years: for the times
// before its first onset the VTIMEZONE says nothing, and the zone the TZID names holds
// (libical takes the offset the first onset changes from, -5 in June 2005; New York was -4).
TEST_F(ImportTest, TheZoneNamedHoldsBeforeTheFirstOnsetItsVtimezoneDescribes) {
  // The first onset is in March 2007, almost two years after the event, so neither observance
  // covers its start.
  const std::string rules2007 =
      observance("DAYLIGHT", "20070311T020000", "-0500", "-0400", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n") +
      observance("STANDARD", "20071104T020000", "-0400", "-0500", "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\n");
  // The same lines go into two files, one imported with the VTIMEZONE and one given to libical
  // without it.
  const std::string lines = "DTSTART;TZID=America/New_York:20050601T100000\n";
  ASSERT_TRUE(import(inCalendar(zone("America/New_York", rules2007) + event(lines))));
  auto r = record();
  EXPECT_EQ(str(r->getPropertyValue(u"TimeZoneUid")), u"America/New_York");
  // 10:00 at New York's summer offset of -4 is 14:00 UTC. With the VTIMEZONE in the file libical
  // would take -5 and arrive at 15:00, so it is given the event alone.
  EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"StartDate"))), libicalEvent(inCalendar(event(lines))).start)
      << "as libical reads the zone named, from its own tzdata";
  EXPECT_TRUE(kinds().empty());
}

// The exceptions and the end of a series in a zone no host zone matches fall on the days
// the file means, in the UTC the record keeps.
TEST_F(ImportTest, SeriesOfAnUnmatchedZoneKeepTheirDays) {
  // The start is at 02:00 so that it falls on the previous day in UTC. An EXDATE carried over as
  // the file's local date would then exclude the wrong occurrence, which a start at noon would not
  // reveal.
  const std::string file =
      inCalendar(zone("Ship Time", observance("STANDARD", "20230101T000000", "+0315", "+0315") +
                                     observance("DAYLIGHT", "20240407T020000", "+0315", "+0415",
                                                "RDATE:20240407T020000\n")) +
               event("DTSTART;TZID=Ship Time:20240601T020000\nDTEND;TZID=Ship Time:20240601T030000\n"
                     "RRULE:FREQ=DAILY;COUNT=5\nEXDATE;TZID=Ship Time:20240603T020000\n"));
  ASSERT_TRUE(import(file));
  auto r = record();
  // 02:00 at +4:15 is 21:45 UTC of the day before.
  EXPECT_EQ(dt(r->getPropertyValue(u"StartDate")), DateTime(Date(31, 5, 2024), Time(21, 45, 0)));
  EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"StartDate"))), libicalEvent(file).start);
  auto recurrence = element(r, u"Recurrences");
  // `element` returns an empty reference after it has recorded a failure, so the test must stop
  // before using it.
  ASSERT_TRUE(recurrence);
  // The value is kept in a variable because `get` returns a pointer into it; a pointer into a
  // temporary would dangle on the next line.
  const Any exceptions = recurrence->getPropertyValue(u"Exceptions");
  const auto* dates = exceptions.get<Sequence<Date>>();
  ASSERT_NE(dates, nullptr);
  // Checked before the first date is read, since an empty sequence has none.
  ASSERT_EQ(dates->getLength(), 1);
  // 02:00 on 3 June at +4:15 is 21:45 UTC on 2 June.
  EXPECT_EQ((*dates)[0], Date(2, 6, 2024)) << "the UTC day of the excluded occurrence";
  // The series repeats in UTC, which is said.
  ASSERT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::TimeZoneNotMatched, DiagnosticKind::TimeZoneNotMatched}));
  // The first entry is about the zone itself; the second is about the repetition and carries the
  // property's name.
  EXPECT_EQ(context.diagnostics.entries[1].Name, u"RRULE");
}

// Only a VTIMEZONE is given here, without an event, so the rules are tested apart from the import
// and its choice of a host zone.
struct OffsetCase {
  const char* why;
  std::string vtimezone;
  // Many instants stand in pairs around an onset. The change on 2 April 2006 at 02:00 from -5 is
  // at 07:00 UTC, so 06:59:59 must still give -5 and 07:00:00 must give -4.
  std::vector<const char*> utc;  // instants to compare, as UTC date-times
};

// The file's own rules against libical's expansion of the same VTIMEZONE, instant by instant.
TEST(SiZoneRules, OffsetsAreLibicalsForEveryKindOfObservance) {
  const OffsetCase cases[] = {
      {"yearly rules with BYDAY ordinals", zone("A", kUsEasternBefore2007),
       {"20060402T065959Z", "20060402T070000Z", "20061029T055959Z", "20061029T060000Z", "19900101T000000Z"}},
      {"Outlook's 1601 rules", zone("B", kRussianBefore2011), {"20100328T225959Z", "20100328T230000Z", "20101030T230000Z"}},
      {"RDATE onsets", zone("C", observance("STANDARD", "20230101T000000", "+0315", "+0315") +
                                    observance("DAYLIGHT", "20230402T020000", "+0315", "+0415",
                                               "RDATE:20230402T020000,20240407T020000\n") +
                                    observance("STANDARD", "20231001T030000", "+0415", "+0315",
                                               "RDATE:20231001T030000,20241006T030000\n")),
       {"20230401T224459Z", "20230401T224500Z", "20230701T000000Z", "20231231T000000Z", "20240701T000000Z",
        "20250101T000000Z"}},
      {"rules with UNTIL and BYMONTHDAY, four observances",
       zone("D", observance("STANDARD", "20001001T030000", "+0645", "+0545",
                            "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU;UNTIL=20091004T000000Z\n") +
                     observance("DAYLIGHT", "20000402T020000", "+0545", "+0645",
                                "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20090405T000000Z\n") +
                     observance("STANDARD", "20101101T030000", "+0645", "+0545",
                                "RRULE:FREQ=YEARLY;BYMONTH=11;BYMONTHDAY=1,2,3,4,5,6,7;BYDAY=SU\n") +
                     observance("DAYLIGHT", "20100314T020000", "+0545", "+0645", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n")),
       {"20050601T000000Z", "20091201T000000Z", "20100601T000000Z", "20121104T000000Z", "20121105T000000Z",
        "20200310T000000Z", "20200320T000000Z"}},
      {"a COUNT", zone("E", observance("STANDARD", "20001029T030000", "+0200", "+0100",
                                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;COUNT=3\n") +
                                observance("DAYLIGHT", "20000326T020000", "+0100", "+0200",
                                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;COUNT=3\n")),
       {"20010701T000000Z", "20020701T000000Z", "20021201T000000Z", "20030701T000000Z"}},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string text = inCalendar(c.vtimezone);
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()),
                                                                   icalcomponent_free);
    ASSERT_TRUE(root);
    icalcomponent* vtimezone = icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT);
    ASSERT_NE(vtimezone, nullptr);
    icaltimezone* theirs = icaltimezone_new();
    // The timezone takes ownership of the component it is given. It gets a clone, because the
    // original belongs to `root` and would otherwise be freed twice.
    ASSERT_TRUE(icaltimezone_set_component(theirs, icalcomponent_new_clone(vtimezone)));
    // The same text read by the project's own reader, so both sides start from identical input.
    // `zoneChildren` points into this tree, which therefore has to stay alive as long as the
    // pointer is used.
    const SiPropertySequence tree = readIcs(text);
    const SiPropertySequence* zoneChildren = nullptr;
    // Components appear in the tree as BEGIN properties whose value is the component's name and
    // whose children are its content. The VTIMEZONE is one level below the VCALENDAR, hence two
    // loops.
    for (const SiiCalendarProperty& top : tree) {
      for (const SiiCalendarProperty& child : *top.children()) {
        if (child.Name == u"BEGIN" && child.ValueText == u"VTIMEZONE") zoneChildren = child.children();
      }
    }
    ASSERT_NE(zoneChildren, nullptr);
    // The year 2030 lies beyond the latest instant of the cases, which is in 2025.
    const SiZoneRules ours = SiZoneRules::fromVTimezone(*zoneChildren, 2030);
    EXPECT_FALSE(ours.approximate());
    for (const char* at : c.utc) {
      SCOPED_TRACE(at);
      icaltimetype t = icaltime_from_string(at);
      // This call ignores any zone and counts the fields as UTC, which is right here because each
      // string ends in Z.
      const std::int64_t utc = icaltime_as_timet(t);
      int daylight = 0;
      icaltimetype local = icaltime_convert_to_zone(t, theirs);
      // libical looks an offset up by local time, so the instant is converted first.
      const int offset = icaltimezone_get_utc_offset(theirs, &local, &daylight);
      EXPECT_EQ(ours.offsetAt(utc), offset);
      // And back: the local time read by the file's rules is that instant, or the first of
      // two when the local time occurs twice.
      local.zone = nullptr;
      // With its zone cleared the local time is counted as if it were UTC, so this is the instant
      // plus the offset.
      const std::int64_t wallClock = icaltime_as_timet(local);
      const std::int64_t back = ours.toUtc(wallClock);
      // Whichever instant `toUtc` picks, its own offset must lead back to the same wall clock.
      EXPECT_EQ(back + ours.offsetAt(back), wallClock);
      // On 29 October 2006, 06:00 UTC is 01:00 at -5, but 05:00 UTC was 01:00 at -4 already.
      // `toUtc` gives the earlier one, so `back` may lie before `utc`, but only if the two offsets
      // differ.
      EXPECT_TRUE(back == utc || (back < utc && ours.offsetAt(back) != ours.offsetAt(utc))) << back;
    }
    // The 1 frees the structure itself as well as what it holds, the cloned component included.
    icaltimezone_free(theirs, 1);
  }
}

// `reported` lists the diagnostics in order, and an empty list means the import must stay silent.
struct EndCase {
  const char* why;
  std::string file;
  bool dayEvent;
  std::vector<DiagnosticKind> reported;
};

// Ends and dates read as other programs read them: a floating DTEND in the start's zone, a
// date written as a date-time as that day, DURATION's days nominal and its hours exact.
TEST_F(ImportTest, EndsAndDaysAreReadAsLibicalReadsThem) {
  // A nominal day is not always 24 hours. P1D from 10:00 on 30 March 2024 in Berlin runs from
  // 09:00 UTC to 10:00 at +2 the next day, 08:00 UTC, which is 23 hours. For P1DT2H the day is
  // added first: 10:00 on 26 October becomes 10:00 on the 27th at +1, 09:00 UTC, and two exact
  // hours later it is 11:00 UTC.
  const EndCase cases[] = {
      {"a floating DTEND of a zoned DTSTART is a time of the start's zone",
       inCalendar(event("DTSTART;TZID=Europe/Berlin:20240701T100000\nDTEND:20240701T110000\n")), false, {}},
      {"the same with the start in a zone the file describes",
       inCalendar(zone("Mitteleuropa", kCentralEuropean) +
                event("DTSTART;TZID=Mitteleuropa:20240115T100000\nDTEND:20240115T113000\n")),
       false,
       {}},
      {"DURATION:P1D across the spring change keeps the local time",
       inCalendar(event("DTSTART;TZID=Europe/Berlin:20240330T100000\nDURATION:P1D\n")), false, {}},
      {"DURATION:P1W across the autumn change in New York",
       inCalendar(event("DTSTART;TZID=America/New_York:20241030T090000\nDURATION:P1W\n")), false, {}},
      {"DURATION:P1DT2H: a nominal day and two exact hours",
       inCalendar(event("DTSTART;TZID=Europe/Berlin:20241026T100000\nDURATION:P1DT2H\n")), false, {}},

      {"DURATION:P1D in a zone the file alone describes",
       inCalendar(zone("Odd", observance("DAYLIGHT", "19700329T020000", "+0100", "+0230",
                                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n") +
                                observance("STANDARD", "19701025T030000", "+0230", "+0100",
                                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n")) +
                event("DTSTART;TZID=Odd:20240330T100000\nDURATION:P1D\n")),
       false,
       {DiagnosticKind::TimeZoneNotMatched}},
      {"DTSTART;TZID=...:20041225 without VALUE=DATE is that day (Google's holidays)",
       inCalendar(event("DTSTART;TZID=America/Los_Angeles:20041225\nDTEND;TZID=America/Los_Angeles:20041226\n")),
       true,
       {DiagnosticKind::TimeReadAsDay, DiagnosticKind::TimeReadAsDay}},
  };
  int index = 0;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.why);
    context.diagnostics.entries.clear();
    ASSERT_TRUE(import(c.file));
    auto r = record(index++);
    const LibicalEvent judged = libicalEvent(c.file);
    // Held in a variable because `day` points into it.
    const Any dayValue = r->getPropertyValue(u"DayEvent");
    const bool* day = dayValue.get<bool>();
    // A record without the property counts as not being a day event.
    EXPECT_EQ(day != nullptr && *day, c.dayEvent);
    // A date without VALUE=DATE is reported for each property, so the last case expects two
    // entries.
    EXPECT_EQ(kinds(), c.reported);
    if (c.dayEvent) {
      EXPECT_TRUE(judged.startIsDate) << "libical reads a day too";
      // A day is stored as its local midnight in the zone named.
      const DateTime start = session->convertDateTime(dt(r->getPropertyValue(u"StartDate")), u"UTC",
                                                      str(r->getPropertyValue(u"TimeZoneUid")));
      // The number is built as YYYYMMDD: 2004 * 10000 + 12 * 100 + 25 is 20041225. It uses the
      // local date, because east of Greenwich local midnight falls on the previous UTC day.
      EXPECT_EQ("D:" + std::to_string(start.date.Year * 10000 + start.date.Month * 100 + start.date.Day), judged.start);
      continue;
    }
    EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"StartDate"))), judged.start);
    // The colon matters: it finds a DTEND without parameters, that is a floating one, and passes
    // over DTEND;TZID. Cases with a DURATION go on to the comparison at the end of the loop.
    if (c.file.find("DTEND:") != std::string::npos) {
      // libical keeps the floating end floating (the dump reads it as UTC): the same wall
      // clock, read in the start's zone.
      const std::string zoneUid = utf8(str(r->getPropertyValue(u"TimeZoneUid")));
      const DateTime endUtc = dt(r->getPropertyValue(u"EndDate"));
      const DateTime wallClock = zoneUid == "UTC" ? endUtc : session->convertDateTime(endUtc, u"UTC", fromUtf8(zoneUid));
      if (zoneUid == "UTC") {
        // In a zone only the file describes, the end is the start's zone's wall clock too:
        // 11:30 at +1 is 10:30 UTC.
        EXPECT_EQ(endUtc, DateTime(Date(15, 1, 2024), Time(10, 30, 0)));
      } else {
        // Both sides count a wall clock as if it were UTC. The Berlin end is stored as 09:00 UTC,
        // converts back to 11:00, and libical's floating 11:00 gives the same seconds.
        EXPECT_EQ(secondsOf(wallClock), judged.end);
      }
      continue;
    }
    // For a DURATION libical works out the end itself, so the stored end can be compared as an
    // instant.
    EXPECT_EQ(secondsOf(dt(r->getPropertyValue(u"EndDate"))), judged.end);
  }
}

// Hours are exact (RFC 5545 3.3.6): PT24H across the spring change ends at 11:00 local time.
// libical adds them to the wall clock (10:00 again), so it is no judge of this one.
TEST_F(ImportTest, HoursOfADurationAreExact) {
  ASSERT_TRUE(import(inCalendar(event("DTSTART;TZID=Europe/Berlin:20240330T100000\nDURATION:PT24H\n"))));
  auto r = record();
  EXPECT_EQ(dt(r->getPropertyValue(u"StartDate")), DateTime(Date(30, 3, 2024), Time(9, 0, 0)));
  // 09:00 UTC plus 24 hours is 09:00 UTC again. P1D from the same start would end at 08:00 UTC, so
  // this tells the two kinds of duration apart.
  EXPECT_EQ(dt(r->getPropertyValue(u"EndDate")), DateTime(Date(31, 3, 2024), Time(9, 0, 0)));
  EXPECT_TRUE(kinds().empty());
}

// "TZID=" names no zone: the time stays as written and the import says so.
TEST_F(ImportTest, AnEmptyTzidIsReportedAndKeepsTheTimeAsWritten) {
  // The start has the parameter bare and the end has it as a pair of quotes; both spellings must
  // be treated alike.
  const std::string file = inCalendar(event("DTSTART;TZID=:20240301T100000\nDTEND;TZID=\"\":20240301T110000\n"));
  ASSERT_TRUE(import(file));
  auto r = record();
  // The wall clock is stored unchanged, with no offset applied.
  EXPECT_EQ(dt(r->getPropertyValue(u"StartDate")), DateTime(Date(1, 3, 2024), Time(10, 0, 0)));
  EXPECT_EQ(dt(r->getPropertyValue(u"EndDate")), DateTime(Date(1, 3, 2024), Time(11, 0, 0)));
  const std::u16string zoneUid = str(r->getPropertyValue(u"TimeZoneUid"));
  // Both an empty text and a property without any text are accepted as floating.
  EXPECT_TRUE(zoneUid.empty() || zoneUid == u"<none>") << "floating, never UTC: " << utf8(zoneUid);
  // One entry each for DTSTART and DTEND, unlike an unmatched VTIMEZONE, which is reported once
  // for both.
  EXPECT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::TimeZoneUnknown, DiagnosticKind::TimeZoneUnknown}));
}

}  // namespace
}  // namespace si::test
