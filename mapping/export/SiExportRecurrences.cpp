// Export of reminders (VALARM) and recurrences (RRULE, EXDATE) of events.
#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "engine/SiDateTime.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueTypes.h"
#include "mapping/SiiCalMapper.h"
#include "mapping/SiExportMapping.h"
#include "mapping/export/SiExportValues.h"
#include "platform/Base64.h"
#include "platform/schedule/SchedulePropertyNames.h"

namespace si {

using namespace exportvalues;
using PropertyList = SiAddProperty::PropertyList;

namespace {

// The reminder types that can be written. ReadReminderFrom reports a reminder of another type,
// including one whose type is absent and so reads as 0, and writes no VALARM for it.
constexpr std::int16_t kAlarmDisplay = 1;
constexpr std::int16_t kAlarmAudio = 3;
constexpr std::int16_t kAlarmEmail = 4;

// These host values also go unchanged into SiRecurrence::Freq. ReadRecurrenceFrom tests them as
// one range, so they must stay consecutive, and daysPastRule in the time zone export compares Freq
// with a literal 4, so kYearly cannot be renumbered alone.
constexpr std::int16_t kDaily = 1;
constexpr std::int16_t kWeekly = 2;
constexpr std::int16_t kMonthly = 3;
constexpr std::int16_t kYearly = 4;
// The host's week number of "the last week of the month".
constexpr std::int16_t kLastWeek = 5;

// Copies char by char without decoding, which is right for ASCII text such as Base64 and for
// nothing wider.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// RFC 5545 3.8.6.3: a trigger before the start is a negative duration. The host's "Offset"
// counts seconds before the start, so its sign is turned round.
std::int32_t triggerSeconds(std::int32_t offset) {
  // Widened before the negation, because the lowest 32-bit value has no positive counterpart in 32
  // bits. An offset of 900 gives -900, a quarter of an hour before the start.
  const std::int64_t before = -static_cast<std::int64_t>(offset);
  // Only the lowest offset is changed here: -2147483648 turns into 2147483648 and is cut to
  // 2147483647.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(before, -std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()));
}

// The callers test only whether the result is empty, which is how they find a day the table does
// not know. The rule itself stores the day's number, not this keyword.
std::u16string weekdayKeyword(std::int16_t day) {
  std::u16string keyword;
  (void)SiMapper::MapUStringFor(day, SiiCalMapper::_WeekDayMappings, keyword);
  return keyword;
}

}  // namespace

// Fills the children apart and appends the VALARM node only on success, so a refused reminder
// leaves `list` as it was.
bool SiExportMapping::ReadReminderFrom(const Reference<XPropertySet>& reminder, const Reference<XPropertySet>& record,
                                   PropertyList& list) {
  SiPropertySequence children;
  if (!ReadReminderFrom(reminder, record, children)) return false;
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = u"BEGIN";
  node.ValueText = u"VALARM";
  node.Value = Any(std::move(children));
  return true;
}

// Collects the properties in a local list and assigns `output` at the very end; when the type is
// refused, `output` is untouched.
bool SiExportMapping::ReadReminderFrom(const Reference<XPropertySet>& reminder, const Reference<XPropertySet>&,
                                   SiPropertySequence& output) {
  SiAddProperty& add = addProperty_;
  // An absent offset reads as 0, which puts the trigger at the start itself.
  const std::int32_t offset = int32Of(reminder->getPropertyValue(kHostOffset)).value_or(0);
  const std::int16_t type = int16Of(reminder->getPropertyValue(kHostType)).value_or(0);
  if (type != kAlarmDisplay && type != kAlarmAudio && type != kAlarmEmail) {
    Report({.Line = 0, .Kind = DiagnosticKind::ReminderTypeNotExported, .Name = u"VALARM", .Uid = currentUid_,
            .Detail = INTToUString(type)});
    return false;
  }
  PropertyList list;
  std::u16string action;
  (void)SiMapper::MapUStringFor(type, SiiCalMapper::_AlarmTypeMappings, action);
  add.AddProp_UString(list, u"ACTION", action);
  add.AddProp_Value(list, u"TRIGGER", Any(triggerSeconds(offset)));
  if (type == kAlarmAudio) {
    // The sound is a URI (RFC 2445 4.8.1.1), written as it is.
    add.AddProp_UString(list, u"ATTACH", kHostAction, reminder);
  } else if (type == kAlarmEmail) {
    // The host field that holds the sound of an audio reminder holds the recipient of an e-mail
    // one, so the type decides which property it becomes.
    add.AddProp_UString(list, u"ATTENDEE", kHostAction, reminder);
    add.AddProp_UString(list, u"SUMMARY", kHostSummary, reminder);
    add.AddProp_UString(list, u"DESCRIPTION", kHostDescription, reminder);
    forEachFromLast(reminder, kHostAttachments, [&](const Reference<XPropertySet>& attachment) {
      add.SetParameter(u"FMTTYPE", stringOf(attachment->getPropertyValue(kHostMimeType)));
      const Any data = attachment->getPropertyValue(kHostData);
      const auto* bytes = data.get<Sequence<std::int8_t>>();
      // Data that is not a byte sequence gives no ATTACH. FMTTYPE has already been set by then and
      // must be cleared, or it would end up on the next property added.
      if (bytes == nullptr) {
        add.ClearParameter();
        return;
      }
      // A view of the bytes inside `data`, not a copy; `data` has to live until the encoding is
      // done.
      const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->vector().data()),
                                              bytes->vector().size());
      // Inline binary needs both parameters: GetAttach on the import side decodes only a value
      // that carries the two together.
      add.SetParameter(u"ENCODING", u"BASE64");
      add.SetParameter(u"VALUE", u"BINARY");
      add.AddProp_UString(list, u"ATTACH", widen(encodeBase64(raw)));
    });
  }
  output = SiPropertySequence(std::move(list));
  return true;
}

