// The component grammar of the iCalendar text engine (a subset of RFC 2445 4.6).
//
// Each list names what may stand inside one component: its properties with their default
// value type and the types a VALUE parameter may select, and the components it may contain
// (rows with children). Every list ends with a row whose name is null. The reader keeps
// what these lists name and drops everything else, but for the properties of the components
// that keep other properties verbatim (SiKeepsOtherProperties); the writer writes what they
// name and those. The XML format uses the same lists.
#pragma once

#include <string_view>

#include "engine/SiValueTypes.h"

namespace si {

inline constexpr SiDataTypeList aSiVAlarmList[] = {
    {"ACTION", SiValueType::Text, 0, nullptr},
    {"TRIGGER", SiValueType::Duration, SiValueType::DateTime, nullptr},
    {"DURATION", SiValueType::Duration, 0, nullptr},
    {"REPEAT", SiValueType::Integer, 0, nullptr},
    {"ATTACH", SiValueType::Uri, SiValueType::Binary, nullptr},
    {"DESCRIPTION", SiValueType::Text, 0, nullptr},
    {"SUMMARY", SiValueType::Text, 0, nullptr},
    {"ATTENDEE", SiValueType::CalAddress, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

inline constexpr SiDataTypeList aSiStandardOrDaylightList[] = {
    {"DTSTART", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"TZOFFSETFROM", SiValueType::UtcOffset, 0, nullptr},
    {"TZOFFSETTO", SiValueType::UtcOffset, 0, nullptr},
    {"COMMENT", SiValueType::Text, 0, nullptr},
    {"RDATE", SiValueType::DateTime, SiValueType::Date | SiValueType::Period, nullptr},
    {"RRULE", SiValueType::Recur, 0, nullptr},
    {"TZNAME", SiValueType::Text, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

inline constexpr SiDataTypeList aSiVTimeZoneList[] = {
    {"TZID", SiValueType::Text, 0, nullptr},
    {"LAST-MODIFIED", SiValueType::DateTime, 0, nullptr},
    {"TZURL", SiValueType::Uri, 0, nullptr},
    {"STANDARD", 0, 0, aSiStandardOrDaylightList},
    {"DAYLIGHT", 0, 0, aSiStandardOrDaylightList},
    {nullptr, 0, 0, nullptr},
};

inline constexpr SiDataTypeList aSiVTodoList[] = {
    {"CLASS", SiValueType::Text, 0, nullptr},
    {"DESCRIPTION", SiValueType::Text, 0, nullptr},
    {"DTSTART", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"LOCATION", SiValueType::Text, 0, nullptr},
    {"ORGANIZER", SiValueType::CalAddress, 0, nullptr},
    {"PERCENT-COMPLETE", SiValueType::Integer, 0, nullptr},
    {"PRIORITY", SiValueType::Integer, 0, nullptr},
    {"SUMMARY", SiValueType::Text, 0, nullptr},
    {"UID", SiValueType::Text, 0, nullptr},
    {"DUE", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"DURATION", SiValueType::Duration, 0, nullptr},
    {"ATTACH", SiValueType::Uri, SiValueType::Binary, nullptr},
    {"ATTENDEE", SiValueType::CalAddress, 0, nullptr},
    {"CATEGORIES", SiValueType::Text, 0, nullptr},
    {"X-CLOSEDATE", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"X-TASKSTATE", SiValueType::Text, 0, nullptr},
    {"COMPLETED", SiValueType::DateTime, 0, nullptr},
    {"DTSTAMP", SiValueType::DateTime, 0, nullptr},
    {"SEQUENCE", SiValueType::Integer, 0, nullptr},
    {"X-ARCHIVED", SiValueType::Boolean, 0, nullptr},
    {"STATUS", SiValueType::Text, 0, nullptr},
    {"CREATED", SiValueType::DateTime, 0, nullptr},
    {"LAST-MODIFIED", SiValueType::DateTime, 0, nullptr},
    {"URL", SiValueType::Uri, 0, nullptr},
    {"RECURRENCE-ID", SiValueType::DateTime, SiValueType::Date, nullptr},
    {nullptr, 0, 0, nullptr},
};

inline constexpr SiDataTypeList aSiVEventList[] = {
    {"CLASS", SiValueType::Text, 0, nullptr},
    {"DESCRIPTION", SiValueType::Text, 0, nullptr},
    {"DTSTART", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"LOCATION", SiValueType::Text, 0, nullptr},
    {"ORGANIZER", SiValueType::CalAddress, 0, nullptr},
    {"PRIORITY", SiValueType::Integer, 0, nullptr},
    {"DTSTAMP", SiValueType::DateTime, 0, nullptr},
    {"SEQUENCE", SiValueType::Integer, 0, nullptr},
    {"SUMMARY", SiValueType::Text, 0, nullptr},
    {"UID", SiValueType::Text, 0, nullptr},
    {"DTEND", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"DURATION", SiValueType::Duration, 0, nullptr},
    {"ATTACH", SiValueType::Uri, SiValueType::Binary, nullptr},
    {"ATTENDEE", SiValueType::CalAddress, 0, nullptr},
    {"CATEGORIES", SiValueType::Text, 0, nullptr},
    {"EXDATE", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"RRULE", SiValueType::Recur, 0, nullptr},
    {"RDATE", SiValueType::DateTime, SiValueType::Date | SiValueType::Period, nullptr},
    {"EXRULE", SiValueType::Recur, 0, nullptr},
    {"RECURRENCE-ID", SiValueType::DateTime, SiValueType::Date, nullptr},
    {"X-DAYEVENT", SiValueType::Boolean, 0, nullptr},
    {"X-ARCHIVED", SiValueType::Boolean, 0, nullptr},
    {"X-BUSYTYPE", SiValueType::Text, 0, nullptr},
    {"STATUS", SiValueType::Text, 0, nullptr},
    {"TRANSP", SiValueType::Text, 0, nullptr},
    {"CREATED", SiValueType::DateTime, 0, nullptr},
    {"LAST-MODIFIED", SiValueType::DateTime, 0, nullptr},
    {"URL", SiValueType::Uri, 0, nullptr},
    {"VALARM", 0, 0, aSiVAlarmList},
    {nullptr, 0, 0, nullptr},
};

inline constexpr SiDataTypeList aSiVCalendarList[] = {
    {"PRODID", SiValueType::Text, 0, nullptr},
    {"VERSION", SiValueType::Text, 0, nullptr},
    {"METHOD", SiValueType::Text, 0, nullptr},
    {"CALSCALE", SiValueType::Text, 0, nullptr},
    {"VEVENT", 0, 0, aSiVEventList},
    {"VTODO", 0, 0, aSiVTodoList},
    {"VTIMEZONE", 0, 0, aSiVTimeZoneList},
    {nullptr, 0, 0, nullptr},
};

// Outside any component: only VCALENDAR.
inline constexpr SiDataTypeList aSiStartList[] = {
    {"VCALENDAR", 0, 0, aSiVCalendarList},
    {nullptr, 0, 0, nullptr},
};

// True for the components whose other properties are kept verbatim: a property the list
// does not name (the X- properties of other programs, IANA properties the grammar lacks)
// stands in the tree with its name, its parameters and its value text as the line wrote it,
// escapes and all, and is written back as it stands. Elsewhere such a property is dropped, and
// so is a line whose name is no property name (SiIsPropertyName).
[[nodiscard]] constexpr bool SiKeepsOtherProperties(const SiDataTypeList* list) noexcept {
  return list == aSiVEventList || list == aSiVTodoList;
}

// RFC 5545 3.1: a property name is letters, digits and "-" (iana-token, x-name). A line of
// another name is damage, not a property kept verbatim.
[[nodiscard]] constexpr bool SiIsPropertyName(std::u16string_view name) noexcept {
  if (name.empty()) return false;
  for (const char16_t c : name) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    if (!ok) return false;
  }
  return true;
}

// A property a component that keeps other properties keeps verbatim: a property name
// (SiIsPropertyName) that names no property of the calendar itself (a METHOD or VERSION inside
// an event is misplaced, not another program's property).
[[nodiscard]] constexpr bool SiIsOtherProperty(std::u16string_view name) noexcept {
  if (!SiIsPropertyName(name) || name == u"BEGIN" || name == u"END") return false;
  for (const SiDataTypeList* row = aSiVCalendarList; row->name != nullptr; ++row) {
    if (row->children == nullptr && SiSameName(name, row->name)) return false;
  }
  return true;
}

// The parameters that carry a value type; no reader consults it.
inline constexpr SiDataTypeList aSiParameterDataTypeList[] = {
    {"VALUE", SiValueType::Text, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

// True for the properties whose DATE and DATE-TIME values are lists (RFC 5545 3.8.5.1, 3.8.5.2):
// the reader's typed form of them is a list even for one entry.
[[nodiscard]] constexpr bool SiIsTimeListProperty(std::u16string_view name) noexcept {
  return name == u"EXDATE" || name == u"RDATE";
}

// True for the TEXT properties whose value is a list of texts (RFC 5545 3.8.1.2, 3.8.1.10),
// held as one text whose commas separate the entries.
[[nodiscard]] constexpr bool SiIsTextListProperty(std::u16string_view name) noexcept {
  return name == u"CATEGORIES" || name == u"RESOURCES";
}

// The row every failed lookup returns: null name, no types, no children.
extern const SiDataTypeList aSiEmptyRow;

// The first row of `list` whose name equals `key` exactly (code unit by code unit), with
// `found` set; otherwise aSiEmptyRow with `found` cleared. A null list finds nothing.
[[nodiscard]] const SiDataTypeList& SiFindRow(const SiDataTypeList* list, std::u16string_view key, bool& found);

}  // namespace si
