#include <gtest/gtest.h>

#include <string>

#include "cli/ShowTree.h"
#include "engine/SiiCalendarContainer.h"
#include "platform/Streams.h"

namespace si {
namespace {

SiPropertySequence read(const std::string& text) {
  SiiCalendarContainer container;
  SiPropertySequence tree;
  container.Read(createMemoryInputStream(text), tree, nullptr);
  return tree;
}

TEST(ShowTreeTest, NestingParametersValueTextAndTypedValue) {
  SiTypeRegistration types;
  const std::string input =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:a\\, \"b\"\r\nDTSTART;TZID=Europe/Berlin:20000101T120000\r\n"
      "DURATION:-PT15M\r\nX-FOO:dropped\r\nDTEND;VALUE=DATE:20001301\r\nRRULE:FREQ=WEEKLY;COUNT=2;BYDAY=MO\r\n"
      "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\nBEGIN:VTIMEZONE\r\nBEGIN:DAYLIGHT\r\n"
      "TZOFFSETFROM:+0130\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(cli::describeTree(read(input)),
            "VCALENDAR  (2 children)\n"
            "  VEVENT  (6 children)\n"
            "    SUMMARY  value \"a, \\\"b\\\"\"  = TEXT string (the value text)\n"
            "    DTSTART  TZID=\"Europe/Berlin\"  value \"20000101T120000\"  = DATE-TIME 2000-01-01 12:00:00\n"
            "    DURATION  value \"-PT15M\"  = DURATION -900 s (-PT15M)\n"
            "    DTEND  VALUE=\"DATE\"  value \"20001301\"  = DATE 2000-13-01 (not a valid date)\n"
            "    RRULE  value \"FREQ=WEEKLY;COUNT=2;BYDAY=MO\"  = RECUR FREQ=WEEKLY COUNT=2 BYDAY=0/1\n"
            "    VALARM  (1 child)\n"
            "      TRIGGER  value \"PT0S\"  = DURATION 0 s (P)\n"
            "  VTIMEZONE  (1 child)\n"
            "    DAYLIGHT  (1 child)\n"
            "      TZOFFSETFROM  value \"+0130\"  = UTC-OFFSET 5400 s (+0130)\n");
}

TEST(ShowTreeTest, ControlCharactersAreEscaped) {
  SiTypeRegistration types;
  const std::string input = std::string("BEGIN:VCALENDAR\r\nPRODID:a\\nb\tc\0d\r\nEND:VCALENDAR\r\n", 44);
  EXPECT_EQ(cli::describeTree(read(input)),
            "VCALENDAR  (1 child)\n  PRODID  value \"a\\nb\\tc\\u{0}d\"  = TEXT string (the value text)\n");
}

}  // namespace
}  // namespace si
