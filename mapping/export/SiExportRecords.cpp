// Export of events and tasks: host records into a VCALENDAR property tree.
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/SiDateTime.h"
#include "mapping/SiQxHelperFunctions.h"
#include "mapping/SiPairings.h"
#include "mapping/SiiCalMapper.h"
#include "mapping/SiExportMapping.h"
#include "mapping/export/SiExportValues.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/SchedulePropertyNames.h"

namespace si {

using namespace exportvalues;
using PropertyList = SiAddProperty::PropertyList;

namespace {

// A component is a node named BEGIN whose text is the component's name and whose typed value holds
// the children.
SiiCalendarProperty component(std::u16string_view name, PropertyList children) {
  SiiCalendarProperty node;
  node.Name = u"BEGIN";
  node.ValueText = name;
  node.Value = Any(SiPropertySequence(std::move(children)));
  return node;
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// RFC 5545 3.8.7.2: DTSTAMP is in UTC.
SiTimeValue currentStampInUtc() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return SiTimeValue{DateTime::fromSeconds(seconds), SiTimeKind::Utc, {}};
}

// Only the action is set; the caller fills in the record and import type where the action needs
// them.
ScheduleProcessRecordEvent eventOf(ScheduleProcessAction action) {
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

// std::to_string gives only digits and a minus sign, so widening char by char is enough.
std::u16string SiExportMapping::INTToUString(std::int32_t value) { return widen(std::to_string(value)); }

// The diagnostic names the record through currentUid_, which WalkItems sets before it reads a
// record, and carries the unmapped number as text.
void SiExportMapping::ReportUnmapped(const Reference<XPropertySet>&, std::u16string_view property, std::int32_t value) {
  Report({.Line = 0, .Kind = DiagnosticKind::ValueNotMapped, .Name = std::u16string(property), .Uid = currentUid_,
          .Detail = INTToUString(value)});
}

bool SiExportMapping::ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                                SiPropertySequence& output, ScheduleImportType kind) {
  importType_ = kind;
  declared_.clear();
  // The session has to be set before the walk, because WalkItems writes time zones only when there
  // is one.
  addProperty_.setSession(session);
  // Parameters left waiting by an earlier run would otherwise land on PRODID, the first property
  // the walk appends.
  addProperty_.ClearParameter();
  addProperty_.ClearUnknownZones();
  // ReadParticipantsFrom looks up resource ids in this mapping, so it is filled before any record
  // is read.
  uidMapping_.FillUidMappingFromService(service_);
  VetoableListeners(service_, eventOf(ScheduleProcessAction::ReadBegins));
  ReadiCalendarItemsFrom(cursor, output);
  return true;
}

bool SiExportMapping::ReadiCalendarItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output) {
  VetoableListeners(service_, eventOf(ScheduleProcessAction::WriteBegins));
  SiPropertySequence children;
  // The result is not checked: when the walk stops early, `children` stays empty and the output is
  // a VCALENDAR without content.
  ReadItemsFrom(cursor, children);
  SiiCalendarProperty calendar = component(u"VCALENDAR", {});
  calendar.Value = Any(std::move(children));
  // Moved, not copied: a braced list would copy the whole tree once more.
  std::vector<SiiCalendarProperty> root;
  root.push_back(std::move(calendar));
  output = SiPropertySequence(std::move(root));
  VetoableListeners(service_, eventOf(ScheduleProcessAction::WriteEnds));
  return true;
}

// The streaming counterpart of the tree export. Each record goes to the writer as soon as
// WalkItems has made it, so the whole calendar is never held as one tree. The listeners hear
// ReadBegins, WriteBegins and WriteEnds in the same order as in the tree form.
bool SiExportMapping::StreamItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                                      SiTreeStreamWriter& writer, ScheduleImportType kind) {
  importType_ = kind;
  addProperty_.setSession(session);
  addProperty_.ClearParameter();
  addProperty_.ClearUnknownZones();
  uidMapping_.FillUidMappingFromService(service_);
  VetoableListeners(service_, eventOf(ScheduleProcessAction::ReadBegins));
  VetoableListeners(service_, eventOf(ScheduleProcessAction::WriteBegins));
  bool begun = false;
  const bool walked = WalkItems(
      cursor,
      [&](const PropertyList& leading) {
        writer.Begin(u"VCALENDAR", SiPropertySequence(leading));
        begun = true;
      },
      [&](SiiCalendarProperty&& item) { writer.Write(item); });
  // A cursor without records, or a run cancelled before the first record, is an empty
  // calendar, as the tree of ReadiCalendarItemsFrom is.
  if (!begun) writer.Begin(u"VCALENDAR", SiPropertySequence());
  // The calendar is closed after a cancelled walk too, so the records already written stand in a
  // complete VCALENDAR, while the false result tells the caller that the walk did not finish.
  writer.End();
  VetoableListeners(service_, eventOf(ScheduleProcessAction::WriteEnds));
  return walked;
}

