// Import of reminders (VALARM) and recurrences (RRULE, EXDATE) of events.
#include "mapping/SiImportMapping.h"

#include <algorithm>
#include <limits>

#include "mapping/SiiCalMapper.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "mapping/import/SiImportParameters.h"
#include "platform/Base64.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// The last day the host's dates can hold.
constexpr Date kLastHostDate(31, 12, std::numeric_limits<std::int16_t>::max());

Date clampedDate(std::int64_t days) {
  const std::int64_t last = kLastHostDate.toDays();
  return Date::fromDays(std::min(days, last));
}

// The date of the n-th (1 to 4; 5 the last) `weekday` of a month.
Date nthWeekday(int year, int month, int n, int weekday) {
  if (n == 5) {
    const Date last(static_cast<std::uint16_t>(daysInMonth(month, year)), static_cast<std::uint16_t>(month),
                    static_cast<std::int16_t>(year));
    return Date::fromDays(last.toDays() - (last.weekday() - weekday + 7) % 7);
  }
  const Date first(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year));
  return Date::fromDays(first.toDays() + (weekday - first.weekday() + 7) % 7 + 7 * (n - 1));
}

// What the host recurrence holds of a rule.
struct HostRule {
  std::int16_t type = 0;  // 1 daily, 2 weekly, 3 monthly, 4 yearly
  std::int64_t interval = 1;
  bool onlyWeekDays = false;  // daily: Monday to Friday
  std::vector<std::int16_t> weekDays;  // weekly
  bool byWeekDay = false;
  int weekNumber = 0;  // 1 to 4, 5 the last
  int weekDay = 0;
  int dayOfMonth = 0;
  int month = 0;
};

// The date of the count-th occurrence of `rule` from `start` on, counted one by one the way
// the host repeats the event; clamped to the host's last date.
Date countedEnd(const Date& start, const HostRule& rule, std::int64_t count) {
  const std::int64_t startDay = start.toDays();
  const std::int64_t lastDay = kLastHostDate.toDays();
  const std::int16_t type = rule.type == 1 && rule.onlyWeekDays ? 2 : rule.type;
  switch (type) {
    case 1:
      return clampedDate(startDay + (count - 1) * rule.interval);
    case 2: {
      std::vector<std::int16_t> days = rule.onlyWeekDays ? std::vector<std::int16_t>{1, 2, 3, 4, 5} : rule.weekDays;
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      if (days.empty()) return start;
      const std::int64_t monday = startDay - (start.weekday() - 1);
      std::vector<std::int16_t> firstWeek;
      for (std::int16_t d : days) {
        if (d >= start.weekday()) firstWeek.push_back(d);
      }
      if (count <= static_cast<std::int64_t>(firstWeek.size())) {
        return Date::fromDays(monday + firstWeek[static_cast<std::size_t>(count - 1)] - 1);
      }
      const std::int64_t rest = count - static_cast<std::int64_t>(firstWeek.size()) - 1;
      const std::int64_t perWeek = static_cast<std::int64_t>(days.size());
      const std::int64_t week = rest / perWeek + 1;
      if (week > (lastDay - monday) / (7 * rule.interval) + 1) return kLastHostDate;
      return clampedDate(monday + week * rule.interval * 7 + days[static_cast<std::size_t>(rest % perWeek)] - 1);
    }
    case 3:
    case 4: {
      // Months or years one by one: a day that a month lacks (the 31st, 29 February) and a
      // weekday date before the start are no occurrences.
      const std::int64_t stepMonths = rule.type == 3 ? rule.interval : 12 * rule.interval;
      std::int64_t seen = 0;
      for (std::int64_t m = 0;; m += stepMonths) {
        const std::int64_t monthIndex = (start.Month - 1) + m;
        const std::int64_t year = start.Year + monthIndex / 12;
        if (year > kLastHostDate.Year) return kLastHostDate;
        int month = static_cast<int>(monthIndex % 12) + 1;
        if (rule.type == 4 && rule.month >= 1 && rule.month <= 12) month = rule.month;
        Date d;
        if (rule.byWeekDay) {
          d = nthWeekday(static_cast<int>(year), month, rule.weekNumber, rule.weekDay);
          if (d < start) continue;
        } else {
          if (rule.dayOfMonth > daysInMonth(month, static_cast<int>(year))) continue;
          d = Date(static_cast<std::uint16_t>(rule.dayOfMonth), static_cast<std::uint16_t>(month),
                   static_cast<std::int16_t>(year));
        }
        if (++seen == count) return d;
      }
    }
    default:
      return start;
  }
}

