// What two calendars mean differently, from the property trees the component's reader makes
// of them: the events, tasks and journal entries (VEVENT, VTODO, VJOURNAL) matched by UID and
// RECURRENCE-ID, and each pair compared property by property.
//
// Properties compare by name, parameters (in any order) and value: a typed value by what it
// means (a recurrence rule whatever the order of its parts, a date-time with its UTC mark),
// any other by its text with the escapes resolved. The order of properties and components,
// the line folding and the escaping do not count, nor DTSTAMP, which a writer sets when it
// writes. A property given several times (ATTENDEE, EXDATE) compares as the set of its
// values; nested components (VALARM) compare whole, as added or removed. The calendar's own
// properties and its VTIMEZONEs are not compared: a zone counts through the TZID of the times.
// Records without a UID are matched in order of appearance; so are records of one key given
// twice in one file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Sequence.h"
#include "platform/schedule/XCalendarTreeReader.h"

namespace si::cli {

struct CalendarDifference {
  std::size_t added = 0;    // records only in the second calendar
  std::size_t removed = 0;  // records only in the first
  std::size_t changed = 0;  // records in both, with a property that differs
  std::size_t same = 0;
  // One block per record that differs, in the order of the first calendar and then the added
  // ones of the second: "- VEVENT UID ..." (removed), "+ VEVENT UID ..." (added) or
  // "~ VEVENT UID ..." followed by a line per property "  - NAME value" (only in the first),
  // "  + NAME value" (only in the second). Text is escaped as the show command escapes it.
  std::string text;
};

[[nodiscard]] CalendarDifference diffCalendars(const Sequence<CalendarTreeNode>& first,
                                               const Sequence<CalendarTreeNode>& second);

}  // namespace si::cli
