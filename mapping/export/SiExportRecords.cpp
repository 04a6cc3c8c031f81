// Export of events and tasks: host records into a VCALENDAR property tree.
#include <chrono>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/SiDateTime.h"
#include "mapping/SiQxHelperFunctions.h"
#include "mapping/SiiCalMapper.h"
#include "mapping/SiExportMapping.h"
#include "mapping/export/SiExportValues.h"
#include "platform/TextEncoding.h"

namespace si {

using namespace exportvalues;
using PropertyList = SiAddProperty::PropertyList;

namespace {

SiiCalendarProperty component(std::u16string_view name, PropertyList children) {
  SiiCalendarProperty node;
  node.Name = u"BEGIN";
  node.ValueText = name;
  node.Value = Any(SiPropertySequence(std::move(children)));
  return node;
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// RFC 2445 4.8.7.2: DTSTAMP is in UTC.
std::u16string currentStampInUtc() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return widen(SiDateTime::DateTime2String(DateTime::fromSeconds(seconds))) + u"Z";
}

ScheduleProcessRecordEvent eventOf(std::int32_t action) {
  ScheduleProcessRecordEvent event;
  event.Action = action;
  return event;
}

bool lookup(const std::vector<std::u16string>& list, const std::u16string& value) {
  for (const std::u16string& entry : list) {
    if (entry == value) return true;
  }
  return false;
}

}  // namespace

std::u16string SiExportMapping::INTToUString(std::int32_t value) { return widen(std::to_string(value)); }

void SiExportMapping::ReportUnmapped(const Reference<XPropertySet>&, std::u16string_view property, std::int32_t value) {
  Report({.Line = 0, .Kind = DiagnosticKind::ValueNotMapped, .Name = std::u16string(property), .Uid = currentUid_,
          .Detail = INTToUString(value)});
}

bool SiExportMapping::ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                                SiPropertySequence& output, ScheduleImportType kind) {
  importType_ = kind;
  addProperty_.setSession(session);
  addProperty_.ClearParameter();
  addProperty_.ClearUnknownZones();
  uidMapping_.FillUidMappingFromService(service_);
  VetoableListeners(service_, eventOf(0));
  ReadiCalendarItemsFrom(cursor, output);
  return true;
}

bool SiExportMapping::ReadiCalendarItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output) {
  VetoableListeners(service_, eventOf(3));
  SiPropertySequence children;
  ReadItemsFrom(cursor, children);
  SiiCalendarProperty calendar = component(u"VCALENDAR", {});
  calendar.Value = Any(std::move(children));
  // Moved, not copied: a braced list would copy the whole tree once more.
  std::vector<SiiCalendarProperty> root;
  root.push_back(std::move(calendar));
  output = SiPropertySequence(std::move(root));
  VetoableListeners(service_, eventOf(5));
  return true;
}

std::u16string SiExportMapping::ReadMETHOD(const Reference<XScheduleCursor>& cursor) {
  Reference<XPropertySet> record = cursor->getRecord();
  cursor->first();
  std::u16string keyword = u"PUBLISH";
  if (auto method = int16Of(record->getPropertyValue(u"Method"))) {
    (void)SiMapper::MapUStringFor(*method, SiiCalMapper::_MethodMappings, keyword);
  }
  return keyword;
}

