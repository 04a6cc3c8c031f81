// calfilter list: the stored events or tasks of a schedule as a table.
#pragma once

#include <cstdio>
#include <string>

#include "platform/schedule/Schedule.h"

namespace si::cli {

// The recurrence of a host recurrence element in words ("every 2 weeks on Mon, Fri until
// 2010-03-15"); empty for none.
std::string recurrenceInWords(const Reference<XPropertySet>& recurrence);

// Prints the records of `session` (events, or tasks when `tasks`) sorted by start: start
// and end (tasks: due) in the session's zone, summary, location (tasks: percent done) and
// recurrence. Returns the number of records printed.
std::size_t printRecords(const Reference<XScheduleSession>& session, bool tasks, std::FILE* out);

}  // namespace si::cli
