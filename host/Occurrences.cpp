/*
 * Turns a stored recurrence into the calendar days on which an event takes place. The property set
 * is first read into a plain Recurrence; the expansion then picks one generator by the rule's
 * type. Each generator walks its periods (days, weeks, months or years) forward as day numbers and
 * offers candidates to one Collector, which alone applies range, exceptions and limit and says
 * when to stop. This works only while candidates arrive in ascending order, so every generator
 * must keep to it.
 */
#include "host/Occurrences.h"

#include <algorithm>
#include <cstdint>

#include "platform/Any.h"
#include "platform/Sequence.h"

namespace si::host {
namespace {

// The last year a Date holds that the host writes (four digits).
constexpr int kLastYear = 9999;

// An absent or non-integer value reads as 0, which the generators take as "not given": a
// "DayOfMonth" of 0 falls back to the start's day.
int numberOf(const Reference<XPropertySet>& set, const char16_t* name) {
  if (auto v = anyToInt32(set->getPropertyValue(name))) return *v;
  return 0;
}

bool flagOf(const Reference<XPropertySet>& set, const char16_t* name) {
  const Any a = set->getPropertyValue(name);
  const bool* b = a.get<bool>();
  return b != nullptr && *b;
}

// The day of the `n`-th weekday `weekday` (1 Monday .. 7 Sunday) of a month: 1 to 4 from the
// start, 5 and -1 the last, -2 to -5 from the end; nothing when the month has no such day.
std::optional<std::int64_t> nthWeekday(int year, int month, int n, int weekday) {
  // A rule that names no weekday arrives here with 0 and matches no month, so only the start
  // remains of its series.
  if (weekday < 1 || weekday > 7 || month < 1 || month > 12) return std::nullopt;
  const int length = daysInMonth(month, year);
  const Date firstDay(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year));
  const std::int64_t first = firstDay.toDays();
  if (n == 5) n = -1;
  if (n >= 1 && n <= 4) {
    // For the second Monday of a month beginning on a Wednesday: (1 - 3 + 7) % 7 = 5 days to the
    // first Monday, plus 7 gives 12, the 13th. The offset is at most 6 + 21 = 27, so even a 28-day
    // February has the day and no check is needed.
    const int offset = (weekday - firstDay.weekday() + 7) % 7 + 7 * (n - 1);
    return first + offset;
  }
  if (n <= -1 && n >= -5) {
    const std::int64_t last = first + length - 1;
    const int back = (Date::fromDays(last).weekday() - weekday + 7) % 7 + 7 * (-n - 1);
    // Only a fifth weekday from the end can be missing: `back` is then at least 28, which a 28-day
    // month does not reach but a 30-day month ending on that weekday does (its 2nd).
    if (back >= length) return std::nullopt;
    return last - back;
  }
  return std::nullopt;
}

// A day the month lacks gives nothing rather than the month's last day, so the 31st skips April
// instead of moving to the 30th.
std::optional<std::int64_t> dayOf(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return std::nullopt;
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).toDays();
}

// Collects candidate days in ascending order and decides when to stop.
class Collector {
 public:
  // The rule's end date can only shorten the asked range, and an invalid one is ignored. The
  // exceptions are copied so that they can be sorted for the binary search in offer() without
  // changing the rule.
  Collector(const Recurrence& rule, std::int64_t start, std::int64_t first, std::int64_t last, std::size_t limit)
      : start_(start), first_(first), limit_(limit), exceptions_(rule.exceptions) {
    last_ = last;
    if (rule.endDate && rule.endDate->isValid()) last_ = std::min(last_, rule.endDate->toDays());
    std::sort(exceptions_.begin(), exceptions_.end());
  }

  // Offers the next candidate day (candidates come in ascending order, the start first);
  // false once they have passed the end or the limit is reached.
  bool offer(std::int64_t day) {
    if (day > last_) return false;
    // True means "go on", not "collected": days before the range, exceptions and repeats are
    // passed over and do not count towards the limit.
    if (day < start_ || day < first_) return true;
    if (std::binary_search(exceptions_.begin(), exceptions_.end(), Date::fromDays(day))) return true;
    // The start may be offered again as a day of its own period.
    if (!result.days.empty() && result.days.back().toDays() >= day) return true;
    // `cut` is set by the first day that no longer fits, so a series with exactly `limit` days in
    // the range is not reported as cut.
    if (result.days.size() >= limit_) {
      result.cut = true;
      return false;
    }
    result.days.push_back(Date::fromDays(day));
    return true;
  }
  // True while a period beginning on `day` may still hold days to collect.
  [[nodiscard]] bool open(std::int64_t day) const noexcept { return day <= last_ && !result.cut; }