// The host's week of the month for a BYDAY ordinal: 1 to 4, and 5 for the last (-1);
// 0 for an ordinal the host cannot hold.
int hostWeekNumber(std::int16_t ordinal) {
  if (ordinal >= 1 && ordinal <= 4) return ordinal;
  return ordinal == -1 ? 5 : 0;
}

// The last date the host writes back as iCalendar (four-digit years).
constexpr Date kLastWrittenDate(31, 12, 9999);

std::int16_t ordinalAt(const SiRecurrence& rule, std::size_t i) {
  return i < rule.ByDayOrdinal.size() ? rule.ByDayOrdinal[i] : std::int16_t{0};
}

bool isWeekday(std::int16_t d) { return d >= 1 && d <= 7; }

// BYDAY names Monday to Friday, each once, and no other day.
bool isMondayToFriday(const SiRecurrence& rule) {
  unsigned seen = 0;
  for (std::int16_t d : rule.ByDayWeekday) {
    if (d < 1 || d > 5 || (seen & (1U << d)) != 0) return false;
    seen |= 1U << d;
  }
  return seen == 0x3EU;
}

// The host fields of a rule that RuleMisfit found they hold, for an event starting on `start`.
HostRule hostRuleOf(const SiRecurrence& rule, const Date& start) {
  HostRule host;
  host.type = rule.Freq;
  if (rule.Interval > 0) host.interval = rule.Interval;
  switch (rule.Freq) {
    case 1:
      host.onlyWeekDays = !rule.ByDayWeekday.empty();
      break;
    case 2:
      for (std::int16_t d : rule.ByDayWeekday) host.weekDays.push_back(d);
      // RFC 5545 3.3.10: without BYDAY a weekly rule falls on the start's weekday.
      if (host.weekDays.empty()) host.weekDays.push_back(static_cast<std::int16_t>(start.weekday()));
      break;
    case 3:
    case 4:
      host.byWeekDay = !rule.ByDayWeekday.empty();
      if (host.byWeekDay) {
        host.weekNumber = hostWeekNumber(ordinalAt(rule, 0));
        host.weekDay = rule.ByDayWeekday.front();
      } else {
        host.dayOfMonth = start.Day;
      }
      host.month = rule.ByMonth.empty() ? start.Month : rule.ByMonth.front();
      break;
    default:
      break;
  }
  return host;
}

// A reminder's offset in the host's 32-bit seconds.
std::int32_t clampedSeconds(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::u16string ascii(const char* text) { return fromSystemBytes(text); }

}  // namespace

bool GetAttach(const SiiCalendarProperty& node, Sequence<std::int8_t>& bytes, std::u16string& mimeType) {
  const std::u16string encoding = GetParameter(node.Parameters, u"ENCODING");
  const std::u16string type = GetParameter(node.Parameters, u"VALUE");
  mimeType = GetParameter(node.Parameters, u"FMTTYPE");
  if (!SameKeyword(type, "BINARY") || !SameKeyword(encoding, "BASE64")) return true;
  std::optional<std::vector<std::uint8_t>> decoded = decodeBase64(toSystemBytes(node.ValueText));
  if (!decoded) return false;
  bytes.vector().assign(decoded->begin(), decoded->end());
  return true;
}

