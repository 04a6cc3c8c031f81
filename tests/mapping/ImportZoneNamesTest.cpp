// TZIDs as other programs write them, and dates of past years, through the import: the
// instant stored must be the one libical reads from the same file.
#include <gtest/gtest.h>

#include "ImportSupport.h"
#include "InteropSupport.h"
#include "mapping/import/SiZoneNames.h"

namespace si::test {
namespace {

// libical's start instant of the one event of `text` (seconds since 1970 UTC, as text).
std::string libicalStart(const std::string& text) {
  const std::vector<std::string> lines = libicalDump(text);
  EXPECT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
  if (lines.empty()) return "?";
  // KIND|UID|SUMMARY|DESCRIPTION|START|...
  std::size_t at = 0;
  for (int field = 0; field < 4; ++field) at = lines[0].find('|', at) + 1;
  return lines[0].substr(at, lines[0].find('|', at) - at);
}

// A VTIMEZONE of Europe/Berlin's rules since 1996 under the name `tzid`.
std::string berlinZone(const std::string& tzid) {
  return "BEGIN:VTIMEZONE\nTZID:" + tzid +
         "\nBEGIN:STANDARD\nDTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
         "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
         "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
         "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n";
}

std::string quoted(const std::string& tzid) {
  return tzid.find_first_of(":;,") == std::string::npos ? tzid : "\"" + tzid + "\"";
}

struct NameCase {
  const char* why;
  std::string tzid;       // as the file writes it
  std::string vtimezone;  // empty: the file has none
  const char* local;      // DTSTART's local time
  // The host zone expected; "*": any zone that keeps the same time; empty: none (stored
  // floating, reported).
  const char16_t* zone;
  // The same event in the IANA zone, for libical's reading; empty: the event as written
  // (libical then reads the file's own VTIMEZONE, or a floating time).
  std::string ianaTzid;
};

TEST_F(ImportTest, ZoneNamesOtherProgramsWriteStandForTheirZone) {
  const NameCase cases[] = {
      {"Windows name", "W. Europe Standard Time", "", "20240701T120000", u"Europe/Berlin", "Europe/Berlin"},
      {"Windows name, southern winter", "New Zealand Standard Time", "", "20240701T130000", u"Pacific/Auckland",
       "Pacific/Auckland"},
      {"Windows name, southern summer", "New Zealand Standard Time", "", "20240115T130000", u"Pacific/Auckland",
       "Pacific/Auckland"},
      {"Windows name with the VTIMEZONE Outlook writes", "W. Europe Standard Time", berlinZone("W. Europe Standard Time"),
       "20240701T120000", u"Europe/Berlin", ""},
      {"Mozilla's prefix", "/mozilla.org/20050126_1/Europe/Berlin", "", "20240115T120000", u"Europe/Berlin",
       "Europe/Berlin"},
      {"a prefix before a three-part name", "/softwarestudio.org/Olson_20011030_5/America/Argentina/Buenos_Aires", "",
       "20240115T120000", u"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
      {"non-ASCII TZID with its VTIMEZONE", "Mitteleurop\xc3\xa4ische Zeit", berlinZone("Mitteleurop\xc3\xa4ische Zeit"),
       "20240701T120000", u"*", ""},
      {"non-ASCII TZID without VTIMEZONE", "Hora est\xc3\xa1ndar del Pac\xc3\xad" "fico", "", "20240701T120000", u"", ""},
      {"unknown Windows-like name", "Nowhere Standard Time", "", "20240701T130000", u"", ""},
  };
  int index = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    context.diagnostics.entries.clear();
    const std::string event = "BEGIN:VEVENT\nUID:e1\nSUMMARY:s\nDTSTART;TZID=" + quoted(c.tzid) + ":" + c.local +
                              "\nEND:VEVENT\n";
    const std::string file = calendarOf(c.vtimezone + event);
    ASSERT_TRUE(import(file));
    auto r = record(index++);
    const std::u16string zone = str(r->getPropertyValue(u"TimeZoneUid"));
    const DateTime stored = dt(r->getPropertyValue(u"StartDate"));
    if (*c.zone == u'\0') {
      EXPECT_TRUE(zone.empty() || zone == u"<none>") << utf8(zone);
      EXPECT_EQ(kinds(), std::vector<DiagnosticKind>{DiagnosticKind::TimeZoneUnknown}) << "never taken silently";
      // Kept as written (floating), as libical reads a TZID it does not know.
      EXPECT_EQ(std::to_string(stored.toSeconds()), libicalStart(file));
      continue;
    }
    if (std::u16string(c.zone) != u"*") {
      EXPECT_EQ(zone, c.zone);
    }
    EXPECT_FALSE(zone.empty());
    EXPECT_TRUE(kinds().empty());
    const std::string judged = c.ianaTzid.empty() ? file : calendarOf(std::string("BEGIN:VEVENT\nUID:e1\nSUMMARY:s\nDTSTART;TZID=") +
                                                                      c.ianaTzid + ":" + c.local + "\nEND:VEVENT\n");
    EXPECT_EQ(std::to_string(stored.toSeconds()), libicalStart(judged));
  }
}

// Dates of years whose rules differ from today's, in files that name the IANA zone without a
// VTIMEZONE: stored with tzdata's rules of that year, as libical reads them.
TEST_F(ImportTest, PastDatesAreStoredWithTheRulesOfTheirYear) {
  struct Case {
    const char* zone;
    const char* local;
    DateTime utc;
  } cases[] = {
      {"America/Sao_Paulo", "20180115T100000", DateTime(Date(15, 1, 2018), Time(12, 0, 0))},
      {"America/New_York", "20060320T100000", DateTime(Date(20, 3, 2006), Time(15, 0, 0))},
      {"America/Chicago", "20041031T120000", DateTime(Date(31, 10, 2004), Time(18, 0, 0))},
      {"Australia/Sydney", "20000901T120000", DateTime(Date(1, 9, 2000), Time(1, 0, 0))},
      {"Europe/Moscow", "20120701T120000", DateTime(Date(1, 7, 2012), Time(8, 0, 0))},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const std::string file = eventOf(std::string("SUMMARY:s\nDTSTART;TZID=") + c.zone + ":" + c.local + "\n");
    ASSERT_TRUE(import(file));
    const DateTime stored = dt(record(index++)->getPropertyValue(u"StartDate"));
    EXPECT_EQ(stored, c.utc);
    EXPECT_EQ(std::to_string(stored.toSeconds()), libicalStart(file));
  }
}

TEST(SiZoneNames, AlternativesAreTrailingNamesThenTheWindowsZone) {
  EXPECT_EQ(alternativeZoneNames(u"/mozilla.org/20050126_1/Europe/Berlin"),
            (std::vector<std::u16string>{u"20050126_1/Europe/Berlin", u"Europe/Berlin", u"Berlin"}));
  EXPECT_EQ(alternativeZoneNames(u"W. Europe Standard Time"), (std::vector<std::u16string>{u"Europe/Berlin"}));
  EXPECT_EQ(alternativeZoneNames(u"Tokyo Standard Time"), (std::vector<std::u16string>{u"Asia/Tokyo"}));
  EXPECT_TRUE(alternativeZoneNames(u"Europe/Berlin").size() == 1u) << "its own last part only";
  EXPECT_TRUE(alternativeZoneNames(u"Nowhere Standard Time").empty());
  EXPECT_TRUE(alternativeZoneNames(u"").empty());
  EXPECT_TRUE(alternativeZoneNames(std::u16string(4000, u'x')).empty());
}

}  // namespace
}  // namespace si::test
