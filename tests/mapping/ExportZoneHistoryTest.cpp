// The VTIMEZONE an export writes describes its zone at every instant the exported records
// use: libical, reading only the exported file, must find the instants the store holds (the
// host's tzdata), for zones whose rules changed, whose changes fall at 24:00 or -1:00, and
// whose summer lies in January.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <iterator>
#include <map>
#include <memory>

#include "ImportSupport.h"
#include "engine/SiiCalendarContainer.h"
#include "mapping/SiExportMapping.h"

namespace si::test {
namespace {

// UID -> libical's start instant (seconds since 1970 UTC) of each VEVENT of `text`, with
// only the file's own VTIMEZONEs to go by.
std::map<std::string, long long> libicalStarts(const std::string& text) {
  // UID keys are copied into std::string because libical's own strings belong to the component
  // tree, which is freed when `root` goes out of scope. Two events with one UID would leave only
  // the later start, so callers need distinct UIDs.
  std::map<std::string, long long> starts;
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()),
                                                                 icalcomponent_free);
  // Text that libical cannot parse gives an empty map. The caller then fails at its lookup and
  // names the UID instead of crashing here.
  if (!root) return starts;
  for (icalcomponent* e = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    const icaltimetype t = icalcomponent_get_dtstart(e);
    // A start without a zone is read as UTC. If a zone were lost in the export, the start would be
    // off by its offset: noon in New York in January would count as 12:00Z instead of 17:00Z.
    const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
    starts[icalcomponent_get_uid(e)] = static_cast<long long>(icaltime_as_timet_with_zone(t, zone));
  }
  return starts;
}

// Exports in two stages, from records to a property tree and from the tree to text in memory. The
// checks are EXPECT because gtest's ASSERT macros need a function returning void, so after a
// failed step the function still returns whatever was written.
std::string exportedText(const Reference<XScheduleSession>& session) {
  SiExportMapping exporter(nullptr);
  SiPropertySequence tree;
  EXPECT_TRUE(exporter.ReadItemsFrom(session, host::test::readCursor(session, host::kEventContainer), tree,
                                     ScheduleImportType::Events));
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(container.Write(out, tree));
  return memoryStreamBytes(out);
}

// The imported text holds events only, so their stored instants come from the host's zone data.
// Exporting them and letting libical resolve the written text gives a second, independent reading
// to compare with.
TEST_F(ImportTest, ExportedZonesDescribeEveryInstantTheRecordsUse) {
  struct Case {
    const char* zone;
    const char* why;
  } cases[] = {
      {"America/Santiago", "changes at 24:00 of a Saturday; in 2022 summer time began a week after its rule's day"},
      {"America/Nuuk", "changes at -1:00 of a Sunday, so on Saturdays (30 March 2030)"},
      {"Asia/Jerusalem", "changes at 26:00 of a Thursday, so on Fridays (29 March 2030)"},
      {"America/New_York", "the rules of 2007 and those before"},
      {"America/Sao_Paulo", "summer time in January until 2019, none after"},
      {"Europe/Moscow", "+3/+4 until 2011, +4 until 2014, +3 after"},
      {"Australia/Lord_Howe", "a change of half an hour"},
  };
  // Days on and beside changes, mixed with ordinary days of older and future years. Every zone
  // gets all of them, so a date that matters to one zone is a plain check for the others.
  const char* dates[] = {"19950615", "20050401", "20100315", "20150920", "20200101", "20220915", "20230325",
                         "20231028", "20240407", "20240908", "20300328", "20300330", "20300615", "20351201"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + ": " + c.why);
    // Each zone needs an empty store: the UIDs are built from date and time alone and repeat from
    // zone to zone.
    session = [] {
      auto s = host::openSchedule("");
      host::setImportSettings(s, {.onExisting = host::OnExisting::KeepBoth});
      return s;
    }();
    std::string body;
    for (const char* date : dates) {
      // Half an hour after and before midnight brackets changes near the day's edge. In Santiago
      // 00:30 on 8 September 2024 is skipped by the clock, so a local time that does not exist is
      // compared too.
      for (const char* time : {"003000", "120000", "233000"}) {
        body += std::string("BEGIN:VEVENT\nUID:") + date + "T" + time + "\nSUMMARY:s\nDTSTART;TZID=" + c.zone + ":" +
                date + "T" + time + "\nEND:VEVENT\n";
      }
    }
    ASSERT_TRUE(import(calendarOf(body)));
    const std::string text = exportedText(session);
    const std::map<std::string, long long> judged = libicalStarts(text);
    auto cursor = host::test::readCursor(session, host::kEventContainer);
    int checked = 0;
    for (bool on = cursor->first(); on; on = cursor->next(1)) {
      auto r = cursor->getRecord();
      const std::string uid = utf8(str(r->getPropertyValue(u"Uid")));
      const auto found = judged.find(uid);
      ASSERT_NE(found, judged.end()) << uid;
      EXPECT_EQ(found->second, dt(r->getPropertyValue(u"StartDate")).toSeconds()) << uid;
      ++checked;
    }
    // 14 dates at 3 times make 42 records. Without this count an empty cursor would pass the loop
    // unnoticed.
    EXPECT_EQ(checked, static_cast<int>(std::size(dates) * 3));
    // Holds even for the zones that later gave up summer time, since each had it in some year
    // among the dates.
    EXPECT_NE(text.find("BEGIN:DAYLIGHT"), std::string::npos) << "summer time is written as DAYLIGHT";
    EXPECT_NE(text.find("TZNAME:"), std::string::npos);
  }
}

}  // namespace
}  // namespace si::test