bool SiImportMapping::WriteReminderTo(const Reference<XPropertySet>& record, const SiPropertySequence& children) {
  auto reminders = record->getPropertyValue(kHostReminders).queryInterface<XIndexFactoryContainer>();
  if (!reminders) return false;
  if (reminders->getCount() > 1) {
    Drop(DiagnosticKind::ReminderDropped, u"VALARM", u"the host keeps two reminders per record");
    return false;
  }
  // Everything is read first, so that a reminder that cannot be placed leaves no element.
  std::int16_t type = 0;
  std::int32_t offset = 0;
  std::u16string sound, recipient;
  const SiText* summary = nullptr;
  const SiText* description = nullptr;
  struct Attachment {
    Sequence<std::int8_t> data;
    std::u16string mimeType;
  };
  std::vector<Attachment> attachments;
  for (const SiiCalendarProperty& child : children) {
    const std::u16string_view name = child.Name;
    if (name == u"TRIGGER") {
      const Any startValue = record->getPropertyValue(kHostStartDate);
      const DateTime* start = startValue.get<DateTime>();
      if (const SiTimeValue* at = child.Value.get<SiTimeValue>()) {
        if (start != nullptr) offset = clampedSeconds(start->toSeconds() - at->Value.toSeconds());
      } else if (const std::int32_t* trigger = child.Value.get<std::int32_t>()) {
        offset = -*trigger;
        // RFC 2445 4.8.6.3: RELATED=END measures the trigger from the end.
        if (SameKeyword(GetParameter(child.Parameters, u"RELATED"), "END")) {
          const Any endValue = record->getPropertyValue(kHostEndDate);
          const DateTime* end = endValue.get<DateTime>();
          if (start == nullptr || end == nullptr) {
            Drop(DiagnosticKind::ReminderDropped, name, u"RELATED=END without an end");
            return false;
          }
          offset = clampedSeconds(-(static_cast<std::int64_t>(*trigger) + end->toSeconds() - start->toSeconds()));
        }
      }
    } else if (name == u"ACTION") {
      if (!MapKeyword(child.ValueText, SiiCalMapper::_AlarmTypeMappings, type)) {
        Drop(DiagnosticKind::ValueNotMapped, name, child.ValueText);
      }
    } else if (name == u"ATTENDEE") {
      if (HoldsText(child)) recipient = child.ValueText;
    } else if (name == u"REPEAT") {
      // The host's reminder fires once; repetitions (RFC 2445 4.8.6.2) are lost.
      const std::int32_t* repeat = child.Value.get<std::int32_t>();
      if (repeat != nullptr && *repeat > 0) Drop(DiagnosticKind::PropertyDropped, name, child.ValueText);
    } else if (type != 4) {
      if (name == u"ATTACH") {
        if (HoldsText(child)) sound = child.ValueText;
      }
    } else if (name == u"SUMMARY" && HoldsText(child)) {
      summary = &child.ValueText;
    } else if (name == u"DESCRIPTION" && HoldsText(child)) {
      description = &child.ValueText;
    } else if (name == u"ATTACH") {
      Attachment a;
      if (!GetAttach(child, a.data, a.mimeType)) Drop(DiagnosticKind::ValueNotMapped, name, u"Base64 text that does not decode");
      attachments.push_back(std::move(a));
    }
  }
  Reference<XPropertySet> reminder = AppendToXList(kHostReminders, record);
  if (!reminder) return false;
  if (summary != nullptr) reminder->setPropertyValue(kHostSummary, Any(summary->str()));
  if (description != nullptr) reminder->setPropertyValue(kHostDescription, Any(description->str()));
  for (Attachment& a : attachments) {
    Reference<XPropertySet> element = AppendToXList(kHostAttachments, reminder);
    if (!element) continue;
    element->setPropertyValue(kHostData, Any(std::move(a.data)));
    element->setPropertyValue(kHostMimeType, Any(a.mimeType));
  }
  reminder->setPropertyValue(kHostType, Any(type));
  reminder->setPropertyValue(kHostOffset, Any(offset));
  reminder->setPropertyValue(kHostAction, Any(type == 3 ? sound : type == 4 ? recipient : std::u16string()));
  return true;
}

