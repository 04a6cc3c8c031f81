// calfilter list: the stored events or tasks of a schedule as a table.
#pragma once

#include <cstdio>
#include <string>

#include "platform/schedule/Schedule.h"

namespace si::cli {

// The recurrence of a host recurrence element in words ("every 2 weeks on Mon, Fri until
// 2010-03-15"); empty for none.
std::string recurrenceInWords(const Reference<XPropertySet>& recurrence);

// What a listing printed, and what of the store it could not read.
struct ListedRecords {
  std::size_t printed = 0;
  std::size_t unreadable = 0;  // records that raised when read; the listing went on after them
  std::string stopped;         // why the walk ended early ("" when it reached the end)
};

// Prints the records of `session` (events, or tasks when `tasks`) sorted by start: start
// and end (tasks: due) in the session's zone, summary, location (tasks: percent done) and
// recurrence. A record that cannot be read is passed over and counted, a walk that cannot
// go on ends there; both are in the answer, nothing raises for them.
ListedRecords printRecords(const Reference<XScheduleSession>& session, bool tasks, std::FILE* out);

}  // namespace si::cli
