/*
 * Exercises the road from a content line to a typed value in two steps. GetDataType first picks a
 * type code from a grammar table and the line's VALUE parameter, then SiValueConverter reads the
 * value text as that type. initConverter loads a text and puts the read position back to its
 * start, so it has to come before each read. convertValue and convertTime hand back an Any and
 * record through malformed() whether the text held a value. The single readers such as getFloat,
 * getWord and getPeriod advance the same position, which getPosition and peekChar expose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// The limits that out-of-range numbers are expected to stop at: a duration or integer too large
// for 32 bits saturates here instead of wrapping to the other sign.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// Takes the year first, while Date takes day, month, year; the swap happens here so that the case
// tables read like the texts they expect. Nothing is range-checked, which the tables rely on when
// they ask for month 13 and day 45.
DateTime at(std::int16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 0, std::uint16_t mi = 0,
            std::uint16_t s = 0) {
  return DateTime(Date(d, mo, y), Time(h, mi, s));
}

// Runs one whole conversion with the same type given to both calls, and checks on the way that the
// reader did not move past the end of the text. The Any comes back empty for a malformed text, so
// callers that want a typed pointer have to test it before using it.
Any convert(const std::u16string& text, std::uint16_t type) {
  SiValueConverter converter;
  converter.initConverter(text, type);
  Any value = converter.convertValue(type);
  EXPECT_LE(converter.getPosition(), text.size());
  return value;
}

// A grammar list in the shape the reader uses: a component row and property rows.
constexpr SiDataTypeList kAlarm[] = {{"TRIGGER", SiValueType::Duration, SiValueType::DateTime, nullptr},
                                     {nullptr, 0, 0, nullptr}};
// Each row holds a name, the default type, the types VALUE may choose and a nested list; a null
// name ends the table. A third column of 0 fixes the type, so SUMMARY stays TEXT whatever its
// VALUE says. The nested list of the BEGIN row is a table of the same shape, and the test below
// also looks it up directly.
constexpr SiDataTypeList kEvent[] = {
    {"DTSTART", SiValueType::DateTime, SiValueType::Date | SiValueType::DateTime, nullptr},
    {"SUMMARY", SiValueType::Text, 0, nullptr},
    {"TRIGGER", SiValueType::Duration, SiValueType::DateTime, nullptr},
    {"BEGIN", SiValueType::None, 0, kAlarm},
    {nullptr, 0, 0, nullptr},
};

// The third column opens a row to VALUE but does not filter it: DTSTART lists DATE and DATE-TIME,
// yet VALUE=PERIOD yields Period. A VALUE that names no known type gives None, whereas a VALUE
// with an empty value list falls back to the row's default.
TEST(ValueDataTypeTest, TypeFromGrammarAndValueParameter) {
  struct Case {
    const char* name;
    const char16_t* line;
    std::vector<SiParameter> parameters;
    std::uint16_t expected;
  } cases[] = {
      {"not in the list", u"X-WHATEVER", {}, SiValueType::None},
      {"names match exactly", u"dtstart", {}, SiValueType::None},
      {"default", u"DTSTART", {}, SiValueType::DateTime},
      {"VALUE selects", u"DTSTART", {{u"VALUE", {u"DATE"}}}, SiValueType::Date},
      {"VALUE in any case", u"DTSTART", {{u"VALUE", {u"dAtE"}}}, SiValueType::Date},
      {"unknown VALUE", u"DTSTART", {{u"VALUE", {u"DATUM"}}}, SiValueType::None},
      {"VALUE outside the alternatives wins", u"DTSTART", {{u"VALUE", {u"PERIOD"}}}, SiValueType::Period},
      {"VALUE without a value", u"DTSTART", {{u"VALUE", {}}}, SiValueType::DateTime},
      {"first VALUE counts", u"DTSTART", {{u"TZID", {u"X"}}, {u"VALUE", {u"DATE"}}, {u"VALUE", {u"TEXT"}}},
       SiValueType::Date},
      {"fixed type ignores VALUE", u"SUMMARY", {{u"VALUE", {u"INTEGER"}}}, SiValueType::Text},
      {"TRIGGER as date-time", u"TRIGGER", {{u"VALUE", {u"DATE-TIME"}}}, SiValueType::DateTime},
      {"TRIGGER default", u"TRIGGER", {{u"RELATED", {u"END"}}}, SiValueType::Duration},
  };
  SiValueDataType types;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiContentLine line;
    line.Name = c.line;
    line.Parameters = c.parameters;
    // The same date-like text goes into each case, although the expected types range from Text to
    // Duration: the choice rests on name and parameters, and the value text does not steer it.
    line.Value = u"19970714";
    EXPECT_EQ(types.GetDataType(kEvent, line), c.expected);
  }
  SiContentLine line;
  line.Name = u"TRIGGER";
  EXPECT_EQ(types.GetDataType(kAlarm, line), SiValueType::Duration);
  // A null list is a permitted argument and gives the same answer as a list that lacks the name.
  EXPECT_EQ(types.GetDataType(nullptr, line), SiValueType::None);
}

TEST(ValueDataTypeTest, TypeNames) {
  std::uint16_t seen = 0;
  // The name table ends at a null name, so a new row has to go in before that terminator to be
  // looked at here.
  for (const SiValueTypeName* row = aSiValueTypeNames; row->name; ++row) {
    std::u16string name = fromUtf8(row->name);
    EXPECT_EQ(SiValueDataType::getTypeFrom(name), row->code) << row->name;
    // Codes are combined into masks such as Date | DateTime in the grammar rows, so two names
    // sharing a bit could not be told apart there.
    EXPECT_EQ(seen & row->code, 0) << "codes are distinct bits";
    seen = static_cast<std::uint16_t>(seen | row->code);
  }
  // 0x3FFF is the low fourteen bits all set, so the codes fill 0x0001 to 0x2000 without a gap.
  // Adding a type changes this number.
  EXPECT_EQ(seen, 0x3FFF);
  EXPECT_EQ(SiValueDataType::getTypeFrom(u"BINARY"), 0x0001);
  EXPECT_EQ(SiValueDataType::getTypeFrom(u"UTC-OFFSET"), 0x2000);
  // The lookup itself is exact in case and spacing. GetDataType accepts "dAtE" all the same, so
  // the folding of case has to happen before the name gets here.
  EXPECT_EQ(SiValueDataType::getTypeFrom(u"date"), SiValueType::None);
  EXPECT_EQ(SiValueDataType::getTypeFrom(u"DATE "), SiValueType::None);
  EXPECT_EQ(SiValueDataType::getTypeFrom(u""), SiValueType::None);
}

TEST(ValueDataTypeTest, Casing) {
  SiTools tools;
  EXPECT_EQ(tools.UpperUString(u"dtStart-x"), u"DTSTART-X");
  EXPECT_EQ(tools.LowerUString(u"VEVENT"), u"vevent");
  // Casing reaches beyond ASCII: the accented letter gets its capital, and a character without
  // case passes through unchanged.
  EXPECT_EQ(tools.UpperUString(u"caf\u00e9 \u65e5"), u"CAF\u00c9 \u65e5");
}

// Units count in falling order, and reading ends at the first one out of place: PT30M1H keeps 30 *
// 60 = 1800 and drops the hour, P1W1D stays at one week, and P1D2H lacks the T that hours need. A
// number without a usable unit adds nothing, so PT10 and P1Y are 0. For a full sum, P15DT5H0M20S
// is 15 * 86400 + 5 * 3600 + 20 = 1314020. Totals beyond 32 bits saturate by sign.
TEST(ValueConverterTest, Durations) {
  struct Case {
    const char16_t* text;
    std::int32_t seconds;
  } cases[] = {
      {u"P1W1D", 604800},  {u"-PT15M", -900},   {u"PT1H30M", 5400},        {u"P1DT2H", 93600},
      {u"P2W", 1209600},   {u"+P1D", 86400},    {u"PT1H5S", 3605},
      {u"PT30M1H", 1800},  {u"P1D2H", 86400},   {u"P1Y", 0},               {u"PT10", 0},
      {u"P15DT5H0M20S", 1314020}, {u"-P0D", 0},
      {u"P99999999999W", kMax32},               {u"-P99999999999D", kMin32},
      {u"PT99999999999H99999999999M", kMax32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    Any value = convert(c.text, SiValueType::Duration);
    // Fatal on purpose, since the next line dereferences the pointer.
    ASSERT_NE(value.get<std::int32_t>(), nullptr);
    EXPECT_EQ(*value.get<std::int32_t>(), c.seconds);
  }
}

// An offset is an optional sign, two characters of hours and two of minutes: -0500 is -(5 * 3600)
// = -18000. Seconds are left unread, so +013045 gives 5400 and stops at position 5. In "+1x30" the
// x uses up the second hour place, which leaves 1 hour and 30 minutes.
TEST(ValueConverterTest, UtcOffsets) {
  struct Case {
    const char16_t* text;
    std::int32_t seconds;
    std::size_t position;
  } cases[] = {
      {u"-0500", -18000, 5}, {u"+013045", 5400, 5}, {u"0100", 3600, 4}, {u"+01", 3600, 3},
      {u"", 0, 0},           {u"-", 0, 1},          {u"+1x30", 3600 + 1800, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    // The reader is called directly because convertValue gives no value for "" and "+1x30", while
    // getUTCOffset still returns the number it gathered.
    SiValueConverter converter;
    converter.initConverter(c.text, SiValueType::UtcOffset);
    EXPECT_EQ(converter.getUTCOffset(), c.seconds);
    EXPECT_EQ(converter.getPosition(), c.position);
  }
}

// Digits are taken as written, without a calendar check, so 20001345 becomes month 13, day 45.
// Missing time parts are zero, a trailing Z does not shift the clock time, and of a comma list the
// first entry is the one converted.
TEST(ValueConverterTest, DateTimes) {
  SiTypeRegistration types;
  struct Case {
    const char16_t* text;
    std::uint16_t type;
    DateTime expected;  // for DATE only the date part counts
  } cases[] = {
      {u"20001231T235959Z", SiValueType::DateTime, at(2000, 12, 31, 23, 59, 59)},
      {u"20001231T235959", SiValueType::DateTime, at(2000, 12, 31, 23, 59, 59)},
      {u"20001231", SiValueType::DateTime, at(2000, 12, 31)},
      {u"20001231T2359", SiValueType::DateTime, at(2000, 12, 31, 23, 59)},
      {u"20001345", SiValueType::Date, at(2000, 13, 45)},
      {u"19970714,19970715", SiValueType::Date, at(1997, 7, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    Any value = convert(c.text, c.type);
    const SiTimeValue* time = value.get<SiTimeValue>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Value, c.expected);
    // The requested type decides this flag: "20001231" read as DATE-TIME is midnight and not a
    // date.
    EXPECT_EQ(time->isDate(), c.type == SiValueType::Date);
  }
}

// The typed form of times: each entry with its kind and the property's TZID, lists for the
// list properties even with one entry, and malformed as convertValue is.
TEST(ValueConverterTest, TimesKeepTheirKind) {
  SiTypeRegistration types;
  using K = SiTimeKind;
  struct Entry {
    DateTime at;
    K kind;
  };
  struct Case {
    const char16_t* text;
    std::uint16_t type;
    const char16_t* zone;
    bool list;
    std::vector<Entry> expected;  // empty: malformed
  } cases[] = {
      {u"20001231T235959Z", SiValueType::DateTime, u"", false, {{at(2000, 12, 31, 23, 59, 59), K::Utc}}},
      {u"20001231T235959z", SiValueType::DateTime, u"", false, {{at(2000, 12, 31, 23, 59, 59), K::Utc}}},
      {u"20001231T235959", SiValueType::DateTime, u"", false, {{at(2000, 12, 31, 23, 59, 59), K::Floating}}},
      {u"20001231T235959", SiValueType::DateTime, u"Europe/Berlin", false, {{at(2000, 12, 31, 23, 59, 59), K::Zoned}}},
      // A Z beside a TZID is UTC as written; the zone is kept for whoever reports it.
      {u"20001231T235959Z", SiValueType::DateTime, u"Europe/Berlin", false, {{at(2000, 12, 31, 23, 59, 59), K::Utc}}},
      // The value type decides: a DATE-TIME without its time is midnight of its kind, a DATE
      // is a date whatever follows its digits.
      {u"20001231", SiValueType::DateTime, u"", false, {{at(2000, 12, 31), K::Floating}}},
      {u"20001231T120000Z", SiValueType::Date, u"Europe/Berlin", false, {{at(2000, 12, 31), K::Date}}},
      {u"20001345", SiValueType::Date, u"", false, {{at(2000, 13, 45), K::Date}}},
      {u"19970714T123000Z", SiValueType::DateTime, u"", true, {{at(1997, 7, 14, 12, 30), K::Utc}}},
      {u"19970714T123000Z,19970715T090000", SiValueType::DateTime, u"America/New_York", true,
       {{at(1997, 7, 14, 12, 30), K::Utc}, {at(1997, 7, 15, 9), K::Zoned}}},
      {u"19970714,19970715T000000,x", SiValueType::Date, u"", true,
       {{at(1997, 7, 14), K::Date}, {at(1997, 7, 15), K::Date}, {DateTime(Date(0, 0, 0), Time()), K::Date}}},
      {u"19970714,x", SiValueType::DateTime, u"", true, {}},
      {u"19970714T120000,", SiValueType::DateTime, u"", true, {}},
      {u"x", SiValueType::Date, u"", true, {}},
      {u"", SiValueType::DateTime, u"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text) + " zone " + toUtf8(c.zone));
    SiValueConverter converter;
    converter.initConverter(c.text, c.type);
    const Any value = converter.convertTime(c.type, SiText(c.zone), c.list);
    // In a DATE-TIME list one bad entry voids the whole: "19970714,x" yields nothing, and so does
    // a trailing comma. A DATE list is judged by its first entry, so a later "x" stays in as the
    // zero date while a leading one makes the text malformed.
    if (c.expected.empty()) {
      EXPECT_FALSE(value.hasValue());
      EXPECT_TRUE(converter.malformed());
      continue;
    }
    EXPECT_FALSE(converter.malformed());
    std::vector<SiTimeValue> expected;
    // The zone is expected in each entry whatever its kind, so UTC and DATE entries carry the TZID
    // too.
    for (const Entry& e : c.expected) expected.push_back({e.at, e.kind, SiText(c.zone)});
    if (c.list) {
      const auto* list = value.get<Sequence<SiTimeValue>>();
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->vector(), expected);
    } else {
      ASSERT_NE(value.get<SiTimeValue>(), nullptr);
      EXPECT_EQ(*value.get<SiTimeValue>(), expected.front());
    }
  }
  // Other types convert as convertValue converts them.
  SiValueConverter converter;
  converter.initConverter(u"PT15M", SiValueType::Duration);
  EXPECT_EQ(converter.convertTime(SiValueType::Duration, SiText(), false), Any(std::int32_t{900}));
}

// Texts that hold no value of their type convert to nothing and say so; the lenient forms
// next to them keep their values.
TEST(ValueConverterTest, MalformedTextsConvertToNothing) {
  SiTypeRegistration types;
  struct Case {
    const char16_t* text;
    std::uint16_t type;
  } malformed[] = {
      {u"", SiValueType::DateTime},          {u"", SiValueType::Date},
      {u"", SiValueType::Integer},           {u"", SiValueType::Duration},
      {u"", SiValueType::Recur},             {u"", SiValueType::UtcOffset},
      {u"", SiValueType::Float},             {u"", SiValueType::Time},
      {u"", SiValueType::Boolean},           {u"x", SiValueType::DateTime},
      {u"2000", SiValueType::Date},          {u"20a01231", SiValueType::Date},
      {u"T120000Z", SiValueType::DateTime},
      {u"P", SiValueType::Duration},         {u"PT", SiValueType::Duration},
      {u"-P", SiValueType::Duration},        {u"-", SiValueType::Integer},
      {u"x1", SiValueType::Integer},         {u"+", SiValueType::UtcOffset},
      {u"+1x30", SiValueType::UtcOffset},    {u".", SiValueType::Float},
      {u"yes", SiValueType::Boolean},        {u" TRUE", SiValueType::Boolean},
      {u"INTERVAL=2", SiValueType::Recur},   {u"X-A=1;FREQ=DAILY", SiValueType::Recur},
      {u"freq=DAILY", SiValueType::Recur},   {u"1", SiValueType::Time},
  };
  // What is missing differs by type: a date needs its eight digits, a time its two hour digits, a
  // number at least one digit, and a rule an upper-case FREQ. An unknown part such as X-A ahead of
  // FREQ also spoils a rule.
  for (const Case& c : malformed) {
    SCOPED_TRACE(toUtf8(c.text) + " as " + std::to_string(c.type));
    SiValueConverter converter;
    converter.initConverter(c.text, c.type);
    EXPECT_FALSE(converter.convertValue(c.type).hasValue());
    EXPECT_TRUE(converter.malformed());
  }
  // These look close to the rejected texts. PT10 has a digit where PT has none, so it is a value
  // of 0 seconds; COUNT may stand before FREQ because it is a known part; and FREQ=SOMETIMES
  // passes since the part is there, whatever its word.
  Case lenient[] = {
      {u"20001231T2359", SiValueType::DateTime}, {u"20001231T235959Z ", SiValueType::DateTime},
      {u"20001231 ", SiValueType::Date},         {u"19970714,19970715", SiValueType::DateTime},
      {u"PT10", SiValueType::Duration},          {u"+7x", SiValueType::Integer},
      {u"+01", SiValueType::UtcOffset},          {u".5", SiValueType::Float},
      {u"false", SiValueType::Boolean},          {u"FREQ=SOMETIMES", SiValueType::Recur},
      {u"COUNT=3;FREQ=WEEKLY", SiValueType::Recur}, {u"12", SiValueType::Time},
  };
  for (const Case& c : lenient) {
    SCOPED_TRACE(toUtf8(c.text) + " as " + std::to_string(c.type));
    SiValueConverter converter;
    converter.initConverter(c.text, c.type);
    EXPECT_TRUE(converter.convertValue(c.type).hasValue());
    EXPECT_FALSE(converter.malformed());
  }
  // A malformed value leaves nothing behind for the next one.
  SiValueConverter converter;
  converter.initConverter(u"", SiValueType::Integer);
  (void)converter.convertValue(SiValueType::Integer);
  converter.initConverter(u"20001231", SiValueType::Date);
  EXPECT_EQ(converter.convertValue(SiValueType::Date),
            Any::make(SiTimeValue{DateTime(Date(31, 12, 2000), Time()), SiTimeKind::Date, {}}));
  EXPECT_FALSE(converter.malformed());
}

TEST(ValueConverterTest, Scalars) {
  SiTypeRegistration types;
  EXPECT_EQ(convert(u"true", SiValueType::Boolean), Any(true));
  EXPECT_EQ(convert(u"TrUe", SiValueType::Boolean), Any(true));
  EXPECT_EQ(convert(u"FALSE", SiValueType::Boolean), Any(false));
  EXPECT_EQ(convert(u"-42", SiValueType::Integer), Any(std::int32_t{-42}));
  EXPECT_EQ(convert(u"+7x", SiValueType::Integer), Any(std::int32_t{7}));
  EXPECT_EQ(convert(u"235959", SiValueType::Time), Any(Time(23, 59, 59)));
  // Text keeps its backslash escapes here; the converter does not undo them.
  EXPECT_EQ(convert(u"a,b\\;c", SiValueType::Text), Any(u"a,b\\;c"));
  EXPECT_EQ(convert(u"mailto:a@b.example", SiValueType::CalAddress), Any(u"mailto:a@b.example"));
  EXPECT_EQ(convert(u"http://x.example/a", SiValueType::Uri), Any(u"http://x.example/a"));
  // Period and Binary convert to an empty Any even for a well-formed text. A caller that needs a
  // period uses getPeriod, which the last test covers.
  EXPECT_EQ(convert(u"19970101T180000Z/PT5H", SiValueType::Period), Any());
  EXPECT_EQ(convert(u"AAAA", SiValueType::Binary), Any());
  // The type is compared as a whole code and not bit by bit: None, an unassigned bit and two types
  // combined each match no single type, and the text comes back as it stands.
  EXPECT_EQ(convert(u"19970714", SiValueType::None), Any(u"19970714"));
  EXPECT_EQ(convert(u"19970714", 0x8000), Any(u"19970714"));
  EXPECT_EQ(convert(u"19970714", SiValueType::Date | SiValueType::DateTime), Any(u"19970714"));
  EXPECT_EQ(SiValueConverter::getBinary(), nullptr);
}

TEST(ValueConverterTest, Floats) {
  struct Case {
    const char16_t* text;
    double value;
    char16_t next;
  } cases[] = {
      {u"1E5", 1.0, u'E'},     {u"-2.5", -2.5, 0},    {u"+3", 3.0, 0},      {u".", 0.0, 0},
      {u"1.5.3", 1.5, u'.'},   {u"37.386013;", 37.386013, u';'},             {u"-.25", -0.25, 0},
      {u"", 0.0, 0},           {u"x1", 0.0, u'x'},    {u"12.", 12.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    SiValueConverter converter;
    converter.initConverter(c.text, SiValueType::Float);
    EXPECT_DOUBLE_EQ(converter.getFloat(), c.value);
    EXPECT_EQ(converter.peekChar(), c.next);
  }
  // A 1 with 400 zeros is far above the largest double, about 1.8e308, and becomes infinity with
  // its sign kept. The opposite extreme, 1 in the 401st decimal place, underflows to 0.0 but still
  // counts as a value.
  std::u16string huge = u"1" + std::u16string(400, u'0');
  EXPECT_EQ(*convert(huge, SiValueType::Float).get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*convert(u"-" + huge, SiValueType::Float).get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*convert(u"0." + std::u16string(400, u'0') + u"1", SiValueType::Float).get<double>(), 0.0);
}

// These two static readers take the leading number and have no way to report failure, so "abc" and
// "0" look alike to the caller. Blanks are not skipped. Each clamps to its own range: 4294967295
// fits unsigned but becomes kMax32 when signed, and negative numbers become 0 when unsigned.
TEST(ValueConverterTest, WholeStringNumbers) {
  struct Case {
    const char16_t* text;
    std::int32_t signedValue;
    std::uint32_t unsignedValue;
  } cases[] = {
      {u"20a0", 20, 20},
      {u"-12", -12, 0},
      {u"+7", 7, 7},
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u" 5", 0, 0},
      {u"2147483647", kMax32, 2147483647u},
      {u"-2147483648", kMin32, 0},
      {u"4294967295", kMax32, 4294967295u},
      {u"99999999999", kMax32, 4294967295u},
      {u"-99999999999", kMin32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(SiValueConverter::getINT(c.text), c.signedValue);
    EXPECT_EQ(SiValueConverter::getUINT(c.text), c.unsignedValue);
  }
}

TEST(ValueConverterTest, ReadersStopAtTheEnd) {
  SiValueConverter converter;
  converter.initConverter(u"AB", SiValueType::Text);
  EXPECT_EQ(converter.getChar(), u'A');
  EXPECT_EQ(converter.getChar(), u'B');
  // Reading at the end returns 0 and leaves the position at 2, so a loop that runs until 0
  // terminates.
  EXPECT_EQ(converter.getChar(), 0);
  EXPECT_EQ(converter.peekChar(), 0);
  EXPECT_EQ(converter.getPosition(), 2u);

  converter.initConverter(u"20", SiValueType::DateTime);
  // The year field takes the two digits there are and reads as 20; month and day find nothing and
  // stay 0.
  EXPECT_EQ(converter.getDateTime(), at(20, 0, 0));
  EXPECT_EQ(converter.getPosition(), 2u);

  converter.initConverter(u"FREQ=DAILY", SiValueType::Recur);
  // getWord stops in front of '=' without consuming it, so the caller has to take the separator
  // with getChar before asking for the next word. At the end it returns an empty word.
  EXPECT_EQ(converter.getWord(), u"FREQ");
  EXPECT_EQ(converter.getChar(), u'=');
  EXPECT_EQ(converter.getWord(), u"DAILY");
  EXPECT_EQ(converter.getWord(), u"");
  EXPECT_EQ(converter.getText(), u"FREQ=DAILY") << "the whole text, whatever the position";
}

// The part after the slash may be a duration, which is added to the start, or an end time.
// 19971231T180000Z with P1D carries through month and year to 1 January 1998 at 18:00.
TEST(ValueConverterTest, Periods) {
  struct Case {
    const char16_t* text;
    DateTime start;
    DateTime end;
  } cases[] = {
      {u"19970101T180000Z/PT5H30M", at(1997, 1, 1, 18), at(1997, 1, 1, 23, 30)},
      {u"19971231T180000Z/P1D", at(1997, 12, 31, 18), at(1998, 1, 1, 18)},
      {u"19970101T180000Z/19970102T070000Z", at(1997, 1, 1, 18), at(1997, 1, 2, 7)},
      {u"19970101T180000Z", at(1997, 1, 1, 18), at(1990, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    SiValueConverter converter;
    converter.initConverter(c.text, SiValueType::Period);
    DateTime start;
    // A value that occurs in none of the texts, preset to show that getPeriod leaves the end
    // untouched when there is no slash. A caller has to initialize its end for the same reason.
    DateTime end = at(1990, 1, 1);
    converter.getPeriod(start, end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace si
