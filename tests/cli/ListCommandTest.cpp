/*
 * Checks the pieces of the list command from the inside out: a recurrence put into words, day
 * arguments parsed, control characters escaped, and table columns fitted to a width. The last
 * fixture then puts them behind real records: it inserts events into a schedule session, runs
 * `listRecords` into a memory stream and examines the text. Most tests are tables of cases, with
 * the input or a reason given to SCOPED_TRACE so that a failure names its row. Dates are fixed, so
 * no result depends on the day of the run.
 */
#include "cli/ListCommand.h"

#include <gtest/gtest.h>

#include "host/ScheduleHost.h"

namespace si::cli {
namespace {

struct Field {
  const char16_t* name;
  Any value;
};

// Builds rules through the host's own property interface rather than by hand, so the properties
// carry the names and types the store accepts. Each call to `recurrence` replaces `cursor` with a
// new one on a fresh record that is never inserted. `session` is declared first and is therefore
// destroyed after the cursor made from it.
class RecurrenceWords : public ::testing::Test {
 protected:
  // A new host recurrence element with `fields` set.
  Reference<XPropertySet> recurrence(std::initializer_list<Field> fields) {
    auto cursors = Reference<XScheduleCursorFactory>::query(session);
    cursor = Reference<XScheduleUpdateCursor>::query(
        cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), host::kUpdateCursor));
    cursor->moveToNewRecord();
    Any collection = cursor->getRecord()->getPropertyValue(u"Recurrences");
    // A new record has no rule yet, so the element is made by the collection's factory and only
    // filled in here; it is not added to the collection.
    Any element = (*collection.get<Reference<XIndexFactoryContainer>>())->createByIndex(0);
    Reference<XPropertySet> r = *element.get<Reference<XPropertySet>>();
    for (const Field& f : fields) r->setPropertyValue(f.name, f.value);
    return r;
  }

  Reference<XScheduleSession> session = host::openSchedule("");
  Reference<XScheduleUpdateCursor> cursor;
};

TEST_F(RecurrenceWords, EachKindOfRule) {
  using S = std::int16_t;
  // Case must stay an aggregate: the arrays behind the `fields` lists then live as long as `cases`
  // itself. With a constructor taking the list, they would be gone before the loop reads them.
  struct Case {
    const char* expected;
    std::initializer_list<Field> fields;
  };
  // Types 1 to 4 are daily, weekly, monthly and yearly, and 0 gives no words. Weekdays count from
  // Monday as 1, so {1, 5} reads "Mon, Fri", and week number -1 means the last one. A row that
  // leaves out Frequency expects the plain word, such as "daily", instead of "every n".
  const Case cases[] = {
      {"daily", {{u"Type", Any(S(1))}}},
      {"every 3 days until 2010-03-15", {{u"Type", Any(S(1))}, {u"Frequency", Any(S(3))}, {u"EndDate", Any(Date(15, 3, 2010))}}},
      {"every 2 weeks on Mon, Fri",
       {{u"Type", Any(S(2))}, {u"Frequency", Any(S(2))}, {u"WeekDays", Any(Sequence<S>{1, 5})}}},
      {"monthly on the 2nd Tue", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(2))}, {u"WeekDay", Any(S(2))}}},
      {"monthly on the last Fri", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(-1))}, {u"WeekDay", Any(S(5))}}},
      {"monthly on day 15", {{u"Type", Any(S(3))}, {u"ByWeekDay", Any(false)}, {u"DayOfMonth", Any(S(15))}}},
      {"yearly on the 4th Thu of Nov",
       {{u"Type", Any(S(4))}, {u"ByWeekDay", Any(true)}, {u"WeekNumber", Any(S(4))}, {u"WeekDay", Any(S(4))}, {u"Month", Any(S(11))}}},
      {"yearly on 15 Mar, 2 exceptions",
       {{u"Type", Any(S(4))}, {u"DayOfMonth", Any(S(15))}, {u"Month", Any(S(3))},
        {u"Exceptions", Any(Sequence<Date>{Date(15, 3, 2011), Date(15, 3, 2012)})}}},
      {"", {{u"Type", Any(S(0))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(recurrenceInWords(recurrence(c.fields)), c.expected);
  }
  // A null reference is accepted and gives the same empty text as type 0.
  EXPECT_EQ(recurrenceInWords(nullptr), "");
}

}  // namespace
}  // namespace si::cli

