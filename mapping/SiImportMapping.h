// SiImportMapping: the import of one run, a property tree into new host records.
//
// A filter service makes one for each import and hands it the tree a format has read
// (WriteICalendarTo); it creates one new record per VEVENT (events) or VTODO (tasks), filled
// property by property as the import pairing table (mapping/SiPairings.h) says, with
// reminders, recurrences and time zones (mapping/import/). Every record is offered to the
// service's listeners and inserted unless vetoed; what the import leaves out of a record is
// reported with the record's UID once the record is stored. In a dry run (the service's "DryRun") everything
// happens as in a real import but the insert: the same records are filled and offered, the
// same reports made, and the host stores nothing.
//
// The service is reached through SiServiceContext (not owned); without one nobody is told
// or asked anything and nothing is cancelled. Errors raised by the host or by a listener
// (other than a veto) pass through; a value the host refuses leaves the whole record out.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/SiDiagnostics.h"
#include "engine/SiMapper.h"
#include "engine/SiiCalendarProperty.h"
#include "mapping/SiServiceContext.h"
#include "mapping/SiUidMapping.h"
#include "mapping/import/SiTimeZone.h"
#include "mapping/import/SiZoneRules.h"
#include "platform/Any.h"
#include "platform/PropertySet.h"
#include "platform/schedule/Schedule.h"
#include "platform/schedule/ScheduleZones.h"

namespace si {

struct SiImportPairing;

class SiImportMapping {
 public:
  explicit SiImportMapping(SiServiceContext* service = nullptr) : service_(service) {}
  SiImportMapping(const SiImportMapping&) = delete;
  SiImportMapping& operator=(const SiImportMapping&) = delete;

  // The service that runs this import; null detaches it.
  void setService(SiServiceContext* service) noexcept { service_ = service; }
  [[nodiscard]] SiServiceContext* getService() const noexcept { return service_; }

  // One new record per VEVENT (events) or VTODO (tasks) of `tree` through `cursor`; the
  // listeners hear WriteBegins before and WriteEnds after. False when the cursor is null or
  // the tree empty.
  bool WriteICalendarTo(const Reference<XScheduleSession>& session, const Reference<XScheduleUpdateCursor>& cursor,
                        const SiPropertySequence& tree, ScheduleImportType kind);

  // The import of a calendar read component by component (SiTreeFormat::ReadComponentsFrom),
  // storing each VEVENT / VTODO as soon as it is read: the same records, listener events and
  // reports in the same order as WriteICalendarTo gives for the whole tree. Its zones and
  // METHOD are known first, wherever they stand, from a first read of the whole calendar:
  // that read notes the times of each component of each VCALENDAR (NoteComponentSpans into
  // that calendar's ZoneSpans) and keeps the rest of the tree (the VCALENDARs with their
  // properties and VTIMEZONEs). Then, reading again:
  //   BeginStreamedImport             as WriteICalendarTo begins (false: no cursor, stop);
  //   BeginStreamedCalendar           for each VCALENDAR of the kept tree, in order, before
  //                                   its first component: its VTIMEZONEs and METHOD;
  //   WriteStreamedComponent          each component of that VCALENDAR, in order;
  //   EndStreamedImport               as WriteICalendarTo ends (`calendars`: the kept tree
  //                                   has nodes).
  // The Begin and Write steps answer false when the run is cancelled (reported, as
  // WriteICalendarTo does): nothing more is to be imported then.
  struct ZoneSpans;
  // The local times (seconds since 1970 as written) each TZID gives in `component` (a BEGIN
  // node other than VTIMEZONE; nothing for others): DTSTART, DTEND, DUE, RECURRENCE-ID,
  // EXDATE, RDATE, and the UNTIL of a rule in the zone of its start; added to `spans`.
  void NoteComponentSpans(const SiiCalendarProperty& component, ZoneSpans& spans) const;
  bool BeginStreamedImport(const Reference<XScheduleSession>& session, const Reference<XScheduleUpdateCursor>& cursor,
                           ScheduleImportType kind);
  bool BeginStreamedCalendar(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children,
                             ZoneSpans spans);
  bool WriteStreamedComponent(const Reference<XScheduleUpdateCursor>& cursor, const SiiCalendarProperty& component);
  void EndStreamedImport(bool calendars);

