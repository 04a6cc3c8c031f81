// Import of time zones: the host zone that stands for each VTIMEZONE's TZID.
#include "mapping/SiImportMapping.h"

#include <algorithm>
#include <cstdint>

#include "mapping/import/SiImportParameters.h"
#include "mapping/import/SiZoneNames.h"
#include "platform/schedule/Schedule.h"
#include "platform/schedule/SchedulePropertyNames.h"

namespace si {
namespace {

// What the time-zone query asks the host to deliver.
const Sequence<std::u16string>& zoneNames() {
  static const Sequence<std::u16string> names{kHostUid,    kHostDescription, kHostTimeZoneInfos,
                                              kHostStartDate, kHostOffset,    kHostStartRecurrences};
  return names;
}

// A cursor over the host zones whose "Uid" is `uid`, over all zones for an empty one; null
// when the host gives none.
Reference<XScheduleCursor> openHostZones(const Reference<XScheduleSession>& session, const std::u16string& uid) {
  auto descriptors = Reference<XScheduleCursorDescriptorFactory>::query(session);
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  if (!descriptors || !cursors) return {};
  Reference<XPropertySet> d = descriptors->createCursorDescriptor();
  if (!d) return {};
  d->setPropertyValue(kHostContainerType, Any(u"Rights.TimeZones"));
  d->setPropertyValue(kHostContainerUid, Any(u""));
  for (const std::u16string* list : {&kHostSorting, &kHostGrouping}) {
    if (auto c = d->getPropertyValue(*list).queryInterface<XIndexFactoryContainer>()) c->removeAll();
  }
  d->setPropertyValue(kHostPropertyNames, Any(zoneNames()));
  if (auto filter = d->getPropertyValue(kHostFilter).queryInterface<XIndexFactoryContainer>()) {
    filter->removeAll();
    if (!uid.empty()) {
      auto f = filter->createByIndex(0).queryInterface<XPropertySet>();
      f->setPropertyValue(kHostPropertyName, Any(kHostUid));
      f->setPropertyValue(kHostOperator, Any(std::int16_t{2}));
      f->setPropertyValue(kHostValue, Any(uid));
    }
  }
  return cursors->createCursor(d, 1);
}

// The position of the cursor's first record: 0 when there is one, 0xFFFF for none (also
// without a cursor or without direct access).
std::uint16_t firstPosition(const Reference<XScheduleCursor>& cursor) {
  if (!cursor) return XScheduleDirectCursor::kNoPosition;
  auto direct = Reference<XScheduleDirectCursor>::query(cursor);
  if (!direct) return XScheduleDirectCursor::kNoPosition;
  cursor->prepareDirectAccess();
  const std::uint16_t position = direct->getDirectPosition();
  cursor->first();
  return position;
}

Reference<XIndexFactoryContainer> collectionOf(const Reference<XPropertySet>& set, const std::u16string& name) {
  return set->getPropertyValue(name).queryInterface<XIndexFactoryContainer>();
}

// Observance `i` of a host zone from one of its "TimeZoneInfos". The yearly start
// recurrence with the lowest index gives the rule.
void describeObservance(const Reference<XPropertySet>& info, SiTimeZone& zone, int i) {
  const Any start = info->getPropertyValue(kHostStartDate);
  if (const DateTime* at = start.get<DateTime>()) zone.start[i] = *at;
  zone.offset[i] = anyToInt32(info->getPropertyValue(kHostOffset)).value_or(0);
  auto recurrences = collectionOf(info, kHostStartRecurrences);
  const std::int32_t count = recurrences ? recurrences->getCount() : 0;
  for (std::int32_t k = count - 1; k >= 0; --k) {
    auto r = recurrences->getByIndex(k).queryInterface<XPropertySet>();
    if (!r || anyToInt32(r->getPropertyValue(kHostType)).value_or(0) != 4) continue;
    SiTimeZoneRule rule;
    rule.frequency = 4;
    const Any byWeekDayValue = r->getPropertyValue(kHostByWeekDay);
    const bool* byWeekDay = byWeekDayValue.get<bool>();
    if (byWeekDay != nullptr && *byWeekDay) {
      rule.month = static_cast<std::int16_t>(anyToInt32(r->getPropertyValue(kHostMonth)).value_or(0));
      const std::int32_t week = anyToInt32(r->getPropertyValue(kHostWeekNumber)).value_or(0);
      rule.ordinal = static_cast<std::int16_t>(week == 5 ? -1 : week);
      rule.weekday = static_cast<std::int16_t>(anyToInt32(r->getPropertyValue(kHostWeekDay)).value_or(0));
    }
    zone.rule[i] = rule;
  }
}

}  // namespace

void SiImportMapping::CreateSiTimeZoneFrom(const Reference<XPropertySet>& record, SiTimeZone& zone) {
  zone.name = SiImportMapping::ReadUStringFrom(record->getPropertyValue(kHostDescription));
  zone.uid = SiImportMapping::ReadUStringFrom(record->getPropertyValue(kHostUid));
  auto infos = collectionOf(record, kHostTimeZoneInfos);
  const std::int32_t count = infos ? infos->getCount() : 0;
  zone.count = static_cast<std::int16_t>(std::min<std::int32_t>(count, INT16_MAX));
  for (int i = 0; i < count && i < SiTimeZone::kObservances; ++i) {
    if (auto info = infos->getByIndex(i).queryInterface<XPropertySet>()) describeObservance(info, zone, i);
  }
}

namespace {

// One STANDARD or DAYLIGHT of the stream.
void describeObservance(const SiPropertySequence& children, SiTimeZone& zone, int i) {
  for (const SiiCalendarProperty& child : children) {
    if (child.Name == u"DTSTART") {
      if (const SiTimeValue* start = child.Value.get<SiTimeValue>()) zone.start[i] = start->Value;
    } else if (child.Name == u"TZOFFSETTO") {
      if (const std::int32_t* o = child.Value.get<std::int32_t>()) zone.offset[i] = *o;
    } else if (child.Name == u"TZOFFSETFROM") {
      if (const std::int32_t* o = child.Value.get<std::int32_t>()) zone.offsetFrom[i] = *o;
    } else if (child.Name == u"RRULE") {
      if (const SiRecurrence* r = child.Value.get<SiRecurrence>()) {
        zone.rule[i].frequency = r->Freq;
        zone.rule[i].month = r->ByMonth.empty() ? 0 : r->ByMonth.front();
        zone.rule[i].ordinal = r->ByDayOrdinal.empty() ? 0 : r->ByDayOrdinal.front();
        zone.rule[i].weekday = r->ByDayWeekday.empty() ? 0 : r->ByDayWeekday.front();
      }
    }
  }
}

// The "Uid" of the host zone the host finds by `name` (its id or its description); empty when
// it finds none.
std::u16string hostZoneNamed(const Reference<XScheduleSession>& session, const std::u16string& name) {
  Reference<XScheduleCursor> cursor = openHostZones(session, name);
  if (name.empty() || firstPosition(cursor) != 0) return {};
  return SiImportMapping::ReadUStringFrom(cursor->getRecord()->getPropertyValue(kHostUid));
}

}  // namespace

bool SiImportMapping::WriteTimeZoneTo(const Reference<XScheduleUpdateCursor>&, const SiPropertySequence& children) {
  SiTimeZone zone;
  int observances = 0;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name == u"TZID") zone.name = child.ValueText;
    if (child.Name != u"BEGIN" || (child.ValueText != u"STANDARD" && child.ValueText != u"DAYLIGHT")) continue;
    const SiPropertySequence* observance = child.children();
    if (observance == nullptr) continue;
    if (observances < SiTimeZone::kObservances) describeObservance(*observance, zone, observances);
    if (observances < INT16_MAX) ++observances;
  }
  zone.count = static_cast<std::int16_t>(observances);
  zone.correct();
  // Outlook writes a zone without daylight time as a STANDARD and a DAYLIGHT of one and the
  // same offset and no rules: that is one observance.
  if (zone.count == 2 && zone.offset[0] == zone.offset[1] && zone.rule[0] == SiTimeZoneRule{} &&
      zone.rule[1] == SiTimeZoneRule{}) {
    zone.count = 1;
  }
  return CheckTimeZones(zone);
}