void SiImportMapping::WriteRecurrencesTo(const Reference<XPropertySet>& record, std::u16string_view name,
                                     const Any& value, const SiiCalendarProperty& node) {
  if (name != u"EXDATE" && name != u"RRULE" && name != u"EXRULE" && name != u"RDATE") return;
  // A rule or a list the reader found malformed has no value: no recurrence is made of it.
  if (!node.Value.hasValue()) {
    Drop(DiagnosticKind::ValueNotMapped, name, node.ValueText);
    return;
  }
  // RFC 5545 3.8.5: rules and dates repeat the start; without one there is nothing to repeat.
  if (name != u"EXDATE" && !startDate_.isValid()) {
    Drop(DiagnosticKind::RecurrencePartDropped, name, node.ValueText);
    return;
  }
  // A number out of its range was left out of the typed rule, which then says another rule
  // than the file's: nothing of it is kept.
  if (const SiRecurrence* rule = value.get<SiRecurrence>(); rule != nullptr && rule->PartOutOfRange) {
    Drop(DiagnosticKind::ValueOutOfRange, name, node.ValueText);
    return;
  }
  if (name == u"RRULE" && current_.start != nullptr && !WrittenAsDay(*current_.start) &&
      fileZoneOf(*current_.start) != nullptr) {
    // The series starts in a zone only the file describes and is kept in UTC: its later
    // occurrences keep the start's UTC time, not its wall-clock time across the zone's changes.
    Drop(DiagnosticKind::TimeZoneNotMatched, name, u"repeats in UTC: " + node.ValueText.str());
  }
  auto list = record->getPropertyValue(kHostRecurrences).queryInterface<XIndexFactoryContainer>();
  if (!list) return;
  if (list->getCount() == 0) list->createByIndex(0);
  auto element = list->getByIndex(0).queryInterface<XPropertySet>();
  if (!element) return;
  if (name == u"RRULE") {
    const SiRecurrence* rule = value.get<SiRecurrence>();
    if (rule == nullptr) return;

    // One rule goes into the host's fields when they hold all of it; a second rule, or one
    // they would hold only as another rule, is kept as its text.
    const Any type = element->getPropertyValue(kHostType);
    const bool fieldsTaken = type.get<std::int16_t>() != nullptr && *type.get<std::int16_t>() != 0;
    const char* misfit = fieldsTaken ? "RRULE" : RuleMisfit(*rule);
    if (misfit == nullptr) {
      WriteRuleTo(element, *rule, node);
    } else {
      KeepRuleAsText(element, name, node, misfit);
    }
    return;
  }
  if (name == u"EXRULE") {
    KeepRuleAsText(element, name, node, "EXRULE");
    return;
  }
  EnsureZoneKnown(node);
  if (name == u"RDATE") {
    WriteRecurrenceDatesTo(element, node);
    return;
  }
  const Any current = element->getPropertyValue(kHostExceptions);
  Sequence<Date> exceptions;
  if (const Sequence<Date>* held = current.get<Sequence<Date>>()) exceptions = *held;
  for (const Date& d : ExceptionDates(node)) exceptions.vector().push_back(d);
  element->setPropertyValue(kHostExceptions, Any(std::move(exceptions)));
}

void SiImportMapping::KeepRuleAsText(const Reference<XPropertySet>& element, std::u16string_view name,
                                     const SiiCalendarProperty& node, const char* part) {
  // Never another rule in its place: a rule the fields cannot hold is kept as it was written
  // where the host has room for it, and not kept at all where it has none.
  if (!Declares(element, kHostRulesAsText)) {
    Drop(DiagnosticKind::RecurrencePartDropped, ascii(part), node.ValueText);
    return;
  }
  const Any current = element->getPropertyValue(kHostRulesAsText);
  Sequence<std::u16string> rules;
  if (const auto* held = current.get<Sequence<std::u16string>>()) rules = *held;
  std::u16string line(name);
  line += u':';
  line += node.ValueText.view();
  rules.vector().push_back(std::move(line));
  element->setPropertyValue(kHostRulesAsText, Any(std::move(rules)));
  Drop(DiagnosticKind::RuleKeptAsText, ascii(part), node.ValueText);
}