bool SiExportMapping::ReadItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output) {
  if (!cursor || !cursor->first()) return false;
  stamp_ = currentStampInUtc();
  PropertyList list;
  addProperty_.AddProp_UString(list, u"PRODID", kProductId, false);
  addProperty_.AddProp_UString(list, u"VERSION", u"2.0", false);
  addProperty_.AddProp_UString(list, u"METHOD", ReadMETHOD(cursor), false);
  Reference<XPropertySet> record = cursor->getRecord();
  if (auto direct = Reference<XScheduleDirectCursor>::query(cursor)) {
    cursor->prepareDirectAccess();
    (void)direct->getDirectPosition();
    cursor->first();
  }
  // One walk over the records: each zone's VTIMEZONE is made when a record first names it,
  // before that record is read (so that a zone the host does not know is known as such), and
  // the VTIMEZONE components go before all records, in the order of first use.
  const bool zones = static_cast<bool>(addProperty_.getSession());
  std::vector<std::u16string> handled;
  PropertyList items;
  const bool events = importType_ == ScheduleImportType::Events;
  const bool tasks = importType_ == ScheduleImportType::Tasks;
  for (bool more = cursor->first(); more; more = cursor->next(1)) {
    if (service_ != nullptr && service_->isCancelled()) return false;
    if (zones) ReadTimeZoneOf(record, handled, list);
    currentUid_ = stringOf(record->getPropertyValue(u"Uid"));
    SiPropertySequence children;
    const std::size_t nulls = addProperty_.droppedNulls();
    if (events) ReadEventFrom(record, children);
    if (tasks) ReadTaskFrom(record, children);
    if (addProperty_.droppedNulls() != nulls) {
      Report({.Line = 0, .Kind = DiagnosticKind::NulLeftOut, .Name = u"", .Uid = currentUid_,
              .Detail = INTToUString(static_cast<std::int32_t>(addProperty_.droppedNulls() - nulls))});
    }
    ScheduleProcessRecordEvent event = eventOf(4);
    event.Record = Reference<XInterface>(record);
    event.ImportType = importType_;
    if (VetoableListeners(service_, event)) {
      Report({.Line = 0, .Kind = DiagnosticKind::RecordVetoed, .Name = u"", .Uid = currentUid_, .Detail = u""});
      continue;
    }
    SiiCalendarProperty& node = items.emplace_back();
    node.Name = u"BEGIN";
    node.ValueText = events ? u"VEVENT" : tasks ? u"VTODO" : u"";
    node.Value = Any(std::move(children));
  }
  currentUid_.clear();
  list.reserve(list.size() + items.size());
  std::move(items.begin(), items.end(), std::back_inserter(list));
  output = SiPropertySequence(std::move(list));
  return true;
}

void SiExportMapping::ReadTimeZoneOf(const Reference<XPropertySet>& record, std::vector<std::u16string>& handled,
                                 std::vector<SiiCalendarProperty>& list) {
  const Any value = record->getPropertyValue(u"TimeZoneUid");
  const std::u16string* zone = value.get<std::u16string>();
  if (zone == nullptr || zone->empty() || *zone == SiAddProperty::kUtcZone || lookup(handled, *zone)) return;
  handled.push_back(*zone);
  addProperty_.setTimeZonePass(true);
  SiPropertySequence children;
  const bool described = ReadTimeZoneFrom(GetTimeZoneCursorFrom(addProperty_.getSession(), *zone), *zone, children);
  addProperty_.setTimeZonePass(false);
  if (!described) {
    addProperty_.AddUnknownZone(*zone);
    Report({.Line = 0, .Kind = DiagnosticKind::TimeZoneUnknown, .Name = u"TZID", .Uid = u"", .Detail = *zone});
    return;
  }
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = u"BEGIN";
  node.ValueText = u"VTIMEZONE";
  node.Value = Any(std::move(children));
}