// The method of the first record is used for the whole calendar. Without a method value the
// keyword stays PUBLISH. The record is fetched once and shows the row the cursor stands on, so
// moving to the first row before the read is enough.
std::u16string SiExportMapping::ReadMETHOD(const Reference<XScheduleCursor>& cursor) {
  Reference<XPropertySet> record = cursor->getRecord();
  cursor->first();
  std::u16string keyword = u"PUBLISH";
  if (auto method = int16Of(record->getPropertyValue(kHostMethod))) {
    (void)SiMapper::MapUStringFor(*method, SiiCalMapper::_MethodMappings, keyword);
  }
  return keyword;
}

bool SiExportMapping::ReadItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output) {
  PropertyList list;
  PropertyList items;
  const bool walked = WalkItems(
      cursor, [&](const PropertyList& leading) { list = leading; },
      [&](SiiCalendarProperty&& item) { items.push_back(std::move(item)); });
  // A cancelled walk drops the records collected so far and leaves `output` untouched.
  if (!walked) return false;
  list.reserve(list.size() + items.size());
  std::move(items.begin(), items.end(), std::back_inserter(list));
  output = SiPropertySequence(std::move(list));
  return true;
}

// Walks the cursor twice, first for the zones and then for the records. `leading` gets the
// calendar properties and VTIMEZONE nodes once, before the first `item`. False means no records or
// a cancelled run; `leading` may then not have been called, and callers have to cope with that.
bool SiExportMapping::WalkItems(const Reference<XScheduleCursor>& cursor,
                                const std::function<void(const PropertyList&)>& leading,
                                const std::function<void(SiiCalendarProperty&&)>& item) {
  if (!cursor || !cursor->first()) return false;
  // Taken once per walk, so that all records of one export carry the same DTSTAMP.
  stamp_ = currentStampInUtc();
  PropertyList list;
  addProperty_.AddProp_UString(list, u"PRODID", kProductId);
  addProperty_.AddProp_UString(list, u"VERSION", u"2.0");
  addProperty_.AddProp_UString(list, u"METHOD", ReadMETHOD(cursor));
  // One reference serves both walks: it follows the cursor, so each step of the cursor changes
  // what its properties return.
  Reference<XPropertySet> record = cursor->getRecord();
  if (auto direct = Reference<XScheduleDirectCursor>::query(cursor)) {
    cursor->prepareDirectAccess();
    (void)direct->getDirectPosition();
    cursor->first();
  }
  const auto cancelled = [&] { return service_ != nullptr && service_->isCancelled(); };
  // The first walk: the zones. Each zone's VTIMEZONE is made when a record first names it (so
  // that a zone the host does not know is known as such before any record of it is read), the
  // VTIMEZONE components go before all records, in the order of first use, and each describes
  // its zone for the instants its records use. What the walk reports is told in the second
  // walk, before the record that first named the zone, as one walk would tell it.
  const bool zones = static_cast<bool>(addProperty_.getSession());
  std::vector<DeferredReport> zoneReports;
  pendingZones_.clear();
  if (zones) {
    std::vector<std::u16string> handled;
    // From here on reports are kept with the index in deferredAt_ instead of being told at once.
    // deferred_ points to a local vector, so it is set back to null when the walk ends or is
    // cancelled.
    deferred_ = &zoneReports;
    std::size_t index = 0;
    for (bool more = cursor->first(); more; more = cursor->next(1), ++index) {
      if (cancelled()) {
        deferred_ = nullptr;
        return false;
      }
      deferredAt_ = index;
      // This has to run before NoteZoneSpan, which widens the span only of a zone that already has
      // its pending entry. That way the record that first names a zone counts towards its span
      // too.
      ReadTimeZoneOf(record, handled, list);
      NoteZoneSpan(record);
    }
    deferred_ = nullptr;
    for (const PendingZone& pending : pendingZones_) {
      // While the pass is on, AddProp_DateTime reads host times without looking up a zone and
      // writes them as floating times, without TZID.
      addProperty_.setTimeZonePass(true);
      SiPropertySequence children;
      ReadTimeZoneFrom(GetTimeZoneCursorFrom(addProperty_.getSession(), pending.zone), pending.zone, children,
                       pending.span);
      addProperty_.setTimeZonePass(false);
      // This replaces the children made in the first walk, before the span was known. The node is
      // addressed by its index, since growth of `list` during that walk may have moved its
      // elements and a pointer would dangle.
      list[pending.node].Value = Any(std::move(children));
    }
    pendingZones_.clear();
  }
  // The second walk: the records, each handed over as soon as it is made.
  bool begun = false;
  const bool events = importType_ == ScheduleImportType::Events;
  const bool tasks = importType_ == ScheduleImportType::Tasks;
  auto nextReport = zoneReports.begin();
  std::size_t index = 0;
  for (bool more = cursor->first(); more; more = cursor->next(1), ++index) {
    if (cancelled()) return false;
    // The reports were collected in record order, so one iterator moving forward is enough. With
    // reports at records 0, 3 and 3, the first is told at index 0 and the other two at index 3.
    // This relies on both walks visiting the records in the same order.
    for (; nextReport != zoneReports.end() && nextReport->record == index; ++nextReport) Report(nextReport->diagnostic);
    // Set before the record is read, because reports made while reading take their uid from here.
    currentUid_ = stringOf(record->getPropertyValue(kHostUid));
    SiPropertySequence children;
    // droppedNulls counts over the builder's whole life, so the share of this record is the
    // difference: 5 before and 8 after gives a report of 3.
    const std::size_t nulls = addProperty_.droppedNulls();
    if (events) ReadEventFrom(record, children);
    if (tasks) ReadTaskFrom(record, children);
    if (addProperty_.droppedNulls() != nulls) {
      Report({.Line = 0, .Kind = DiagnosticKind::NulLeftOut, .Name = u"", .Uid = currentUid_,
              .Detail = INTToUString(static_cast<std::int32_t>(addProperty_.droppedNulls() - nulls))});
    }
    ScheduleProcessRecordEvent event = eventOf(ScheduleProcessAction::Record);
    event.Record = Reference<XInterface>(record);
    event.ImportType = importType_;
    // A true answer vetoes the record. It has been read in full by then, so diagnostics from
    // reading it have already been told, but it is not handed over. The `continue` still advances
    // `index`, which keeps the deferred reports in step with the cursor.
    if (VetoableListeners(service_, event)) {
      Report({.Line = 0, .Kind = DiagnosticKind::RecordVetoed, .Name = u"", .Uid = currentUid_, .Detail = u""});
      continue;
    }
    // The leading part waits for the first record that passes the veto. A run cancelled before
    // then has handed over nothing, which StreamItemsFrom detects with its own flag.
    if (!begun) {
      leading(list);
      begun = true;
    }
    SiiCalendarProperty node;
    node.Name = u"BEGIN";
    node.ValueText = events ? u"VEVENT" : tasks ? u"VTODO" : u"";
    node.Value = Any(std::move(children));
    item(std::move(node));
  }
  currentUid_.clear();
  // When all records were vetoed, the calendar still gets its properties and time zones. An empty
  // cursor differs: it returns at the top without calling `leading`.
  if (!begun) leading(list);
  return true;
}