  OccurrenceDays result;

 private:
  std::int64_t start_;
  std::int64_t first_;
  std::int64_t last_;
  std::size_t limit_;
  std::vector<Date> exceptions_;
};

// The interval must be at least 1, here and in the other generators, because it is both divisor
// and step; recurrenceOf ensures it.
void daily(const Recurrence& rule, std::int64_t start, std::int64_t first, Collector& c) {
  const std::int64_t step = rule.interval;
  // Jump to the first period at or after `first`.
  std::int64_t k = first > start ? (first - start) / step : 0;
  // The division rounds down, so the first candidate may lie before `first`: with start 100, step
  // 3 and `first` 110, k is 3 and day 109 is passed over by offer() before 112 is collected.
  for (std::int64_t day = start + k * step; c.open(day); day += step) {
    if (!c.offer(day)) return;
  }
}

void weekly(const Recurrence& rule, const Date& startDate, std::int64_t first, Collector& c) {
  std::vector<int> days = rule.onlyWeekDays && rule.type == 1 ? std::vector<int>{1, 2, 3, 4, 5} : rule.weekDays;
  days.erase(std::remove_if(days.begin(), days.end(), [](int d) { return d < 1 || d > 7; }), days.end());
  if (days.empty()) days.push_back(startDate.weekday());
  // Sorted and without duplicates, the weekdays give ascending days within each week, as the
  // Collector requires.
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  const std::int64_t start = startDate.toDays();
  // Weeks are counted from the Monday of the start's week, not from the start. Starting on a
  // Wednesday with Monday and Friday every 2 weeks gives that Wednesday, that Friday, then the
  // Monday 12 days after the start; the first week's Monday is dropped as earlier than the start.
  const std::int64_t monday = start - (startDate.weekday() - 1);
  const std::int64_t step = 7 * static_cast<std::int64_t>(rule.interval);
  std::int64_t k = first > monday ? (first - monday) / step : 0;
  for (std::int64_t week = monday + k * step; c.open(week); week += step) {
    // The start comes first even when the rule does not name its weekday.
    if (week == monday && !c.offer(start)) return;
    for (int d : days) {
      if (!c.offer(week + d - 1)) return;
    }
  }
}

void monthly(const Recurrence& rule, const Date& startDate, std::int64_t first, Collector& c) {
  const std::int64_t start = startDate.toDays();
  if (!c.offer(start)) return;
  const int day = rule.dayOfMonth >= 1 && rule.dayOfMonth <= 31 ? rule.dayOfMonth : startDate.Day;
  // Months are numbered through from year 0, so steps cross year ends without special care:
  // November 2023 is 24286, three months on is 24289, which divides back into year 2024 and month
  // 2.
  const std::int64_t startMonth = std::int64_t{startDate.Year} * 12 + (startDate.Month - 1);
  const Date firstDate = Date::fromDays(first);
  const std::int64_t firstMonth = std::int64_t{firstDate.Year} * 12 + (firstDate.Month - 1);
  std::int64_t k = firstMonth > startMonth ? (firstMonth - startMonth) / rule.interval : 0;
  for (std::int64_t m = startMonth + k * rule.interval;; m += rule.interval) {
    const int year = static_cast<int>(m / 12);
    const int month = static_cast<int>(m % 12) + 1;
    // The year is tested before the narrowing casts. Testing the month's first day ends the loop
    // even for a rule that never yields a day, such as the 31st of April every 12 months, where
    // offer() is not called again.
    if (year > kLastYear || !c.open(Date(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).toDays())) {
      return;
    }
    auto d = rule.byWeekDay ? nthWeekday(year, month, rule.weekNumber, rule.weekDay) : dayOf(year, month, day);
    if (d && !c.offer(*d)) return;
  }
}