bool SiExportMapping::ReadScheduleItemsFrom(const Reference<XPropertySet>& record, std::vector<SiiCalendarProperty>& list) {
  SiAddProperty& add = addProperty_;
  add.AddProp_UString(list, u"UID", u"Uid", record, false);
  add.AddProp_UString(list, u"SUMMARY", u"Title", record, true);
  add.AddProp_UString(list, u"DESCRIPTION", u"Description", record, true);
  // RFC 2445 4.8.1.2: CATEGORIES is a comma-separated list; the host keeps it as that list's
  // text, so every character but the separating commas is escaped.
  const std::u16string categories = stringOf(record->getPropertyValue(u"Categories"));
  if (!categories.empty()) {
    std::u16string text;
    std::size_t start = 0;
    for (std::size_t comma; (comma = categories.find(u',', start)) != std::u16string::npos; start = comma + 1) {
      text += SiAddProperty::EscapeString(std::u16string_view(categories).substr(start, comma - start));
      text += u',';
    }
    text += SiAddProperty::EscapeString(std::u16string_view(categories).substr(start));
    add.AddProp_UString(list, u"CATEGORIES", text, false);
  }
  const Any priorityValue = record->getPropertyValue(u"Priority");
  if (const std::int16_t* priority = priorityValue.get<std::int16_t>()) {
    add.AddProp_UString(list, u"PRIORITY", INTToUString(*priority), false);
  }
  const Any access = record->getPropertyValue(u"AccessLevel");
  if (access.hasValue()) {
    std::u16string keyword;
    const std::int16_t level = int16Of(access).value_or(0);
    if (!SiMapper::MapUStringFor(level, SiiCalMapper::_AccessLevelMappings, keyword)) {
      ReportUnmapped(record, u"CLASS", level);
    }
    add.AddProp_UString(list, u"CLASS", keyword, false);
  }
  forEachFromLast(record, u"Links", [&](const Reference<XPropertySet>& link) { ReadLinksFrom(link, list); });
  add.AddProp_BOOL(list, u"X-ARCHIVED", u"Archived", record);
  forEachFromLast(record, u"Participants",
                  [&](const Reference<XPropertySet>& p) { ReadParticipantsFrom(p, record, list, false); });
  if (stamp_.empty()) stamp_ = currentStampInUtc();
  add.AddProp_UString(list, u"DTSTAMP", stamp_, false);
  if (auto version = int32Of(record->getPropertyValue(u"OwnerVersion"))) {
    add.AddProp_UString(list, u"SEQUENCE", INTToUString(*version), false);
  }
  ReadOrganizerFrom(record, list);
  return true;
}

void SiExportMapping::ReadOrganizerFrom(const Reference<XPropertySet>& record, PropertyList& list) {
  Reference<XPropertySet> owner = record->getPropertyValue(u"Owner").queryInterface<XPropertySet>();
  if (!owner) return;
  const Any resource = owner->getPropertyValue(u"ResourceUid");
  const std::int32_t mode = service_ != nullptr ? service_->getOwnerUidMode() : 0;
  bool add = mode == 0;
  if (mode == 1) {
    add = !resource.hasValue() ||
          !SiQxHelperFunctions::CalendarURLEqual(stringOf(resource), service_->getOwnerUid(), &hostResolver_);
  }
  if (add) ReadParticipantsFrom(owner, record, list, true);
}

bool SiExportMapping::ReadParticipantsFrom(const Reference<XPropertySet>& participant, const Reference<XPropertySet>&,
                                       PropertyList& list, bool organizer) {
  SiAddProperty& add = addProperty_;
  const std::u16string address = stringOf(participant->getPropertyValue(u"Address"));
  add.SetParameter(u"CN", stringOf(participant->getPropertyValue(u"Name")));
  std::u16string keyword;
  if (auto role = int16Of(participant->getPropertyValue(u"Role"))) {
    if (SiMapper::MapUStringFor(*role, SiiCalMapper::_ParticipantRoleMappings, keyword)) {
      add.SetParameter(organizer ? u"X-ROLE" : u"ROLE", keyword);
    } else {
      ReportUnmapped(participant, u"ROLE", *role);
    }
  }
  if (auto state = int16Of(participant->getPropertyValue(u"State"))) {
    keyword.clear();
    if (SiMapper::MapUStringFor(*state, SiiCalMapper::_ParticipantStateMappings, keyword)) {
      add.SetParameter(organizer ? u"X-PARTSTAT" : u"PARTSTAT", keyword);
    } else {
      ReportUnmapped(participant, u"PARTSTAT", *state);
    }
  }
  const Any updateValue = participant->getPropertyValue(u"UpdateCalendar");
  if (const bool* update = updateValue.get<bool>()) {
    add.SetParameter(u"X-UPDATE", *update ? u"TRUE" : u"FALSE");
  }
  const Any resourceValue = participant->getPropertyValue(u"ResourceUid");
  if (const std::u16string* resource = resourceValue.get<std::u16string>()) {
    add.SetParameter(organizer ? u"X-CALENDARADDRESS" : u"X-ADDRESS", uidMapping_.GetMappedUid(*resource));
  }
  add.SetParameter(u"X-NOTE", stringOf(participant->getPropertyValue(u"Notes")));
  add.AddProp_UString(list, organizer ? u"ORGANIZER" : u"ATTENDEE", address, false);
  return true;
}