namespace si::cli {
namespace {

// Takes year, month, day and turns them round for Date, whose constructor wants the day first; the
// casts match its narrower parameter types.
Date day(int y, int m, int d) {
  return Date(static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(m), static_cast<std::int16_t>(y));
}

TEST(ListDays, EveryFormOfDayAndWhatIsRefused) {
  const Date today = day(2026, 12, 21);
  struct Case {
    const char* text;
    std::optional<Date> expected;
  };
  // Offsets count from 21 December 2026, near enough to the year's end that "+2w", 14 days, must
  // roll over to 4 January 2027. The sign may be left out, as in "7d". Calendar dates need
  // two-digit months and must exist, so 29 February passes in 2024 and is refused in 2023.
  // "+3000000d" is a well-formed offset, but more than 8,200 years lands beyond the year 10000,
  // and it is refused as well.
  const Case cases[] = {
      {"today", today},
      {"tomorrow", day(2026, 12, 22)},
      {"yesterday", day(2026, 12, 20)},
      {"+7d", day(2026, 12, 28)},
      {"7d", day(2026, 12, 28)},
      {"-3d", day(2026, 12, 18)},
      {"+2w", day(2027, 1, 4)},
      {"-1w", day(2026, 12, 14)},
      {"+0d", today},
      {"2024-02-29", day(2024, 2, 29)},
      {"0001-01-01", day(1, 1, 1)},
      {"2023-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"2026-01-01T10:00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"+d", std::nullopt},
      {"+7x", std::nullopt},
      {"+99999999d", std::nullopt},
      {"+3000000d", std::nullopt},
      {"now", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDay(c.text, today), c.expected);
  }
}

TEST(ListTerminal, ControlCharactersOfAWholeCalendarAreEscaped) {
  struct Case {
    std::string text, shown;
  };
  // Some literals are split, as in "\x07" "B", because a hex escape takes in every hex digit that
  // follows. The row with a zero byte passes its length, 8, since a plain C string would end at
  // "nul". U+009B, stored as C2 9B, is a control and is escaped, while U+00A0, stored as C2 A0, is
  // just past that range and stays. A lone lead byte at the end passes through unchanged.
  const Case cases[] = {
      {"SUMMARY:plain\r\n\tfolded\r\n", "SUMMARY:plain\r\n\tfolded\r\n"},
      {"A\x1b]0;owned\x07" "B", "A\\u{1B}]0;owned\\u{7}B"},
      {"clear\x1b[2J", "clear\\u{1B}[2J"},
      {std::string("nul\0del\x7f", 8), "nul\\u{0}del\\u{7F}"},
      {"csi \xc2\x9b" "31m", "csi \\u{9B}31m"},
      {"not C1: \xc2\xa0 \xc3\xa4 \xe2\x82\xac", "not C1: \xc2\xa0 \xc3\xa4 \xe2\x82\xac"},
      {"cut \xc2", "cut \xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(terminalSafe(c.text), c.shown);
  }
}

TEST(ListLayout, ColumnsFitTheTerminalAndGiveWayInTurn) {
  struct Case {
    const char* why;
    std::size_t width;
    TableWidths natural, expected;
  };
  // Widths are in the order summary, location, repeats. At width 100 the fixed part takes 36 and
  // two separators take 4, leaving 60 for natural widths of 50, 10 and 20; the summary alone
  // shrinks to 30. At width 60 repeats is dropped together with its separator, so 36 + 13 + 2 + 9
  // fills the line exactly. Width 0 stands for output that is not a terminal.
  const Case cases[] = {
      {"not a terminal: natural widths", 0, {90, 60, 70}, {90, 60, 70}},
      {"room enough", 200, {20, 10, 15}, {20, 10, 15}},
      {"the widest gives first", 100, {50, 10, 20}, {30, 10, 20}},
      {"each gives what it has above its least in turn", 80, {40, 40, 40}, {15, 11, 14}},
      {"a narrow column keeps its width", 80, {40, 5, 40}, {18, 5, 17}},
      {"repeats left out below the least", 60, {40, 40, 40}, {13, 9, 0}},
      {"location left out next", 50, {40, 40, 40}, {14, 0, 0}},
      {"narrower than the stamps", 30, {40, 40, 40}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TableWidths w = fitTable(c.width, c.natural);
    EXPECT_EQ(w.summary, c.expected.summary);
    EXPECT_EQ(w.location, c.expected.location);
    EXPECT_EQ(w.repeats, c.expected.repeats);
    // Skips width 0, which sets no limit, and width 30, where the fixed 36 columns alone are
    // already too wide. A column of width 0 is counted without its separator.
    if (c.width > 36) {
      std::size_t used = 36 + w.summary + (w.location ? 2 + w.location : 0) + (w.repeats ? 2 + w.repeats : 0);
      EXPECT_LE(used, c.width);
    }
  }
}

// Records written as the import stores them: instants in UTC, floating times as written.
class ListRecords : public ::testing::Test {
 protected:
  // Inserts one event. Zone and all-day flag are set only when given, so a timed record with no
  // TimeZoneUid is the floating case. `start` and `end` are stored as passed: for a record with a
  // zone the caller must convert them to UTC first.
  void add(const char16_t* uid, const DateTime& start, const DateTime& end, const std::u16string& zone, bool allDay,
           const std::u16string& title = u"x") {
    auto cursors = Reference<XScheduleCursorFactory>::query(session);
    auto cursor = Reference<XScheduleUpdateCursor>::query(
        cursors->createCursor(host::createContainerDescriptor(session, host::kEventContainer), host::kUpdateCursor));
    cursor->moveToNewRecord();
    Reference<XPropertySet> r = cursor->getRecord();
    r->setPropertyValue(u"Uid", Any(std::u16string(uid)));
    r->setPropertyValue(u"Title", Any(title));
    r->setPropertyValue(u"StartDate", Any(start));
    r->setPropertyValue(u"EndDate", Any(end));
    if (!zone.empty()) r->setPropertyValue(u"TimeZoneUid", Any(zone));
    if (allDay) r->setPropertyValue(u"DayEvent", Any(true));
    cursor->insertRecord();
  }
  std::string list(const char16_t* zone, const ListOptions& o) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    const host::Zone* z = host::storeOf(session)->zones().find(zone);
    listRecords(session, z, o, out);
    // The stream must be closed before `buffer` and `size` are read, because open_memstream brings
    // them up to date only on a flush or close. The buffer then belongs to the caller, hence the
    // free after the copy.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }
  // Reads one value from a JSON line by text search, giving "?" if the key is absent. The 3 skips
  // the key's two quotes and the colon. A quoted value ends at the next quote, so this suits dates
  // but not text containing escaped quotes.
  static std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return "?";
    std::size_t from = at + key.size() + 3;
    if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
    return line.substr(from + 1, line.find('"', from + 1) - from - 1);
  }

  Reference<XScheduleSession> session = host::openSchedule("", u"UTC");
};

DateTime at(int y, int mo, int d, int h, int mi) {
  return DateTime(day(y, mo, d), Time(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), 0));
}

TEST_F(ListRecords, DaysStayDaysFloatingTimesStayAsWrittenOthersMoveToTheListingZone) {
  add(u"day", at(2026, 3, 15, 0, 0), at(2026, 3, 16, 0, 0), u"", true);
  // Midnight of 15 March in Berlin, one hour ahead of UTC on that date, is 23:00 UTC on the 14th.
  // The listing must still show the 15th, even for New York.
  add(u"day-berlin", at(2026, 3, 14, 23, 0), at(2026, 3, 15, 23, 0), u"Europe/Berlin", true);
  add(u"floating", at(2026, 3, 16, 9, 30), at(2026, 3, 16, 10, 30), u"", false);
  add(u"utc", at(2026, 3, 16, 9, 30), at(2026, 3, 16, 10, 30), u"UTC", false);
  add(u"berlin", at(2026, 3, 16, 8, 30), at(2026, 3, 16, 9, 30), u"Europe/Berlin", false);
  struct Case {
    const char16_t* zone;
    const char* uid;
    const char* start;
    const char* end;
  };
  // The offsets are those in force in mid-March 2026: New York is already on summer time, so 09:30
  // UTC becomes 05:30-04:00, and Sydney still is, so 08:30 UTC becomes 19:30+11:00. Kolkata covers
  // an offset that is not a whole hour.
  const Case cases[] = {
      {u"America/New_York", "day", "2026-03-15", "2026-03-16"},
      {u"Asia/Tokyo", "day", "2026-03-15", "2026-03-16"},
      {u"America/New_York", "day-berlin", "2026-03-15", "2026-03-16"},
      {u"America/New_York", "floating", "2026-03-16T09:30:00", "2026-03-16T10:30:00"},
      {u"Asia/Kolkata", "floating", "2026-03-16T09:30:00", "2026-03-16T10:30:00"},
      {u"America/New_York", "utc", "2026-03-16T05:30:00-04:00", "2026-03-16T06:30:00-04:00"},
      {u"Asia/Kolkata", "utc", "2026-03-16T15:00:00+05:30", "2026-03-16T16:00:00+05:30"},
      {u"UTC", "berlin", "2026-03-16T08:30:00+00:00", "2026-03-16T09:30:00+00:00"},
      {u"America/New_York", "berlin", "2026-03-16T04:30:00-04:00", "2026-03-16T05:30:00-04:00"},
      {u"Australia/Sydney", "berlin", "2026-03-16T19:30:00+11:00", "2026-03-16T20:30:00+11:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    ListOptions o;
    o.format = ListFormat::Json;
    const std::string out = list(c.zone, o);
    // Relies on uid being the first key of each object. The closing quote in the pattern keeps
    // "day" from matching "day-berlin".
    const std::size_t at = out.find(std::string("{\"uid\":\"") + c.uid + "\"");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(field(line, "start"), c.start) << line;
    EXPECT_EQ(field(line, "end"), c.end) << line;
  }
}

TEST_F(ListRecords, ControlCharactersNeverReachTheOutputRaw) {
  add(u"evil", at(2026, 3, 16, 9, 30), at(2026, 3, 16, 10, 30), u"",  false,
      u"A\x1b]0;owned\x07" u"B\x1b[2J" u"C\x1b]52;c;ZXZpbA==\x07" u"D\u009b31m" u"E\r\nF\x7f");
  for (ListFormat format : {ListFormat::Table, ListFormat::Json}) {
    ListOptions o;
    o.format = format;
    const std::string out = list(u"UTC", o);
    // The loop variable has to be unsigned: as signed char, the bytes of UTF-8 text would be
    // negative and fail the comparison with 0x20.
    for (unsigned char c : out) {
      EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw control " << int(c) << " in " << out;
      EXPECT_NE(c, 0x7F) << out;
    }
    // U+009B needs its own search, since both of its UTF-8 bytes are above 0x20 and pass the byte
    // loop.
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
    EXPECT_NE(out.find(format == ListFormat::Json ? "\\u001B]0;owned\\u0007" : "\\u{1B}]0;owned\\u{7}"), std::string::npos)
        << out;
  }
  ListOptions csv;
  csv.format = ListFormat::Csv;
  // CSV is escaped only when it goes to a terminal, unlike the table and JSON above, which are
  // escaped with `terminal` left at its default.
  csv.terminal = true;
  std::string out = list(u"UTC", csv);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // Into a file, CSV keeps the text exactly, quoted.
  csv.terminal = false;
  out = list(u"UTC", csv);
  EXPECT_NE(out.find("\"A\x1b]0;owned\x07" "B\x1b[2JC\x1b]52;c;ZXZpbA==\x07" "D\xc2\x9b" "31mE\r\nF\x7f\""), std::string::npos)
      << out;
}

TEST_F(ListRecords, JsonAndCsvHaveTheSameKeysForEveryRecord) {
  add(u"a", at(2026, 3, 16, 9, 30), at(2026, 3, 16, 10, 30), u"", false, u"Say \"hi\", then \\ leave");
  add(u"b", at(2026, 3, 15, 0, 0), at(2026, 3, 16, 0, 0), u"", true);
  ListOptions o;
  o.format = ListFormat::Json;
  const std::string json = list(u"UTC", o);
  const char* keys = "uid summary location description categories start end allDay floating timeZone recurring repeats";
  std::size_t lines = 0;
  // Counts only lines ended by a newline, so the total of 2 also shows that each record takes one
  // line and the last one is terminated.
  for (std::size_t from = 0, end; (end = json.find('\n', from)) != std::string::npos; from = end + 1, ++lines) {
    const std::string line = json.substr(from, end - from);
    std::string found;
    for (std::size_t k = line.find("\":"); k != std::string::npos; k = line.find("\":", k + 2)) {
      const std::size_t open = line.rfind('"', k - 1);
      // A quote followed by a colon could also occur inside a value; it counts as a key only if
      // its opening quote comes right after a brace or comma.
      if (line[open - 1] != '{' && line[open - 1] != ',') continue;
      found += (found.empty() ? "" : " ") + line.substr(open + 1, k - open - 1);
    }
    // Comparing the joined names checks their order as well as their presence, including keys
    // whose value is empty for this record.
    EXPECT_EQ(found, keys) << line;
  }
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(json.find(R"("summary":"Say \"hi\", then \\ leave")"), std::string::npos) << json;
  o.format = ListFormat::Csv;
  const std::string csv = list(u"UTC", o);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "uid,summary,location,description,categories,start,end,allDay,floating,timeZone,recurring,repeats");
  // The all-day record is not floating although it has no zone, and its end is the day after its
  // last day. Only the field with quotes and a comma is quoted: CSV doubles the quotes and leaves
  // the backslash single, where JSON escapes both.
  EXPECT_NE(csv.find(R"(b,x,,,,2026-03-15,2026-03-16,true,false,,false,)"), std::string::npos) << csv;
  EXPECT_NE(csv.find(R"(a,"Say ""hi"", then \ leave",,,,2026-03-16T09:30:00,2026-03-16T10:30:00,false,true,,false,)"),
            std::string::npos)
      << csv;
}

}  // namespace
}  // namespace si::cli
