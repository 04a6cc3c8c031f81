// Import of time zones: the host zone that stands for each VTIMEZONE's TZID.
#include "mapping/SiImportMapping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "mapping/SiExportMapping.h"
#include "mapping/import/SiImportParameters.h"
#include "mapping/import/SiZoneNames.h"
#include "platform/schedule/Schedule.h"
#include "platform/TextEncoding.h"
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

// The "Uid" of the host zone the host finds by `name` (its id or its description); empty when
// it finds none.
std::u16string hostZoneNamed(const Reference<XScheduleSession>& session, const std::u16string& name) {
  Reference<XScheduleCursor> cursor = openHostZones(session, name);
  if (name.empty() || firstPosition(cursor) != 0) return {};
  return SiImportMapping::ReadUStringFrom(cursor->getRecord()->getPropertyValue(kHostUid));
}

// The years a VTIMEZONE's rules are expanded to past the last time they describe, so that a
// change early in the following year is known too.
constexpr int kYearsPastSpan = 1;
// The years before 1970 and after it that an instant of the calendar may lie in when its
// rules are expanded; times outside take the offsets of the last onset expanded.
constexpr int kLastExpandedYear = 2200;
// The sample instants the host's own conversion is asked for per zone before the zone's
// rules are read whole (a quick test that leaves out most zones).
constexpr std::size_t kSampleInstants = 24;
// The VTIMEZONEs of one import compared with every host zone (each costs a few milliseconds;
// real files have a few dozen at most): later ones keep their own rules, reported.
constexpr std::size_t kMaxZonesMatchedByRules = 256;

int yearOfLocal(std::int64_t local) {
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  return Date::fromDays(days).Year;
}

std::int64_t startOfYear(int year) {
  return DateTime(Date(1, 1, static_cast<std::int16_t>(year)), Time()).toSeconds();
}

// The latest year a VTIMEZONE's DTSTARTs name.
int latestStartYear(const SiPropertySequence& children) {
  int year = 1970;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name != u"BEGIN" || child.children() == nullptr) continue;
    for (const SiiCalendarProperty& inner : *child.children()) {
      if (inner.Name != u"DTSTART") continue;
      if (const SiTimeValue* t = inner.Value.get<SiTimeValue>()) year = std::max<int>(year, t->Value.date.Year);
    }
  }
  return year;
}

// The host zone `uid` as the rules of the VTIMEZONE the export writes for it over [from, to]:
// what the host computes with, in the form a file's VTIMEZONE is compared in.
std::optional<SiZoneRules> hostZoneRules(const Reference<XScheduleSession>& session, const std::u16string& uid,
                                         std::int64_t from, std::int64_t to, int lastYear) {
  SiExportMapping exporter(nullptr);
  SiPropertySequence described;
  SiExportMapping::ZoneSpan span;
  span.from = from;
  span.to = to;
  if (!exporter.ReadTimeZoneFrom(exporter.GetTimeZoneCursorFrom(session, uid), uid, described, span)) {
    return std::nullopt;
  }
  return SiZoneRules::fromVTimezone(described, lastYear);
}

// The UTC offset of the host zone `uid` at `utc` by the host's own conversion.
std::int32_t hostOffsetAt(const ScheduleZones& zones, const std::u16string& uid, std::int64_t utc) {
  return static_cast<std::int32_t>(zones.toZone(DateTime::fromSeconds(utc), uid).toSeconds() - utc);
}

}  // namespace

