// Export of time zones: one VTIMEZONE per zone the records name.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/SiExportMapping.h"
#include "mapping/export/SiExportValues.h"
#include "platform/schedule/SchedulePropertyNames.h"

namespace si {

using namespace exportvalues;
using PropertyList = SiAddProperty::PropertyList;

namespace {

constexpr std::int16_t kFilterEqual = 2;
constexpr std::int32_t kCursorMode = 1;
constexpr std::int16_t kFirstYear = 1900;
constexpr std::int16_t kYearForEarlier = 1990;

// The observance start a host may give with fields out of range, made a real date.
Date correctedStart(Date date) {
  if (date.Year < kFirstYear) date.Year = kYearForEarlier;
  if (date.Month == 0 || date.Month > 12) date.Month = 1;
  if (date.Day == 0 || date.Day > 31) date.Day = 1;
  return date;
}

// The date of the `ordinal`-th (1 to 5; negative from the end) `weekday` (1 Monday ... 7
// Sunday) of a month; an invalid date when the month has no such day.
Date nthWeekdayOf(int year, int month, int ordinal, int weekday) {
  const int length = daysInMonth(month, year);
  if (length == 0 || weekday < 1 || weekday > 7 || ordinal == 0) return {};
  int day = 0;
  if (ordinal > 0) {
    const int first = Date(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).weekday();
    day = 1 + (weekday - first + 7) % 7 + 7 * (ordinal - 1);
  } else {
    const int last =
        Date(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).weekday();
    day = length - (last - weekday + 7) % 7 + 7 * (ordinal + 1);
  }
  if (day < 1 || day > length) return {};
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year));
}

// A zone's yearly change may fall a day or two off the weekday its rule names: tzdata writes
// "the first Saturday of April at 24:00" (Chile) or "the last Sunday of March at -1:00"
// (Greenland), and the host gives the change as that rule with the start's real local time.
// The onset is then the weekday `shift` days later, within the days of the month `shift`
// days after those the ordinal spans (RFC 5545's BYDAY with BYMONTHDAY); false when those
// days leave the month (the rule is then left as it stands).
bool shiftRuleDays(SiRecurrence& rule, int shift) {
  if (rule.ByDayWeekday.size() != 1 || rule.ByDayOrdinal.size() != 1 || !rule.ByMonthDay.empty() ||
      rule.ByMonth.size() != 1) {
    return false;
  }
  // The days every year's month has (February of a common year has 28).
  constexpr int kCommonYear = 2001;
  const int length = daysInMonth(rule.ByMonth[0], kCommonYear);
  const int ordinal = rule.ByDayOrdinal[0];
  std::vector<std::int16_t> days;
  if (ordinal >= 1 && ordinal <= 4) {
    for (int d = 7 * (ordinal - 1) + 1 + shift; d <= 7 * ordinal + shift; ++d) days.push_back(static_cast<std::int16_t>(d));
    if (days.front() < 1 || days.back() > length) return false;
  } else if (ordinal == -1) {
    for (int d = -7 + shift; d <= -1 + shift; ++d) days.push_back(static_cast<std::int16_t>(d));
    if (days.back() > -1 || days.front() < -length) return false;
  } else {
    return false;
  }
  const int weekday = (rule.ByDayWeekday[0] - 1 + shift % 7 + 7) % 7 + 1;
  rule.ByDayWeekday = SiRecurrence::List{static_cast<std::int16_t>(weekday)};
  rule.ByDayOrdinal = SiRecurrence::List{0};
  rule.ByMonthDay = SiRecurrence::List(std::move(days));
  return true;
}

// The days the DTSTART of an observance lies after the day its yearly rule gives in the
// same year; 0 when the rule gives no such day or lies more than a week away.
int daysPastRule(const SiRecurrence& rule, const Date& start) {
  if (rule.Freq != 4 || rule.ByMonth.size() != 1 || rule.ByDayWeekday.size() != 1 || rule.ByDayOrdinal.size() != 1) {
    return 0;
  }
  const Date ruled = nthWeekdayOf(start.Year, rule.ByMonth[0], rule.ByDayOrdinal[0], rule.ByDayWeekday[0]);
  if (!ruled.isValid()) return 0;
  const std::int64_t shift = start.toDays() - ruled.toDays();
  return shift >= -6 && shift <= 6 ? static_cast<int>(shift) : 0;
}

}  // namespace

