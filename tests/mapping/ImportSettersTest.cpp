// The readers and setters of the import and its date-time conversion, against the reference host.
#include <gtest/gtest.h>

#include <cctype>

#include "ImportSupport.h"
#include "host/ScheduleHost.h"
#include "mapping/SiiCalMapper.h"
#include "mapping/import/SiImportParameters.h"
#include "platform/ServiceManager.h"

namespace si::test {
namespace {


// MapKeyword reads 16-bit text in place: it answers as SiMapper::MapINT16For does on the same
// text, for every keyword of every table in any case, and for near misses of each.
TEST(ImportKeywords, MapKeywordAnswersAsTheMapper) {
  const SiMapper::QxPrefINT16Map* tables[] = {SiiCalMapper::_AccessLevelMappings, SiiCalMapper::_ParticipantStateMappings,
                                              SiiCalMapper::_ParticipantRoleMappings, SiiCalMapper::_XTaskStateMappings,
                                              SiiCalMapper::_EventXBusyTypeMappings, SiiCalMapper::_MethodMappings};
  for (const SiMapper::QxPrefINT16Map* table : tables) {
    // Each table ends with a row whose keyword is null.
    for (const SiMapper::QxPrefINT16Map* row = table; row->keyword != nullptr; ++row) {
      SCOPED_TRACE(row->keyword);
      const std::string k = row->keyword;
      std::string lower = k;
      // The cast to unsigned char matters: std::tolower is undefined for negative values other
      // than EOF.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The near misses drop the first or last character, or add one at either end, a NUL among
      // them that counts towards the length. None is assumed to fail, since a shortened keyword
      // could be a row of its own; the two functions only have to agree.
      const std::string texts[] = {k, lower, k.substr(1), k.substr(0, k.size() - 1), k + "S", "x" + k, k + '\0', ""};
      for (const std::string& text : texts) {
        const std::u16string wide(text.begin(), text.end());
        // Both outputs start from the same number, so they also compare equal when a miss leaves
        // them untouched.
        std::int16_t mine = -7, theirs = -7;
        EXPECT_EQ(MapKeyword(wide, table, mine), SiMapper::MapINT16For(std::string_view(text), table, theirs)) << text;
        EXPECT_EQ(mine, theirs) << text;
      }
      std::u16string accented(k.begin(), k.end());
      // A letter outside ASCII cannot be put to the mapper as the same narrow text, so here the
      // miss is expected outright.
      accented.back() = u'\u00C9';
      std::int16_t v = -7;
      EXPECT_FALSE(MapKeyword(accented, table, v));
      EXPECT_FALSE(MapKeyword(std::u16string(33, u'A'), table, v));
      // Still the starting number: neither miss wrote to the output.
      EXPECT_EQ(v, -7);
    }
  }
}

// Builds a property by hand, so the setters can be tested without parsing calendar text.
SiiCalendarProperty node(std::u16string name, Any value, std::vector<SiParameter> parameters = {}) {
  SiiCalendarProperty n;
  n.Name = std::move(name);
  n.Value = std::move(value);
  n.Parameters = std::move(parameters);
  return n;
}

// Gives each test an empty schedule, a record to write to and a calendar wired to the same
// session. The setters write straight into the record, and the tests read it back without storing
// it.
class ImportSetters : public ::testing::Test {
 protected:
  void SetUp() override {
    calendar.importSession_ = session;
    // The zone lookup keeps its own session, separate from the calendar's, so both have to be set
    // before a date is converted.
    calendar.zones_.setSession(session);
    cursor->moveToNewRecord();
  }
  // Members are initialized in the order they are declared: the cursor needs the session and the
  // record needs the cursor, so these lines cannot be swapped.
  Reference<XScheduleSession> session = host::openSchedule("");
  Reference<XScheduleUpdateCursor> cursor = host::test::updateCursor(session);
  Reference<XPropertySet> record = cursor->getRecord();
  TestCalendar calendar;
};

TEST_F(ImportSetters, LimitedIntegersAreWrittenInsideTheirBoundsOnly) {
  // Both bounds belong to the range, and 16-bit and 32-bit integers are accepted alike. 65539 is
  // 65536 + 3: if it were cut to 16 bits before the range check, it would pass as 3.
  struct Case {
    const char* name;
    Any value;
    bool written;
  } cases[] = {
      {"lowest", Any(std::int32_t{1}), true},  {"highest", Any(std::int32_t{5}), true},
      {"below", Any(std::int32_t{0}), false},  {"above", Any(std::int32_t{6}), false},
      {"16-bit", Any(std::int16_t{3}), true},  {"text", Any(u"3"), false},
      {"far above", Any(std::int32_t{65539}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so a value found afterwards was written by this case.
    record->setPropertyValue(u"Priority", Any());
    EXPECT_EQ(SiImportMapping::SetProperty_limitedINT16(record, u"Priority", 1, 5, c.value), c.written);
    Any stored = record->getPropertyValue(u"Priority");
    EXPECT_EQ(stored.hasValue(), c.written);
    if (c.written) {
      // The property holds 16 bits whatever the width of the input. The one written case without a
      // 32-bit value is the 16-bit 3.
      EXPECT_EQ(*stored.get<std::int16_t>(), c.value.get<std::int32_t>() ? *c.value.get<std::int32_t>() : 3);
    }
  }
}

TEST_F(ImportSetters, TextBooleanAndKeywordSetters) {
  // A value that is not text is still accepted, but the date is not turned into text.
  EXPECT_TRUE(SiImportMapping::SetProperty_UString(record, u"Title", Any(Date(1, 2, 2000))));
  EXPECT_EQ(str(record->getPropertyValue(u"Title")), u"");
  // A tree's text has its escapes resolved already: it is stored as it stands, backslashes
  // and all.
  EXPECT_TRUE(SiImportMapping::SetProperty_UString(record, u"Title", Any(u"C:\\new")));
  EXPECT_EQ(str(record->getPropertyValue(u"Title")), u"C:\\new");
  EXPECT_TRUE(SiImportMapping::SetProperty_UString(record, u"Title", Any(u"a\\, b")));
  EXPECT_EQ(str(record->getPropertyValue(u"Title")), u"a\\, b");

  // True does not mean that something was stored: the word TRUE is text, not a boolean, and the
  // property stays unset.
  EXPECT_TRUE(SiImportMapping::SetProperty_BOOL(record, u"Archived", Any(u"TRUE")));
  EXPECT_FALSE(record->getPropertyValue(u"Archived").hasValue());
  EXPECT_TRUE(SiImportMapping::SetProperty_BOOL(record, u"Archived", Any(true)));
  EXPECT_EQ(*record->getPropertyValue(u"Archived").get<bool>(), true);

  // Case is ignored in the table lookup, and the number of the matching row is stored.
  EXPECT_TRUE(SiImportMapping::SetProperty_mappedINT16(record, u"AccessLevel", SiiCalMapper::_AccessLevelMappings,
                                                   Any(u"private")));
  EXPECT_EQ(*record->getPropertyValue(u"AccessLevel").get<std::int16_t>(), 1);
  // The trailing space is not trimmed, so this misses. The next call misses as well: a number is
  // not taken as an already mapped value.
  EXPECT_FALSE(SiImportMapping::SetProperty_mappedINT16(record, u"AccessLevel", SiiCalMapper::_AccessLevelMappings,
                                                    Any(u"PUBLIC ")));
  EXPECT_FALSE(SiImportMapping::SetProperty_mappedINT16(record, u"AccessLevel", SiiCalMapper::_AccessLevelMappings,
                                                    Any(std::int32_t{2})));
  EXPECT_EQ(*record->getPropertyValue(u"AccessLevel").get<std::int16_t>(), 1) << "a miss leaves the value";
  SiImportMapping::SetINT16(record, u"Method", 3);
  EXPECT_EQ(*record->getPropertyValue(u"Method").get<std::int16_t>(), 3);
}

TEST_F(ImportSetters, ParameterReaders) {
  // Names are repeated on purpose, because the readers differ in which duplicate they use.
  const std::vector<SiParameter> params = {{u"FMTTYPE", {u"a"}}, {u"X-TIME", {u"083000"}}, {u"FMTTYPE", {u"b", u"c"}},
                                           {u"VALUE", {u"date"}}, {u"X-TIME", {u"1"}}, {u"VALUE", {u"TEXT"}}};
  // The last entry of that name counts, and of its values the first: {b, c} gives b.
  EXPECT_EQ(GetParameter(params, u"FMTTYPE"), u"b");
  EXPECT_EQ(GetParameter(params, u"NONE"), u"");
  const SiiCalendarProperty n = node(u"DTSTART", Any(), params);
  // Unlike GetParameter, this takes the first entry: 083000 rather than the later 1.
  EXPECT_EQ(SiImportMapping::getXTime(n), Time(8, 30, 0));
  // Short digits are filled from the right: 930 is read as 00 09 30, nine and a half minutes past
  // midnight, not half past nine.
  EXPECT_EQ(SiImportMapping::getXTime(node(u"DTSTART", Any(), {{u"X-TIME", {u"930"}}})), Time(0, 9, 30));
  EXPECT_EQ(SiImportMapping::getXTime(node(u"DTSTART", Any())), Time());
  EXPECT_EQ(SiImportMapping::getType(n), SiValueType::Date) << "the first VALUE, its case ignored";
  // Zero stands for a missing VALUE parameter.
  EXPECT_EQ(SiImportMapping::getType(node(u"DTSTART", Any())), 0);
  // Dates are built as day, month, year. The week runs from Monday as 1 to Sunday as 7.
  EXPECT_EQ(SiImportMapping::GetDateNumber(Date(19, 3, 2000)), 7) << "a Sunday";
  EXPECT_EQ(SiImportMapping::GetDateNumber(Date(20, 3, 2000)), 1) << "a Monday";
  EXPECT_EQ(SiImportMapping::ReadUStringFrom(Any(std::int32_t{4})), u"");
  // Case is ignored but the whole length must match, so a mere beginning of the keyword is
  // refused.
  EXPECT_TRUE(SameKeyword(u"Base64", "BASE64"));
  EXPECT_FALSE(SameKeyword(u"BASE6", "BASE64"));
}

TEST_F(ImportSetters, DateTimesAreConvertedFromTheirMappedZone) {
  // Filled by hand here: the key is the TZID as the calendar text writes it, the value the zone
  // the host knows.
  calendar.tzidMap_[u"utc-zone"] = u"UTC";
  calendar.tzidMap_[u"Berlin"] = u"Europe/Berlin";
  const DateTime noon(Date(1, 7, 2024), Time(12, 0, 0));
  // Stored times are in UTC. Berlin is two hours ahead in July, so noon there becomes 10:00. A
  // TZID without a map entry leaves the time as it is.
  struct Case {
    const char* name;
    std::vector<SiParameter> params;
    DateTime stored;
  } cases[] = {
      {"mapped to UTC", {{u"TZID", {u"utc-zone"}}}, noon},
      {"unknown TZID", {{u"TZID", {u"Nowhere"}}}, noon},
      {"no TZID", {}, noon},
      {"mapped zone", {{u"TZID", {u"Berlin"}}}, DateTime(Date(1, 7, 2024), Time(10, 0, 0))},
      {"the last TZID counts", {{u"TZID", {u"Berlin"}}, {u"TZID", {u"utc-zone"}}}, noon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The node is passed along with its value because the TZID is read from the node's parameters.
    const SiiCalendarProperty n = node(u"DTSTART", Any::make(SiTimeValue{noon, SiTimeKind::Zoned, {}}), c.params);
    EXPECT_TRUE(calendar.SetProperty_DateTime(record, u"StartDate", n.Value, &n));
    EXPECT_EQ(*record->getPropertyValue(u"StartDate").get<DateTime>(), c.stored);
  }
  // A date takes the X-TIME of day and goes through the conversion even without a zone.
  const SiTimeValue july1{DateTime(Date(1, 7, 2024), Time()), SiTimeKind::Date, {}};
  const SiiCalendarProperty day = node(u"DTSTART", Any::make(july1), {{u"X-TIME", {u"143000"}}});
  calendar.SetProperty_DateTime(record, u"EndDate", day.Value, &day);
  EXPECT_EQ(*record->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(1, 7, 2024), Time(14, 30, 0)));
  // Without X-TIME the date starts at midnight. Midnight of 1 July in Berlin is 22:00 UTC on 30
  // June, so the stored day changes too.
  const SiiCalendarProperty berlinDay = node(u"DTSTART", Any::make(july1), {{u"TZID", {u"Berlin"}}});
  calendar.SetProperty_DateTime(record, u"EndDate", berlinDay.Value, &berlinDay);
  EXPECT_EQ(*record->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(30, 6, 2024), Time(22, 0, 0)));
  // Values of other kinds write nothing, a plain date-time without its kind among them.
  for (const Any& other : {Any(u"tomorrow"), Any(noon), Any(Date(1, 7, 2024))}) {
    // The conversions above left a date here; without clearing it the last check would fail for
    // every value.
    record->setPropertyValue(u"EndDate", Any());
    const SiiCalendarProperty text = node(u"DTEND", other);
    // The setter reports success although it writes nothing, so only the property shows that the
    // value was skipped.
    EXPECT_TRUE(calendar.SetProperty_DateTime(record, u"EndDate", text.Value, &text));
    EXPECT_FALSE(record->getPropertyValue(u"EndDate").hasValue());
  }
}

TEST_F(ImportSetters, WithoutANodeTheRecordZoneOrTheDefaultZoneApplies) {
  // The default zone comes from the schedule manager, which the code finds through the
  // process-wide service factory. This test installs a factory of its own with New York as the
  // default.
  auto services = createServiceManager();
  host::ScheduleManagerSettings settings;
  settings.session = session;
  settings.defaultTimeZone = u"America/New_York";
  host::registerScheduleManager(services, settings);
  Reference<XMultiServiceFactory> previous = getProcessServiceFactory();
  setProcessServiceFactory(services);
  const DateTime noon(Date(15, 1, 2024), Time(12, 0, 0));
  const Any floating = Any::make(SiTimeValue{noon, SiTimeKind::Floating, {}});

  record->setPropertyValue(u"TimeZoneUid", Any(u"Europe/Berlin"));
  // With a null node there is no TZID to read, so the record's TimeZoneUid decides. Berlin is one
  // hour ahead in January: noon becomes 11:00 UTC.
  calendar.SetProperty_DateTime(record, u"EndDate", floating, nullptr);
  EXPECT_EQ(*record->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(15, 1, 2024), Time(11, 0, 0)));
  record->setPropertyValue(u"TimeZoneUid", Any(u""));
  // Now the default zone decides. New York is five hours behind UTC in January, so noon becomes
  // 17:00.
  calendar.SetProperty_DateTime(record, u"EndDate", floating, nullptr);
  EXPECT_EQ(*record->getPropertyValue(u"EndDate").get<DateTime>(), DateTime(Date(15, 1, 2024), Time(17, 0, 0)));
  record->setPropertyValue(u"TimeZoneUid", Any());
  calendar.SetProperty_DateTime(record, u"EndDate", floating, nullptr);
  EXPECT_EQ(*record->getPropertyValue(u"EndDate").get<DateTime>(), noon) << "no zone value: unchanged";
  // The factory is shared by the whole process and must be put back for later tests. The checks
  // above are all EXPECT, which do not leave the function, so a failed one still gets here.
  setProcessServiceFactory(previous);
}

TEST_F(ImportSetters, AppendToXListAddsAtTheEnd) {
  for (const char16_t* name : {u"a", u"b", u"c"}) append(record, u"Links")->setPropertyValue(u"Name", Any(name));
  // The new element comes back already in the list, and properties set on it afterwards show up
  // there.
  auto link = SiImportMapping::AppendToXList(u"Links", record);
  ASSERT_TRUE(link);
  link->setPropertyValue(u"Name", Any(u"d"));
  // Read from the record again, so the check sees what the record holds and not just the returned
  // element. Index 3 is the last of four.
  auto links = collectionOf(record, u"Links");
  ASSERT_EQ(links->getCount(), 4);
  EXPECT_EQ(str(elementAt(links, 3)->getPropertyValue(u"Name")), u"d");
}

}  // namespace
}  // namespace si::test