void SiImportMapping::NoteComponentSpans(const SiiCalendarProperty& component, ZoneSpans& spans) const {
  auto note = [&spans](std::u16string_view tzid, const DateTime& local) {
    if (tzid.empty()) return;
    auto it = spans.spans.find(tzid);
    if (it == spans.spans.end()) it = spans.spans.emplace(std::u16string(tzid), LocalSpan{}).first;
    const std::int64_t seconds = local.toSeconds();
    it->second.from = std::min(it->second.from, seconds);
    it->second.to = std::max(it->second.to, seconds);
  };
  if (component.Name != u"BEGIN" || component.ValueText == u"VTIMEZONE" || component.children() == nullptr) return;
  std::u16string startZone;
  for (const SiiCalendarProperty& p : *component.children()) {
    const SiText tzid = SiZoneParameter(p.Parameters);
    if (tzid.empty()) continue;
    // A day is the same day in every zone: it says nothing of the zone's offsets.
    if (const SiTimeValue* t = p.Value.get<SiTimeValue>()) {
      if (WrittenAsDay(p)) continue;
      note(tzid.view(), t->Value);
      if (p.Name == u"DTSTART") startZone = tzid.str();
    } else if (const auto* list = p.Value.get<Sequence<SiTimeValue>>()) {
      for (const SiTimeValue& entry : list->vector()) {
        if (!entry.isDate()) note(tzid.view(), entry.Value);
      }
    }
  }
  // A rule runs in the zone of its start: its UNTIL is the last time it uses there.
  if (startZone.empty()) return;
  for (const SiiCalendarProperty& p : *component.children()) {
    if (p.Name != u"RRULE") continue;
    if (const SiRecurrence* rule = p.Value.get<SiRecurrence>(); rule != nullptr && rule->HasUntil) {
      note(startZone, rule->Until);
    }
  }
}

const SiZoneRules* SiImportMapping::fileZoneOf(const SiiCalendarProperty& node) const {
  if (fileZones_.empty()) return nullptr;
  const SiText tzid = SiZoneParameter(node.Parameters);
  if (tzid.empty()) return nullptr;
  auto it = fileZones_.find(tzid.view());
  return it != fileZones_.end() ? it->second.get() : nullptr;
}

DateTime SiImportMapping::LocalToUtc(const DateTime& local, const SiiCalendarProperty& node,
                                     const std::u16string& zone) const {
  if (zone.empty()) {
    if (const SiZoneRules* own = fileZoneOf(node)) {
      DateTime utc = DateTime::fromSeconds(own->toUtc(local.toSeconds()));
      utc.time.HundredthSeconds = local.time.HundredthSeconds;
      return utc;
    }
  }
  return zones_.toUtc(local, zone);
}

