// Import of events and tasks: one new host record per VEVENT or VTODO of the tree.
#include "mapping/SiImportMapping.h"

#include <optional>

#include "engine/SiGrammar.h"
#include "engine/SiValueTypes.h"
#include "mapping/SiQxHelperFunctions.h"
#include "mapping/SiPairings.h"
#include "mapping/SiiCalMapper.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "mapping/import/SiImportParameters.h"
#include "platform/Exceptions.h"
#include "platform/Url.h"

namespace si {
namespace {

const std::u16string kUtcZoneName(ScheduleZones::kUtcZone);

std::u16string_view nameOf(const SiiCalendarProperty& node) {
  return node.Name == u"BEGIN" ? node.ValueText : node.Name;
}

const SiPropertySequence* componentChildren(const SiiCalendarProperty& node, std::u16string_view component) {
  return node.Name == u"BEGIN" && node.ValueText == component ? node.children() : nullptr;
}

// A property the grammar does not name for the component: one the reader kept verbatim.
bool isVerbatim(const SiDataTypeList* list, std::u16string_view name) {
  bool found = false;
  (void)SiFindRow(list, name, found);
  return !found && SiIsOtherProperty(name);
}

// RFC 2445 4.3.5: a date-time in UTC ends with "Z"; the typed value does not record it.

std::u16string describe(const Any& value) {
  if (const std::u16string* s = value.get<std::u16string>()) return *s;
  if (const std::int32_t* i = value.get<std::int32_t>()) {
    const std::string digits = std::to_string(*i);
    return std::u16string(digits.begin(), digits.end());
  }
  return {};
}

// The address as the URL parser writes it ("mailto:" before a bare address, the scheme in
// lower case); text that is no URL stays as written. An address that starts "mailto:" and
// ends in no blank comes back from the parser as it is, or is refused: either way as written.
std::u16string normalizedAddress(const std::u16string& address) {
  constexpr std::u16string_view kMailto = u"mailto:";
  const bool plain = address.size() > kMailto.size() && address.compare(0, kMailto.size(), kMailto) == 0 &&
                     address.back() != u' ' && address.back() != u'\t' && address.back() != u'\r' &&
                     address.back() != u'\n';
  if (plain) return address;
  std::optional<Url> url = Url::parse(address, u"mailto");
  return url ? url->getText() : address;
}

struct ParticipantParameters {
  const char16_t* role;
  const char16_t* state;
  const char16_t* address;
};
constexpr ParticipantParameters kAttendeeParameters = {u"ROLE", u"PARTSTAT", u"X-ADDRESS"};
constexpr ParticipantParameters kOwnerParameters = {u"X-ROLE", u"X-PARTSTAT", u"X-CALENDARADDRESS"};

}  // namespace

void SiImportMapping::Drop(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail) {
  SiDiagnostic d;
  d.Kind = kind;
  d.Name = name;
  d.Detail = detail;
  if (current_.inRecord) {
    current_.drops.push_back(std::move(d));
  } else {
    Report(std::move(d));
  }
}

bool SiImportMapping::WriteICalendarTo(const Reference<XScheduleSession>& session,
                                   const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& tree,
                                   ScheduleImportType kind) {
  if (!BeginStreamedImport(session, cursor, kind)) return false;
  if (!tree.hasElements()) return false;
  for (const SiiCalendarProperty& calendar : tree) {
    if (const SiPropertySequence* children = componentChildren(calendar, u"VCALENDAR")) {
      if (!WriteTasksOrEventsTo(cursor, *children)) break;
    }
  }
  EndStreamedImport(true);
  return true;
}

bool SiImportMapping::BeginStreamedImport(const Reference<XScheduleSession>& session,
                                          const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType kind) {
  if (!cursor) return false;
  uidMapping_.FillUidMappingFromService(service_);
  dryRun_ = service_ != nullptr && service_->isDryRun();
  importType_ = kind;
  importSession_ = session;
  hostDeclared_.clear();
  zones_.setSession(session);
  ScheduleProcessRecordEvent event;
  event.Action = ScheduleProcessAction::WriteBegins;
  VetoableListeners(service_, event);
  return true;
}

void SiImportMapping::EndStreamedImport(bool calendars) {
  if (!calendars) return;
  ScheduleProcessRecordEvent event;
  event.Action = ScheduleProcessAction::WriteEnds;
  VetoableListeners(service_, event);
}

bool SiImportMapping::Cancelled() {
  if (service_ == nullptr || !service_->isCancelled()) return false;
  Drop(DiagnosticKind::ImportCancelled, {});
  return true;
}

bool SiImportMapping::WriteTasksOrEventsTo(const Reference<XScheduleUpdateCursor>& cursor,
                                       const SiPropertySequence& children) {
  ZoneSpans spans;
  for (const SiiCalendarProperty& component : children) NoteComponentSpans(component, spans);
  if (!WriteCalendarHeadTo(cursor, children, std::move(spans))) return false;
  const char16_t* wanted = importType_ == ScheduleImportType::Tasks ? u"VTODO" : u"VEVENT";
  for (const SiiCalendarProperty& child : children) {
    if (Cancelled()) return false;
    if (const SiPropertySequence* item = componentChildren(child, wanted)) WriteOneTaskOrEventTo(cursor, *item);
  }
  return true;
}

bool SiImportMapping::BeginStreamedCalendar(const Reference<XScheduleUpdateCursor>& cursor,
                                            const SiPropertySequence& children, ZoneSpans spans) {
  return WriteCalendarHeadTo(cursor, children, std::move(spans));
}

bool SiImportMapping::WriteStreamedComponent(const Reference<XScheduleUpdateCursor>& cursor,
                                             const SiiCalendarProperty& component) {
  if (Cancelled()) return false;
  const char16_t* wanted = importType_ == ScheduleImportType::Tasks ? u"VTODO" : u"VEVENT";
  if (const SiPropertySequence* item = componentChildren(component, wanted)) WriteOneTaskOrEventTo(cursor, *item);
  return true;
}

bool SiImportMapping::WriteCalendarHeadTo(const Reference<XScheduleUpdateCursor>& cursor,
                                          const SiPropertySequence& children, ZoneSpans spans) {
  // RFC 2445 4.1 makes the order of a calendar's components insignificant: the time zones
  // and the method are known before the first record, wherever they stand. A VTIMEZONE is
  // matched over the times the calendar uses in it.
  zoneSpans_ = std::move(spans.spans);
  fileZones_.clear();
  for (const SiiCalendarProperty& child : children) {
    if (Cancelled()) return false;
    if (const SiPropertySequence* zone = componentChildren(child, u"VTIMEZONE")) {
      (void)WriteTimeZoneTo(cursor, *zone);
    } else if (child.Name == u"METHOD") {
      if (!MapKeyword(child.ValueText, SiiCalMapper::_MethodMappings, methodNumber_)) {
        Drop(DiagnosticKind::ValueNotMapped, child.Name, child.ValueText);
      }
    }
  }
  return true;
}

bool SiImportMapping::WriteOneTaskOrEventTo(const Reference<XScheduleUpdateCursor>& cursor,
                                        const SiPropertySequence& children) {
  Reference<XPropertySet> record = cursor->getRecord();
  cursor->moveToNewRecord();
  current_ = RecordState();
  current_.inRecord = true;
  startDate_ = Date();  // a record without DTSTART repeats nothing of the record before it
  // One look at each child's name; the passes below go by what it found.
  enum : std::uint8_t { kOtherChild, kStartChild, kAlarmChild };
  childKinds_.clear();
  for (const SiiCalendarProperty& child : children) {
    std::uint8_t kind = kOtherChild;
    if (child.Name == u"DTSTART") {
      kind = kStartChild;
    } else if (child.Name == u"UID") {
      current_.uid = child.ValueText;
    } else if (componentChildren(child, u"VALARM")) {
      kind = kAlarmChild;
    }
    childKinds_.push_back(kind);
  }
  std::u16string_view writing;
  try {
    if (auto state = Reference<XPropertyState>::query(record)) state->setPropertyToDefault(kHostOwner);
    if (auto info = record->getPropertySetInfo(); info && info->hasPropertyByName(kHostMethod)) {
      SetINT16(record, kHostMethod, methodNumber_);
    }
    auto write = [&](const SiiCalendarProperty& child) {
      writing = nameOf(child);
      // A text value is held once, in ValueText: the rules take it as a string value.
      const Any text = HoldsText(child) ? Any(child.ValueText.str()) : Any();
      const Any& value = text.hasValue() ? text : child.Value.any();
      if (importType_ == ScheduleImportType::Tasks) {
        WriteOneTaskItemTo(record, writing, value, child);
      } else {
        WriteOneEventItemTo(record, writing, value, child);
      }
    };
    // The start comes first: durations, recurrences and triggers are measured from it
    // (RFC 2445 4.1: the order of properties is insignificant). Reminders come last, when
    // the end they may be related to is known.
    std::size_t at = 0;
    for (const SiiCalendarProperty& child : children) {
      if (childKinds_[at++] == kStartChild) write(child);
    }
    at = 0;
    for (const SiiCalendarProperty& child : children) {
      if (childKinds_[at++] == kOtherChild) write(child);
    }
    at = 0;
    for (const SiiCalendarProperty& child : children) {
      if (childKinds_[at++] == kAlarmChild) {
        writing = child.ValueText;
        (void)WriteReminderTo(record, *child.children());
      }
    }
  } catch (const Exception& e) {
    // A value the host refuses: the record is not stored at all rather than in part.
    if (!dynamic_cast<const IllegalArgumentException*>(&e) && !dynamic_cast<const UnknownPropertyException*>(&e) &&
        !dynamic_cast<const PropertyVetoException*>(&e) && !dynamic_cast<const IndexOutOfBoundsException*>(&e)) {
      throw;
    }
    current_.inRecord = false;
    SiDiagnostic d;
    d.Kind = DiagnosticKind::RecordRefused;
    d.Name = writing;
    d.Uid = current_.uid;
    d.Detail = e.Message;
    Report(std::move(d));
    return true;
  }
  current_.inRecord = false;
  ScheduleProcessRecordEvent event;
  event.Action = ScheduleProcessAction::Record;
  event.Record = Reference<XInterface>(record);
  event.ImportType = importType_;
  if (VetoableListeners(service_, event)) {
    SiDiagnostic d;
    d.Kind = DiagnosticKind::RecordVetoed;
    d.Uid = current_.uid;
    Report(std::move(d));
    return true;
  }
  // A dry run stops short of the insert only: the record was filled, offered and found
  // whole, and what it left out is reported as for a stored record.
  if (!dryRun_) cursor->insertRecord();
  for (SiDiagnostic& d : current_.drops) {
    d.Uid = current_.uid;
    Report(std::move(d));
  }
  current_.drops.clear();
  return true;
}

bool SiImportMapping::HostDeclares(const Reference<XPropertySet>& record, const std::u16string& name) {
  for (const auto& [known, answer] : hostDeclared_) {
    if (known == &name) return answer;
  }
  const Reference<XPropertySetInfo> info = record->getPropertySetInfo();
  const bool answer = !info || info->hasPropertyByName(name);
  hostDeclared_.emplace_back(&name, answer);
  return answer;
}

void SiImportMapping::WriteExtensionTo(const Reference<XPropertySet>& record, const SiiCalendarProperty& node) {
  if (!HostDeclares(record, kHostExtensions)) {
    Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
    return;
  }
  Reference<XPropertySet> extension = AppendToXList(kHostExtensions, record);
  if (!extension) return;
  // A parameter's first value as "NAME=value", each further one as "=value".
  Sequence<std::u16string> parameters;
  for (const SiParameter& p : node.Parameters) {
    bool first = true;
    for (const SiText& v : p.Values) {
      std::u16string entry = first ? p.Name.str() : std::u16string();
      entry += u'=';
      entry += v.view();
      parameters.vector().push_back(std::move(entry));
      first = false;
    }
    if (first) parameters.vector().push_back(p.Name.str() + u"=");
  }
  extension->setPropertyValue(kHostName, Any(node.Name.str()));
  if (parameters.hasElements()) extension->setPropertyValue(kHostParameters, Any(std::move(parameters)));
  extension->setPropertyValue(kHostValue, Any(node.ValueText.str()));
}

void SiImportMapping::WriteByPairing(const Reference<XPropertySet>& record, const SiImportPairing& row,
                                     const Any& value, const SiiCalendarProperty& node) {
  if (row.host != nullptr && !HostDeclares(record, *row.host)) {
    Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
    return;
  }
  switch (row.conversion) {
    case SiImportConversion::Text:
      SetProperty_UString(record, *row.host, value);
      break;
    case SiImportConversion::Bounded:
      // 0 means "undefined" (RFC 2445 4.8.1.9) and is left out without a word.
      if (!SetProperty_limitedINT16(record, *row.host, row.lowest, row.highest, value) && describe(value) != u"0") {
        Drop(DiagnosticKind::ValueOutOfRange, node.Name, node.ValueText);
      }
      break;
    case SiImportConversion::Keyword:
      if (!SetProperty_mappedINT16(record, *row.host, row.table, value)) {
        Drop(DiagnosticKind::ValueNotMapped, node.Name, node.ValueText);
      }
      break;
    case SiImportConversion::Boolean:
      SetProperty_BOOL(record, *row.host, value);
      break;
    case SiImportConversion::Moment: {
      const std::u16string& zone = ZoneOf(node);
      if (node.Name == u"DUE") NoteRecordZone(record, node, zone);
      WriteMoment(record, *row.host, node, zone);
      break;
    }
    case SiImportConversion::Version: {
      std::int32_t version = 0;
      if (const std::int32_t* i = value.get<std::int32_t>()) {
        version = *i;
      } else if (const std::int16_t* v = value.get<std::int16_t>()) {
        version = *v;
      }
      record->setPropertyValue(*row.host, Any(version));
      break;
    }
    case SiImportConversion::Link:
      WriteLinkTo(record, value, node);
      break;
    case SiImportConversion::Attendee:
      if (Reference<XPropertySet> participant = AppendToXList(kHostParticipants, record)) {
        WriteParticipantTo(participant, node.Name, &node, value, false);
      }
      break;
    case SiImportConversion::Organizer: {
      Any owner = record->getPropertyValue(kHostOwner);
      if (auto participant = owner.queryInterface<XPropertySet>()) {
        WriteParticipantTo(participant, node.Name, &node, value, true);
        record->setPropertyValue(kHostOwner, owner);
      } else {
        Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
      }
      break;
    }
    case SiImportConversion::EventStart:
    case SiImportConversion::EventEnd:
      WriteOneEventStartAndEndDate(record, row.property, value, node);
      break;
    case SiImportConversion::TaskStart: {
      const std::u16string& zone = ZoneOf(node);
      NoteRecordZone(record, node, zone);
      WriteMoment(record, *row.host, node, zone);
      break;
    }
    case SiImportConversion::Duration:
      WriteDurationTo(record, value, node);
      break;
    case SiImportConversion::Recurrence:
      WriteRecurrencesTo(record, row.property, value, node);
      break;
    case SiImportConversion::RecurrenceId: {
      // The instance of the series (same UID) this record replaces; a host without the
      // property keeps the record as one of its own.
      if (!Declares(record, *row.host)) {
        Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
        break;
      }
      // RFC 5545 3.8.4.4: RANGE=THISANDFUTURE also changes the later instances, which the
      // host cannot say; the record replaces this one instance.
      const std::u16string range = GetParameter(node.Parameters, u"RANGE");
      if (!range.empty()) Drop(DiagnosticKind::RecurrencePartDropped, u"RANGE", range);
      const SiTimeValue* time = node.Value.get<SiTimeValue>();
      const Any day = importType_ == ScheduleImportType::Events ? record->getPropertyValue(kHostDayEvent) : Any();
      if (time != nullptr && !time->isDate() && day.get<bool>() != nullptr && *day.get<bool>()) {
        // An instance of a series of days is its day, kept as the record keeps its own
        // start (Exchange writes a moved all-day instance's id as midnight of the day in a
        // zone: 20201217T000000 in Berlin is the instance of 17 December, not the 16th in UTC).
        (void)ZoneOf(node);
        record->setPropertyValue(*row.host, Any(zones_.toUtc(DateTime(time->Value.date, Time()), current_.zone)));
        break;
      }
      WriteMoment(record, *row.host, node, ZoneOf(node));
      break;
    }
    case SiImportConversion::Dropped:
      Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
      break;
  }
}

bool SiImportMapping::Declares(const Reference<XPropertySet>& set, const std::u16string& name) {
  const Reference<XPropertySetInfo> info = set ? set->getPropertySetInfo() : Reference<XPropertySetInfo>();
  return info && info->hasPropertyByName(name);
}

void SiImportMapping::WriteLinkTo(const Reference<XPropertySet>& record, const Any& value,
                                  const SiiCalendarProperty& node) {
  const std::u16string* uri = value.get<std::u16string>();
  if (uri == nullptr) {
    Drop(DiagnosticKind::PropertyDropped, node.Name, u"inline attachment");
    return;
  }
  Reference<XPropertySet> link = AppendToXList(kHostLinks, record);
  if (!link) return;
  std::u16string linkName = *uri;
  if (const SiParameter* p = FindFirstParameter(node.Parameters, u"X-NAME")) linkName = p->getTextFromParam(0);
  link->setPropertyValue(kHostName, Any(linkName.empty() ? *uri : linkName));
  link->setPropertyValue(kHostURL, Any(*uri));
}

namespace {

// A duration's nominal days (weeks and days) and exact seconds (hours, minutes, seconds), each
// with the duration's sign (RFC 5545 3.3.6); nullopt for a text that is no duration.
struct NominalDuration {
  std::int64_t days = 0;
  std::int64_t seconds = 0;
};
std::optional<NominalDuration> nominalDuration(std::u16string_view text) {
  std::size_t i = 0;
  int sign = 1;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) sign = text[i++] == u'-' ? -1 : 1;
  if (i >= text.size() || (text[i] != u'P' && text[i] != u'p')) return std::nullopt;
  ++i;
  NominalDuration d;
  bool inTime = false;
  bool any = false;
  // A duration of more digits than this is no duration a calendar means.
  constexpr int kMostDigits = 9;
  while (i < text.size()) {
    if (text[i] == u'T' || text[i] == u't') {
      inTime = true;
      ++i;
      continue;
    }
    std::int64_t n = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      if (++digits > kMostDigits) return std::nullopt;
      n = n * 10 + (text[i++] - u'0');
    }
    if (digits == 0 || i >= text.size()) return std::nullopt;
    const char16_t unit = text[i++];
    if (!inTime && (unit == u'W' || unit == u'w')) {
      d.days += 7 * n;
    } else if (!inTime && (unit == u'D' || unit == u'd')) {
      d.days += n;
    } else if (inTime && (unit == u'H' || unit == u'h')) {
      d.seconds += 3600 * n;
    } else if (inTime && (unit == u'M' || unit == u'm')) {
      d.seconds += 60 * n;
    } else if (inTime && (unit == u'S' || unit == u's')) {
      d.seconds += n;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  d.days *= sign;
  d.seconds *= sign;
  return d;
}

}  // namespace

void SiImportMapping::WriteDurationTo(const Reference<XPropertySet>& record, const Any& value,
                                      const SiiCalendarProperty& node) {
  const std::int32_t* seconds = value.get<std::int32_t>();
  const Any start = record->getPropertyValue(kHostStartDate);
  const DateTime* startUtc = start.get<DateTime>();
  if (seconds == nullptr || startUtc == nullptr) {
    Drop(DiagnosticKind::PropertyDropped, node.Name, node.ValueText);
    return;
  }
  DateTime end = *startUtc;
  const std::optional<NominalDuration> nominal = nominalDuration(node.ValueText.view());
  if (!nominal || nominal->days == 0 || nominal->days * 86400 + nominal->seconds != *seconds ||
      current_.start == nullptr) {
    // Exact: the start is stored in UTC already, the end is the same instant plus the
    // duration, with no second zone conversion.
    end.addSeconds(*seconds);
    record->setPropertyValue(kHostEndDate, Any(end));
    return;
  }
  // Days and weeks are nominal (RFC 5545 3.3.6): across a change of offset the end keeps the
  // start's wall-clock time in the start's zone; hours, minutes and seconds are exact.
  const SiiCalendarProperty& startNode = *current_.start;
  const std::u16string& zone = ZoneOf(startNode);
  const SiZoneRules* own = zone.empty() ? fileZoneOf(startNode) : nullptr;
  DateTime local = *startUtc;
  if (!zone.empty()) {
    local = zones_.toZone(*startUtc, zone);
  } else if (own != nullptr) {
    local = DateTime::fromSeconds(startUtc->toSeconds() + own->offsetAt(startUtc->toSeconds()));
    local.time.HundredthSeconds = startUtc->time.HundredthSeconds;
  }
  local.addSeconds(nominal->days * 86400);
  end = LocalToUtc(local, startNode, zone);
  end.addSeconds(nominal->seconds);
  record->setPropertyValue(kHostEndDate, Any(end));
}

const std::u16string& SiImportMapping::ZoneOf(const SiiCalendarProperty& node) {
  EnsureZoneKnown(node);
  return timeZoneOf(node);
}

void SiImportMapping::WriteMoment(const Reference<XPropertySet>& record, const std::u16string& host,
                                  const SiiCalendarProperty& node, const std::u16string& zone) {
  const SiTimeValue* time = node.Value.get<SiTimeValue>();
  if (time == nullptr) {
    Drop(DiagnosticKind::ValueNotMapped, node.Name, node.ValueText);
    return;
  }
  if (!time->Zone.empty() && zone.empty() && fileZoneOf(node) == nullptr) {
    Drop(DiagnosticKind::TimeZoneUnknown, node.Name, time->Zone);
  } else if (time->Zone.empty() && FindFirstParameter(node.Parameters, u"TZID") != nullptr) {
    // "TZID=" names no zone: the time is kept as written (floating), never taken as UTC.
    Drop(DiagnosticKind::TimeZoneUnknown, node.Name, u"an empty TZID");
  }
  SetProperty_DateTime(record, host, *time, node, zone);
}

void SiImportMapping::NoteRecordZone(const Reference<XPropertySet>& record, const SiiCalendarProperty& node,
                                     const std::u16string& zone) {
  const SiTimeValue* time = node.Value.get<SiTimeValue>();
  // A time in a zone that the file alone describes is stored in UTC, and the record keeps UTC.
  const std::u16string& given = zone.empty() && time != nullptr && !WrittenAsDay(node) && fileZoneOf(node) != nullptr
                                    ? static_cast<const std::u16string&>(kUtcZoneName)
                                    : zone;
  if (!given.empty()) {
    if (node.Name == u"DUE" && !current_.zone.empty()) return;
    current_.zone = given;
    record->setPropertyValue(kHostTimeZoneUid, Any(given));
  } else if (time != nullptr && time->isUtc() && time->Zone.empty()) {
    // A UTC time keeps its zone, so that the export writes it in UTC again, not floating.
    if (!current_.zone.empty() || current_.floating) return;
    current_.zone = ScheduleZones::kUtcZone;
    record->setPropertyValue(kHostTimeZoneUid, Any(current_.zone));
  } else if (node.Name == u"DTSTART") {
    current_.floating = SiZoneParameter(node.Parameters).empty();
  }
}

bool SiImportMapping::WriteOneScheduleItemTo(const Reference<XPropertySet>& record, std::u16string_view name,
                                             const Any& value, const SiiCalendarProperty& node) {
  const SiImportPairing* row = findImportPairing(name, importType_);
  if (row != nullptr && row->records == SiRecords::Both) WriteByPairing(record, *row, value, node);
  return true;
}

bool SiImportMapping::WriteOneEventItemTo(const Reference<XPropertySet>& record, std::u16string_view name,
                                          const Any& value, const SiiCalendarProperty& node) {
  if (const SiImportPairing* row = findImportPairing(name, ScheduleImportType::Events)) {
    WriteByPairing(record, *row, value, node);
  } else if (isVerbatim(aSiVEventList, name)) {
    WriteExtensionTo(record, node);
  }
  return true;
}

bool SiImportMapping::WriteOneTaskItemTo(const Reference<XPropertySet>& record, std::u16string_view name,
                                         const Any& value, const SiiCalendarProperty& node) {
  if (const SiImportPairing* row = findImportPairing(name, ScheduleImportType::Tasks)) {
    WriteByPairing(record, *row, value, node);
  } else if (isVerbatim(aSiVTodoList, name)) {
    WriteExtensionTo(record, node);
  }
  return true;
}

bool SiImportMapping::WriteOneEventStartAndEndDate(const Reference<XPropertySet>& record, std::u16string_view name,
                                               const Any& value, const SiiCalendarProperty& node) {
  if (name != u"DTSTART" && name != u"DTEND") return true;
  const bool day = WrittenAsDay(node);
  record->setPropertyValue(kHostDayEvent, Any(day));
  if (day && getType(node) != SiValueType::Date) {
    Drop(DiagnosticKind::TimeReadAsDay, node.Name, node.ValueText);
  }
  // One lookup of the node's zone serves the record's zone and the conversion.
  const std::u16string& zone = ZoneOf(node);
  if (name == u"DTSTART") {
    current_.start = &node;
    NoteRecordZone(record, node, zone);
    WriteMoment(record, kHostStartDate, node, zone);
    if (const SiTimeValue* time = value.get<SiTimeValue>()) startDate_ = time->Value.date;
    return true;
  }
  const SiTimeValue* time = node.Value.get<SiTimeValue>();
  if (time != nullptr && time->Kind == SiTimeKind::Floating && current_.start != nullptr &&
      !SiZoneParameter(current_.start->Parameters).empty()) {
    // A floating end of a zoned start is a wall-clock time of the start's zone (RFC 5545
    // leaves the pair undefined; readers take the end in the start's zone).
    const std::u16string& startZone = ZoneOf(*current_.start);
    record->setPropertyValue(kHostEndDate, Any(LocalToUtc(time->Value, *current_.start, startZone)));
    return true;
  }
  WriteMoment(record, kHostEndDate, node, zone);
  return true;
}

bool SiImportMapping::WrittenAsDay(const SiiCalendarProperty& node) {
  if (getType(node) == SiValueType::Date) return true;
  const SiTimeValue* time = node.Value.get<SiTimeValue>();
  if (time == nullptr) return false;
  if (time->isDate()) return true;
  // "20041225" without VALUE=DATE: a date written as a date-time, which other readers take
  // as the day it names.
  const std::u16string_view text = node.ValueText.view();
  return text.find(u'T') == std::u16string_view::npos && text.find(u't') == std::u16string_view::npos;
}

bool SiImportMapping::WriteParticipantTo(const Reference<XPropertySet>& participant, std::u16string_view,
                                     const SiiCalendarProperty* node, const Any& value, bool owner) {
  const ParticipantParameters& names = owner ? kOwnerParameters : kAttendeeParameters;
  static const std::u16string kNoAddress;
  const std::u16string* given = value.get<std::u16string>();
  const std::u16string& address = given != nullptr ? *given : kNoAddress;
  // The address as the URL parser writes it, then as the UID mapping rewrites it.
  participant->setPropertyValue(kHostAddress, Any(uidMapping_.GetMappedUid(normalizedAddress(address))));
  SetINT16(participant, kHostState, 1);
  bool named = false;
  if (node != nullptr) {
    for (const SiParameter& p : node->Parameters) {
      const std::u16string_view first = p.Values.empty() ? std::u16string_view() : p.Values.front().view();
      if (p.Name == u"CN") {
        participant->setPropertyValue(kHostName, Any(SiQxHelperFunctions::RemoveDoubleQuote(first)));
        named = true;
      } else if (p.Name == names.role) {
        std::int16_t role = 0;
        if (MapKeyword(first, SiiCalMapper::_ParticipantRoleMappings, role)) {
          SetINT16(participant, kHostRole, role);
        } else {
          Drop(DiagnosticKind::ValueNotMapped, p.Name, first);
        }
      } else if (p.Name == names.state) {
        std::int16_t state = 0;
        if (MapKeyword(first, SiiCalMapper::_ParticipantStateMappings, state)) {
          SetINT16(participant, kHostState, state);
        } else {
          Drop(DiagnosticKind::ValueNotMapped, p.Name, first);
        }
      } else if (p.Name == u"X-NOTE") {
        participant->setPropertyValue(kHostNotes, Any(std::u16string(first)));
      } else if (p.Name == names.address) {
        participant->setPropertyValue(kHostResourceUid, Any(uidMapping_.GetMappedUid(std::u16string(first))));
      } else if (p.Name == u"X-UPDATE") {
        if (first == u"TRUE" || first == u"FALSE") participant->setPropertyValue(kHostUpdateCalendar, Any(first == u"TRUE"));
      }
    }
  }
  if (!named) participant->setPropertyValue(kHostName, Any(address));
  return true;
}

}  // namespace si
