#include "cde/SiiCalendarCDE.h"

#include <optional>
#include <utility>

#include "cde/SiCDEUid.h"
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
  SiImportMapping::SetProperty_UString(record, kHostTitle, Any(fromSystemBytes(block.fields.summary)));
  // A block has no UID: one made from its content, so that the same block read again
  // matches the record it made.
  if (Reference<XPropertySetInfo> info = record->getPropertySetInfo(); !info || info->hasPropertyByName(kHostUid)) {
    record->setPropertyValue(kHostUid, Any(SiCDEUidOf(block)));
  }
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
  const bool dayEvent = block.isDayEvent();
  // The block's human times are local times of the record's zone, else of the user's: a new
  // record has no zone of its own, so they are the user's (the date-time setter would take
  // them as UTC), and they go to the session in its own zone.
  std::u16string from = LocalZone(record, dayEvent);
  const std::u16string to = SessionZone();
  // A block whose human lines are its UTC line's wall clock, and not the user's, was written
  // for a record in UTC: it stays in UTC, so that its repetition keeps its instants across
  // the user's changes of daylight time.
  if (!dayEvent && block.startUtc && block.hasDate && block.hasStart && from != kUTC) {
    auto toMinute = [](DateTime t) {
      t.time = Time(t.time.Hours, t.time.Minutes, 0);
      return t;
    };
    const DateTime human(a.date, Time(start.Hours, start.Minutes, 0));
    if (toMinute(*block.startUtc) == human && toMinute(Convert(*block.startUtc, kUTC, from)) != human) from = kUTC;
  }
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
  // The repetition counts from the start taken, on its date in the record's zone: the UTC line
  // may put it on another day than the "Date:" line.
  WriteRecurrence(record, block, dayEvent ? a.date : Convert(startAt, to, from).date);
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

