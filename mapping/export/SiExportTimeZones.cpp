// Export of time zones: one VTIMEZONE per zone the records name.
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
  for (const char16_t* name : _TimeZoneNames) names.vector().emplace_back(name);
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
  if (!cursor) return false;
  PropertyList list;
  addProperty_.AddProp_UString(list, u"TZID", zone, false);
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
    for (std::size_t i = infos.size(); i-- > 0;) {
      if (!infos[i]) continue;
      // RFC 2445 4.6.5: each observance names the offset in force before it, which is the
      // offset of the zone's other observance (its own when it has only one).
      const Reference<XPropertySet>& before = infos[(i + infos.size() - 1) % infos.size()];
      const std::int32_t offsetFrom = int32Of((before ? before : infos[i])->getPropertyValue(kHostOffset)).value_or(0);
      ReadTimeZoneInfoFrom(infos[i], record, list, description, offsetFrom);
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
  RecurrenceAnchor anchor;
  // UNTIL inside a VTIMEZONE is in UTC (RFC 5545 3.3.10): the rule runs in the zone
  // described, whose TZID opens the list.
  if (!list.empty() && list.front().Name == u"TZID") anchor.zone = list.front().ValueText;
  forEachFromLast(info, kHostStartRecurrences, [&](const Reference<XPropertySet>& recurrence) {
    PropertyList children;
    addProperty_.AddProp_UString(children, u"TZNAME", description, true);
    if (const DateTime* start = startValue.get<DateTime>()) {
      DateTime corrected(correctedStart(start->date), start->time);
      anchor.timeOfDay = corrected.time;
      // Observance starts are local times without zone (RFC 5545 3.6.5).
      addProperty_.AddProp_DateTime(children, u"DTSTART", corrected, std::u16string(), false);
    }
    addProperty_.AddProp_Value(children, u"TZOFFSETFROM", Any(offsetFrom));
    addProperty_.AddProp_Value(children, u"TZOFFSETTO", Any(offset));
    ReadRecurrenceFrom(recurrence, anchor, children);
    SiiCalendarProperty& node = list.emplace_back();
    node.Name = u"BEGIN";
    node.ValueText = u"STANDARD";
    node.Value = Any(SiPropertySequence(std::move(children)));
  });
  return true;
}

}  // namespace si