Reference<XScheduleCursor> SiExportMapping::GetTimeZoneCursorFrom(const Reference<XScheduleSession>& session,
                                                              const std::u16string& zone) {
  auto descriptors = Reference<XScheduleCursorDescriptorFactory>::query(session);
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  if (!descriptors || !cursors) return {};
  Reference<XPropertySet> descriptor = descriptors->createCursorDescriptor();
  if (!descriptor) return {};
  descriptor->setPropertyValue(kHostContainerType, Any(u"Rights.TimeZones"));
  descriptor->setPropertyValue(kHostContainerUid, Any(u""));
  for (const std::u16string* name : {&kHostSorting, &kHostGrouping}) {
    if (auto collection = collectionOf(descriptor, *name)) collection->removeAll();
  }
  Sequence<std::u16string> names;
  for (const std::u16string* name : _TimeZoneNames) names.vector().push_back(*name);
  descriptor->setPropertyValue(kHostPropertyNames, Any(std::move(names)));
  if (auto filter = collectionOf(descriptor, kHostFilter)) {
    filter->removeAll();
    if (!zone.empty()) {
      auto condition = filter->createByIndex(0).queryInterface<XPropertySet>();
      condition->setPropertyValue(kHostPropertyName, Any(kHostUid));
      condition->setPropertyValue(kHostOperator, Any(kFilterEqual));
      condition->setPropertyValue(kHostValue, Any(zone));
    }
  }
  return cursors->createCursor(descriptor, kCursorMode);
}

bool SiExportMapping::ReadTimeZoneFrom(const Reference<XScheduleCursor>& cursor, const std::u16string& zone,
                                       SiPropertySequence& output) {
  return ReadTimeZoneFrom(cursor, zone, output, ZoneSpan{});
}

namespace {

// An info of the zone's history: its onset (UTC; the lowest instant for the first, which has
// no "StartDate") and what it holds.
struct HistoryInfo {
  Reference<XPropertySet> info;
  std::optional<DateTime> start;
  std::int32_t offset = 0;
  std::int64_t onset = std::numeric_limits<std::int64_t>::min();
};

std::vector<HistoryInfo> historyOf(const Reference<XPropertySet>& record) {
  std::vector<HistoryInfo> history;
  auto collection = collectionOf(record, kHostTimeZoneHistory);
  if (!collection) return history;
  for (std::int32_t i = 0, n = collection->getCount(); i < n; ++i) {
    auto info = collection->getByIndex(i).queryInterface<XPropertySet>();
    if (!info) continue;
    HistoryInfo h;
    h.info = info;
    h.offset = int32Of(info->getPropertyValue(kHostOffset)).value_or(0);
    const Any start = info->getPropertyValue(kHostStartDate);
    if (const DateTime* at = start.get<DateTime>()) {
      h.start = *at;
      h.onset = at->toSeconds() - (history.empty() ? h.offset : history.back().offset);
    }
    history.push_back(std::move(h));
  }
  return history;
}

}  // namespace