void SiiCalendarCDE::WriteRecurrence(const Reference<XPropertySet>& record, const SiCDEReadBlock& block,
                                     const Date& date) {
  const SiCDEAppointment& a = block.fields;
  // No Repeat line, or an empty one (what an export of no repetition may hold), repeats
  // nothing, like "One Time".
  if (a.repeatText.empty() || a.repeatText == SiCDEAppointmentBlock::kOneTime) return;
  const SiCDERepeatPhrase* row = SiCDEAppointmentBlock::findPhrase(a.repeatText);
  if (row == nullptr) {
    Report(reportOf(block.line, DiagnosticKind::UnknownRepeatPhrase, u"Repeat", fromSystemBytes(a.repeatText)));
    return;
  }
  if (row->repeat == SiCDERepeat::None) return;
  // The count is a number of periods from the start the record got: its last occurrence is
  // the recurrence's end. The reader checked the end from the block's own date; in a zone
  // where the start falls a day later it can still pass the last year.
  std::optional<Date> end;
  if (a.repeatCount != 0) {
    end = SiCDEAppointmentBlock::endOf(*row, date, a.repeatCount);
    if (!end) {
      Report(reportOf(block.line, DiagnosticKind::RepeatCountOutOfRange, u"For", fromSystemBytes(std::to_string(a.repeatCount))));
      return;
    }
  }
  Reference<XPropertySet> r = SiImportMapping::AppendToXList(kHostRecurrences, record);
  if (!r) return;
  int type = 2;
  auto days = [](std::uint8_t mask) {
    Sequence<std::int16_t> list;
    for (std::int16_t d = 1; d <= 7; ++d) {
      if ((mask >> (d - 1)) & 1U) list.vector().push_back(d);
    }
    return list;
  };
  switch (row->repeat) {
    case SiCDERepeat::None:
      return;
    case SiCDERepeat::Daily:
      type = 1;
      break;
    case SiCDERepeat::Weekly:
    case SiCDERepeat::EveryTwoWeeks:
      if (row->repeat == SiCDERepeat::EveryTwoWeeks) SiImportMapping::SetINT16(r, kHostFrequency, 2);
      r->setPropertyValue(kHostWeekDays, Any(weekdays({SiImportMapping::GetDateNumber(date)})));
      break;
    case SiCDERepeat::WeekdaysOfWeek:
    case SiCDERepeat::MonWedFri:
    case SiCDERepeat::TueThu:
      r->setPropertyValue(kHostWeekDays, Any(days(row->weekDays)));
      break;
    case SiCDERepeat::Monthly:
      SiImportMapping::SetINT16(r, kHostDayOfMonth, static_cast<std::int16_t>(date.Day));
      r->setPropertyValue(kHostByWeekDay, Any(false));
      type = 3;
      break;
    case SiCDERepeat::MonthlyByWeekday:
      r->setPropertyValue(kHostByWeekDay, Any(true));
      SiImportMapping::SetINT16(r, kHostWeekNumber, static_cast<std::int16_t>(SiCDEAppointmentBlock::weekOfMonth(date)));
      SiImportMapping::SetINT16(r, kHostWeekDay, SiImportMapping::GetDateNumber(date));
      type = 3;
      break;
    case SiCDERepeat::Yearly:
      SiImportMapping::SetINT16(r, kHostDayOfMonth, static_cast<std::int16_t>(date.Day));
      SiImportMapping::SetINT16(r, kHostMonth, static_cast<std::int16_t>(date.Month));
      r->setPropertyValue(kHostByWeekDay, Any(false));
      type = 4;
      break;
  }
  SiImportMapping::SetINT16(r, kHostType, static_cast<std::int16_t>(type));
  if (end) r->setPropertyValue(kHostEndDate, Any(*end));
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

bool SiiCalendarCDE::IsFloating(const Reference<XPropertySet>& record) {
  Reference<XPropertySetInfo> info = record->getPropertySetInfo();
  return (!info || info->hasPropertyByName(kHostTimeZoneUid)) && stringOf(record->getPropertyValue(kHostTimeZoneUid)).empty();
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
    ReportExtensionsOf(record);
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

// A block has no place for the properties a record keeps verbatim: they are named in one
// report per record, not written.
void SiiCalendarCDE::ReportExtensionsOf(const Reference<XPropertySet>& record) {
  const Reference<XPropertySetInfo> info = record->getPropertySetInfo();
  if (info && !info->hasPropertyByName(kHostExtensions)) return;
  auto extensions = record->getPropertyValue(kHostExtensions).queryInterface<XIndexFactoryContainer>();
  if (!extensions || extensions->getCount() == 0) return;
  std::u16string names;
  for (std::int32_t i = 0; i < extensions->getCount(); ++i) {
    auto extension = extensions->getByIndex(i).queryInterface<XPropertySet>();
    if (!extension) continue;
    if (!names.empty()) names += u", ";
    names += stringOf(extension->getPropertyValue(kHostName));
  }
  Report(withUid(reportOf(0, DiagnosticKind::PropertyNotWritten, u"Extensions", names), record));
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
  const std::u16string zone = LocalZone(record, false);
  const std::u16string from = IsFloating(record) ? zone : SessionZone();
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
  // A floating time is a wall clock, the same in every zone: it is the block's human time
  // as it is, and in UTC it is that time in the user's zone.
  const std::u16string from = !dayEvent && IsFloating(record) ? zone : SessionZone();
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
  const std::int32_t interval = std::max(numberOf(r->getPropertyValue(kHostFrequency)).value_or(1), 1);
  const int weekday = SiImportMapping::GetDateNumber(a.date);
  // The rule, when a phrase means exactly its occurrences from the date; otherwise `lost`
  // says what has no phrase, and the block repeats nothing rather than something else.
  std::u16string lost;
  SiCDERepeat repeat = SiCDERepeat::None;
  switch (type) {
    case 1:
      repeat = boolOf(r->getPropertyValue(kHostOnlyWeekDays)) ? SiCDERepeat::WeekdaysOfWeek : SiCDERepeat::Daily;
      if (interval > 1) lost = u"an interval of more than one day";
      break;
    case 2: {
      std::uint8_t mask = 0;
      const Any listValue = r->getPropertyValue(kHostWeekDays);
      if (const auto* list = listValue.get<Sequence<std::int16_t>>()) {
        for (std::int16_t d : *list) {
          if (d >= 1 && d <= 7) mask = static_cast<std::uint8_t>(mask | (1U << (d - 1)));
        }
      }
      const std::uint8_t own = static_cast<std::uint8_t>(1U << (weekday - 1));
      if (mask == 0 || mask == own) {
        repeat = interval == 1 ? SiCDERepeat::Weekly : interval == 2 ? SiCDERepeat::EveryTwoWeeks : SiCDERepeat::None;
        if (repeat == SiCDERepeat::None) lost = u"the interval of the weeks";
      } else {
        for (const SiCDERepeatPhrase& row : SiCDEAppointmentBlock::_RepeatPhrases) {
          if (row.weekDays == mask) repeat = row.repeat;
        }
        if (repeat == SiCDERepeat::None) {
          lost = u"the weekdays";
        } else if (interval > 1) {
          lost = u"the interval of the weeks";
        }
      }
      break;
    }
    case 3:
    case 4: {
      const bool byWeekDay = boolOf(r->getPropertyValue(kHostByWeekDay));
      if (interval > 1) lost = type == 3 ? u"an interval of more than one month" : u"an interval of more than one year";
      if (type == 4 && numberOf(r->getPropertyValue(kHostMonth)).value_or(a.date.Month) != a.date.Month) {
        lost = u"another month than the start's";
      } else if (byWeekDay) {
        // "monthly by weekday" repeats the date's own weekday in its own week of the month.
        const int week = numberOf(r->getPropertyValue(kHostWeekNumber)).value_or(0);
        const int day = numberOf(r->getPropertyValue(kHostWeekDay)).value_or(0);
        if (type == 4) {
          lost = u"a yearly repetition by weekday";
        } else if (day != weekday || week != SiCDEAppointmentBlock::weekOfMonth(a.date)) {
          lost = week == 5 ? u"the last weekday of the month" : u"another weekday of the month than the start's";
        }
        repeat = SiCDERepeat::MonthlyByWeekday;
      } else {
        if (numberOf(r->getPropertyValue(kHostDayOfMonth)).value_or(a.date.Day) != a.date.Day) {
          lost = u"another day of the month than the start's";
        }
        repeat = type == 3 ? SiCDERepeat::Monthly : SiCDERepeat::Yearly;
      }
      break;
    }
    default:
      lost = u"a recurrence of type " + fromSystemBytes(std::to_string(type));
      break;
  }
  auto notKept = [&](const std::u16string& what) {
    Report(withUid(reportOf(0, DiagnosticKind::RecurrenceNotKept, u"Recurrences", what), record));
  };
  a.repeatText = std::string(SiCDEAppointmentBlock::kOneTime);
  a.repeatCount = 0;
  if (!lost.empty()) {
    notKept(lost);
    return true;
  }
  const SiCDERepeatPhrase& row = SiCDEAppointmentBlock::phraseOf(repeat);
  a.repeatText = std::string(row.phrase);
  const Any endValue = r->getPropertyValue(kHostEndDate);
  if (const Date* end = endValue.get<Date>()) {
    const SiCDECount count = SiCDEAppointmentBlock::countOf(row, a.date, *end);
    if (!count.exact) {
      // A phrase of weeks ends at the end of a week: the whole weeks are kept, the rest is
      // reported; not one whole week leaves the start alone.
      notKept(u"an end inside a week");
      if (count.count == 0) a.repeatText = std::string(SiCDEAppointmentBlock::kOneTime);
    }
    a.repeatCount = count.count;
    if (a.repeatCount != 0 && !SiCDEAppointmentBlock::endOf(row, a.date, a.repeatCount)) {
      // An end past the last year a block can hold: the repetition goes on without one.
      notKept(u"an end after the year " + fromSystemBytes(std::to_string(kMaxCdeYear)));
      a.repeatCount = 0;
    }
  }
  const Any exceptions = r->getPropertyValue(kHostExceptions);
  if (const auto* dates = exceptions.get<Sequence<Date>>(); dates && dates->hasElements()) {
    // A block has no exceptions: the repetition is kept, with the excepted dates in it.
    notKept(u"the exception dates");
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