// Gathers what exception and recurrence dates and UNTIL take from the event's start. The zone is
// set first because the time of day is computed in it; without a start the time of day keeps its
// default.
SiExportMapping::RecurrenceAnchor SiExportMapping::anchorOfEvent(const Reference<XPropertySet>& record) {
  RecurrenceAnchor anchor;
  anchor.zone = addProperty_.zoneToWrite(stringOf(record->getPropertyValue(kHostTimeZoneUid)));
  anchor.dateOnly = boolOf(record->getPropertyValue(kHostDayEvent));
  const Any startValue = record->getPropertyValue(kHostStartDate);
  if (const DateTime* start = startValue.get<DateTime>()) {
    // Exceptions are stored as bare dates, so they need the start's wall-clock time. A start at
    // 07:00 UTC in July in Berlin gives 09:00 here.
    anchor.timeOfDay = addProperty_.toZone(*start, anchor.zone).time;
    // iCalendar times hold whole seconds.
    anchor.timeOfDay.HundredthSeconds = 0;
  }
  return anchor;
}

// The form for events. The time zone export calls the other overload with an anchor of its own,
// since an observance is no event record.
bool SiExportMapping::ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const Reference<XPropertySet>& record,
                                     PropertyList& list) {
  return ReadRecurrenceFrom(recurrence, anchorOfEvent(record), list);
}