bool SiExportMapping::ReadTimeZoneFrom(const Reference<XScheduleCursor>& cursor, const std::u16string& zone,
                                       SiPropertySequence& output, const ZoneSpan& span) {
  if (!cursor) return false;
  PropertyList list;
  addProperty_.AddProp_UString(list, u"TZID", zone);
  Reference<XPropertySet> record = cursor->getRecord();
  if (auto direct = Reference<XScheduleDirectCursor>::query(cursor)) {
    cursor->prepareDirectAccess();
    const std::uint16_t position = direct->getDirectPosition();
    cursor->first();
    if (position == XScheduleDirectCursor::kNoPosition) return false;
  }
  for (bool more = cursor->first(); more; more = cursor->next(1)) {
    const std::u16string description = stringOf(record->getPropertyValue(kHostDescription));
    std::vector<Reference<XPropertySet>> infos;
    if (auto collection = collectionOf(record, kHostTimeZoneInfos)) {
      for (std::int32_t i = 0, n = collection->getCount(); i < n; ++i) {
        infos.push_back(collection->getByIndex(i).queryInterface<XPropertySet>());
      }
    }
    const std::vector<HistoryInfo> history = span.from <= span.to ? historyOf(record) : std::vector<HistoryInfo>{};
    // The rule's observances each name the offset of the other one before them; a rule of one
    // observance follows the last offset of the history (its own without history).
    auto offsetBefore = [&](std::size_t i) {
      if (infos.size() == 1 && !history.empty()) return history.back().offset;
      const Reference<XPropertySet>& before = infos[(i + infos.size() - 1) % infos.size()];
      return int32Of((before ? before : infos[i])->getPropertyValue(kHostOffset)).value_or(0);
    };
    // The rule holds from the earliest onset of its observances.
    std::int64_t ruleFrom = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (!infos[i]) continue;
      const Any start = infos[i]->getPropertyValue(kHostStartDate);
      if (const DateTime* at = start.get<DateTime>()) ruleFrom = std::min(ruleFrom, at->toSeconds() - offsetBefore(i));
    }
    // The history's observances that hold within the span, oldest first, and the one before
    // the first of them (so that a reader finds the offset in force before each change, and
    // a standard time beside a daylight one).
    auto holds = [&](std::size_t i) {
      const std::int64_t end = i + 1 < history.size() ? history[i + 1].onset : ruleFrom;
      return history[i].start && history[i].onset <= span.to && end > span.from && history[i].onset < ruleFrom;
    };
    for (std::size_t i = 0; i < history.size(); ++i) {
      const HistoryInfo& h = history[i];
      if (!h.start || !(holds(i) || (i + 1 < history.size() && holds(i + 1)))) continue;
      PropertyList children;
      const std::u16string name = stringOf(h.info->getPropertyValue(kHostName));
      addProperty_.AddProp_UString(children, u"TZNAME", name.empty() ? description : name);
      addProperty_.AddProp_DateTime(children, u"DTSTART", DateTime(correctedStart(h.start->date), h.start->time),
                                    std::u16string(), false);
      addProperty_.AddProp_Value(children, u"TZOFFSETFROM", Any(history[i - 1].offset));
      addProperty_.AddProp_Value(children, u"TZOFFSETTO", Any(h.offset));
      const bool daylight = boolOf(h.info->getPropertyValue(kHostDaylight));
      SiiCalendarProperty& node = list.emplace_back();
      node.Name = u"BEGIN";
      node.ValueText = daylight ? u"DAYLIGHT" : u"STANDARD";
      node.Value = Any(SiPropertySequence(std::move(children)));
    }
    const bool historyWritten = list.size() > 1;
    if (history.empty() || span.to >= ruleFrom || !historyWritten) {
      for (std::size_t i = infos.size(); i-- > 0;) {
        if (infos[i]) ReadTimeZoneInfoFrom(infos[i], record, list, description, offsetBefore(i));
      }
    }
  }
  output = SiPropertySequence(std::move(list));
  return true;
}

bool SiExportMapping::ReadTimeZoneInfoFrom(const Reference<XPropertySet>& info, const Reference<XPropertySet>&,
                                       PropertyList& list, const std::u16string& description,
                                       std::int32_t offsetFrom) {
  const Any startValue = info->getPropertyValue(kHostStartDate);
  const std::int32_t offset = int32Of(info->getPropertyValue(kHostOffset)).value_or(0);
  const std::u16string abbreviation = stringOf(info->getPropertyValue(kHostName));
  const bool daylight = boolOf(info->getPropertyValue(kHostDaylight));
  RecurrenceAnchor anchor;
  // UNTIL inside a VTIMEZONE is in UTC (RFC 5545 3.3.10): the rule runs in the zone
  // described, whose TZID opens the list.
  if (!list.empty() && list.front().Name == u"TZID") anchor.zone = list.front().ValueText;
  forEachFromLast(info, kHostStartRecurrences, [&](const Reference<XPropertySet>& recurrence) {
    PropertyList children;
    addProperty_.AddProp_UString(children, u"TZNAME", abbreviation.empty() ? description : abbreviation);
    if (const DateTime* start = startValue.get<DateTime>()) {
      DateTime corrected(correctedStart(start->date), start->time);
      anchor.timeOfDay = corrected.time;
      // Observance starts are local times without zone (RFC 5545 3.6.5).
      addProperty_.AddProp_DateTime(children, u"DTSTART", corrected, std::u16string(), false);
    }
    addProperty_.AddProp_Value(children, u"TZOFFSETFROM", Any(offsetFrom));
    addProperty_.AddProp_Value(children, u"TZOFFSETTO", Any(offset));
    ReadRecurrenceFrom(recurrence, anchor, children);
    if (const DateTime* start = startValue.get<DateTime>()) {
      for (SiiCalendarProperty& child : children) {
        const SiRecurrence* rule = child.Name == u"RRULE" ? child.Value.get<SiRecurrence>() : nullptr;
        if (rule == nullptr) continue;
        if (const int shift = daysPastRule(*rule, correctedStart(start->date)); shift != 0) {
          SiRecurrence shifted = *rule;
          if (shiftRuleDays(shifted, shift)) child.Value = Any::make(std::move(shifted));
        }
      }
    }
    SiiCalendarProperty& node = list.emplace_back();
    node.Name = u"BEGIN";
    node.ValueText = daylight ? u"DAYLIGHT" : u"STANDARD";
    node.Value = Any(SiPropertySequence(std::move(children)));
  });
  return true;
}

}  // namespace si
