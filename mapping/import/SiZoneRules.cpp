#include "mapping/import/SiZoneRules.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/SiTimeValue.h"
#include "platform/Sequence.h"

namespace si {
namespace {

constexpr std::int64_t kDay = 86400;

struct Observance {
  std::optional<DateTime> start;
  std::optional<std::int32_t> from;
  std::optional<std::int32_t> to;
  bool daylight = false;
  const SiRecurrence* rule = nullptr;
  std::vector<DateTime> rdates;
};

Observance observanceOf(const SiPropertySequence& children, bool daylight) {
  Observance o;
  o.daylight = daylight;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name == u"DTSTART") {
      if (const SiTimeValue* t = child.Value.get<SiTimeValue>()) o.start = t->Value;
    } else if (child.Name == u"TZOFFSETFROM") {
      if (const std::int32_t* v = child.Value.get<std::int32_t>()) o.from = *v;
    } else if (child.Name == u"TZOFFSETTO") {
      if (const std::int32_t* v = child.Value.get<std::int32_t>()) o.to = *v;
    } else if (child.Name == u"RRULE") {
      // A second RRULE is not expected in an observance; the first one is followed.
      if (o.rule == nullptr) o.rule = child.Value.get<SiRecurrence>();
    } else if (child.Name == u"RDATE") {
      if (const auto* dates = child.Value.get<Sequence<SiTimeValue>>()) {
        for (const SiTimeValue& d : dates->vector()) o.rdates.push_back(d.Value);
      }
    }
  }
  return o;
}

// The days of `month` of `year` that BYDAY (with BYMONTHDAY as a filter) or BYMONTHDAY alone
// give; `day` (the start's) when the rule names neither.
std::vector<int> daysOfMonth(const SiRecurrence& rule, int year, int month, int day) {
  const int length = daysInMonth(month, year);
  std::vector<int> days;
  auto monthDayOk = [&](int d) {
    if (rule.ByMonthDay.empty()) return true;
    for (std::int16_t md : rule.ByMonthDay) {
      if ((md > 0 && md == d) || (md < 0 && length + 1 + md == d)) return true;
    }
    return false;
  };
  if (!rule.ByDayWeekday.empty()) {
    const int firstWeekday = Date(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).weekday();
    for (std::size_t i = 0; i < rule.ByDayWeekday.size(); ++i) {
      const int weekday = rule.ByDayWeekday[i];
      if (weekday < 1 || weekday > 7) continue;
      const int ordinal = i < rule.ByDayOrdinal.size() ? rule.ByDayOrdinal[i] : 0;
      const int first = 1 + (weekday - firstWeekday + 7) % 7;
      std::vector<int> all;
      for (int d = first; d <= length; d += 7) all.push_back(d);
      if (ordinal > 0 && static_cast<std::size_t>(ordinal) <= all.size()) {
        if (monthDayOk(all[static_cast<std::size_t>(ordinal - 1)])) days.push_back(all[static_cast<std::size_t>(ordinal - 1)]);
      } else if (ordinal < 0 && static_cast<std::size_t>(-ordinal) <= all.size()) {
        const int d = all[all.size() - static_cast<std::size_t>(-ordinal)];
        if (monthDayOk(d)) days.push_back(d);
      } else if (ordinal == 0) {
        for (int d : all) {
          if (monthDayOk(d)) days.push_back(d);
        }
      }
    }
  } else if (!rule.ByMonthDay.empty()) {
    for (int d = 1; d <= length; ++d) {
      if (monthDayOk(d)) days.push_back(d);
    }
  } else if (day <= length) {
    days.push_back(day);
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// True when the yearly rule uses only the parts time zones use.
bool followable(const SiRecurrence& rule) {
  return rule.Freq == 4 && rule.BySecond.empty() && rule.ByYearDay.empty() && rule.ByWeekNo.empty() &&
         rule.BySetPos.empty() && rule.ByHour.size() <= 1 && rule.ByMinute.size() <= 1;
}

// The local onsets of a yearly rule from `start` on, up to the local year `lastYear`; false when
// the bound cut them.
bool yearlyOnsets(const SiRecurrence& rule, const DateTime& start, std::int32_t from, int lastYear,
                  std::vector<std::int64_t>& onsets) {
  Time time = start.time;
  if (!rule.ByHour.empty() && rule.ByHour.front() >= 0 && rule.ByHour.front() < 24) {
    time.Hours = static_cast<std::uint16_t>(rule.ByHour.front());
  }
  if (!rule.ByMinute.empty() && rule.ByMinute.front() >= 0 && rule.ByMinute.front() < 60) {
    time.Minutes = static_cast<std::uint16_t>(rule.ByMinute.front());
  }
  const std::int64_t startLocal = start.toSeconds();
  const int interval = rule.Interval > 0 ? rule.Interval : 1;
  std::int64_t counted = 0;
  // DTSTART is the first onset whether or not the rule gives it (RFC 5545 3.8.5.3).
  onsets.push_back(startLocal);
  ++counted;
  const int lastFollowed = std::min(lastYear, start.date.Year + SiZoneRules::kMaxYearsPerObservance);
  for (int year = start.date.Year; year <= lastFollowed; year += interval) {
    std::vector<int> months;
    for (std::int16_t m : rule.ByMonth) {
      if (m >= 1 && m <= 12) months.push_back(m);
    }
    if (months.empty()) months.push_back(start.date.Month);
    std::sort(months.begin(), months.end());
    for (int month : months) {
      for (int day : daysOfMonth(rule, year, month, start.date.Day)) {
        const DateTime at(Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month),
                               static_cast<std::int16_t>(year)),
                          time);
        const std::int64_t local = at.toSeconds();
        if (local <= startLocal) continue;
        if (rule.HasUntil) {
          const std::int64_t until = rule.Until.toSeconds();
          // UNTIL in UTC (the form RFC 5545 asks for in a VTIMEZONE) bounds the instant.
          if ((rule.UntilKind == SiTimeKind::Utc ? local - from : local) > until) return true;
        }
        if (rule.Count > 0 && counted >= rule.Count) return true;
        if (onsets.size() >= SiZoneRules::kMaxOnsetsPerObservance) return false;
        onsets.push_back(local);
        ++counted;
      }
    }
  }
  return lastFollowed == lastYear;
}

