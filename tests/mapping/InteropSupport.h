// Two independent readers of exported files: libical (linked) and python3-icalendar (run as
// /usr/bin/python3 tests/mapping/interop_dump.py). Both give one line per VEVENT and VTODO:
//   KIND|UID|SUMMARY|DESCRIPTION|START|END|ALARMS|OCCURRENCES
// with instants in seconds since 1970 UTC (floating times as UTC, "D:YYYYMMDD" for dates,
// "-" when absent), the trigger offsets in seconds from the start (sorted) and the first ten
// occurrences (within 30 years and before 2038) with the exceptions removed; lines sorted.
#pragma once

#include <string>
#include <vector>

namespace si::test {

// What libical reads from `text`; a line "ERROR ..." when it parses no VCALENDAR.
std::vector<std::string> libicalDump(const std::string& text);
// What python3-icalendar reads from the file `path`; a line "ERROR ..." when the script fails.
std::vector<std::string> pythonDump(const std::string& path);
// False (and the test is skipped) where /usr/bin/python3 or its icalendar module is missing.
bool pythonAvailable();
// The three escapes the dumps use for texts.
std::string dumpText(const std::string& text);

}  // namespace si::test
