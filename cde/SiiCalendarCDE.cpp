#include "cde/SiiCalendarCDE.h"

#include <optional>
#include <utility>

#include "mapping/SiImportMapping.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/ScheduleZones.h"
#include "platform/schedule/XIndexFactoryContainer.h"
#include "platform/schedule/SchedulePropertyNames.h"

namespace si {

namespace {

constexpr char16_t kUTC[] = u"UTC";

std::optional<std::int32_t> numberOf(const Any& value) {
  if (value.getTypeClass() == TypeClass::Boolean) return std::nullopt;
  return anyToInt32(value);
}

bool boolOf(const Any& value) {
  const bool* b = value.get<bool>();
  return b != nullptr && *b;
}

const DateTime* dateTimeOf(const Any& value) { return value.get<DateTime>(); }

std::u16string stringOf(const Any& value) {
  const std::u16string* s = value.get<std::u16string>();
  return s ? *s : std::u16string();
}

Sequence<std::int16_t> weekdays(std::initializer_list<std::int16_t> days) { return Sequence<std::int16_t>(days); }

std::u16string uidOf(const Reference<XPropertySet>& record) {
  Reference<XPropertySetInfo> info = record->getPropertySetInfo();
  if (info && !info->hasPropertyByName(kHostUid)) return {};
  return stringOf(record->getPropertyValue(kHostUid));
}

SiDiagnostic reportOf(std::uint64_t line, DiagnosticKind kind, std::u16string name, std::u16string detail) {
  SiDiagnostic d;
  d.Line = line;
  d.Kind = kind;
  d.Name = std::move(name);
  d.Detail = std::move(detail);
  return d;
}

SiDiagnostic withUid(SiDiagnostic d, const Reference<XPropertySet>& record) {
  d.Uid = uidOf(record);
  return d;
}

}  // namespace

SiiCalendarCDE::SiiCalendarCDE() = default;

SiiCalendarCDE::~SiiCalendarCDE() = default;

void SiiCalendarCDE::ImportRecords(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                                   const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType kind,
                                   SiServiceContext* service) {
  service_ = service;
  (void)ReadItemsFrom(input);
  (void)WriteICalendarTo(session, cursor, kind);
  service_ = nullptr;
}

void SiiCalendarCDE::ExportRecords(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                                   const Reference<XOutputStream>& output, ScheduleImportType kind,
                                   SiServiceContext* service) {
  service_ = service;
  (void)ReadItemsFrom(session, cursor, kind);
  (void)WriteICalendarTo(output);
  service_ = nullptr;
}

void SiiCalendarCDE::Notify(ScheduleProcessAction action) const {
  ScheduleProcessRecordEvent event;
  event.Action = action;
  VetoableListeners(service_, event);
}

bool SiiCalendarCDE::Cancelled() const noexcept { return service_ != nullptr && service_->isCancelled(); }

// ---- import ----

bool SiiCalendarCDE::ReadItemsFrom(const Reference<XInputStream>& input) {
  Notify(ScheduleProcessAction::ReadBegins);
  Sequence<std::int8_t> buffer(kReadBufferSize);
  SiInputStream in(input, buffer);
  std::vector<SiCDEReadBlock> read = SiReadCDEBlocks(in);
  if (read.empty()) {
    Report(reportOf(0, DiagnosticKind::NoAppointment, u"", u"no \"** Calendar Appointment **\" line"));
  }
  for (SiCDEReadBlock& block : read) {
    blocks_.push_back(std::move(block));
    read_ = true;
    Notify(ScheduleProcessAction::ComponentRead);
  }
  return read_;
}

bool SiiCalendarCDE::WriteICalendarTo(const Reference<XScheduleSession>& session,
                                      const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType kind) {
  session_ = session;
  userZone_.reset();
  if (!cursor) return false;
  if (!read_) return true;
  importType_ = kind;
  dryRun_ = service_ != nullptr && service_->isDryRun();
  Notify(ScheduleProcessAction::WriteBegins);
  for (const SiCDEReadBlock& block : blocks_) {
    if (Cancelled()) break;
    for (const SiDiagnostic& note : block.notes) Report(note);
    if (block.problem) {
      Report(*block.problem);
      continue;
    }
    if (kind == ScheduleImportType::Events && !block.eventProblems.empty()) {
      for (const SiDiagnostic& problem : block.eventProblems) Report(problem);
      continue;
    }
    WriteBlockTo(cursor, block);
  }
  Notify(ScheduleProcessAction::WriteEnds);
  return true;
}

void SiiCalendarCDE::WriteBlockTo(const Reference<XScheduleUpdateCursor>& cursor, const SiCDEReadBlock& block) {
  Reference<XPropertySet> record = cursor->getRecord();
  cursor->moveToNewRecord();
  if (auto state = Reference<XPropertyState>::query(record)) state->setPropertyToDefault(kHostOwner);
  // CDE text has no escapes: the title is stored as it was read.
  SiImportMapping::SetProperty_UString(record, kHostTitle, Any(fromSystemBytes(block.fields.summary)), false);
  if (importType_ == ScheduleImportType::Events) WriteEventFields(record, block);
  if (importType_ == ScheduleImportType::Tasks) WriteTaskFields(record, block);

  ScheduleProcessRecordEvent event;
  event.Action = ScheduleProcessAction::Record;
  event.Record = record;
  event.ImportType = importType_;
  if (VetoableListeners(service_, event)) {
    Report(reportOf(block.line, DiagnosticKind::RecordVetoed, u"", fromSystemBytes(block.fields.summary)));
    return;
  }
  // A dry run stops short of the insert only.
  if (!dryRun_) cursor->insertRecord();
}

void SiiCalendarCDE::WriteEventFields(const Reference<XPropertySet>& record, const SiCDEReadBlock& block) {
  const SiCDEAppointment& a = block.fields;
  const Time start = a.start;
  // Without an End line the appointment has no length; an end before the start is on the
  // next day (an appointment across midnight).
  const Time end = block.hasEnd ? a.end : a.start;
  const bool dayEvent = start == Time(0, 0, 0) && end == Time(23, 59, 0);
  // The block's human times are local times of the record's zone, else of the user's: a new
  // record has no zone of its own, so they are the user's (the date-time setter would take
  // them as UTC), and they go to the session in its own zone.
  const std::u16string from = LocalZone(record, dayEvent);
  const std::u16string to = SessionZone();
  DateTime startAt;
  DateTime endAt;
  if (dayEvent) {
    // A day is its date from midnight to the next midnight, as in the other formats; the
    // date is the same in every zone, so the machine lines are not needed.
    SiImportMapping::SetProperty_BOOL(record, kHostDayEvent, Any(true));
    startAt = Convert(DateTime(a.date, Time(0, 0, 0)), from, to);
    endAt = Convert(DateTime(Date::fromDays(a.date.toDays() + 1), Time(0, 0, 0)), from, to);
  } else {
    const DateTime startLocal(a.date, start);
    DateTime endLocal(a.date, end);
    if (end < start) endLocal.date = Date::fromDays(a.date.toDays() + 1);
    // The machine lines hold the exact instants in UTC: they are taken when present, so a
    // block keeps its times whatever zone reads it; an end before the start is not taken.
    startAt = block.startUtc ? Convert(*block.startUtc, kUTC, to) : Convert(startLocal, from, to);
    if (block.startUtc && block.endUtc && block.hasEnd && *block.startUtc <= *block.endUtc) {
      endAt = Convert(*block.endUtc, kUTC, to);
    } else if (block.startUtc && !block.hasEnd) {
      endAt = startAt;
    } else {
      endAt = Convert(endLocal, from, to);
      if (block.startUtc && endAt < startAt) endAt = startAt;
    }
    // The record lists in the zone its human times were written for.
    if (Reference<XPropertySetInfo> info = record->getPropertySetInfo(); !info || info->hasPropertyByName(kHostTimeZoneUid)) {
      record->setPropertyValue(kHostTimeZoneUid, Any(from));
    }
  }
  record->setPropertyValue(kHostStartDate, Any(startAt));
  record->setPropertyValue(kHostEndDate, Any(endAt));
  WriteRecurrence(record, block);
}

void SiiCalendarCDE::WriteTaskFields(const Reference<XPropertySet>& record, const SiCDEReadBlock& block) {
  // The block's date and start are the task's due date, when the date parsed.
  if (!block.hasDate || !block.eventProblems.empty()) return;
  const std::u16string from = LocalZone(record, false);
  const std::u16string to = SessionZone();
  const DateTime due = block.startUtc ? Convert(*block.startUtc, kUTC, to)
                                      : Convert(DateTime(block.fields.date, block.fields.start), from, to);
  if (Reference<XPropertySetInfo> info = record->getPropertySetInfo(); !info || info->hasPropertyByName(kHostTimeZoneUid)) {
    record->setPropertyValue(kHostTimeZoneUid, Any(from));
  }
  record->setPropertyValue(kHostDueDate, Any(due));
}

void SiiCalendarCDE::WriteRecurrence(const Reference<XPropertySet>& record, const SiCDEReadBlock& block) {
  const SiCDEAppointment& a = block.fields;
  // No Repeat line, or an empty one (what an export of no repetition may hold), repeats
  // nothing, like "One Time".
  if (a.repeatText.empty() || a.repeatText == SiCDEAppointmentBlock::kOneTime) return;
  Reference<XPropertySet> r = SiImportMapping::AppendToXList(kHostRecurrences, record);
  if (!r) return;
  const SiCDERepeatPhrase* row = SiCDEAppointmentBlock::findPhrase(a.repeatText);
  if (row == nullptr) {
    Report(reportOf(block.line, DiagnosticKind::UnknownRepeatPhrase, u"Repeat", fromSystemBytes(a.repeatText)));
    return;
  }
  int type = 2;
  switch (row->repeat) {
    case SiCDERepeat::None:
      return;
    case SiCDERepeat::Daily:
      type = 1;
      break;
    case SiCDERepeat::Weekly:
    case SiCDERepeat::EveryTwoWeeks:
      if (row->repeat == SiCDERepeat::EveryTwoWeeks) SiImportMapping::SetINT16(r, kHostFrequency, 2);
      r->setPropertyValue(kHostWeekDays, Any(weekdays({SiImportMapping::GetDateNumber(a.date)})));
      break;
    case SiCDERepeat::WeekdaysOfWeek:
      r->setPropertyValue(kHostWeekDays, Any(weekdays({1, 2, 3, 4, 5})));
      break;
    case SiCDERepeat::MonWedFri:
      r->setPropertyValue(kHostWeekDays, Any(weekdays({1, 3, 5})));
      break;
    case SiCDERepeat::TueThu:
      r->setPropertyValue(kHostWeekDays, Any(weekdays({2, 4})));
      break;
    case SiCDERepeat::Monthly:
      SiImportMapping::SetINT16(r, kHostDayOfMonth, static_cast<std::int16_t>(a.date.Day));
      r->setPropertyValue(kHostByWeekDay, Any(false));
      type = 3;
      break;
    case SiCDERepeat::MonthlyByWeekday:
      r->setPropertyValue(kHostByWeekDay, Any(true));
      SiImportMapping::SetINT16(r, kHostWeekNumber, static_cast<std::int16_t>((a.date.Day - 1) / 7 + 1));
      SiImportMapping::SetINT16(r, kHostWeekDay, SiImportMapping::GetDateNumber(a.date));
      type = 3;
      break;
    case SiCDERepeat::Yearly:
      SiImportMapping::SetINT16(r, kHostDayOfMonth, static_cast<std::int16_t>(a.date.Day));
      SiImportMapping::SetINT16(r, kHostMonth, static_cast<std::int16_t>(a.date.Month));
      r->setPropertyValue(kHostByWeekDay, Any(false));
      type = 4;
      break;
  }
  SiImportMapping::SetINT16(r, kHostType, static_cast<std::int16_t>(type));
  // The count is the number of occurrences: the last one is (count - 1) periods on.
  if (a.repeatCount != 0) {
    if (auto end = SiCDEAppointmentBlock::endOf(*row, a.date, a.repeatCount)) r->setPropertyValue(kHostEndDate, Any(*end));
  }
}

// ---- zones ----

std::u16string SiiCalendarCDE::LocalZone(const Reference<XPropertySet>& record, bool dayEvent) {
  Reference<XPropertySetInfo> info = record->getPropertySetInfo();
  if (!info || info->hasPropertyByName(kHostTimeZoneUid)) {
    std::u16string zone = stringOf(record->getPropertyValue(kHostTimeZoneUid));
    if (!zone.empty()) return zone;
  }
  // A day without a zone of its own is the same date everywhere: the other formats store it
  // from midnight UTC, so it is read and written there.
  if (dayEvent) return kUTC;
  if (!userZone_) userZone_ = SiImportMapping::GetDefaultTimeZone();
  return userZone_->empty() ? std::u16string(kUTC) : *userZone_;
}

std::u16string SiiCalendarCDE::SessionZone() {
  std::u16string zone = session_ ? session_->getTimeZoneUid() : std::u16string();
  return zone.empty() ? std::u16string(kUTC) : zone;
}

DateTime SiiCalendarCDE::Convert(const DateTime& value, const std::u16string& from, const std::u16string& to) {
  // The zones here are never empty (RecordZone and SessionZone fall back to UTC).
  return ScheduleZones(session_).convert(value, from, to);
}

// ---- export ----

bool SiiCalendarCDE::ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                                   ScheduleImportType kind) {
  Notify(ScheduleProcessAction::ReadBegins);
  session_ = session;
  userZone_.reset();
  importType_ = kind;
  if (!cursor || !cursor->first()) return false;
  Notify(ScheduleProcessAction::WriteBegins);
  bool taken = false;
  do {
    if (Cancelled()) break;
    Reference<XPropertySet> record = cursor->getRecord();
    SiCDEAppointment appointment;
    appointment.startUtc = DateTime(appointment.date, appointment.start);
    appointment.endUtc = DateTime(appointment.date, appointment.end);
    taken = true;
    taken_ = true;
    if (kind == ScheduleImportType::Events && !ReadEventFrom(record, appointment)) continue;
    if (kind == ScheduleImportType::Tasks && !ReadTaskFrom(record, appointment)) continue;
    ScheduleProcessRecordEvent event;
    event.Action = ScheduleProcessAction::Record;
    event.Record = record;
    event.ImportType = kind;
    if (VetoableListeners(service_, event)) {
      SiDiagnostic d = reportOf(0, DiagnosticKind::RecordVetoed, u"", fromSystemBytes(appointment.summary));
      d.Uid = uidOf(record);
      Report(d);
      continue;
    }
    appointments_.push_back(std::move(appointment));
  } while (cursor->next(1));
  Notify(ScheduleProcessAction::WriteEnds);
  return taken;
}

