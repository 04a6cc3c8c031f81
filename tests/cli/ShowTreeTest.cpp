/*
 * Checks how calendar text comes back from the loaded component, both as a tree and as a flat list
 * of content lines. The fixture opens one reader per test; text goes in through a memory stream,
 * and the resulting nodes are either rendered by describeTree and compared as a whole, or examined
 * field by field. A collecting listener stands on the test's side and records what the reader
 * calls back with. The reader has to be opened after the component's path is set and released
 * before its host.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/ComponentHost.h"
#include "cli/ShowTree.h"
#include "platform/Streams.h"

namespace si {
namespace {

// The tree reader of the component the tool loads, as show reaches it.
class ShowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CALFILTER_COMPONENT", SI_COMPONENT_UNDER_TEST, 1);
    // The variable is set first, with overwrite on, so a value inherited from the environment
    // cannot choose another component.
    reader = cli::openTreeReader(host, stderr);
    ASSERT_TRUE(reader);
  }
  void TearDown() override {
    // The reader is dropped while the host it was opened through still exists. The members are
    // declared in the order that gives the same sequence on destruction.
    reader.clear();
    host.reset();
  }

  // No listener is passed, so tests using this helper see only the tree and not what was reported
  // while reading.
  Sequence<CalendarTreeNode> read(const std::string& text) {
    return reader->readTree(createMemoryInputStream(text), nullptr);
  }

  std::unique_ptr<cli::ComponentHost> host;
  Reference<XCalendarTreeReader> reader;
};

// Typed values are computed from the text: -PT15M is -(15 * 60) = -900 s, and +0130 is 3600 + 1800
// = 5400 s. A month of 13 is still split into its fields and marked invalid. SUMMARY is TEXT, so
// its "\," becomes a comma, while X-FOO has no type and keeps the backslash, which the output then
// doubles.
TEST_F(ShowTreeTest, NestingParametersValueTextAndTypedValue) {
  const std::string input =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:a\\, \"b\"\r\nDTSTART;TZID=Europe/Berlin:20000101T120000\r\n"
      "DURATION:-PT15M\r\nX-FOO:kept\\, as written\r\nDTEND;VALUE=DATE:20001301\r\nRRULE:FREQ=WEEKLY;COUNT=2;BYDAY=MO\r\n"
      "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\nBEGIN:VTIMEZONE\r\nBEGIN:DAYLIGHT\r\n"
      "TZOFFSETFROM:+0130\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(cli::describeTree(read(input)),
            "VCALENDAR  (2 children)\n"
            "  VEVENT  (7 children)\n"
            "    SUMMARY  value \"a, \\\"b\\\"\"  = TEXT string (the value text)\n"
            "    DTSTART  TZID=\"Europe/Berlin\"  value \"20000101T120000\"  = DATE-TIME 2000-01-01 12:00:00\n"
            "    DURATION  value \"-PT15M\"  = DURATION -900 s (-PT15M)\n"
            "    X-FOO  value \"kept\\\\, as written\"  = no type string (the value text)\n"
            "    DTEND  VALUE=\"DATE\"  value \"20001301\"  = DATE 2000-13-01 (not a valid date)\n"
            "    RRULE  value \"FREQ=WEEKLY;COUNT=2;BYDAY=MO\"  = RECUR FREQ=WEEKLY COUNT=2 BYDAY=0/1\n"
            "    VALARM  (1 child)\n"
            "      TRIGGER  value \"PT0S\"  = DURATION 0 s (P)\n"
            "  VTIMEZONE  (1 child)\n"
            "    DAYLIGHT  (1 child)\n"
            "      TZOFFSETFROM  value \"+0130\"  = UTC-OFFSET 5400 s (+0130)\n");
}

// The backslash and n in the input are a TEXT escape that is read as a newline and printed as \n
// again; the tab and the NUL are raw characters in the input.
TEST_F(ShowTreeTest, ControlCharactersAreEscaped) {
  const std::string input = std::string("BEGIN:VCALENDAR\r\nPRODID:a\\nb\tc\0d\r\nEND:VCALENDAR\r\n", 44);
  EXPECT_EQ(cli::describeTree(read(input)),
            "VCALENDAR  (1 child)\n  PRODID  value \"a\\nb\\tc\\u{0}d\"  = TEXT string (the value text)\n");
}

// What the reader drops reaches the listener in order, with its line; the lines listing
// hands over every line, damaged ones with their fault, and stops when the listener says so.
class Collect final : public ImplHelper<XDiagnosticListener, XCalendarContentLineListener> {
 public:
  void diagnostic(const DiagnosticEvent& event) override { events.push_back(event); }
  void disposing(const EventObject&) override {}
  bool contentLine(const CalendarContentLine& line) override {
    lines.push_back(line);
    // The line is stored before the test, so the one that stops the listing is counted: with
    // stopAfter 2, the first gives 1 < 2 and goes on, the second 2 < 2 and stops.
    return lines.size() < stopAfter;
  }
  std::vector<DiagnosticEvent> events;
  std::vector<CalendarContentLine> lines;
  std::size_t stopAfter = 100;
};

TEST_F(ShowTreeTest, DiagnosticsAndContentLinesCrossTheComponentBoundary) {
  const std::string input = "BEGIN:VCALENDAR\r\nno colon here\r\nX;A=\"open:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  Reference<Collect> collect = make<Collect>();
  const Sequence<CalendarTreeNode> tree =
      reader->readTree(createMemoryInputStream(input), Reference<XDiagnosticListener>(collect));
  ASSERT_EQ(tree.getLength(), 1);
  EXPECT_TRUE(tree[0].IsComponent);
  EXPECT_EQ(tree[0].Name, u"VCALENDAR");
  ASSERT_EQ(collect->events.size(), 3u);
  EXPECT_EQ(collect->events[0].Kind, DiagnosticKind::MalformedLine);
  EXPECT_EQ(collect->events[0].Reason, u"malformed line");
  EXPECT_EQ(collect->events[0].Line, 2);
  EXPECT_EQ(collect->events[1].Kind, DiagnosticKind::UnterminatedQuote);
  EXPECT_EQ(collect->events[1].Line, 3);
  EXPECT_EQ(collect->events[2].Kind, DiagnosticKind::StrayEnd);
  EXPECT_EQ(collect->events[2].Line, 4);

  reader->readContentLines(createMemoryInputStream(input), Reference<XCalendarContentLineListener>(collect));
  ASSERT_EQ(collect->lines.size(), 5u);
  EXPECT_EQ(collect->lines[1].Line, 2);
  EXPECT_EQ(collect->lines[1].Fault, u"malformed line");
  EXPECT_EQ(collect->lines[2].Fault, u"unterminated quote");
  EXPECT_EQ(collect->lines[3].Name, u"END");
  EXPECT_EQ(collect->lines[3].Value, u"VEVENT");
  // END:VEVENT is well formed as a line; that it closes nothing matters only to the tree, so it
  // has no fault here.
  EXPECT_TRUE(collect->lines[3].Fault.empty());

  // Lines left from the full listing would count towards stopAfter and end this one at its first
  // line.
  collect->lines.clear();
  collect->stopAfter = 2;
  reader->readContentLines(createMemoryInputStream(input), Reference<XCalendarContentLineListener>(collect));
  EXPECT_EQ(collect->lines.size(), 2u);
}

}  // namespace
}  // namespace si