// Appends the rule built from the fields, then the rules kept as text, then EXDATE and RDATE.
// Returns false, with nothing appended, when there is neither a rule nor an added date.
bool SiExportMapping::ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const RecurrenceAnchor& anchor,
                                     PropertyList& list) {
  std::int16_t frequency = int16Of(recurrence->getPropertyValue(kHostType)).value_or(0);
  const bool repeats = frequency >= kDaily && frequency <= kYearly;
  // Type 0 means that the fields hold no rule and is passed over silently. Another unknown type is
  // reported, yet kept rules and added dates are still written.
  if (!repeats && frequency != 0) {
    Report({.Line = 0, .Kind = DiagnosticKind::RecurrenceTypeNotExported, .Name = u"RRULE", .Uid = currentUid_,
            .Detail = INTToUString(frequency)});
  }
  if (repeats) ReadRuleFrom(recurrence, anchor, frequency, list);
  // The rules the fields could not hold, as they were read.
  bool kept = false;
  if (Declares(recurrence, kHostRulesAsText)) {
    const Any rulesValue = recurrence->getPropertyValue(kHostRulesAsText);
    if (const auto* rules = rulesValue.get<Sequence<std::u16string>>()) {
      for (const std::u16string& line : *rules) {
        const std::size_t colon = line.find(u':');
        // Without a colon this is the whole line, since substr accepts npos as a length; the test
        // below then rejects it. "RRULE:FREQ=DAILY" splits into "RRULE" and "FREQ=DAILY".
        const std::u16string_view name = std::u16string_view(line).substr(0, colon);
        if (colon == std::u16string::npos || (name != u"RRULE" && name != u"EXRULE")) {
          Report({.Line = 0, .Kind = DiagnosticKind::ValueNotMapped, .Name = u"RRULE", .Uid = currentUid_, .Detail = line});
          continue;
        }
        // The text as it was read, and the rule it says, for the writers that give a rule
        // its parts (xCal, jCal); the text writer writes the text.
        const std::u16string_view text = std::u16string_view(line).substr(colon + 1);
        addProperty_.AddProp_UString(list, name, text);
        SiValueConverter converter;
        converter.initConverter(text, SiValueType::Recur);
        SiRecurrence rule;
        // list.back() must be the property added just above, so nothing may be appended in
        // between. A text that does not parse keeps its text alone and still counts as kept.
        if (converter.readRecur(rule)) list.back().Value = Any::make(std::move(rule));
        kept = true;
      }
    }
  }
  // A copy, because the value it is read from ends with the block below.
  Sequence<DateTime> added;
  if (Declares(recurrence, kHostRecurrenceDates)) {
    const Any datesValue = recurrence->getPropertyValue(kHostRecurrenceDates);
    if (const auto* dates = datesValue.get<Sequence<DateTime>>()) added = *dates;
  }
  // Exceptions do not count here: without a rule or added dates they have no occurrence to remove.
  if (!repeats && !kept && added.getLength() == 0) return false;
  // RFC 5545 3.8.5.1: exception and recurrence dates have the value type and zone of
  // DTSTART, so that they match the occurrences they remove and add.
  const SiTimeKind kind = anchor.dateOnly                             ? SiTimeKind::Date
                          : anchor.zone.empty()                       ? SiTimeKind::Floating
                          : anchor.zone == SiAddProperty::kUtcZone    ? SiTimeKind::Utc
                                                                      : SiTimeKind::Zoned;
  // Called before each of the two properties, as parameters go to the next property added. UTC
  // times need no TZID.
  auto setTimeParameters = [&] {
    if (anchor.dateOnly) {
      addProperty_.SetParameter(u"VALUE", u"DATE");
    } else if (anchor.zone != SiAddProperty::kUtcZone) {
      addProperty_.SetParameter(u"TZID", anchor.zone);
    }
  };
  const Any exceptionsValue = recurrence->getPropertyValue(kHostExceptions);
  const auto* exceptions = exceptionsValue.get<Sequence<Date>>();
  if (exceptions != nullptr && exceptions->getLength() > 0) {
    Sequence<SiTimeValue> dates;
    for (const Date& date : *exceptions) {
      // With a start at 09:00 local time, an exception on 8 July becomes 8 July 09:00, the exact
      // occurrence it removes.
      dates.vector().push_back(SiTimeValue{DateTime(date, anchor.dateOnly ? Time() : anchor.timeOfDay), kind,
                                           kind == SiTimeKind::Zoned ? SiText(anchor.zone) : SiText()});
    }
    setTimeParameters();
    addProperty_.AddProp_Value(list, u"EXDATE", Any(std::move(dates)));
  }
  if (added.getLength() > 0) {
    Sequence<SiTimeValue> dates;
    for (const DateTime& at : added) {
      // Each instant in the event's zone (floating: as it stands); a day event's on its day.
      DateTime local = kind == SiTimeKind::Floating || kind == SiTimeKind::Utc ? at : addProperty_.toZone(at, anchor.zone);
      // Cut only after the conversion: 22:00 UTC on 1 July is midnight of 2 July in Berlin, and
      // cutting first would name the day before.
      if (anchor.dateOnly) local.time = Time();
      dates.vector().push_back(SiTimeValue{local, kind, kind == SiTimeKind::Zoned ? SiText(anchor.zone) : SiText()});
    }
    setTimeParameters();
    addProperty_.AddProp_Value(list, u"RDATE", Any(std::move(dates)));
  }
  return true;
}