bool SiiCalendarCDE::ReadTaskFrom(const Reference<XPropertySet>& record, SiCDEAppointment& a) {
  const std::u16string title = stringOf(record->getPropertyValue(kHostTitle));
  a.summary = toSystemBytes(title);
  const Any dueValue = record->getPropertyValue(kHostDueDate);
  const DateTime* due = dateTimeOf(dueValue);
  if (!due) {
    // A block needs its date: a task without a due date is left out, not written empty.
    Report(withUid(reportOf(0, DiagnosticKind::NoStartDate, u"DueDate", title), record));
    return false;
  }
  DateTime at = *due;
  at.time = Time(at.time.Hours, at.time.Minutes, 0);
  const std::u16string from = SessionZone();
  const std::u16string zone = LocalZone(record, false);
  const DateTime local = Convert(at, from, zone);
  a.date = local.date;
  a.start = local.time;
  a.end = local.time;
  a.startUtc = Convert(at, from, kUTC);
  a.endUtc = a.startUtc;
  a.repeatText = SiCDEAppointmentBlock::kOneTime;
  return true;
}

bool SiiCalendarCDE::ReadEventFrom(const Reference<XPropertySet>& record, SiCDEAppointment& a) {
  const std::u16string title = stringOf(record->getPropertyValue(kHostTitle));
  a.summary = toSystemBytes(title);
  const bool dayEvent = boolOf(record->getPropertyValue(kHostDayEvent));
  const std::u16string zone = LocalZone(record, dayEvent);
  const std::u16string from = SessionZone();
  const Any startValue = record->getPropertyValue(kHostStartDate);
  const Any endValue = record->getPropertyValue(kHostEndDate);
  const DateTime* start = dateTimeOf(startValue);
  const DateTime* end = dateTimeOf(endValue);
  if (!start) {
    // A block needs its date: without one it could not be read back.
    Report(withUid(reportOf(0, DiagnosticKind::NoStartDate, u"StartDate", title), record));
    return false;
  }
  // Both the human and the machine lines come from the same instants, to the minute.
  auto toMinute = [](DateTime t) {
    t.time = Time(t.time.Hours, t.time.Minutes, 0);
    return t;
  };
  const DateTime startAt = toMinute(*start);
  const DateTime local = Convert(startAt, from, zone);
  a.date = local.date;
  a.start = local.time;
  a.startUtc = Convert(startAt, from, kUTC);
  if (dayEvent) {
    a.start = Time(0, 0, 0);
    a.end = Time(23, 59, 0);
    a.startUtc = Convert(DateTime(a.date, a.start), zone, kUTC);
    a.endUtc = Convert(DateTime(a.date, a.end), zone, kUTC);
    // A day event ends at the start of the day after its last one; a block holds one day.
    if (end) {
      const DateTime localEnd = Convert(*end, from, zone);
      std::int64_t days = localEnd.date.toDays() - a.date.toDays();
      if (localEnd.time != Time(0, 0, 0)) ++days;
      if (days > 1) Report(withUid(reportOf(0, DiagnosticKind::EndNotKept, u"EndDate", title), record));
    }
  } else if (end && !(*end < *start)) {
    const DateTime endAt = toMinute(*end);
    const DateTime localEnd = Convert(endAt, from, zone);
    a.end = localEnd.time;
    a.endUtc = Convert(endAt, from, kUTC);
    const std::int64_t days = localEnd.date.toDays() - local.date.toDays();
    if (days > 1 || (days == 1 && !(a.end < a.start))) {
      Report(withUid(reportOf(0, DiagnosticKind::EndNotKept, u"EndDate", title), record));
    }
  } else {
    // No end (or one before the start): the appointment has no length.
    if (end) Report(withUid(reportOf(0, DiagnosticKind::EndNotKept, u"EndDate", title), record));
    a.end = a.start;
    a.endUtc = a.startUtc;
  }
  a.repeatText = SiCDEAppointmentBlock::kOneTime;
  a.repeatCount = 0;
  auto recurrences = record->getPropertyValue(kHostRecurrences).queryInterface<XIndexFactoryContainer>();
  if (!recurrences) return true;
  int used = 0;
  for (std::int32_t i = recurrences->getCount() - 1; i >= 0; --i) {
    auto r = recurrences->getByIndex(i).queryInterface<XPropertySet>();
    if (r && ReadRecurrenceFrom(r, record, a)) ++used;
  }
  if (used > 1) {
    Report(withUid(reportOf(0, DiagnosticKind::RecurrenceNotKept, u"Recurrences", u"only the first recurrence is written"), record));
  }
  return true;
}

