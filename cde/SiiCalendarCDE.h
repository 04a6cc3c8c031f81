// SiiCalendarCDE: the CDE appointment format (.tmp), a record format: appointment blocks are
// read into host records and written from them, without the property tree. One object
// serves one run.
//
// Import: ReadItemsFrom reads every appointment block of the stream; WriteICalendarTo makes
// one host record of each (for tasks the title, and the date and start as the due date), with
// a UID made from the block's content (SiCDEUidOf). A block that cannot be an appointment (no keyword line;
// for events also a date that does not parse, a time outside the day, a repeat count whose
// end lies beyond the year 9999) stores nothing and is reported with its line.
// Export: ReadItemsFrom reads the records of the cursor (the title, the start and end of
// events and their first recurrence; the title and due date of a task); WriteICalendarTo
// writes one block per record (none for an event without a start or a task without a due
// date, which is reported), or one block of empty
// fields when no record was taken. A timed event without an end is written ending at its
// start; a day event as 12:00am to 11:59pm of its date (one that spans more days is reported).
//
// The human-readable date and times are local times of the record's zone ("TimeZoneUid"),
// else of the user's default schedule (a day event without a zone: UTC, where the other
// formats keep such days); the machine-readable start and end are the same instants in UTC.
// The import takes the UTC lines when a block has them (they are exact), else the human
// lines in the user's zone, and gives a timed record the zone of its human lines; a day
// event ends at the next midnight. So a round trip keeps every instant in any zone. The listeners hear 0 at the start, 2 for each block read,
// 3 before the records, 4 for each record (with the service's kind; a veto leaves it out) and
// 5 at the end; the cancel flag is tested before each record. Host and listener errors pass
// through. A dry run (the service's "DryRun") makes and offers every record but inserts none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cde/SiCDEAppointment.h"
#include "mapping/SiRecordFormat.h"
#include "mapping/SiServiceContext.h"

namespace si {

class SiiCalendarCDE final : public SiRecordFormat {
 public:
  SiiCalendarCDE();
  ~SiiCalendarCDE() override;

  // ReadItemsFrom(input), then WriteICalendarTo(session, cursor, kind).
  void ImportRecords(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                     const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType kind,
                     SiServiceContext* service) override;
  // ReadItemsFrom(session, cursor, kind), then WriteICalendarTo(output).
  void ExportRecords(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                     const Reference<XOutputStream>& output, ScheduleImportType kind,
                     SiServiceContext* service) override;

  // The service that runs this object; null detaches it.
  void setService(SiServiceContext* service) noexcept { service_ = service; }

  // The read flag (true when a block header was found).
  bool ReadItemsFrom(const Reference<XInputStream>& input);
  // False when the cursor is null, otherwise true.
  bool WriteICalendarTo(const Reference<XScheduleSession>& session, const Reference<XScheduleUpdateCursor>& cursor,
                        ScheduleImportType kind);
  // True when a record was taken.
  bool ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                     ScheduleImportType kind);
  // Always true.
  bool WriteICalendarTo(const Reference<XOutputStream>& output);

  // The title, start, end and recurrence of an event record into `appointment`; false (and
  // reported) for a record without a start, which gets no block.
  bool ReadEventFrom(const Reference<XPropertySet>& record, SiCDEAppointment& appointment);
  // The repeat phrase and count of one recurrence; false (nothing changed) for type 0.
  bool ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const Reference<XPropertySet>& record,
                          SiCDEAppointment& appointment);
  // The title and due date of a task into `appointment` (start and end at the due time);
  // false (and reported) for a task without a due date, which gets no block.
  bool ReadTaskFrom(const Reference<XPropertySet>& record, SiCDEAppointment& appointment);
  // The record's "Extensions" (the properties it keeps verbatim), which no block can hold,
  // reported by name as "property not written".
  void ReportExtensionsOf(const Reference<XPropertySet>& record);

  static std::string DateToString(const Date& date) { return SiCDEAppointmentBlock::DateToString(date); }
  static std::string TimeToString(const Time& time) { return SiCDEAppointmentBlock::TimeToString(time); }

  [[nodiscard]] bool readFlag() const noexcept { return read_; }
  [[nodiscard]] const std::vector<SiCDEReadBlock>& blocks() const noexcept { return blocks_; }
  [[nodiscard]] const std::vector<SiCDEAppointment>& appointments() const noexcept { return appointments_; }

  // The size of the buffer the stream is read through.
  static constexpr std::int32_t kReadBufferSize = 65535;

 private:
  void Notify(ScheduleProcessAction action) const;
  [[nodiscard]] bool Cancelled() const noexcept;
  void WriteBlockTo(const Reference<XScheduleUpdateCursor>& cursor, const SiCDEReadBlock& block);
  void WriteEventFields(const Reference<XPropertySet>& record, const SiCDEReadBlock& block);
  void WriteTaskFields(const Reference<XPropertySet>& record, const SiCDEReadBlock& block);
  // The block's repetition from `date`, the start's date in the record's zone.
  void WriteRecurrence(const Reference<XPropertySet>& record, const SiCDEReadBlock& block, const Date& date);
  // The zone the block's local times are in for `record`: its "TimeZoneUid", else the
  // user's; for a day event without a zone of its own UTC.
  [[nodiscard]] std::u16string LocalZone(const Reference<XPropertySet>& record, bool dayEvent);
  [[nodiscard]] std::u16string SessionZone();
  // The record has no zone of its own: its times are wall-clock times.
  [[nodiscard]] static bool IsFloating(const Reference<XPropertySet>& record);
  [[nodiscard]] DateTime Convert(const DateTime& value, const std::u16string& from, const std::u16string& to);

  void Report(const SiDiagnostic& diagnostic) const { ReportTo(service_, diagnostic); }

  SiServiceContext* service_ = nullptr;
  ScheduleImportType importType_ = ScheduleImportType::Events;
  // A dry run (the service's "DryRun"): every step of the import but the insert.
  bool dryRun_ = false;
  Reference<XScheduleSession> session_;
  // The user's default zone, looked up once per import or export.
  std::optional<std::u16string> userZone_;
  std::vector<SiCDEReadBlock> blocks_;          // import
  std::vector<SiCDEAppointment> appointments_;  // export
  bool read_ = false;
  bool taken_ = false;  // export: a record was taken (written or left out)
};

}  // namespace si