// Handles a zone the first time a record names it: either a VTIMEZONE node is put into `list`, or
// the zone is noted as unknown. Records without a zone, in UTC or in a zone already handled change
// nothing.
void SiExportMapping::ReadTimeZoneOf(const Reference<XPropertySet>& record, std::vector<std::u16string>& handled,
                                 std::vector<SiiCalendarProperty>& list) {
  const Any value = record->getPropertyValue(kHostTimeZoneUid);
  const std::u16string* zone = value.get<std::u16string>();
  if (zone == nullptr || zone->empty() || *zone == SiAddProperty::kUtcZone || lookup(handled, *zone)) return;
  // Marked before the host is asked, so that an unknown zone is asked for and reported once and
  // not for each of its records.
  handled.push_back(*zone);
  addProperty_.setTimeZonePass(true);
  SiPropertySequence children;
  const bool described = ReadTimeZoneFrom(GetTimeZoneCursorFrom(addProperty_.getSession(), *zone), *zone, children);
  addProperty_.setTimeZonePass(false);
  if (!described) {
    // From now on zoneToWrite answers UTC for this zone, so its records are written without a
    // TZID. No node and no pending entry are made, so NoteZoneSpan passes over it as well.
    addProperty_.AddUnknownZone(*zone);
    Report({.Line = 0, .Kind = DiagnosticKind::TimeZoneUnknown, .Name = u"TZID", .Uid = u"", .Detail = *zone});
    return;
  }
  // Its place is kept; the observances follow once the walk knows the span the zone's
  // records use.
  pendingZones_.push_back({*zone, list.size(), {}});
  // Appended right after the pending entry took list.size() as its node index, so the two agree.
  // With PRODID, VERSION and METHOD ahead, the first zone gets index 3 and the second index 4.
  // Nothing may be inserted before these nodes until the spans have been applied.
  SiiCalendarProperty& node = list.emplace_back();
  node.Name = u"BEGIN";
  node.ValueText = u"VTIMEZONE";
  node.Value = Any(std::move(children));
}