  // The properties common to events and tasks (the rows of the import pairing table for
  // both): writes the property `node` named `name` (the component name for a "BEGIN" node)
  // with its typed `value` into `record`. True.
  bool WriteOneScheduleItemTo(const Reference<XPropertySet>& record, std::u16string_view name, const Any& value,
                              const SiiCalendarProperty& node);

  // The UID mapping, filled from the service's "URLMapping" at the start of the import.
  [[nodiscard]] const SiUidMapping& uidMapping() const noexcept { return uidMapping_; }
  [[nodiscard]] SiUidMapping& uidMapping() noexcept { return uidMapping_; }

  // ---- readers of node values and parameters (mapping/import/SiImportSetters.cpp) ----
  // The string `value` holds, else empty.
  [[nodiscard]] static std::u16string ReadUStringFrom(const Any& value);
  // The value-type bits named by the node's first VALUE parameter (case ignored, RFC 2445
  // 4.2.20), 0 without one.
  [[nodiscard]] static std::uint16_t getType(const SiiCalendarProperty& node);
  // True when the node's value is held as text only (TEXT, CAL-ADDRESS, URI: the tree keeps it
  // once, in ValueText, and Value is empty); false for typed values and for BINARY and
  // PERIOD values, which have no typed value.
  [[nodiscard]] static bool HoldsText(const SiiCalendarProperty& node);
  // The time of day of the first X-TIME parameter (HHMMSS as a decimal number), midnight
  // without one.
  [[nodiscard]] static Time getXTime(const SiiCalendarProperty& node);
  // The host zone chosen for the node's TZID (the last TZID parameter) by the time-zone
  // import, empty when the node has no TZID or the TZID has no host zone.
  [[nodiscard]] std::u16string getTimeZone(const SiiCalendarProperty& node) const;
  // getTimeZone without a copy: the TZID map's entry, or an empty string that lives for ever.
  [[nodiscard]] const std::u16string& timeZoneOf(const SiiCalendarProperty& node) const;
  // 1 Monday ... 7 Sunday.
  [[nodiscard]] static std::int16_t GetDateNumber(const Date& date);