void SiImportMapping::WriteRecurrenceDatesTo(const Reference<XPropertySet>& element, const SiiCalendarProperty& node) {
  if (!Declares(element, kHostRecurrenceDates)) {
    Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
    return;
  }
  const auto* entries = node.Value.get<Sequence<SiTimeValue>>();
  if (entries == nullptr) return;
  const Any current = element->getPropertyValue(kHostRecurrenceDates);
  Sequence<DateTime> dates;
  if (const auto* held = current.get<Sequence<DateTime>>()) dates = *held;
  const std::u16string& from = timeZoneOf(node);
  for (const SiTimeValue& entry : *entries) {
    if (!entry.Value.date.isValid()) continue;
    // As DTSTART is kept: a date at the time of day X-TIME gives (midnight), a time from its
    // own zone ("Z": UTC), both into UTC.
    const std::u16string_view source = entry.isUtc() ? ScheduleZones::kUtcZone : std::u16string_view(from);
    const DateTime local = entry.isDate() ? DateTime(entry.Value.date, getXTime(node)) : entry.Value;
    dates.vector().push_back(zones_.toUtc(local, std::u16string(source)));
  }
  element->setPropertyValue(kHostRecurrenceDates, Any(std::move(dates)));
}

std::vector<Date> SiImportMapping::ExceptionDates(const SiiCalendarProperty& node) const {
  std::vector<Date> dates;
  const auto* entries = node.Value.get<Sequence<SiTimeValue>>();
  if (entries == nullptr) return dates;
  const std::u16string& from = timeZoneOf(node);
  for (const SiTimeValue& entry : *entries) {
    if (entry.isDate()) {
      // VALUE=DATE: every date of the list (Google and Outlook write all-day exceptions so).
      if (entry.Value.date.isValid()) dates.push_back(entry.Value.date);
      continue;
    }
    // Each entry may carry its own "Z" (RFC 5545 3.8.5.1); a time in UTC or in another zone
    // is taken on the event's own day.
    if (!entry.isUtc() && from.empty() && fileZoneOf(node) != nullptr) {
      // A zone the file alone describes: by its rules into UTC, then into the event's zone.
      dates.push_back(zones_.toZone(LocalToUtc(entry.Value, node, from), current_.zone).date);
      continue;
    }
    const std::u16string_view source = entry.isUtc() ? ScheduleZones::kUtcZone : std::u16string_view(from);
    dates.push_back(zones_.convert(entry.Value, source, current_.zone).date);
  }
  return dates;
}