// Widens the span of the record's zone so that it covers the record's start and its end, or its
// due date for a task. Records in UTC or in an unknown zone have no pending entry and are passed
// over.
void SiExportMapping::NoteZoneSpan(const Reference<XPropertySet>& record) {
  const Any value = record->getPropertyValue(kHostTimeZoneUid);
  const std::u16string* zone = value.get<std::u16string>();
  if (zone == nullptr || zone->empty()) return;
  auto pending = std::find_if(pendingZones_.begin(), pendingZones_.end(),
                              [&](const PendingZone& p) { return p.zone == *zone; });
  if (pending == pendingZones_.end()) return;
  ZoneSpan& span = pending->span;
  const bool events = importType_ == ScheduleImportType::Events;
  for (const std::u16string* name : {&kHostStartDate, events ? &kHostEndDate : &kHostDueDate}) {
    const Any moment = record->getPropertyValue(*name);
    if (const DateTime* utc = moment.get<DateTime>()) {
      const std::int64_t at = utc->toSeconds();
      // The span only grows: a record from 1000 to 4600 turns a span of 2000 to 3000 into 1000 to
      // 4600. A missing moment leaves both bounds as they are.
      span.from = std::min(span.from, at);
      span.to = std::max(span.to, at);
    }
  }
  // A series reaches past its first instance: to its end, or without end to every year.
  if (events) {
    if (auto recurrences = collectionOf(record, kHostRecurrences); recurrences && recurrences->getCount() > 0) {
      // The largest value also survives later records, because std::max cannot lower it again.
      span.to = std::numeric_limits<std::int64_t>::max();
    }
  }
}

bool SiExportMapping::ReadScheduleItemsFrom(const Reference<XPropertySet>& record, std::vector<SiiCalendarProperty>& list) {
  ReadPairingsFrom(record, list, SiRecords::Both);
  return true;
}

// The properties come out in the order of the rows in kExportPairings, and only rows marked with
// exactly `records` are used. Rows for Both therefore need a call of their own, as ReadEventFrom
// and ReadTaskFrom make it.
void SiExportMapping::ReadPairingsFrom(const Reference<XPropertySet>& record, PropertyList& list, SiRecords records) {
  for (const SiExportPairing& row : kExportPairings) {
    if (row.records == records) ReadByPairing(record, row, list);
  }
}

