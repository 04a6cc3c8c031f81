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
  switch (rule.type) {
    case 1:
      return clampedDate(startDay + (count - 1) * rule.interval);
    case 2: {
      std::vector<std::int16_t> days = rule.weekDays;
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

// A reminder's offset in the host's 32-bit seconds.
std::int32_t clampedSeconds(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool isWeekday(std::int16_t d) { return d >= 1 && d <= 7; }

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
  if (name != u"EXDATE" && name != u"RRULE") return;
  const SiRecurrence* rule = name == u"RRULE" ? value.get<SiRecurrence>() : nullptr;
  // A rule or a list the reader found malformed has no value: no recurrence is made of it.
  if (!node.Value.hasValue()) {
    Drop(DiagnosticKind::ValueNotMapped, name, node.ValueText);
    return;
  }
  if (rule != nullptr && !RuleFitsHost(*rule, node)) return;
  auto list = record->getPropertyValue(kHostRecurrences).queryInterface<XIndexFactoryContainer>();
  if (!list) return;
  if (list->getCount() == 0) list->createByIndex(0);
  auto element = list->getByIndex(0).queryInterface<XPropertySet>();
  if (!element) return;
  if (name == u"RRULE") {
    if (rule != nullptr) WriteRuleTo(element, *rule, node);
    return;
  }
  const Any current = element->getPropertyValue(kHostExceptions);
  Sequence<Date> exceptions;
  if (const Sequence<Date>* held = current.get<Sequence<Date>>()) exceptions = *held;
  EnsureZoneKnown(node);
  for (const Date& d : ExceptionDates(node)) exceptions.vector().push_back(d);
  element->setPropertyValue(kHostExceptions, Any(std::move(exceptions)));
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

bool SiImportMapping::RuleFitsHost(const SiRecurrence& rule, const SiiCalendarProperty& node) {
  // RFC 2445 4.8.5.4: a rule repeats the start; without one there is nothing to repeat.
  if (!startDate_.isValid()) {
    Drop(DiagnosticKind::RecurrencePartDropped, u"RRULE", node.ValueText);
    return false;
  }
  // The host repeats daily, weekly, monthly or yearly; a rule of hours, minutes or seconds
  // leaves no recurrence at all rather than an empty one.
  if (rule.Freq < 1 || rule.Freq > 4) {
    Drop(DiagnosticKind::RecurrencePartDropped, u"FREQ", node.ValueText);
    return false;
  }
  return true;
}

void SiImportMapping::WriteRuleTo(const Reference<XPropertySet>& element, const SiRecurrence& rule,
                              const SiiCalendarProperty& node) {
  auto dropped = [&](const char* part) { Drop(DiagnosticKind::RecurrencePartDropped, ascii(part), node.ValueText); };
  HostRule host;
  if (rule.Interval < 0) {
    dropped("INTERVAL");
  } else if (rule.Interval > 0) {
    host.interval = rule.Interval;
    SetINT16(element, kHostFrequency, rule.Interval);
  }
  const std::int16_t month = rule.ByMonth.empty() ? 0 : rule.ByMonth.front();
  const std::int16_t ordinal = rule.ByDayOrdinal.empty() ? 0 : rule.ByDayOrdinal.front();
  const std::int16_t weekday = rule.ByDayWeekday.empty() ? 0 : rule.ByDayWeekday.front();
  if (!rule.BySecond.empty()) dropped("BYSECOND");
  if (!rule.ByMinute.empty()) dropped("BYMINUTE");
  if (!rule.ByHour.empty()) dropped("BYHOUR");
  if (!rule.ByYearDay.empty()) dropped("BYYEARDAY");
  if (!rule.ByWeekNo.empty()) dropped("BYWEEKNO");
  if (!rule.BySetPos.empty()) dropped("BYSETPOS");
  if (rule.ByMonthDay.size() > 1 || (rule.ByMonthDay.size() == 1 && rule.ByMonthDay.front() != startDate_.Day)) {
    dropped("BYMONTHDAY");
  }
  switch (rule.Freq) {
    case 1:
      host.type = 1;
      if (!rule.ByDayWeekday.empty()) dropped("BYDAY");
      break;
    case 2:
      host.type = 2;
      for (std::int16_t d : rule.ByDayWeekday) {
        if (isWeekday(d)) host.weekDays.push_back(d);
      }
      if (host.weekDays.size() != rule.ByDayWeekday.size()) dropped("BYDAY");
      if (host.weekDays.empty()) host.weekDays.push_back(GetDateNumber(startDate_));
      element->setPropertyValue(kHostWeekDays, Any(Sequence<std::int16_t>(host.weekDays)));
      break;
    case 3:
    case 4:
      host.type = static_cast<std::int16_t>(rule.Freq);
      host.weekNumber = hostWeekNumber(ordinal);
      if (rule.ByDayWeekday.size() > 1 || (!rule.ByDayWeekday.empty() && (host.weekNumber == 0 || !isWeekday(weekday)))) {
        dropped("BYDAY");
      }
      if (rule.Freq == 3 && !rule.ByMonth.empty()) dropped("BYMONTH");
      if (rule.ByMonth.size() > 1) dropped("BYMONTH");
      host.byWeekDay = host.weekNumber != 0 && isWeekday(weekday);
      if (host.byWeekDay) {
        host.weekDay = weekday;
        host.month = rule.Freq == 4 ? (month >= 1 && month <= 12 ? month : startDate_.Month) : 0;
        element->setPropertyValue(kHostByWeekDay, Any(true));
        SetINT16(element, kHostWeekNumber, static_cast<std::int16_t>(host.weekNumber));
        SetINT16(element, kHostWeekDay, weekday);
        if (rule.Freq == 4) SetINT16(element, kHostMonth, static_cast<std::int16_t>(host.month));
      } else {
        host.dayOfMonth = startDate_.Day;
        host.month = startDate_.Month;
        if (rule.Freq == 4 && month != 0 && month != startDate_.Month) dropped("BYMONTH");
        SetINT16(element, kHostDayOfMonth, static_cast<std::int16_t>(startDate_.Day));
        if (rule.Freq == 4) SetINT16(element, kHostMonth, static_cast<std::int16_t>(startDate_.Month));
        element->setPropertyValue(kHostByWeekDay, Any(false));
      }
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