const char* SiImportMapping::RuleMisfit(const SiRecurrence& rule) const {
  // The host repeats daily, weekly, monthly or yearly.
  if (rule.Freq < 1 || rule.Freq > 4) return "FREQ";
  // "Frequency" is 16 bits; a larger (or a negative) interval is no interval it holds.
  if (rule.Interval < 0 || rule.Interval > std::numeric_limits<std::int16_t>::max()) return "INTERVAL";
  if (rule.Count < 0) return "COUNT";
  if (!rule.BySecond.empty()) return "BYSECOND";
  if (!rule.ByMinute.empty()) return "BYMINUTE";
  if (!rule.ByHour.empty()) return "BYHOUR";
  if (!rule.ByYearDay.empty()) return "BYYEARDAY";
  if (!rule.ByWeekNo.empty()) return "BYWEEKNO";
  if (!rule.BySetPos.empty()) return "BYSETPOS";
  // By date the host repeats the start's day of the month (and, yearly, its month).
  if (!rule.ByMonthDay.empty() &&
      (rule.Freq < 3 || rule.ByMonthDay.size() > 1 || rule.ByMonthDay.front() != startDate_.Day || !rule.ByDayWeekday.empty())) {
    return "BYMONTHDAY";
  }
  const std::size_t days = rule.ByDayWeekday.size();
  auto plainWeekdays = [&] {
    for (std::size_t i = 0; i < days; ++i) {
      if (!isWeekday(rule.ByDayWeekday[i]) || (i < rule.ByDayOrdinal.size() && rule.ByDayOrdinal[i] != 0)) return false;
    }
    return true;
  };
  switch (rule.Freq) {
    case 1:
      if (!rule.ByMonth.empty()) return "BYMONTH";
      // Only Monday to Friday, every day: the host's only-weekdays flag.
      if (days > 0 && (!plainWeekdays() || !isMondayToFriday(rule) || rule.Interval > 1)) return "BYDAY";
      break;
    case 2:
      if (!rule.ByMonth.empty()) return "BYMONTH";
      if (!plainWeekdays()) return "BYDAY";
      // The host's weeks begin on Monday: another week start changes which days of a week
      // are counted together when weeks are skipped, where the days (the start's among them)
      // fall on both sides of it.
      if (rule.Wkst > 1 && rule.Interval > 1) {
        bool before = startDate_.weekday() < rule.Wkst, after = !before;
        for (std::int16_t d : rule.ByDayWeekday) (d < rule.Wkst ? before : after) = true;
        if (before && after) return "WKST";
      }
      break;
    case 3:
      if (!rule.ByMonth.empty()) return "BYMONTH";
      if (days > 1 || (days == 1 && (hostWeekNumber(ordinalAt(rule, 0)) == 0 || !isWeekday(rule.ByDayWeekday[0])))) {
        return "BYDAY";
      }
      break;
    case 4:
      if (rule.ByMonth.size() > 1) return "BYMONTH";
      if (days > 1 || (days == 1 && (hostWeekNumber(ordinalAt(rule, 0)) == 0 || !isWeekday(rule.ByDayWeekday[0])))) {
        return "BYDAY";
      }
      // A weekday of the year (no month) is not a weekday of the start's month; by date the
      // host repeats the start's month.
      if (days == 1 && rule.ByMonth.empty()) return "BYDAY";
      if (days == 0 && !rule.ByMonth.empty() && rule.ByMonth.front() != startDate_.Month) return "BYMONTH";
      break;
    default:
      return "FREQ";
  }
  // The host's dates end with year 9999 as written: a count that reaches past it is no end
  // the host can write back.
  if (!rule.HasUntil && rule.Count > 0 && countedEnd(startDate_, hostRuleOf(rule, startDate_), rule.Count) > kLastWrittenDate) {
    return "COUNT";
  }
  return nullptr;
}

void SiImportMapping::WriteRuleTo(const Reference<XPropertySet>& element, const SiRecurrence& rule,
                              const SiiCalendarProperty&) {
  // RuleMisfit found that the fields hold the whole rule.
  const HostRule host = hostRuleOf(rule, startDate_);
  if (rule.Interval > 0) SetINT16(element, kHostFrequency, static_cast<std::int16_t>(rule.Interval));
  switch (host.type) {
    case 1:
      if (host.onlyWeekDays) element->setPropertyValue(kHostOnlyWeekDays, Any(true));
      break;
    case 2:
      element->setPropertyValue(kHostWeekDays, Any(Sequence<std::int16_t>(host.weekDays)));
      break;
    case 3:
    case 4:
      if (host.byWeekDay) {
        element->setPropertyValue(kHostByWeekDay, Any(true));
        SetINT16(element, kHostWeekNumber, static_cast<std::int16_t>(host.weekNumber));
        SetINT16(element, kHostWeekDay, static_cast<std::int16_t>(host.weekDay));
      } else {
        SetINT16(element, kHostDayOfMonth, static_cast<std::int16_t>(host.dayOfMonth));
        element->setPropertyValue(kHostByWeekDay, Any(false));
      }
      if (host.type == 4) SetINT16(element, kHostMonth, static_cast<std::int16_t>(host.month));
      break;
    default:
      return;
  }
  SetINT16(element, kHostType, host.type);
  if (rule.HasUntil) {
    // An UNTIL in UTC ends on the day it falls on in the event's own zone.
    const SiTimeValue until = rule.until();
    const DateTime last = until.isUtc() ? zones_.toZone(until.Value, current_.zone) : until.Value;
    element->setPropertyValue(kHostEndDate, Any(last.date));
  } else if (rule.Count > 0) {
    element->setPropertyValue(kHostEndDate, Any(countedEnd(startDate_, host, rule.Count)));
  }
}

}  // namespace si