// Rebuilds a property that was kept as read. Its parameters are stored as texts of the form
// name=value, and an entry with nothing before the equals sign carries on the parameter before it:
// "X-A=1" and "=2" give X-A with the values 1 and 2.
void SiExportMapping::ReadExtensionFrom(const Reference<XPropertySet>& extension, PropertyList& list) {
  const std::u16string name = stringOf(extension->getPropertyValue(kHostName));
  if (name.empty()) return;
  std::vector<SiParameter> parameters;
  const Any stored = extension->getPropertyValue(kHostParameters);
  if (const auto* entries = stored.get<Sequence<std::u16string>>()) {
    for (const std::u16string& entry : *entries) {
      // The split is at the first equals sign, so "X-A=b=c" has the value "b=c". An entry without
      // one is skipped.
      const std::size_t equals = entry.find(u'=');
      if (equals == std::u16string::npos) continue;
      const std::u16string_view value = std::u16string_view(entry).substr(equals + 1);
      if (equals == 0 && !parameters.empty()) {
        parameters.back().Values.emplace_back(value);  // a further value of the parameter before
        continue;
      }
      // A further value with no parameter before it has nothing to belong to and is left out.
      if (equals == 0) continue;
      SiParameter& p = parameters.emplace_back();
      p.Name = SiText(entry.substr(0, equals));
      // "X-A=" keeps the parameter but gives it no value; a following "=1" would then supply its
      // first one.
      if (!value.empty()) p.Values.emplace_back(value);
    }
  }
  addProperty_.AddProp_Verbatim(list, name, stringOf(extension->getPropertyValue(kHostValue)), std::move(parameters));
}

// Writes one row of the pairing table. A row that names a host property the record does not
// declare is skipped before anything is read; a row without one goes straight to its conversion.
void SiExportMapping::ReadByPairing(const Reference<XPropertySet>& record, const SiExportPairing& row,
                                    PropertyList& list) {
  SiAddProperty& add = addProperty_;
  if (row.host != nullptr && !Declares(record, *row.host)) return;
  switch (row.conversion) {
    case SiExportConversion::Text:
      add.AddProp_UString(list, row.property, *row.host, record);
      break;
    case SiExportConversion::Categories: {
      // RFC 2445 4.8.1.2: CATEGORIES is a comma-separated list; the host keeps it as that
      // list's text, which is the tree's text of it (the writer keeps its commas).
      const std::u16string categories = stringOf(record->getPropertyValue(*row.host));
      if (categories.empty()) break;
      add.AddProp_UString(list, row.property, categories);
      break;
    }
    case SiExportConversion::Integer16:
      if (auto number = int16Of(record->getPropertyValue(*row.host))) {
        // Widened to 32 bits, so that both integer conversions hand the writers the same type.
        add.AddProp_Value(list, row.property, Any(static_cast<std::int32_t>(*number)));
      }
      break;
    case SiExportConversion::Integer32:
      if (auto number = int32Of(record->getPropertyValue(*row.host))) add.AddProp_Value(list, row.property, Any(*number));
      break;
    case SiExportConversion::Keyword: {
      const Any value = record->getPropertyValue(*row.host);
      if (!value.hasValue()) break;
      std::u16string keyword;
      // A void value has already been left out above; a value that is present but gives no 16-bit
      // number is looked up as 0.
      const std::int16_t number = int16Of(value).value_or(0);
      if (!SiMapper::MapUStringFor(number, row.table, keyword)) ReportUnmapped(record, row.property, number);
      add.AddProp_UString(list, row.property, keyword);
      break;
    }
    case SiExportConversion::Boolean:
      add.AddProp_BOOL(list, row.property, *row.host, record);
      break;
    case SiExportConversion::Links:
      forEachFromLast(record, kHostLinks, [&](const Reference<XPropertySet>& link) { ReadLinksFrom(link, list); });
      break;
    case SiExportConversion::Attendees:
      // In the order the import appended them: a round trip keeps the order of the file.
      forEachInOrder(record, kHostParticipants,
                     [&](const Reference<XPropertySet>& p) { ReadParticipantsFrom(p, record, list, false); });
      break;
    case SiExportConversion::Extensions:
      if (Declares(record, kHostExtensions)) {
        forEachInOrder(record, kHostExtensions, [&](const Reference<XPropertySet>& x) { ReadExtensionFrom(x, list); });
      }
      break;
    case SiExportConversion::Stamp:
      // WalkItems sets the stamp for an export; this covers a record read before any walk has set
      // one.
      if (!stamp_) stamp_ = currentStampInUtc();
      add.AddProp_Value(list, row.property, Any::make(*stamp_));
      break;
    case SiExportConversion::Organizer:
      ReadOrganizerFrom(record, list);
      break;
    case SiExportConversion::EventMoment:
      add.AddProp_DateTime(list, row.property, *row.host, record, boolOf(record->getPropertyValue(kHostDayEvent)));
      break;
    case SiExportConversion::Moment:
      add.AddProp_DateTime(list, row.property, *row.host, record, false);
      break;
    case SiExportConversion::MomentInUtc: {
      const Any value = record->getPropertyValue(*row.host);
      // The moment is already in UTC and is written with the UTC zone whatever zone the record
      // names, so it gets no TZID. A missing value adds nothing.
      if (const DateTime* moment = value.get<DateTime>()) {
        add.AddProp_DateTime(list, row.property, *moment, std::u16string(SiAddProperty::kUtcZone), false);
      }
      break;
    }
    case SiExportConversion::Reminders:
      forEachFromLast(record, kHostReminders,
                      [&](const Reference<XPropertySet>& reminder) { ReadReminderFrom(reminder, record, list); });
      break;
    case SiExportConversion::Recurrences:
      forEachFromLast(record, kHostRecurrences,
                      [&](const Reference<XPropertySet>& recurrence) { ReadRecurrenceFrom(recurrence, record, list); });
      break;
    case SiExportConversion::RecurrenceId: {
      if (!Declares(record, *row.host)) break;
      // In the form of the series' start, which a day event shares with its exceptions.
      const bool day = importType_ == ScheduleImportType::Events && boolOf(record->getPropertyValue(kHostDayEvent));
      add.AddProp_DateTime(list, row.property, *row.host, record, day);
      break;
    }
  }
}