bool SiImportMapping::CheckTimeZones(const SiTimeZone& zone) {
  unknownTzids_.erase(zone.name);
  Reference<XScheduleCursor> byUid = openHostZones(importSession_, zone.name);
  const std::uint16_t position = firstPosition(byUid);
  if (position == 0) {
    // The host may find a zone by its description too; the map holds its "Uid".
    std::u16string uid = ReadUStringFrom(byUid->getRecord()->getPropertyValue(kHostUid));
    tzidMap_.insert_or_assign(zone.name, uid.empty() ? zone.name : uid);
    return true;
  }
  if (position != XScheduleDirectCursor::kNoPosition) return false;
  if (hostZones_.empty()) {
    Reference<XScheduleCursor> all = openHostZones(importSession_, u"");
    if (firstPosition(all) != XScheduleDirectCursor::kNoPosition) {
      Reference<XPropertySet> record = all->getRecord();
      do {
        SiTimeZone scratch;  // fresh for every zone: nothing carries over from the one before
        CreateSiTimeZoneFrom(record, scratch);
        scratch.correct();
        hostZones_.push_back(std::move(scratch));
      } while (all->next(1));
    }
  }
  // Among zones that keep the same time, the one the TZID names (by its trailing IANA name or
  // as a Windows name) is the writer's own; otherwise the first.
  const std::vector<std::u16string> named = alternativeZoneNames(zone.name);
  const SiTimeZone* chosen = nullptr;
  std::size_t rank = named.size();
  for (const SiTimeZone& host : hostZones_) {
    if (!SiTimeZone::compareEQ(zone, host)) continue;
    if (chosen == nullptr) chosen = &host;
    const auto at = std::find(named.begin(), named.end(), host.uid);
    if (at != named.end() && static_cast<std::size_t>(at - named.begin()) < rank) {
      chosen = &host;
      rank = static_cast<std::size_t>(at - named.begin());
      if (rank == 0) break;
    }
  }
  if (chosen == nullptr) {
    Drop(DiagnosticKind::TimeZoneNotMatched, u"VTIMEZONE", zone.name);
    return false;
  }
  tzidMap_.insert_or_assign(zone.name, chosen->uid.empty() ? chosen->name : chosen->uid);
  return true;
}

void SiImportMapping::EnsureZoneKnown(const SiiCalendarProperty& node) {
  const std::u16string_view known = ParameterText(node.Parameters, u"TZID");
  if (known.empty() || tzidMap_.find(known) != tzidMap_.end() || unknownTzids_.find(known) != unknownTzids_.end()) {
    return;
  }
  const std::u16string tzid(known);
  // A TZID without VTIMEZONE (RFC 2445 4.2.19 asks for one; many writers leave it out)
  // that names a host zone (by its id, or by its description, as the host finds zones;
  // by its trailing IANA name; as a Windows name) stands for that zone.
  std::u16string uid = hostZoneNamed(importSession_, tzid);
  if (uid.empty()) {
    for (const std::u16string& name : alternativeZoneNames(tzid)) {
      uid = hostZoneNamed(importSession_, name);
      if (!uid.empty()) break;
    }
  }
  if (!uid.empty()) {
    tzidMap_.emplace(tzid, uid);
    return;
  }
  unknownTzids_.insert(tzid);
}

}  // namespace si
