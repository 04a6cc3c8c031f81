// SiExportMapping: the export of one run, host records into a VCALENDAR property tree.
//
// A filter service makes one for each export and hands the tree it builds from the cursor's
// records (ReadItemsFrom) to a format to write. Each record gives one VEVENT (events) or
// VTODO (tasks), its properties in the order of the export pairing table (mapping/SiPairings.h),
// with its VALARMs and its RRULE and EXDATE; each zone the records name gives one VTIMEZONE. Every record is offered to the service's listeners and left out when
// vetoed; host values that no table maps are reported with the record's UID.
//
// The service is reached through SiServiceContext (not owned); without one nobody is told
// or asked anything, nothing is cancelled and every owner becomes an ORGANIZER. Errors
// raised by the host or by a listener (other than a veto) pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapping/export/SiAddProperty.h"
#include "engine/SiDiagnostics.h"
#include "engine/SiTreeFormat.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "mapping/SiPairings.h"
#include "mapping/SiQxHelperFunctions.h"
#include "mapping/SiServiceContext.h"
#include "mapping/SiUidMapping.h"
#include "platform/Any.h"
#include "platform/PropertySet.h"
#include "platform/schedule/Schedule.h"

namespace si {

class SiExportMapping {
 public:
  explicit SiExportMapping(SiServiceContext* service = nullptr) : service_(service) {}
  SiExportMapping(const SiExportMapping&) = delete;
  SiExportMapping& operator=(const SiExportMapping&) = delete;

  // The service that runs this export; null detaches it.
  void setService(SiServiceContext* service) noexcept { service_ = service; }
  [[nodiscard]] SiServiceContext* getService() const noexcept { return service_; }