// The answer is cached under the address of `name`, not its text or the set, and the first set
// asked answers for all later ones. Callers therefore have to pass long-lived name constants, as
// the pairing rows do, and use each for one kind of set only. A temporary string could reuse an
// address and get the answer for another name. A null set answers false, and that is cached too.
bool SiExportMapping::Declares(const Reference<XPropertySet>& set, const std::u16string& name) {
  for (const auto& [known, answer] : declared_) {
    if (known == &name) return answer;
  }
  const Reference<XPropertySetInfo> info = set ? set->getPropertySetInfo() : Reference<XPropertySetInfo>();
  const bool answer = info && info->hasPropertyByName(name);
  declared_.emplace_back(&name, answer);
  return answer;
}

void SiExportMapping::ReadOrganizerFrom(const Reference<XPropertySet>& record, PropertyList& list) {
  Reference<XPropertySet> owner = record->getPropertyValue(kHostOwner).queryInterface<XPropertySet>();
  if (!owner) return;
  const Any resource = owner->getPropertyValue(kHostResourceUid);
  // Mode 0, which also stands in when there is no service, adds the owner without a check. Mode 1
  // adds it only when it has no resource id or when that id differs from the service's own owner.
  // Any other mode leaves the organizer out. Mode 1 can only come from a service, so the access to
  // service_ below needs no null check.
  const std::int32_t mode = service_ != nullptr ? service_->getOwnerUidMode() : 0;
  bool add = mode == 0;
  if (mode == 1) {
    add = !resource.hasValue() ||
          !SiQxHelperFunctions::CalendarURLEqual(stringOf(resource), service_->getOwnerUid(), &hostResolver_);
  }
  if (add) ReadParticipantsFrom(owner, record, list, true);
}

