// Import of time zones: which host zone stands for each VTIMEZONE.
#include <gtest/gtest.h>

#include "ImportSupport.h"
#include "host/Elements.h"
#include "host/Schema.h"

namespace si::test {
namespace {

// Each observance changes from the other's offset to its own, so standard 1 and daylight 2 give a
// STANDARD from +0200 to +0100 and a DAYLIGHT the other way round. `daylightFirst` swaps only the
// order of the two blocks, which lets a test show that matching does not depend on it.
std::string zoneOf(const char* tzid, int standard, int daylight, bool daylightFirst = false) {
  auto offset = [](int hours) {
    char buf[16];
    // The sign is written apart from the digits so that -5 becomes "-0500"; `%02d` on the negative
    // number itself would give "-500".
    std::snprintf(buf, sizeof buf, "%c%02d00", hours < 0 ? '-' : '+', hours < 0 ? -hours : hours);
    return std::string(buf);
  };
  const std::string s = "BEGIN:STANDARD\nDTSTART:19701025T030000\nTZOFFSETFROM:" + offset(daylight) +
                        "\nTZOFFSETTO:" + offset(standard) + "\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n";
  const std::string d = "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:" + offset(standard) +
                        "\nTZOFFSETTO:" + offset(daylight) + "\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\n";
  return std::string("BEGIN:VTIMEZONE\nTZID:") + tzid + "\n" + (daylightFirst ? d + s : s + d) + "END:VTIMEZONE\n";
}

// The TZID is quoted, so any name can be passed here, including one with a colon, semicolon or
// comma. Every event starts at the same wall clock in July, when northern zones keep summer time.
std::string eventIn(const char* uid, const char* tzid) {
  return std::string("BEGIN:VEVENT\nUID:") + uid + "\nDTSTART;TZID=\"" + tzid + "\":20240701T120000\nEND:VEVENT\n";
}

// `Date` takes day, month, year: 12:00 on 1 July 2024 at +2 is 10:00 UTC.
const DateTime kNoonBerlinInUtc(Date(1, 7, 2024), Time(10, 0, 0));

TEST_F(ImportTest, ZonesAreMatchedByRulesAndMapToAHostUid) {
  // Outlook names zones by Windows names; Mozilla prefixes the IANA name. Both zones are
  // written after the events that use them.
  ASSERT_TRUE(import(calendarOf(eventIn("outlook", "W. Europe Standard Time") +
                                eventIn("mozilla", "/mozilla.org/20050126_1/Europe/Berlin") +
                                zoneOf("W. Europe Standard Time", 1, 2) +
                                zoneOf("/mozilla.org/20050126_1/Europe/Berlin", 1, 2, true))));
  // The records are read in file order: 0 is the event with the Windows name, 1 the one with the
  // Mozilla prefix.
  ASSERT_EQ(count(), 2);
  const std::u16string outlook = str(record(0)->getPropertyValue(u"TimeZoneUid"));
  EXPECT_NE(outlook.find(u'/'), std::u16string::npos) << utf8(outlook);
  EXPECT_EQ(outlook.find(u'('), std::u16string::npos) << "a zone's Uid, not its description: " << utf8(outlook);
  // A winter time checks the standard offset as well, 12:00 at +1 being 11:00 UTC; the event
  // itself covers only summer.
  EXPECT_EQ(session->convertDateTime(DateTime(Date(1, 1, 2024), Time(12, 0, 0)), outlook, u"UTC"),
            DateTime(Date(1, 1, 2024), Time(11, 0, 0)));
  EXPECT_EQ(dt(record(0)->getPropertyValue(u"StartDate")), kNoonBerlinInUtc);
  EXPECT_EQ(str(record(1)->getPropertyValue(u"TimeZoneUid")), u"Europe/Berlin")
      << "among zones that keep the same time, the one the TZID ends with";
  EXPECT_EQ(dt(record(1)->getPropertyValue(u"StartDate")), kNoonBerlinInUtc);
  EXPECT_TRUE(kinds().empty());
}

TEST_F(ImportTest, ZonesWithoutAMatchAreConvertedByTheirOwnRules) {
  // Daylight time of +1:30 exists nowhere: 12:00 at +2:30 is 09:30 UTC, kept in UTC.
  std::string odd = zoneOf("Odd", 1, 2);
  // The 16 characters replaced are the whole text searched for. It occurs once, in the DAYLIGHT
  // block, because the STANDARD block has +0200 only as its TZOFFSETFROM.
  odd.replace(odd.find("TZOFFSETTO:+0200"), 16, "TZOFFSETTO:+0230");
  ASSERT_TRUE(import(calendarOf(odd + eventIn("odd", "Odd") + eventIn("named", "America/New_York") +
                                eventIn("described", "Berlin (Europe)"))));
  auto r = record(0);
  EXPECT_EQ(dt(r->getPropertyValue(u"StartDate")), DateTime(Date(1, 7, 2024), Time(9, 30, 0)));
  EXPECT_EQ(str(r->getPropertyValue(u"TimeZoneUid")), u"UTC");
  // A TZID without VTIMEZONE that is a host zone's id stands for that zone.
  EXPECT_EQ(str(record(1)->getPropertyValue(u"TimeZoneUid")), u"America/New_York");
  // New York is at -4 in July, so 12:00 there is 16:00 UTC.
  EXPECT_EQ(dt(record(1)->getPropertyValue(u"StartDate")), DateTime(Date(1, 7, 2024), Time(16, 0, 0)));
  EXPECT_EQ(str(record(2)->getPropertyValue(u"TimeZoneUid")), u"Europe/Berlin") << "found by its description";
  // One entry for three events: a zone found by its id or by its description is not reported.
  ASSERT_EQ(kinds(), (std::vector<DiagnosticKind>{DiagnosticKind::TimeZoneNotMatched}));
  // `rfind` from position 0 succeeds only at the start of the text, so this tests that the detail
  // begins with the TZID.
  EXPECT_EQ(context.diagnostics.entries[0].Detail.rfind(u"Odd: ", 0), 0u) << utf8(context.diagnostics.entries[0].Detail);
  // Outlook's zones without daylight time: a STANDARD and a DAYLIGHT of one offset.
  context.diagnostics.entries.clear();
  // This goes into the same store, after the three events above, so its event is record 3.
  ASSERT_TRUE(import(calendarOf(
      "BEGIN:VTIMEZONE\nTZID:US Mountain Standard Time\n"
      "BEGIN:STANDARD\nDTSTART:16010101T000000\nTZOFFSETFROM:-0700\nTZOFFSETTO:-0700\nEND:STANDARD\n"
      "BEGIN:DAYLIGHT\nDTSTART:16010101T000000\nTZOFFSETFROM:-0700\nTZOFFSETTO:-0700\nEND:DAYLIGHT\n"
      "END:VTIMEZONE\n" + eventIn("mountain", "US Mountain Standard Time"))));
  // 12:00 at -7 is 19:00 UTC, in July too, as both observances have the same offset.
  EXPECT_EQ(dt(record(3)->getPropertyValue(u"StartDate")), DateTime(Date(1, 7, 2024), Time(19, 0, 0)));
  EXPECT_TRUE(kinds().empty());
}

TEST(SiTimeZone, CorrectOrdersObservancesAndCompareCrossesRules) {
  // The observances are entered the wrong way round on purpose: +2 with the March rule first, +1
  // with the October rule second.
  SiTimeZone a;
  a.count = 2;
  a.offset[0] = 7200;
  a.rule[0] = {4, 3, -1, 7};
  a.offset[1] = 3600;
  a.rule[1] = {4, 10, -1, 7};
  a.correct();
  // The lower offset moves to slot 0 and takes its October rule along; `offsetFrom` is then filled
  // from the other slot, here 7200.
  EXPECT_EQ(a.offset[0], 3600);
  EXPECT_EQ(a.offsetFrom[0], 7200);
  EXPECT_EQ(a.rule[0], (SiTimeZoneRule{4, 10, -1, 7}));
  SiTimeZone b = a;
  // Only the months change places, so the offsets still agree slot by slot while each month is
  // found in the other rule.
  std::swap(b.rule[0].month, b.rule[1].month);
  EXPECT_TRUE(SiTimeZone::compareEQ(a, b)) << "each rule number may match crosswise";
  b.offset[1] = 9000;
  EXPECT_FALSE(SiTimeZone::compareEQ(a, b));
  SiTimeZone one, other;
  // The rules differ here, one left at its default and one set, and still the zones compare equal.
  one.count = other.count = 1;
  one.offset[0] = other.offset[0] = -18000;
  other.rule[0] = {4, 1, 1, 1};
  EXPECT_TRUE(SiTimeZone::compareEQ(one, other)) << "one observance: the offset decides";
  one.count = 3;
  EXPECT_FALSE(SiTimeZone::compareEQ(one, other));
}

// A host zone with more than two infos is described in its first two, with its real count.
TEST(SiTimeZone, HostZonesWithManyInfosStayInsideTwoObservances) {
  auto zone = make<host::Element>(host::schema::kTimeZone);
  zone->setPropertyValue(u"Uid", Any(u"Test/Many"));
  zone->setPropertyValue(u"Description", Any(u"Many (Test)"));
  auto infos = collectionOf(zone, u"TimeZoneInfos");
  // Info i gets the offset of i + 1 hours and the month i + 1, so each slot shows which info it
  // was filled from: slot 1 must hold 7200 and month 2.
  for (int i = 0; i < 4; ++i) {
    Reference<XPropertySet> info = infos->createByIndex(i).queryInterface<XPropertySet>();
    info->setPropertyValue(u"Offset", Any(std::int32_t{3600 * (i + 1)}));
    auto rec = append(info, u"StartRecurrences");
    rec->setPropertyValue(u"Type", Any(std::int16_t{4}));
    rec->setPropertyValue(u"ByWeekDay", Any(true));
    rec->setPropertyValue(u"Month", Any(static_cast<std::int16_t>(i + 1)));
    rec->setPropertyValue(u"WeekNumber", Any(std::int16_t{5}));
    rec->setPropertyValue(u"WeekDay", Any(std::int16_t{7}));
  }
  SiTimeZone described;
  SiImportMapping::CreateSiTimeZoneFrom(Reference<XPropertySet>(zone), described);
  EXPECT_EQ(described.count, 4);
  EXPECT_EQ(described.uid, u"Test/Many");
  EXPECT_EQ(described.name, u"Many (Test)");
  EXPECT_EQ(described.offset[1], 7200);
  EXPECT_EQ(described.rule[1], (SiTimeZoneRule{4, 2, -1, 7})) << "week 5 is the last week";
  // A zone without a yearly rule describes no rule, whatever was described before.
  auto plain = make<host::Element>(host::schema::kTimeZone);
  // This info gets an offset but no StartRecurrences, so there is nothing to derive a rule from.
  append(Reference<XPropertySet>(plain), u"TimeZoneInfos")->setPropertyValue(u"Offset", Any(std::int32_t{-18000}));
  SiTimeZone fresh;
  SiImportMapping::CreateSiTimeZoneFrom(Reference<XPropertySet>(plain), fresh);
  EXPECT_EQ(fresh.count, 1);
  EXPECT_EQ(fresh.rule[0], SiTimeZoneRule{});
}

}  // namespace
}  // namespace si::test