// Expects a frequency from kDaily to kYearly. A part that cannot be expressed is reported and left
// out, and the RRULE is still added.
void SiExportMapping::ReadRuleFrom(const Reference<XPropertySet>& recurrence, const RecurrenceAnchor& anchor,
                                   std::int16_t frequency, PropertyList& list) {
  // An absent interval reads as 0 and, like 1, writes no INTERVAL, which means every period.
  const std::int16_t interval = int16Of(recurrence->getPropertyValue(kHostFrequency)).value_or(0);
  // The rule as a typed value; the writers format it (SiValueFormat::FormatRecur).
  SiRecurrence rule;
  // The two lists run in parallel, so they may grow only together. Ordinal 0 stands for a weekday
  // without a number.
  auto addDay = [&rule](std::int16_t ordinal, std::int16_t weekday) {
    rule.ByDayOrdinal.push_back(ordinal);
    rule.ByDayWeekday.push_back(weekday);
  };
  if (frequency == kDaily && boolOf(recurrence->getPropertyValue(kHostOnlyWeekDays))) {
    for (std::int16_t day = 1; day <= 5; ++day) addDay(0, day);
    // Becomes a weekly rule on Monday to Friday. Being set inside this branch, it does not lead
    // into the weekly one, so the host's own weekday list is not read.
    frequency = kWeekly;
  } else if (frequency == kWeekly) {
    // RFC 5545 3.3.10: without BYDAY a weekly rule falls on the start's weekday; a day the
    // table does not know is left out rather than written as an empty entry.
    const Any weekDaysValue = recurrence->getPropertyValue(kHostWeekDays);
    if (const auto* weekDays = weekDaysValue.get<Sequence<std::int16_t>>()) {
      for (std::int16_t day : *weekDays) {
        if (weekdayKeyword(day).empty()) {
          ReportUnmapped(recurrence, u"BYDAY", day);
          continue;
        }
        addDay(0, day);
      }
    }
  } else if ((frequency == kMonthly || frequency == kYearly) && boolOf(recurrence->getPropertyValue(kHostByWeekDay))) {
    std::int16_t week = int16Of(recurrence->getPropertyValue(kHostWeekNumber)).value_or(0);
    // As -1 the rule falls in every month; as 5 it would skip months with only four such weekdays.
    if (week == kLastWeek) week = -1;
    const std::int16_t day = int16Of(recurrence->getPropertyValue(kHostWeekDay)).value_or(0);
    if (frequency == kYearly) {
      // A yearly rule needs its month for the ordinal to count within that month; without BYMONTH
      // it counts within the year.
      const std::int16_t month = int16Of(recurrence->getPropertyValue(kHostMonth)).value_or(0);
      if (month >= 1 && month <= 12) {
        rule.ByMonth.push_back(month);
      } else {
        ReportUnmapped(recurrence, u"BYMONTH", month);
      }
    }
    if (weekdayKeyword(day).empty()) {
      ReportUnmapped(recurrence, u"BYDAY", day);
    } else if (week == -1 || (week >= 1 && week < kLastWeek)) {
      addDay(week, day);
    } else {
      ReportUnmapped(recurrence, u"WeekNumber", week);
    }
  }
  rule.Freq = frequency;
  if (interval > 1) {
    rule.Interval = interval;
  } else if (interval < 0) {
    // No rule repeats a negative number of periods; the rule goes out without INTERVAL.
    ReportUnmapped(recurrence, u"INTERVAL", interval);
  }
  const Any endValue = recurrence->getPropertyValue(kHostEndDate);
  if (const Date* end = endValue.get<Date>()) {
    // RFC 5545 3.3.10: UNTIL takes the form of the start, and the last day counts whole.
    const DateTime lastSecond(*end, Time(23, 59, 59));
    rule.HasUntil = true;
    if (anchor.dateOnly) {
      rule.Until = DateTime(*end, Time());
      rule.UntilKind = SiTimeKind::Date;
    } else if (anchor.zone.empty()) {
      rule.Until = lastSecond;
      rule.UntilKind = SiTimeKind::Floating;
    } else {
      // The end of the day is taken in the zone and then converted: 31 July 23:59:59 in Berlin
      // gives 21:59:59 UTC.
      rule.Until = addProperty_.fromZone(lastSecond, anchor.zone);
      rule.UntilKind = SiTimeKind::Utc;
    }
  }
  addProperty_.AddProp_Value(list, u"RRULE", Any::make(std::move(rule)));
}

}  // namespace si