bool SiImportMapping::WriteTimeZoneTo(const Reference<XScheduleUpdateCursor>&, const SiPropertySequence& children) {
  std::u16string tzid;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name == u"TZID") tzid = child.ValueText;
  }
  // A TZID names the VTIMEZONE of its own calendar: what an earlier calendar of the stream
  // chose for the same name does not hold here.
  unknownTzids_.erase(tzid);
  tzidMap_.erase(tzid);
  const auto used = zoneSpans_.find(tzid);
  // No time of the calendar names it: there is nothing to match it for.
  if (used == zoneSpans_.end()) return false;
  const LocalSpan local = used->second;
  const int lastYear = std::min(kLastExpandedYear, std::max(yearOfLocal(local.to), latestStartYear(children)) +
                                                       kYearsPastSpan);
  auto rules = std::make_shared<SiZoneRules>(SiZoneRules::fromVTimezone(children, lastYear));
  auto take = [&](const std::u16string& uid) {
    tzidMap_.insert_or_assign(tzid, uid);
    return true;
  };
  if (!rules->describes()) {
    // Observances without onsets (Apple iCal 1.5 writes only their offsets) contradict no
    // zone: a TZID that names a host zone stands for it.
    if (std::u16string uid = hostZoneNamed(importSession_, tzid); !uid.empty()) return take(uid);
    // No observance with an offset: its times stay as written, reported with each of them.
    Drop(DiagnosticKind::TimeZoneNotMatched, u"VTIMEZONE", tzid);
    return false;
  }
  // The instants the calendar uses in that zone, by its own rules. For the zone the TZID
  // names, a time before the first onset the VTIMEZONE describes is not described by it
  // (Apple writes the rules of 2007 on for series of earlier years) and the zone named holds.
  const std::int64_t first = rules->firstOnset();
  const std::int64_t from = std::max(rules->toUtc(local.from), first);
  const std::int64_t to = rules->toUtc(local.to);

  // The zone the TZID names, when it keeps the file's time at the times the file uses.
  std::vector<std::u16string> named;
  if (std::u16string uid = hostZoneNamed(importSession_, tzid); !uid.empty()) named.push_back(std::move(uid));
  for (const std::u16string& name : alternativeZoneNames(tzid)) {
    std::u16string uid = hostZoneNamed(importSession_, name);
    if (!uid.empty() && std::find(named.begin(), named.end(), uid) == named.end()) named.push_back(std::move(uid));
  }
  for (const std::u16string& uid : named) {
    if (from > to) return take(uid);
    const std::optional<SiZoneRules> host = hostZoneRules(importSession_, uid, from, to, lastYear);
    if (host && SiZoneRules::agree(*rules, *host, from, to)) return take(uid);
  }

  // Otherwise a zone that keeps the file's time over the whole years of those times (its
  // changes of those years, not only the hours used), ranked as zoneRank says.
  // The span reaches back to just before the file's last change of offset before those
  // times, so that a zone given by onsets of other years alone (RDATEs of 1997 for times of
  // 1998) is compared where it says something, not only where it stays the same.
  // Here the file's rules are taken also before their first onset (with the offset the
  // first onset changes from, as other readers take it): nothing but the rules names the zone.
  const std::int64_t firstYear = rules->toUtc(startOfYear(yearOfLocal(local.from)));
  std::int64_t yearFrom = firstYear;
  for (const SiZoneTransition& t : rules->transitions()) {
    if (t.at > firstYear) break;
    if (t.from != t.to) yearFrom = t.at - 1;
  }
  const std::int64_t yearTo = rules->toUtc(startOfYear(yearOfLocal(local.to) + 1)) - 1;
  const bool compared = yearFrom <= yearTo && zonesMatchedByRules_ < kMaxZonesMatchedByRules;
  if (compared) {
    ++zonesMatchedByRules_;
    if (hostZoneUids_.empty()) {
      Reference<XScheduleCursor> all = openHostZones(importSession_, u"");
      if (firstPosition(all) != XScheduleDirectCursor::kNoPosition) {
        Reference<XPropertySet> record = all->getRecord();
        do {
          std::u16string uid = ReadUStringFrom(record->getPropertyValue(kHostUid));
          if (!uid.empty()) hostZoneUids_.push_back(std::move(uid));
        } while (all->next(1));
      }
    }
    // Samples: the span's ends, each change of the file's rules inside it and the middle
    // between two changes.
    std::vector<std::int64_t> samples{yearFrom, yearTo};
    std::int64_t last = yearFrom;
    for (const SiZoneTransition& t : rules->transitions()) {
      if (t.at <= yearFrom) continue;
      if (t.at > yearTo || samples.size() + 2 > kSampleInstants) break;
      samples.push_back(last + (t.at - last) / 2);
      samples.push_back(t.at);
      last = t.at;
    }
    const double middle = static_cast<double>(yearFrom / 2 + yearTo / 2) * 1000.0;
    const std::u16string* chosen = nullptr;
    int best = 0;
    for (const std::u16string& uid : hostZoneUids_) {
      const bool sampled = std::all_of(samples.begin(), samples.end(), [&](std::int64_t at) {
        return hostOffsetAt(zones_, uid, at) == rules->offsetAt(at);
      });
      if (!sampled) continue;
      const int rank = zoneRank(uid, middle);
      if (chosen != nullptr && rank >= best) continue;
      const std::optional<SiZoneRules> host = hostZoneRules(importSession_, uid, yearFrom, yearTo, lastYear);
      if (!host || !SiZoneRules::agree(*rules, *host, yearFrom, yearTo)) continue;
      chosen = &uid;
      best = rank;
      if (best == 0) break;
    }
    if (chosen != nullptr) return take(*chosen);
  }

  // No host zone keeps the file's time: its times become UTC by the file's own rules.
  std::u16string detail = tzid + u": its times converted to UTC by its own " +
                          fromUtf8(std::to_string(rules->observances())) + u" observances";
  if (rules->approximate()) detail += u" (not every rule of it could be followed whole)";
  if (!compared && yearFrom <= yearTo) {
    detail += u" (not compared with the host's zones: more than " +
              fromUtf8(std::to_string(kMaxZonesMatchedByRules)) + u" VTIMEZONEs in one import)";
  }
  Drop(DiagnosticKind::TimeZoneNotMatched, u"VTIMEZONE", detail);
  fileZones_.insert_or_assign(tzid, std::move(rules));
  return false;
}

void SiImportMapping::EnsureZoneKnown(const SiiCalendarProperty& node) {
  const std::u16string_view known = ParameterText(node.Parameters, u"TZID");
  if (known.empty() || tzidMap_.find(known) != tzidMap_.end() || unknownTzids_.find(known) != unknownTzids_.end() ||
      fileZones_.find(known) != fileZones_.end()) {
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