// Gathers the participant's parameters first and appends the property last, because the pending
// parameters go onto the next property appended. Missing names and notes come as empty texts, for
// which SetParameter adds nothing.
bool SiExportMapping::ReadParticipantsFrom(const Reference<XPropertySet>& participant, const Reference<XPropertySet>&,
                                       PropertyList& list, bool organizer) {
  SiAddProperty& add = addProperty_;
  const std::u16string address = stringOf(participant->getPropertyValue(kHostAddress));
  add.SetParameter(u"CN", stringOf(participant->getPropertyValue(kHostName)));
  std::u16string keyword;
  if (auto role = int16Of(participant->getPropertyValue(kHostRole))) {
    if (SiMapper::MapUStringFor(*role, SiiCalMapper::_ParticipantRoleMappings, keyword)) {
      add.SetParameter(organizer ? u"X-ROLE" : u"ROLE", keyword);
    } else {
      ReportUnmapped(participant, u"ROLE", *role);
    }
  }
  if (auto state = int16Of(participant->getPropertyValue(kHostState))) {
    // Emptied so that the role's keyword cannot be carried into the state.
    keyword.clear();
    if (SiMapper::MapUStringFor(*state, SiiCalMapper::_ParticipantStateMappings, keyword)) {
      add.SetParameter(organizer ? u"X-PARTSTAT" : u"PARTSTAT", keyword);
    } else {
      ReportUnmapped(participant, u"PARTSTAT", *state);
    }
  }
  const Any updateValue = participant->getPropertyValue(kHostUpdateCalendar);
  if (const bool* update = updateValue.get<bool>()) {
    // False is written out as well; the parameter is missing only when the host has no boolean
    // here.
    add.SetParameter(u"X-UPDATE", *update ? u"TRUE" : u"FALSE");
  }
  const Any resourceValue = participant->getPropertyValue(kHostResourceUid);
  if (const std::u16string* resource = resourceValue.get<std::u16string>()) {
    add.SetParameter(organizer ? u"X-CALENDARADDRESS" : u"X-ADDRESS", uidMapping_.GetMappedUid(*resource));
  }
  add.SetParameter(u"X-NOTE", stringOf(participant->getPropertyValue(kHostNotes)));
  // The value form appends the property even for an empty address, so the parameters gathered
  // above are used up here and cannot reach the next participant.
  add.AddProp_UString(list, organizer ? u"ORGANIZER" : u"ATTENDEE", address);
  return true;
}

// A link needs both a name and a URL to become an ATTACH; otherwise nothing is appended.
bool SiExportMapping::ReadLinksFrom(const Reference<XPropertySet>& link, PropertyList& list) {
  const Any name = link->getPropertyValue(kHostName);
  if (name.hasValue()) {
    addProperty_.SetParameter(u"X-NAME", stringOf(name));
    const Any url = link->getPropertyValue(kHostURL);
    if (url.hasValue()) addProperty_.AddProp_UString(list, u"ATTACH", stringOf(url));
  }
  // A name without a URL leaves X-NAME waiting, and it would end up on the next property of the
  // record.
  addProperty_.ClearParameter();
  return true;
}

bool SiExportMapping::ReadStartAndEndDate(const Reference<XPropertySet>& record, PropertyList& list) {
  // Both ends use the same flag, so DTSTART and DTEND share one value type, as RFC 5545 requires:
  // dates for a day event, times otherwise.
  const bool dayEvent = boolOf(record->getPropertyValue(kHostDayEvent));
  addProperty_.AddProp_DateTime(list, u"DTSTART", kHostStartDate, record, dayEvent);
  addProperty_.AddProp_DateTime(list, u"DTEND", kHostEndDate, record, dayEvent);
  return true;
}

// The properties shared with tasks come first, then those of events alone. `output` is replaced,
// not extended.
bool SiExportMapping::ReadEventFrom(const Reference<XPropertySet>& record, SiPropertySequence& output) {
  PropertyList list;
  ReadPairingsFrom(record, list, SiRecords::Both);
  ReadPairingsFrom(record, list, SiRecords::Events);
  output = SiPropertySequence(std::move(list));
  return true;
}

// Follows the same order for tasks: shared properties, then those of tasks alone.
bool SiExportMapping::ReadTaskFrom(const Reference<XPropertySet>& record, SiPropertySequence& output) {
  PropertyList list;
  ReadPairingsFrom(record, list, SiRecords::Both);
  ReadPairingsFrom(record, list, SiRecords::Tasks);
  output = SiPropertySequence(std::move(list));
  return true;
}

}  // namespace si