// RFC 5545 3.3.5 over any offsets: the offsets in force a day before and a day after the
// local time are the candidates; a local time both give is an overlap and means the earlier
// instant, a local time neither gives is a gap and is read with the offset before the change.
template <typename OffsetAt>
std::int64_t localToUtc(std::int64_t local, OffsetAt offsetAt) {
  const std::int32_t before = offsetAt(local - kDay);
  const std::int32_t after = offsetAt(local + kDay);
  if (before == after) return local - before;
  const bool beforeFits = offsetAt(local - before) == before;
  const bool afterFits = offsetAt(local - after) == after;
  if (beforeFits && afterFits) return std::min(local - before, local - after);
  if (afterFits) return local - after;
  return local - before;
}

}  // namespace

SiZoneRules SiZoneRules::fromVTimezone(const SiPropertySequence& children, int lastYear) {
  SiZoneRules rules;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name != u"BEGIN" || (child.ValueText != u"STANDARD" && child.ValueText != u"DAYLIGHT")) continue;
    const SiPropertySequence* inner = child.children();
    if (inner == nullptr) continue;
    if (++rules.observances_ > kMaxObservances) {
      rules.approximate_ = true;
      continue;
    }
    const Observance o = observanceOf(*inner, child.ValueText == u"DAYLIGHT");
    if (!o.to) continue;
    // A missing TZOFFSETFROM is taken as no change at the onset.
    const std::int32_t from = o.from.value_or(*o.to);
    std::vector<std::int64_t> onsets;
    if (o.start) {
      if (o.rule != nullptr && followable(*o.rule)) {
        if (!yearlyOnsets(*o.rule, *o.start, from, lastYear, onsets)) rules.approximate_ = true;
      } else {
        if (o.rule != nullptr) rules.approximate_ = true;
        onsets.push_back(o.start->toSeconds());
      }
    }
    for (const DateTime& d : o.rdates) onsets.push_back(d.toSeconds());
    for (std::int64_t local : onsets) rules.transitions_.push_back({local - from, from, *o.to, o.daylight});
  }
  std::stable_sort(rules.transitions_.begin(), rules.transitions_.end(),
                   [](const SiZoneTransition& a, const SiZoneTransition& b) { return a.at < b.at; });
  // Two observances with the same onset (a sloppy writer): the later one written holds.
  std::vector<SiZoneTransition> unique;
  for (const SiZoneTransition& t : rules.transitions_) {
    if (!unique.empty() && unique.back().at == t.at) {
      unique.back() = t;
    } else {
      unique.push_back(t);
    }
  }
  rules.transitions_ = std::move(unique);
  return rules;
}

std::int64_t SiZoneRules::firstOnset() const noexcept {
  return transitions_.empty() ? std::numeric_limits<std::int64_t>::max() : transitions_.front().at;
}

std::int32_t SiZoneRules::offsetAt(std::int64_t utc) const noexcept {
  if (transitions_.empty()) return 0;
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc,
                             [](std::int64_t u, const SiZoneTransition& t) { return u < t.at; });
  if (it == transitions_.begin()) return transitions_.front().from;
  return std::prev(it)->to;
}

std::int64_t SiZoneRules::toUtc(std::int64_t local) const noexcept {
  return localToUtc(local, [this](std::int64_t utc) { return offsetAt(utc); });
}

bool SiZoneRules::agree(const SiZoneRules& a, const SiZoneRules& b, std::int64_t from, std::int64_t to) noexcept {
  if (a.offsetAt(from) != b.offsetAt(from)) return false;
  // Both are constant between their transitions: comparing at each one inside the span is
  // comparing everywhere.
  for (const SiZoneRules* rules : {&a, &b}) {
    for (const SiZoneTransition& t : rules->transitions_) {
      if (t.at <= from) continue;
      if (t.at > to) break;
      if (a.offsetAt(t.at) != b.offsetAt(t.at)) return false;
    }
  }
  return true;
}

}  // namespace si