bool SiExportMapping::ReadLinksFrom(const Reference<XPropertySet>& link, PropertyList& list) {
  const Any name = link->getPropertyValue(u"Name");
  if (name.hasValue()) {
    addProperty_.SetParameter(u"X-NAME", stringOf(name));
    const Any url = link->getPropertyValue(u"URL");
    if (url.hasValue()) addProperty_.AddProp_UString(list, u"ATTACH", stringOf(url), false);
  }
  addProperty_.ClearParameter();
  return true;
}

bool SiExportMapping::ReadStartAndEndDate(const Reference<XPropertySet>& record, PropertyList& list) {
  const bool dayEvent = boolOf(record->getPropertyValue(u"DayEvent"));
  addProperty_.AddProp_DateTime(list, u"DTSTART", u"StartDate", record, dayEvent);
  addProperty_.AddProp_DateTime(list, u"DTEND", u"EndDate", record, dayEvent);
  return true;
}

bool SiExportMapping::ReadEventFrom(const Reference<XPropertySet>& record, SiPropertySequence& output) {
  PropertyList list;
  ReadScheduleItemsFrom(record, list);
  ReadStartAndEndDate(record, list);
  addProperty_.AddProp_UString(list, u"LOCATION", u"Location", record, true);
  const Any busy = record->getPropertyValue(u"BusyType");
  if (busy.hasValue()) {
    std::u16string keyword;
    const std::int16_t type = int16Of(busy).value_or(0);
    if (!SiMapper::MapUStringFor(type, SiiCalMapper::_EventXBusyTypeMappings, keyword)) {
      ReportUnmapped(record, u"X-BUSYTYPE", type);
    }
    addProperty_.AddProp_UString(list, u"X-BUSYTYPE", keyword, false);
  }
  forEachFromLast(record, u"Reminders",
                  [&](const Reference<XPropertySet>& reminder) { ReadReminderFrom(reminder, record, list); });
  forEachFromLast(record, u"Recurrences",
                  [&](const Reference<XPropertySet>& recurrence) { ReadRecurrenceFrom(recurrence, record, list); });
  output = SiPropertySequence(std::move(list));
  return true;
}

bool SiExportMapping::ReadTaskFrom(const Reference<XPropertySet>& record, SiPropertySequence& output) {
  PropertyList list;
  ReadScheduleItemsFrom(record, list);
  const Any state = record->getPropertyValue(u"TaskState");
  if (state.hasValue()) {
    std::u16string keyword;
    const std::int16_t value = int16Of(state).value_or(0);
    if (!SiMapper::MapUStringFor(value, SiiCalMapper::_XTaskStateMappings, keyword)) {
      ReportUnmapped(record, u"X-TASKSTATE", value);
    }
    addProperty_.AddProp_UString(list, u"X-TASKSTATE", keyword, false);
  }
  if (auto percent = int16Of(record->getPropertyValue(u"CompletionPercentage"))) {
    addProperty_.AddProp_UString(list, u"PERCENT-COMPLETE", INTToUString(*percent), false);
  }
  addProperty_.AddProp_DateTime(list, u"DTSTART", u"StartDate", record, false);
  addProperty_.AddProp_DateTime(list, u"DUE", u"DueDate", record, false);
  // RFC 5545 3.8.2.1: COMPLETED is always in UTC, whatever the task's zone.
  const Any completedValue = record->getPropertyValue(u"CompletionDate");
  if (const DateTime* completed = completedValue.get<DateTime>()) {
    addProperty_.AddProp_DateTime(list, u"COMPLETED", *completed, std::u16string(SiAddProperty::kUtcZone), false);
  }
  addProperty_.AddProp_DateTime(list, u"X-CLOSEDATE", u"CloseDate", record, false);
  output = SiPropertySequence(std::move(list));
  return true;
}

}  // namespace si