void yearly(const Recurrence& rule, const Date& startDate, std::int64_t first, Collector& c) {
  const std::int64_t start = startDate.toDays();
  if (!c.offer(start)) return;
  const int month = rule.month >= 1 && rule.month <= 12 ? rule.month : startDate.Month;
  const int day = rule.dayOfMonth >= 1 && rule.dayOfMonth <= 31 ? rule.dayOfMonth : startDate.Day;
  const int firstYear = Date::fromDays(first).Year;
  int k = firstYear > startDate.Year ? (firstYear - startDate.Year) / rule.interval : 0;
  // The year is counted in 64 bits because an interval may be as large as 65535; it is narrowed
  // only once known to be at most 9999.
  for (std::int64_t year = startDate.Year + std::int64_t{k} * rule.interval; year <= kLastYear; year += rule.interval) {
    const int y = static_cast<int>(year);
    if (!c.open(Date(1, 1, static_cast<std::int16_t>(y)).toDays())) return;
    // A yearly 29 February yields nothing in common years, so a start in 2024 is next followed by
    // 2028.
    auto d = rule.byWeekDay ? nthWeekday(y, month, rule.weekNumber, rule.weekDay) : dayOf(y, month, day);
    if (d && !c.offer(*d)) return;
  }
}

}  // namespace

// A null element gives the default rule, which repeats nothing. A stored "Frequency" of -1 becomes
// an interval of 65535, and 0 becomes 1.
Recurrence recurrenceOf(const Reference<XPropertySet>& element) {
  Recurrence r;
  if (!element) return r;
  r.type = numberOf(element, u"Type");
  // "Frequency" is read unsigned, as the export writes it.
  r.interval = std::max(1, numberOf(element, u"Frequency") & 0xFFFF);
  r.onlyWeekDays = flagOf(element, u"OnlyWeekDays");
  r.byWeekDay = flagOf(element, u"ByWeekDay");
  r.dayOfMonth = numberOf(element, u"DayOfMonth");
  r.weekNumber = numberOf(element, u"WeekNumber");
  r.weekDay = numberOf(element, u"WeekDay");
  r.month = numberOf(element, u"Month");
  const Any days = element->getPropertyValue(u"WeekDays");
  if (const auto* list = days.get<Sequence<std::int16_t>>()) {
    for (std::int32_t i = 0; i < list->getLength(); ++i) r.weekDays.push_back((*list)[i]);
  }
  const Any end = element->getPropertyValue(u"EndDate");
  if (const Date* d = end.get<Date>()) r.endDate = *d;
  const Any exceptions = element->getPropertyValue(u"Exceptions");
  if (const auto* list = exceptions.get<Sequence<Date>>()) {
    for (std::int32_t i = 0; i < list->getLength(); ++i) r.exceptions.push_back((*list)[i]);
  }
  // Elements of another host may not have the properties of schema version 4.
  const Reference<XPropertySetInfo> info = element->getPropertySetInfo();
  // Asking first matters because reading an unknown name raises, as Element does.
  if (info && info->hasPropertyByName(u"RecurrenceDates")) {
    const Any dates = element->getPropertyValue(u"RecurrenceDates");
    if (const auto* list = dates.get<Sequence<DateTime>>()) r.dates = list->vector();
  }
  if (info && info->hasPropertyByName(u"RulesAsText")) {
    const Any rules = element->getPropertyValue(u"RulesAsText");
    if (const auto* list = rules.get<Sequence<std::u16string>>()) {
      r.rulesAsText = list->vector().size();
      for (const std::u16string& rule : *list) r.exceptionRule = r.exceptionRule || rule.starts_with(u"EXRULE:");
    }
  }
  return r;
}

// An invalid date, a reversed range or a zero limit gives no days, with `cut` left false.
OccurrenceDays occurrenceDays(const Recurrence& rule, const Date& start, const Date& first, const Date& last,
                              std::size_t limit) {
  if (!start.isValid() || !first.isValid() || !last.isValid() || last < first || limit == 0) return {};
  const std::int64_t s = start.toDays();
  Collector c(rule, s, first.toDays(), last.toDays(), limit);
  // An exception rule the host does not expand may remove any later day.
  switch (rule.repeats() && !rule.exceptionRule ? rule.type : 0) {
    case 1:
      // Weekday-only rules run as weekly ones, so an interval of 2 means the five days of every
      // other week, not every second working day.
      if (rule.onlyWeekDays) {
        weekly(rule, start, first.toDays(), c);
      } else {
        daily(rule, s, first.toDays(), c);
      }
      break;
    case 2: weekly(rule, start, first.toDays(), c); break;
    case 3: monthly(rule, start, first.toDays(), c); break;
    case 4: yearly(rule, start, first.toDays(), c); break;
    // Even a lone start goes through the Collector, so an exception, the end date or the range can
    // still remove it.
    default: c.offer(s); break;
  }
  // The move is explicit because a member of a local object would otherwise be copied on return.
  return std::move(c.result);
}

}  // namespace si::host