bool SiiCalendarCDE::ReadRecurrenceFrom(const Reference<XPropertySet>& r, const Reference<XPropertySet>& record,
                                        SiCDEAppointment& a) {
  const int type = numberOf(r->getPropertyValue(kHostType)).value_or(0);
  // Rules kept as their text and added dates have no repeat phrase of a block.
  const Reference<XPropertySetInfo> info = r->getPropertySetInfo();
  for (const std::u16string* name : {&kHostRulesAsText, &kHostRecurrenceDates}) {
    if (!info || !info->hasPropertyByName(*name)) continue;
    const Any value = r->getPropertyValue(*name);
    const auto* texts = value.get<Sequence<std::u16string>>();
    const auto* dates = value.get<Sequence<DateTime>>();
    if ((texts != nullptr && texts->hasElements()) || (dates != nullptr && dates->hasElements())) {
      Report(withUid(reportOf(0, DiagnosticKind::RecurrenceNotKept, *name,
                              name == &kHostRulesAsText ? u"a rule the block cannot express" : u"the added dates"),
                     record));
    }
  }
  if (type == 0) return false;
  const auto interval = static_cast<std::uint16_t>(numberOf(r->getPropertyValue(kHostFrequency)).value_or(0));
  std::u16string lost;
  std::string text = a.repeatText;
  SiCDERepeat repeat = SiCDERepeat::None;
  switch (type) {
    case 1:
      repeat = boolOf(r->getPropertyValue(kHostOnlyWeekDays)) ? SiCDERepeat::WeekdaysOfWeek : SiCDERepeat::Daily;
      if (interval > 1) lost = u"an interval of more than one day";
      break;
    case 2: {
      repeat = interval == 2 ? SiCDERepeat::EveryTwoWeeks : SiCDERepeat::Weekly;
      std::string days;
      const Any listValue = r->getPropertyValue(kHostWeekDays);
      if (const auto* list = listValue.get<Sequence<std::int16_t>>()) {
        for (std::int16_t d : *list) days += std::to_string(d);
      }
      if (days == "135") repeat = SiCDERepeat::MonWedFri;
      if (days == "12345") repeat = SiCDERepeat::WeekdaysOfWeek;
      if (days == "24") repeat = SiCDERepeat::TueThu;
      const bool byList = repeat == SiCDERepeat::MonWedFri || repeat == SiCDERepeat::WeekdaysOfWeek ||
                          repeat == SiCDERepeat::TueThu;
      if (interval > 2 || (byList && interval == 2)) lost = u"the interval of the weeks";
      if (!byList && !days.empty() && days != std::to_string(SiImportMapping::GetDateNumber(a.date))) lost = u"the weekdays";
      break;
    }
    case 3:
      repeat = boolOf(r->getPropertyValue(kHostByWeekDay)) ? SiCDERepeat::MonthlyByWeekday : SiCDERepeat::Monthly;
      if (interval > 1) lost = u"an interval of more than one month";
      break;
    case 4:
      repeat = SiCDERepeat::Yearly;
      if (interval > 1) lost = u"an interval of more than one year";
      break;
    default:
      break;
  }
  SiCDERepeatPhrase other{text, SiCDERepeat::None, {SiCDEPeriod::Days, 1}};
  const SiCDERepeatPhrase& row = repeat == SiCDERepeat::None ? other : SiCDEAppointmentBlock::phraseOf(repeat);
  a.repeatText = std::string(row.phrase);
  a.repeatCount = 0;
  const Any endValue = r->getPropertyValue(kHostEndDate);
  if (const Date* end = endValue.get<Date>()) {
    a.repeatCount = SiCDEAppointmentBlock::countOf(row, a.date, *end);
  }
  const Any exceptions = r->getPropertyValue(kHostExceptions);
  if (const auto* dates = exceptions.get<Sequence<Date>>(); dates && dates->hasElements() && lost.empty()) {
    lost = u"the exception dates";
  }
  if (!lost.empty()) {
    Report(withUid(reportOf(0, DiagnosticKind::RecurrenceNotKept, u"Recurrences", lost), record));
  }
  return true;
}

bool SiiCalendarCDE::WriteICalendarTo(const Reference<XOutputStream>& output) {
  SiOutputStream out(output);
  // Only an export that took no record writes the block of initial fields; records that
  // were all left out (and reported) write nothing.
  if (!taken_) {
    SiCDEAppointment empty;
    empty.startUtc = DateTime(empty.date, empty.start);
    empty.endUtc = DateTime(empty.date, empty.end);
    SiCDEAppointmentBlock::Write(out, empty);
  }
  for (const SiCDEAppointment& a : appointments_) SiCDEAppointmentBlock::Write(out, a);
  out.Flush();
  return true;
}

}  // namespace si