  // `output` becomes one VCALENDAR holding the records `cursor` delivers; the listeners hear
  // ReadBegins first. True.
  bool ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                     SiPropertySequence& output, ScheduleImportType kind);
  // The export as ReadItemsFrom and ReadiCalendarItemsFrom make it, the same listener events
  // and reports in the same order, written by `writer` as it is made: the VCALENDAR's
  // properties and VTIMEZONEs first, then each VEVENT / VTODO as soon as its record is read
  // (and freed then), so that the tree of the whole calendar never exists. The cursor is
  // walked twice: first for the zones the records name, then for the records. A cursor
  // without records, or a run cancelled before the first record was kept, writes an empty
  // VCALENDAR as the tree does; a run cancelled later ends the VCALENDAR after the records
  // written so far. False when cancelled.
  bool StreamItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                       SiTreeStreamWriter& writer, ScheduleImportType kind);
  // The METHOD text of the records `cursor` delivers ("PUBLISH" when none).
  std::u16string ReadMETHOD(const Reference<XScheduleCursor>& cursor);
  // Appends the properties common to events and tasks of `record` to `list` (the rows of
  // the export pairing table for both). True.
  bool ReadScheduleItemsFrom(const Reference<XPropertySet>& record, std::vector<SiiCalendarProperty>& list);

  // The UID mapping, filled from the service's "URLMapping" at the start of the export.
  [[nodiscard]] const SiUidMapping& uidMapping() const noexcept { return uidMapping_; }
  [[nodiscard]] SiUidMapping& uidMapping() noexcept { return uidMapping_; }

  // The VCALENDAR of an export: listeners hear WriteBegins, the component holds what the
  // cursor form gives (nothing when the cursor is empty or the run was cancelled), listeners
  // hear WriteEnds. `output` then holds exactly that component. True.
  bool ReadiCalendarItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output);
  // The children of the VCALENDAR: PRODID, VERSION, METHOD, one VTIMEZONE per distinct record
  // zone (other than UTC) in order of first use, then one VEVENT or VTODO per record in cursor
  // order, each offered to the listeners (Record) and left out when vetoed. `output` is
  // replaced only on success: false for a cursor without records or a cancelled run.
  bool ReadItemsFrom(const Reference<XScheduleCursor>& cursor, SiPropertySequence& output);
  // The children of one VEVENT / VTODO of `record`. True.
  bool ReadEventFrom(const Reference<XPropertySet>& record, SiPropertySequence& output);
  bool ReadTaskFrom(const Reference<XPropertySet>& record, SiPropertySequence& output);
  // DTSTART and DTEND of an event (dates only for a day event). True.
  bool ReadStartAndEndDate(const Reference<XPropertySet>& record, SiAddProperty::PropertyList& list);
  // One ATTENDEE (or ORGANIZER with `organizer`) of `participant`. True.
  bool ReadParticipantsFrom(const Reference<XPropertySet>& participant, const Reference<XPropertySet>& record,
                            SiAddProperty::PropertyList& list, bool organizer);
  // One ATTACH of a link with a name and a URL; nothing otherwise. True.
  bool ReadLinksFrom(const Reference<XPropertySet>& link, SiAddProperty::PropertyList& list);
  // One property kept verbatim, from an element of "Extensions": its name, its parameters and
  // its value text as they were read; an element without a name adds nothing.
  void ReadExtensionFrom(const Reference<XPropertySet>& extension, SiAddProperty::PropertyList& list);
  // One VALARM of `reminder` appended to `list`; false (nothing appended) for a reminder type
  // that no alarm expresses.
  bool ReadReminderFrom(const Reference<XPropertySet>& reminder, const Reference<XPropertySet>& record,
                        SiAddProperty::PropertyList& list);
  // The children of that VALARM; `output` is written only on success.
  bool ReadReminderFrom(const Reference<XPropertySet>& reminder, const Reference<XPropertySet>& record,
                        SiPropertySequence& output);
  // RRULE (and EXDATE) of the event `record`'s `recurrence`; false, adding nothing, for a
  // recurrence type that no rule expresses.
  bool ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const Reference<XPropertySet>& record,
                          SiAddProperty::PropertyList& list);
  // A cursor over the host's time-zone records whose "Uid" is `zone` (all of them for an
  // empty id); null when the host serves no such query.
  Reference<XScheduleCursor> GetTimeZoneCursorFrom(const Reference<XScheduleSession>& session,
                                                   const std::u16string& zone);
  // TZID and the observances of the zone `cursor` stands on; false for a null cursor or a
  // zone the host does not know (`output` untouched).
  bool ReadTimeZoneFrom(const Reference<XScheduleCursor>& cursor, const std::u16string& zone,
                        SiPropertySequence& output);
  // The instants (seconds since 1970 UTC) the exported records of one zone use: [from, to];
  // empty (from > to) when none is known. A series without end reaches to the last instant.
  struct ZoneSpan {
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    std::int64_t to = std::numeric_limits<std::int64_t>::min();
  };
  // As above, describing the zone for every instant of `span`: the observances of the zone's
  // history ("TimeZoneHistory") that hold within it, and the zone's rule when the span
  // reaches into the years of the rule (or the span is empty, or the host gives no history).
  bool ReadTimeZoneFrom(const Reference<XScheduleCursor>& cursor, const std::u16string& zone,
                        SiPropertySequence& output, const ZoneSpan& span);
  // One STANDARD per start recurrence of `info`, appended to `list`; `offsetFrom` is the
  // offset in force before the observance begins. True.
  // The observance is a DAYLIGHT when the info's "Daylight" is true; TZNAME is the info's
  // "Name" (the zone's abbreviation) where the host gives one, else `description`.
  bool ReadTimeZoneInfoFrom(const Reference<XPropertySet>& info, const Reference<XPropertySet>& zoneRecord,
                            SiAddProperty::PropertyList& list, const std::u16string& description,
                            std::int32_t offsetFrom);
  // Decimal text, '-' for negatives.
  static std::u16string INTToUString(std::int32_t value);

  // The host names of the time-zone query, and of one time-zone info.
  static constexpr const std::u16string* _TimeZoneNames[] = {&kHostDescription, &kHostTimeZoneInfos, &kHostStartDate,
                                                            &kHostOffset,      &kHostStartRecurrences, &kHostTimeZoneHistory,
                                                            &kHostDaylight,    &kHostName};
  static constexpr std::size_t nTimeZoneNames = 8;
  static constexpr const std::u16string* _TimeZoneInfoNames[] = {&kHostStartDate, &kHostOffset, &kHostStartRecurrences,
                                                                &kHostDaylight, &kHostName};
  static constexpr std::size_t nTimeZoneInfoNames = 5;

  // The PRODID every export writes.
  static constexpr std::u16string_view kProductId = u"-//Plandra//NONSGML ?#\"Korvex 5.2\"//EN";

 protected:
  // How the dates of a recurrence are anchored: the zone the rule runs in ("" floating,
  // "UTC", or a zone id), whether its start is a date, and the time of day of its start in
  // that zone. UNTIL and EXDATE are written in the form of the start (RFC 5545 3.3.10,
  // 3.8.5.1) so that other programs match them against the occurrences.
  struct RecurrenceAnchor {
    std::u16string zone;
    bool dateOnly = false;
    Time timeOfDay;
  };
  RecurrenceAnchor anchorOfEvent(const Reference<XPropertySet>& record);
  // One host recurrence: its RRULE (from the fields), the rules kept as text, its EXDATE and
  // RDATE; false when it repeats nothing.
  bool ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const RecurrenceAnchor& anchor,
                          SiAddProperty::PropertyList& list);
  // The RRULE the fields of a recurrence of `frequency` (daily to yearly) say.
  void ReadRuleFrom(const Reference<XPropertySet>& recurrence, const RecurrenceAnchor& anchor, std::int16_t frequency,
                    SiAddProperty::PropertyList& list);
  // True when `set` declares the property `name`. Asked once per name and export: the records
  // and elements of one cursor share their properties.
  bool Declares(const Reference<XPropertySet>& set, const std::u16string& name);
  // The rows of the export pairing table for `records` (exactly), in table order.
  void ReadPairingsFrom(const Reference<XPropertySet>& record, SiAddProperty::PropertyList& list, SiRecords records);
  // One row: what its conversion makes of `record`, appended to `list`.
  void ReadByPairing(const Reference<XPropertySet>& record, const SiExportPairing& row,
                     SiAddProperty::PropertyList& list);
  // The owner of `record` as ORGANIZER, as "OwnerUidMode" decides.
  void ReadOrganizerFrom(const Reference<XPropertySet>& record, SiAddProperty::PropertyList& list);
  // The VTIMEZONE of the zone `record` names, appended to `list`, unless the zone is UTC, is
  // in `handled` already, or the host cannot describe it (then its records are written in
  // UTC); the zone joins `handled`.
  void ReadTimeZoneOf(const Reference<XPropertySet>& record, std::vector<std::u16string>& handled,
                      std::vector<SiiCalendarProperty>& list);
  // A zone whose VTIMEZONE waits for the end of the walk, when the span its records use is
  // known: its place in the list and that span.
  struct PendingZone {
    std::u16string zone;
    std::size_t node = 0;
    ZoneSpan span;
  };
  std::vector<PendingZone> pendingZones_;
  // Widens the span of the zone `record` names by the record's instants.
  void NoteZoneSpan(const Reference<XPropertySet>& record);
  // Reports a host value that no keyword table maps (written as an empty keyword or left
  // out).
  void ReportUnmapped(const Reference<XPropertySet>& record, std::u16string_view property, std::int32_t value);

  // The walk of ReadItemsFrom: `leading` gets the VCALENDAR's properties and VTIMEZONEs once
  // they are known (before the first record kept, or at the end), `item` each VEVENT / VTODO
  // kept. False for a cursor without records or a cancelled run.
  bool WalkItems(const Reference<XScheduleCursor>& cursor,
                 const std::function<void(const SiAddProperty::PropertyList&)>& leading,
                 const std::function<void(SiiCalendarProperty&&)>& item);
  // A report of the zone walk, told before the record `record` (its index in the cursor).
  struct DeferredReport {
    std::size_t record = 0;
    SiDiagnostic diagnostic;
  };
  // While the zone walk runs: where its reports wait, and the record it is at.
  std::vector<DeferredReport>* deferred_ = nullptr;
  std::size_t deferredAt_ = 0;

  SiAddProperty addProperty_;
  // DTSTAMP of the running export: its start in UTC.
  std::optional<SiTimeValue> stamp_;
  // "Uid" of the record being read, for reports.
  std::u16string currentUid_;

  void Report(const SiDiagnostic& diagnostic) const {
    if (deferred_ != nullptr) {
      deferred_->push_back({deferredAt_, diagnostic});
    } else {
      ReportTo(service_, diagnostic);
    }
  }

  SiServiceContext* service_ = nullptr;
  ScheduleImportType importType_ = ScheduleImportType::Events;
  SiUidMapping uidMapping_;
  // What Declares found, per name.
  std::vector<std::pair<const std::u16string*, bool>> declared_;
  // Host names resolved during this export, each once.
  SiHostResolver hostResolver_;
};

}  // namespace si
