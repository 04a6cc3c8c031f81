/*
 * Feeds calendar text to the reader and compares the resulting tree, rendered as lines, with the
 * expected one. Most tests are tables of inputs that go through readTree; those about listeners, a
 * null stream and row lookup drive the container directly. Together they fix which lines the
 * grammar keeps, how values get their types, how unknown components are skipped and when a
 * progress listener is called. The last test looks at the typed values themselves, because it is
 * about the kind and zone of times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TreeSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiiCalendarContainer.h"
#include "platform/Exceptions.h"

namespace si {
namespace {

using testing::readTree;
using testing::renderTree;

// The lines joined, each ended by CR LF.
std::string crlf(std::initializer_list<const char*> lines) {
  // The last line gets its CR LF too, so inputs that stop in the middle of a line are written out
  // as plain literals.
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\r\n";
  return out;
}

class ReaderTest : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each TEST_F, so the registration exists before the test
  // body starts and lasts until it ends. A plain TEST has to declare its own.
  SiTypeRegistration types_;
};

// In the expected lines a prefix names the typed value: i= for integers, b= for flags, date= and
// dt= for times, dts= for lists of them, recur= for recurrence rules. A property kept as text
// alone ends in "empty".
struct ReadCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

TEST_F(ReaderTest, GrammarDecidesWhatIsKept) {
  // Some results need a calculation: -PT15M is -900 seconds, and the offset -0500 is -18000. +40x
  // gives 40, because reading stops at the first character that is no digit. VALUE=date works in
  // lower case, while an unknown VALUE type leaves DUE as text. In the folded SUMMARY, %x25
  // becomes a percent sign and the blank after the line end belongs to the fold, which gives
  // "%folded". X- properties kept verbatim do not resolve such escapes: %x41 stays as it is, even
  // when a fold cuts it in two.
  const ReadCase cases[] = {
      {"minimal event with typed values",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "DTSTART;TZID=Europe/Berlin:20000101T120000",
             "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    SUMMARY:[Lunch] empty",
        "    DTSTART;TZID=[Europe/Berlin]:[20000101T120000] dt=2000-01-01T12:00:00 tz=Europe/Berlin"}},
      {"unknown properties dropped from the calendar, kept verbatim in events, a named X- property typed",
       crlf({"BEGIN:VCALENDAR", "X-WR-CALNAME:Cal", "BEGIN:VEVENT", "X-FOO:bar", "GEO:1;2", "X-DAYEVENT:TRUE",
             "PRIORITY:3", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    X-FOO:[bar] empty", "    GEO:[1;2] empty", "    X-DAYEVENT:[TRUE] b=true",
        "    PRIORITY:[3] i=3"}},
      {"verbatim values keep their escapes, verbatim parameters are read as any",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VTODO", "X-A;X-P=\"q;r\";X-Q=s\\\\t%x41:a\\,b\\;c\\nd\\Ne\\\\f,g;h %x41", "X-B:%x4\r\n 1 and %xZ",
             "BEGIN:VALARM", "X-C:in an alarm", "END:VALARM", "END:VTODO", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    X-A;X-P=[q;r];X-Q=[s\\\\t%x41]:[a\\,b\\;c\\nd\\Ne\\\\f,g;h %x41] empty",
        "    X-B:[%x41 and %xZ] empty"}},
      {"value types: VALUE=DATE, lists, durations, recurrences",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DTSTART;VALUE=date:20240229", "DURATION:-PT15M",
             "EXDATE:20000101T000000Z,20000102T000000Z", "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=5",
             "ATTACH;VALUE=BINARY;ENCODING=BASE64:AAAA", "BEGIN:VALARM", "TRIGGER;VALUE=DATE-TIME:20000101T000000Z",
             "REPEAT:2", "END:VALARM", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    DTSTART;VALUE=[date]:[20240229] date=2024-02-29",
        "    DURATION:[-PT15M] i=-900", "    EXDATE:[20000101T000000Z,20000102T000000Z] "
        "dts=[dt=2000-01-01T00:00:00Z,dt=2000-01-02T00:00:00Z]",
        "    RRULE:[FREQ=WEEKLY;INTERVAL=2;COUNT=5] recur=F2,I2,C5",
        "    ATTACH;VALUE=[BINARY];ENCODING=[BASE64]:[AAAA] empty", "    BEGIN:VALARM",
        "      TRIGGER;VALUE=[DATE-TIME]:[20000101T000000Z] dt=2000-01-01T00:00:00Z", "      REPEAT:[2] i=2"}},
      {"string values: TEXT, CAL-ADDRESS, URI, unknown VALUE type",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:s", "ORGANIZER:mailto:a@b", "ATTACH:http://x/y",
             "DUE;VALUE=X-ODD:20000101", "PERCENT-COMPLETE:+40x", "END:VTODO", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    SUMMARY:[s] empty", "    ORGANIZER:[mailto:a@b] empty",
        "    ATTACH:[http://x/y] empty", "    DUE;VALUE=[X-ODD]:[20000101] empty", "    PERCENT-COMPLETE:[+40x] i=40"}},
      {"task completion, stamp, version and archive flag",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VTODO", "COMPLETED:20240102T030405Z", "DTSTAMP:20240101T000000Z",
             "SEQUENCE:3", "X-ARCHIVED:TRUE", "END:VTODO", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    COMPLETED:[20240102T030405Z] dt=2024-01-02T03:04:05Z",
        "    DTSTAMP:[20240101T000000Z] dt=2024-01-01T00:00:00Z", "    SEQUENCE:[3] i=3", "    X-ARCHIVED:[TRUE] b=true"}},
      {"time zone observances",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:America/New_York", "BEGIN:STANDARD",
             "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400", "END:STANDARD", "END:VTIMEZONE", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VTIMEZONE", "    TZID:[America/New_York] empty", "    BEGIN:STANDARD",
        "      TZOFFSETFROM:[-0500] i=-18000", "      TZOFFSETTO:[-0400] i=-14400"}},
      {"BEGIN line parameters are not kept",
       crlf({"BEGIN;X-P=1:VCALENDAR", "VERSION:2.0", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"lines outside and between calendars dropped, both calendars read",
       crlf({"PRODID:outside", "BEGIN:VCALENDAR", "PRODID:a", "END:VCALENDAR", "VERSION:between",
             "BEGIN:VCALENDAR", "PRODID:b", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  PRODID:[a] empty", "BEGIN:VCALENDAR", "  PRODID:[b] empty"}},
      {"truncated after a complete event",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "END:VEVENT", "BEGIN:VEVENT", "UID:2"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "  BEGIN:VEVENT", "    UID:[2] empty"}},
      {"cut-off last line keeps its value", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nPERCENT-COMPLETE:50",
       {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    PERCENT-COMPLETE:[50] i=50"}},
      {"a line named after a component opens it",
       crlf({"BEGIN:VCALENDAR", "VEVENT:x", "UID:1", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  VEVENT:x", "    UID:[1] empty"}},
      {"escapes resolved in ValueText",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:a\\, b\\; c\\\\d\\ne %x25\r\n folded\r\nEND:VEVENT\r\n",
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    SUMMARY:[a, b; c\\d\\ne %folded] empty"}},
      {"empty input", "", {}},
      {"LF line ends", "BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n", {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"byte-order mark", "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n",
       {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the rendered tree is checked here, so an input that keeps nothing, such as the empty
    // one, must give no lines at all.
    EXPECT_EQ(renderTree(readTree(c.input)), c.expected);
  }
}

// Unknown components are dropped whole, up to the END of the same name, and reading goes on
// at the level where they began.
TEST_F(ReaderTest, UnknownComponentsAreSkippedWhole) {
  // Skipping counts blocks of the same name. In the X-A case the count goes 1, 2, 1, stays there
  // for END:VEVENT and UID, and reaches 0 at the second END:X-A, so VERSION is read again. A known
  // component counts as unknown where the grammar does not allow it, as with a VEVENT inside a
  // VEVENT or a VALARM inside a VTODO. Inside the VCARD, END:VCALENDAR ends nothing, because no
  // calendar is open yet.
  const ReadCase cases[] = {
      {"VALARM inside a VTODO",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:task", "BEGIN:VALARM", "ACTION:DISPLAY",
             "DESCRIPTION:alarm", "SUMMARY:alarm", "END:VALARM", "PRIORITY:1", "END:VTODO", "BEGIN:VEVENT",
             "UID:e", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    SUMMARY:[task] empty", "    PRIORITY:[1] i=1", "  BEGIN:VEVENT",
        "    UID:[e] empty"}},
      {"VJOURNAL and VFREEBUSY at calendar level",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "SUMMARY:j", "END:VJOURNAL", "BEGIN:VFREEBUSY", "UID:f",
             "END:VFREEBUSY", "BEGIN:VEVENT", "UID:e", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[e] empty"}},
      {"nested blocks of the same name counted; other ENDs inside ignored",
       crlf({"BEGIN:VCALENDAR", "BEGIN:X-A", "BEGIN:X-A", "END:X-A", "END:VEVENT", "UID:inside", "END:X-A",
             "VERSION:2.0", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"known component at the wrong level",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:outer", "BEGIN:VEVENT", "UID:inner", "END:VEVENT",
             "SUMMARY:after", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[outer] empty", "    SUMMARY:[after] empty"}},
      {"names matched without case while skipping",
       crlf({"BEGIN:VCALENDAR", "BEGIN:x-Custom", "UID:in", "end:X-CUSTOM", "VERSION:2.0", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"an unterminated block runs to the end of the stream",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "END:VEVENT", "BEGIN:VJOURNAL", "BEGIN:VEVENT",
             "UID:2", "END:VEVENT", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty"}},
      {"unknown component before the calendar",
       crlf({"BEGIN:VCARD", "END:VCALENDAR", "END:VCARD", "BEGIN:VCALENDAR", "PRODID:a", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  PRODID:[a] empty"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderTree(readTree(c.input)), c.expected);
  }
}

// RFC 2445 4.1: names are case-insensitive; some programs write lower case throughout.
TEST_F(ReaderTest, ComponentNamesIgnoreCase) {
  const std::string input = crlf({"begin:vcalendar", "Begin:VEvent", "summary:x", "begin:valarm", "action:AUDIO",
                                  "end:valarm", "end:vevent", "BEGIN:vtodo", "uid:t", "END:vtodo", "end:vcalendar"});
  // Names come out in upper case however they were written, while values such as x keep their
  // case.
  EXPECT_EQ(renderTree(readTree(input)),
            (std::vector<std::string>{"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    SUMMARY:[x] empty", "    BEGIN:VALARM",
                                      "      ACTION:[AUDIO] empty", "  BEGIN:VTODO", "    UID:[t] empty"}));
}

// Counts the calls only, so a test sees how often the reader reports a level but not which one it
// was.
class CountingProgress : public SiReadProgress {
 public:
  void LevelRead() override { ++levels; }
  std::size_t levels = 0;
};

TEST_F(ReaderTest, ProgressHearsOfEveryLevel) {
  struct Case {
    const char* name;
    std::string input;
    // One call for each component that was kept, plus one for the stream itself. STANDARD,
    // VTIMEZONE, VCALENDAR and the stream make 4, and the VJOURNAL adds nothing.
    std::size_t notifications;
  } cases[] = {
      {"one calendar, one event: event, calendar, stream",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "END:VEVENT", "END:VCALENDAR"}), 3},
      {"skipped components are not levels",
       crlf({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "END:VJOURNAL", "BEGIN:VTIMEZONE", "BEGIN:STANDARD",
             "END:STANDARD", "END:VTIMEZONE", "END:VCALENDAR"}),
       4},
      {"empty stream", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingProgress progress;
    readTree(c.input, &progress);
    EXPECT_EQ(progress.levels, c.notifications);
  }
}

// Throws at the first notification, which for a calendar without inner components comes when the
// calendar itself ends.
class ThrowingProgress : public SiReadProgress {
 public:
  void LevelRead() override { throw RuntimeException(u"listener"); }
};

TEST_F(ReaderTest, ListenerExceptionsPassThroughAndTheContainerStaysUsable) {
  SiiCalendarContainer container;
  SiPropertySequence tree;
  ThrowingProgress thrower;
  const std::string input = crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "END:VCALENDAR"});
  // The exception must reach the caller with its own type, neither swallowed nor turned into a
  // return value of false.
  EXPECT_THROW(container.Read(createMemoryInputStream(input), tree, &thrower), RuntimeException);

  // A separate tree, so whatever the interrupted read left in the first one cannot mix with the
  // second result. The container is the same on purpose: a parser or level left over from the
  // first read would show here.
  SiPropertySequence again;
  EXPECT_TRUE(container.Read(createMemoryInputStream(input), again, nullptr));
  EXPECT_EQ(renderTree(again), (std::vector<std::string>{"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}));
}

TEST_F(ReaderTest, NullStreamReadsNothing) {
  SiiCalendarContainer container;
  SiPropertySequence tree;
  CountingProgress progress;
  EXPECT_TRUE(container.Read(Reference<XInputStream>(), tree, &progress));
  EXPECT_EQ(tree.getLength(), 0);
  // Differs from an empty stream, which still reports one level: without a stream the listener is
  // not called at all, though Read returns true.
  EXPECT_EQ(progress.levels, 0U);
}

TEST_F(ReaderTest, ReadLineFindsRowsByNameOrComponent) {
  SiiCalendarContainer container;
  // Starts as true, so the check below proves that readLine sets it to false and does not merely
  // leave it alone.
  bool found = true;
  // Without a read running there is no parser: nothing is found.
  EXPECT_EQ(&container.readLine(aSiVCalendarList, found), &aSiEmptyRow);
  EXPECT_FALSE(found);
  // Compares addresses: the result must be the table's own row, not a copy. The index is the
  // position of VALARM in the event table, so inserting or removing a row before it means changing
  // the number here.
  EXPECT_EQ(&container.CheckLine(aSiVEventList, u"VALARM", found), &aSiVEventList[28]);
  EXPECT_TRUE(found);
  // The lookup is exact, so lower-case names must be converted before they get here; the reader as
  // a whole does accept them. A failed lookup returns the shared empty row, which callers tell
  // apart by the flag or by its address.
  EXPECT_EQ(&container.CheckLine(aSiVEventList, u"valarm", found), &aSiEmptyRow);
  EXPECT_FALSE(found);
}

// Hostile shapes: very long lines, many unknown components, deep unknown nesting, a quote
// that never closes. Each gives what the rules give, without a crash or a hang.
TEST_F(ReaderTest, MalformedInputKeepsWhatTheRulesKeep) {
  // No line length bound is set in this test, so the container's default has to let a line of this
  // length through.
  std::string longValue(200000, 'a');
  std::string deep = "BEGIN:VCALENDAR\r\n";
  // VERSION is kept only if the nesting count returns exactly to zero after 10000 END lines. One
  // too few would leave the reader skipping, and the calendar would come out empty.
  for (int i = 0; i < 10000; ++i) deep += "BEGIN:X-N\r\n";
  for (int i = 0; i < 10000; ++i) deep += "END:X-N\r\n";
  deep += "VERSION:2.0\r\nEND:VCALENDAR\r\n";
  // A NUL byte does not end the value, and the invalid byte FF becomes U+FFFD while its neighbours
  // stay. An empty name is matched like any other: "BEGIN:" is skipped up to "END:", so the first
  // VERSION is lost and the second is kept.
  const ReadCase cases[] = {
      {"line of 200000 characters", "BEGIN:VCALENDAR\r\nPRODID:" + longValue + "\r\nEND:VCALENDAR\r\n",
       {"BEGIN:VCALENDAR", "  PRODID:[" + longValue + "] empty"}},
      {"10000 nested unknown components", deep, {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"NUL bytes and invalid UTF-8 in a value",
       std::string("BEGIN:VCALENDAR\r\nPRODID:a\0b\xFF\r\nEND:VCALENDAR\r\n", 38),
       {"BEGIN:VCALENDAR", "  PRODID:[a\\0b\\uFFFD] empty"}},
      {"a line without delimiters costs only itself",
       crlf({"BEGIN:VCALENDAR", "garbage", "VERSION:2.0", "END:VCALENDAR"}), {"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}},
      {"BEGIN without a name skips to an END without one",
       crlf({"BEGIN:VCALENDAR", "BEGIN:", "VERSION:1", "END:", "VERSION:2", "END:VCALENDAR"}),
       {"BEGIN:VCALENDAR", "  VERSION:[2] empty"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderTree(readTree(c.input)), c.expected);
  }
}

}  // namespace
}  // namespace si

namespace si {
namespace {

// The reader hands each DATE and DATE-TIME value over with its kind and zone, EXDATE and
// RDATE as lists even of one entry, and UNTIL with its kind.
TEST(ReaderTimeKindsTest, TimesKeepTheirKind) {
  SiTypeRegistration types;
  // Covers the three forms of a time: with TZID, with a trailing Z, and with neither. EXDATE has
  // just one entry, and UNTIL sits inside a recurrence rule.
  const std::string input =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:20000101T120000\r\nDTEND:20000101T130000Z\r\n"
      "EXDATE;TZID=Europe/Berlin:20000108T120000\r\nRRULE:FREQ=WEEKLY;UNTIL=20000201T000000Z\r\n"
      "DTSTAMP:20000101T000000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // Date takes day, month, year. The order cannot be seen in this value but shows below, where
  // 20000108 is Date(8, 1, 2000).
  const DateTime noon(Date(1, 1, 2000), Time(12, 0, 0));
  const SiPropertySequence tree = testing::readTree(input);
  // A reference into the tree, which therefore has to stay alive as a local variable until the end
  // of the test.
  const auto& event = tree[0].children()->vector()[0].children()->vector();
  // The properties keep the order of their lines, and the checks below rely on that: 0 is DTSTART,
  // 1 DTEND, 2 EXDATE, 3 RRULE and 4 DTSTAMP.
  ASSERT_EQ(event.size(), 5u);
  EXPECT_EQ(event[0].Value.any(), Any::make(SiTimeValue{noon, SiTimeKind::Zoned, u"Europe/Berlin"}));
  // The trailing Z makes the time Utc, and the zone name stays empty.
  EXPECT_EQ(event[1].Value.any(), Any::make(SiTimeValue{DateTime(Date(1, 1, 2000), Time(13, 0, 0)), SiTimeKind::Utc, {}}));
  // A single date must still arrive as a sequence, so that code using EXDATE has one type to
  // handle.
  EXPECT_EQ(event[2].Value.any(), Any(Sequence<SiTimeValue>{
                                      {DateTime(Date(8, 1, 2000), Time(12, 0, 0)), SiTimeKind::Zoned, u"Europe/Berlin"}}));
  // get returns a pointer that is null when the value holds another type, so the ASSERT has to
  // come before the first use.
  const SiRecurrence* rule = event[3].Value.get<SiRecurrence>();
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->until(), (SiTimeValue{DateTime(Date(1, 2, 2000), Time()), SiTimeKind::Utc, {}}));
  // Neither Z nor TZID: the time is Floating, with no zone name. Its midnight must also not turn
  // it into a plain date.
  EXPECT_EQ(event[4].Value.any(), Any::make(SiTimeValue{DateTime(Date(1, 1, 2000), Time()), SiTimeKind::Floating, {}}));
}

}  // namespace
}  // namespace si