  // ---- setters (mapping/import/SiImportSetters.cpp): each writes one host property of
  // `record` with one setPropertyValue call; errors of the host pass through ----
  static void SetINT16(const Reference<XPropertySet>& record, const std::u16string& name, std::int16_t value);
  // The value's string (empty when it holds none, or a value of another type), as it is: a
  // tree's text holds no escapes. Always true.
  static bool SetProperty_UString(const Reference<XPropertySet>& record, const std::u16string& name,
                                  const Any& value);
  // A boolean value only; always true.
  static bool SetProperty_BOOL(const Reference<XPropertySet>& record, const std::u16string& name, const Any& value);
  // A 16- or 32-bit integer within [lowest, highest], as 16 bits; false when not written.
  static bool SetProperty_limitedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                       std::int16_t lowest, std::int16_t highest, const Any& value);
  // The number `table` gives the value's keyword (ASCII case ignored); false when not written.
  static bool SetProperty_mappedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                      const SiMapper::QxPrefINT16Map* table, const Any& value);
  // A typed time (SiTimeValue) as a DateTime in UTC, converted through the import session
  // from the zone of `node` (getTimeZone; a date takes the time of getXTime), or without a
  // node from the record's "TimeZoneUid" (empty: the default zone of the user's schedule; a
  // date without a node writes nothing). Other values write nothing. Always true.
  bool SetProperty_DateTime(const Reference<XPropertySet>& record, const std::u16string& name, const Any& value,
                            const SiiCalendarProperty* node);
  // The same for the time of `node` whose host zone `zone` is already known.
  bool SetProperty_DateTime(const Reference<XPropertySet>& record, const std::u16string& name,
                            const SiTimeValue& time, const SiiCalendarProperty& node, const std::u16string& zone);
  // Describes the host time-zone record `zoneRecord` ("Uid", "Description", the first two
  // "TimeZoneInfos" and the real count of them) into `zone` (passed cleared).
  static void CreateSiTimeZoneFrom(const Reference<XPropertySet>& zoneRecord, SiTimeZone& zone);
  // A new element appended to the collection the record holds under `listName`.
  static Reference<XPropertySet> AppendToXList(const std::u16string& listName, const Reference<XPropertySet>& record);
  // The default time zone of the user's schedule, looked up anew through the schedule
  // manager service; empty when any step yields nothing.
  [[nodiscard]] static std::u16string GetDefaultTimeZone();

 protected:
  // Records (mapping/import/SiImportRecords.cpp). The children of one VCALENDAR: its
  // VTIMEZONEs and METHOD first, then its VEVENTs (events) or VTODOs (tasks); false when
  // cancelled.
  bool WriteTasksOrEventsTo(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children);
  // One new record from the children of one VEVENT or VTODO: DTSTART first, then the other
  // properties in order, then the VALARMs; offered to the listeners and inserted unless
  // vetoed. A record the host refuses a value of is not inserted. Always true.
  bool WriteOneTaskOrEventTo(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children);
  bool WriteOneEventItemTo(const Reference<XPropertySet>& record, std::u16string_view name, const Any& value,
                           const SiiCalendarProperty& node);
  bool WriteOneTaskItemTo(const Reference<XPropertySet>& record, std::u16string_view name, const Any& value,
                          const SiiCalendarProperty& node);
  bool WriteOneEventStartAndEndDate(const Reference<XPropertySet>& record, std::u16string_view name,
                                    const Any& value, const SiiCalendarProperty& node);
  // One property by the conversion of its row of the import pairing table.
  void WriteByPairing(const Reference<XPropertySet>& record, const SiImportPairing& row, const Any& value,
                      const SiiCalendarProperty& node);
  // ATTACH with a URI: a new element of "Links"; an inline attachment is reported instead.
  void WriteLinkTo(const Reference<XPropertySet>& record, const Any& value, const SiiCalendarProperty& node);
  // A property the reader kept verbatim: a new element of "Extensions" with its name, its
  // parameters and its value text as read; reported as "property dropped" when the host
  // declares no "Extensions".
  void WriteExtensionTo(const Reference<XPropertySet>& record, const SiiCalendarProperty& node);
  // Declares, asked once per run and name (the records of one cursor share their properties);
  // a record without property-set information is taken to declare every name.
  [[nodiscard]] bool HostDeclares(const Reference<XPropertySet>& record, const std::u16string& name);
  // DURATION of an event: "EndDate" := "StartDate" plus the duration, its days and weeks
  // nominal (the start's wall-clock time in the start's zone), its hours, minutes and seconds
  // exact; reported without a start or with a value that is no duration.
  void WriteDurationTo(const Reference<XPropertySet>& record, const Any& value, const SiiCalendarProperty& node);
  // The host zone of `node`'s TZID (EnsureZoneKnown, then timeZoneOf): looked up once per
  // date-time property, for the record's zone and the conversion alike.
  const std::u16string& ZoneOf(const SiiCalendarProperty& node);
  // A date-time property from `node` (its typed time) into `host`, converted into UTC from
  // `zone` (ZoneOf); a TZID that names no zone is reported.
  void WriteMoment(const Reference<XPropertySet>& record, const std::u16string& host, const SiiCalendarProperty& node,
                   const std::u16string& zone);
  // True when `node` is a day: VALUE=DATE, or a date-time value written as a date alone
  // ("20041225", which other readers take as that day).
  [[nodiscard]] static bool WrittenAsDay(const SiiCalendarProperty& node);
  // The record's zone from the DTSTART (or DUE) `node` whose zone is `zone` (ZoneOf): its host
  // zone, or "UTC" for a UTC time without TZID of a record without a zone.
  void NoteRecordZone(const Reference<XPropertySet>& record, const SiiCalendarProperty& node,
                      const std::u16string& zone);
  // One ATTENDEE (owner false) or ORGANIZER (owner true) into a participant.
  bool WriteParticipantTo(const Reference<XPropertySet>& participant, std::u16string_view name,
                          const SiiCalendarProperty* node, const Any& value, bool owner);

  // Reminders and recurrences (mapping/import/SiImportRecurrences.cpp). False when the
  // record already holds two reminders, or the reminder cannot be placed (RELATED=END
  // without an end); nothing is written then.
  bool WriteReminderTo(const Reference<XPropertySet>& record, const SiPropertySequence& children);
  // RRULE, EXRULE, EXDATE and RDATE of an event into its first recurrence; other names do
  // nothing. The first RRULE the host's fields hold whole goes into them; every other rule
  // (a second RRULE, an EXRULE, one the fields would hold only as another rule) is kept as
  // its text ("RulesAsText") where the host declares it and reported, never approximated.
  void WriteRecurrencesTo(const Reference<XPropertySet>& record, std::u16string_view name, const Any& value,
                          const SiiCalendarProperty& node);
  // The first part of `rule` (its name: "BYSETPOS", "INTERVAL", ...) that the host's fields
  // cannot hold as it is, for an event that starts on startDate_; null when they hold it all.
  [[nodiscard]] const char* RuleMisfit(const SiRecurrence& rule) const;
  // The host recurrence of one RRULE that RuleMisfit found the fields hold.
  void WriteRuleTo(const Reference<XPropertySet>& element, const SiRecurrence& rule, const SiiCalendarProperty& node);
  // `name`:`value` of `node` appended to the element's "RulesAsText" and reported as kept
  // (`part` the reason); reported as dropped where the host has no such property.
  void KeepRuleAsText(const Reference<XPropertySet>& element, std::u16string_view name, const SiiCalendarProperty& node,
                      const char* part);
  // The instants of one RDATE added to the element's "RecurrenceDates" (in UTC); reported as
  // dropped where the host has no such property.
  void WriteRecurrenceDatesTo(const Reference<XPropertySet>& element, const SiiCalendarProperty& node);
  [[nodiscard]] std::vector<Date> ExceptionDates(const SiiCalendarProperty& node) const;

  // Time zones (mapping/import/SiImportTimeZones.cpp): chooses the host zone for the TZID
  // of one VTIMEZONE and enters it into the TZID map; true when one was chosen. The VTIMEZONE
  // and a host zone match when they give the same offsets over the times the calendar uses
  // with that TZID (NoteZoneSpans): the zone the TZID names (as a host zone, by its trailing
  // IANA name or as a Windows name) when it agrees over those times themselves; else the
  // best ranked (zoneRank) of the host zones that agree over the whole years of them. A
  // VTIMEZONE that matches none keeps its own rules (fileZones_): its times are converted to
  // UTC by them, and that is reported. A VTIMEZONE whose TZID no time uses is not matched.
  bool WriteTimeZoneTo(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children);
  // The rules of the VTIMEZONE that matched no host zone for the node's TZID; null for none.
  [[nodiscard]] const SiZoneRules* fileZoneOf(const SiiCalendarProperty& node) const;
  // `local` of the node's zone as an instant in UTC: by the host zone `zone`, by the file's
  // own rules when the TZID has those, else as written.
  [[nodiscard]] DateTime LocalToUtc(const DateTime& local, const SiiCalendarProperty& node,
                                    const std::u16string& zone) const;
  // Gives a TZID of `node` that no VTIMEZONE described the host zone of that id, if any.
  void EnsureZoneKnown(const SiiCalendarProperty& node);

  // True when `set` declares the property `name` (a host that does not, other than the
  // reference host, keeps what the import writes without it).
  [[nodiscard]] static bool Declares(const Reference<XPropertySet>& set, const std::u16string& name);

  // What the import drops from the record being written: reported with the record's UID
  // once the record is stored; outside a record reported at once.
  void Drop(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail = {});
  void Report(const SiDiagnostic& diagnostic) const { ReportTo(service_, diagnostic); }

  SiServiceContext* service_ = nullptr;
  ScheduleImportType importType_ = ScheduleImportType::Events;
  // A dry run: every step but the insert of each record (the service's "DryRun").
  bool dryRun_ = false;
  SiUidMapping uidMapping_;
  // The session every imported date-time is converted through, and its conversion; set by
  // WriteICalendarTo.
  Reference<XScheduleSession> importSession_;
  ScheduleZones zones_;
  // The order of the TZID tables, looked up a few times per record: by length, then by the
  // text compared with memcmp (the character loop of std::less is several times slower).
  struct TzidOrder {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
      if (a.size() != b.size()) return a.size() < b.size();
      return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
    }
  };
  // TZID of the stream -> "Uid" of the host zone chosen for it.
  std::map<std::u16string, std::u16string, TzidOrder> tzidMap_;
  // The "Method" of every record made after a METHOD.
  std::int16_t methodNumber_ = 0;
  // The date of the event's DTSTART as written in the stream, before any conversion.
  Date startDate_;

  // What each child of the record being written is (its start, a reminder, another
  // property), found once per record; kept for its room.
  std::vector<std::uint8_t> childKinds_;
  // What the host answered Declares, by name (the names are the constants of
  // SchedulePropertyNames.h), for the run.
  std::vector<std::pair<const std::u16string*, bool>> hostDeclared_;
  // The record being written.
  struct RecordState {
    std::u16string uid;
    // "TimeZoneUid" given to the record: a host zone, "UTC" or empty (floating).
    std::u16string zone;
    bool inRecord = false;
    // A DTSTART without zone and without "Z" was met: the record keeps floating times.
    bool floating = false;
    // The record's DTSTART once written (a node of the tree being imported).
    const SiiCalendarProperty* start = nullptr;
    std::vector<SiDiagnostic> drops;
  };
  RecordState current_;

  // The "Uid" of every host zone, asked for once per import.
  std::vector<std::u16string> hostZoneUids_;
  // How many VTIMEZONEs this import compared with every host zone.
  std::size_t zonesMatchedByRules_ = 0;
  // The local times each TZID of the calendar being read gives: [from, to].
  struct LocalSpan {
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    std::int64_t to = std::numeric_limits<std::int64_t>::min();
  };
  std::map<std::u16string, LocalSpan, TzidOrder> zoneSpans_;
  // TZID -> the rules of its VTIMEZONE, for a VTIMEZONE that matched no host zone.
  std::map<std::u16string, std::shared_ptr<const SiZoneRules>, TzidOrder> fileZones_;
  // TZIDs without VTIMEZONE that name no host zone: asked for once.
  std::set<std::u16string, TzidOrder> unknownTzids_;
  // The VTIMEZONEs and METHOD of one VCALENDAR `children` whose times are `spans`; false
  // when cancelled.
  bool WriteCalendarHeadTo(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children,
                           ZoneSpans spans);
  // True, and reported, when the run is cancelled.
  bool Cancelled();

 public:
  // The local times each TZID of one VCALENDAR gives (NoteComponentSpans).
  struct ZoneSpans {
    std::map<std::u16string, LocalSpan, TzidOrder> spans;
  };
};

}  // namespace si
