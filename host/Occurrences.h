// The days on which a stored recurrence occurs.
//
// A host recurrence (the first element of an event's "Recurrences") says when an event
// repeats in days of the event's own calendar: its start's wall clock is kept on every
// occurrence, so a zoned event at 09:30 stays at 09:30 local time across daylight-saving
// changes and the days are those of the event's zone. This file expands the recurrence into
// those days; turning a day into an instant (the start's time of day in the event's zone) is
// the caller's.
//
// Meaning of the fields, as the host keeps them:
//   "Type"        1 daily, 2 weekly, 3 monthly, 4 yearly; anything else repeats nothing
//   "Frequency"   every n-th day, week, month or year (0 and 1: every one)
//   "OnlyWeekDays" daily rules: Monday to Friday only, counted in weeks of `interval`
//                 (the rule FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;INTERVAL=n)
//   "WeekDays"    weekly rules: the weekdays, Monday 1 to Sunday 7; none: the start's weekday.
//                 Weeks begin on Monday.
//   "ByWeekDay"   monthly and yearly: by the n-th weekday ("WeekNumber", "WeekDay") instead
//                 of by date ("DayOfMonth")
//   "WeekNumber"  1 to 4 the n-th, 5 and -1 the last, -2 to -4 counted from the end
//   "DayOfMonth"  by date: the day (0: the start's); a month without that day is skipped
//                 (the 31st, the 29th of February outside leap years)
//   "Month"       yearly rules: the month (0: the start's)
//   "EndDate"     the last day on which the event may occur (inclusive)
//   "Exceptions"  days on which it does not occur
//   "RecurrenceDates" instants added to the series (RDATE), each with the start's length;
//                 the caller places them (they keep their own time of day)
//   "RulesAsText" rules the fields could not hold, kept as their text: the host does not
//                 expand them, so the days found are those of the fields only (none of
//                 theirs is invented); with an exception rule ("EXRULE:...") among them only
//                 the start is certain, and only the start is given
// The start is always the first occurrence, whether the rule names its day or not (unless it
// is an exception). An exception of the series (a record of the same "Uid" with a
// "RecurrenceId") replaces the occurrence at that instant: the caller leaves it out.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/DateTime.h"
#include "platform/PropertySet.h"

namespace si::host {

struct Recurrence {
  int type = 0;
  int interval = 1;
  bool onlyWeekDays = false;
  std::vector<int> weekDays;
  bool byWeekDay = false;
  int dayOfMonth = 0;
  int weekNumber = 0;
  int weekDay = 0;
  int month = 0;
  std::optional<Date> endDate;
  std::vector<Date> exceptions;
  std::vector<DateTime> dates;  // "RecurrenceDates", as the element gives them
  std::size_t rulesAsText = 0;  // entries of "RulesAsText"
  bool exceptionRule = false;   // one of them is an EXRULE

  // False for a type that repeats nothing.
  [[nodiscard]] bool repeats() const noexcept { return type >= 1 && type <= 4; }
  // True when every occurrence the series has is found (no rule is only kept as text).
  [[nodiscard]] bool expandedWhole() const noexcept { return rulesAsText == 0; }
};

// The recurrence a host recurrence element holds (values of the wrong type count as absent).
Recurrence recurrenceOf(const Reference<XPropertySet>& element);

struct OccurrenceDays {
  std::vector<Date> days;  // ascending
  bool cut = false;        // `limit` was reached before `last`
};

// The days from `first` to `last` (both inclusive) on which an event that starts on `start`
// and repeats by `rule` occurs, exceptions removed, at most `limit` of them. An invalid
// start gives none.
OccurrenceDays occurrenceDays(const Recurrence& rule, const Date& start, const Date& first, const Date& last,
                              std::size_t limit);

}  // namespace si::host
