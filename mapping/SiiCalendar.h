// SiiCalendar: the iCalendar-text format object, and the mapping between host records and
// the property tree that the XML and CDE format objects inherit.
//
// A filter service owns one format object and runs it once. The service hands it its
// streams and host objects through eight virtual operations, the slots, in this order:
//   0 WriteOneScheduleItemTo  one imported property into a host record (mapping/import/)
//   1 ReadMETHOD              the METHOD of an export (mapping/export/)
//   2 ReadScheduleItemsFrom   the properties common to exported events and tasks (mapping/export/)
//   3 the destructor
//   4 ReadItemsFrom(stream)   bytes into a property tree (here: iCalendar text)
//   5 WriteICalendarTo(host)  a property tree into the host schedule (mapping/import/)
//   6 ReadItemsFrom(host)     host records into a property tree (mapping/export/)
//   7 WriteICalendarTo(stream) a property tree onto a byte stream (here: iCalendar text)
// The XML format replaces slots 3, 4 and 7; the CDE format slots 3 to 7. Each slot answers
// a boolean; the services do not test most of them.
//
// The service is reached through SiServiceContext (not owned), set by the service right
// before each use; without one nobody is told or asked anything, and nothing is cancelled.
// Errors raised by the host, the runtime or a listener (other than a veto) pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/export/SiAddProperty.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiMapper.h"
#include "engine/SiiCalendarProperty.h"
#include "mapping/SiFormatObject.h"
#include "mapping/SiQxHelperFunctions.h"
#include "mapping/import/SiTimeZone.h"
#include "mapping/SiServiceContext.h"
#include "platform/Any.h"
#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/Services.h"
#include "platform/Streams.h"
#include "platform/schedule/Schedule.h"

namespace si {

struct SiImportRule;

class SiiCalendar : public SiFormatObject {
 public:
  SiiCalendar();
  ~SiiCalendar() override;  // slot 3

  // Slot 0 (import): writes the property `node` named `name` (the component name for a
  // "BEGIN" node) with its typed `value` into `record`, for the properties common to events
  // and tasks. Always true.
  virtual bool WriteOneScheduleItemTo(const Reference<XPropertySet>& record, std::u16string_view name,
                                      const Any& value, const SiiCalendarProperty& node);
  // Slot 1 (export): the METHOD text of the records `cursor` delivers ("PUBLISH" when none).
  virtual std::u16string ReadMETHOD(const Reference<XScheduleCursor>& cursor);
  // Slot 2 (export): appends the properties common to events and tasks of `record` to
  // `list`. Always true.
  virtual bool ReadScheduleItemsFrom(const Reference<XPropertySet>& record, std::vector<SiiCalendarProperty>& list);
  // Slot 4: parses the whole iCalendar text `input` into `output` (passed empty). False when
  // no reader could be made.
  virtual bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output);
  // Slot 5 (import): one new record per VEVENT (events) or VTODO (tasks) of `tree` through
  // `cursor`. False when the cursor is null or the tree empty.
  virtual bool WriteICalendarTo(const Reference<XScheduleSession>& session,
                                const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& tree,
                                ScheduleImportType kind);
  // Slot 6 (export): `output` becomes one VCALENDAR holding the records `cursor` delivers.
  virtual bool ReadItemsFrom(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                             SiPropertySequence& output, ScheduleImportType kind);
  // Slot 7: writes `tree` as folded UTF-8 iCalendar text onto `output`. False when no
  // writer could be made.
  virtual bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree);

  // The service that runs this object; null detaches it.
  void setService(SiServiceContext* service) noexcept { service_ = service; }
  [[nodiscard]] SiServiceContext* getService() const noexcept { return service_; }

  // The service manager the component was created with; the XML format reaches the SAX
  // parser and writer through it. Null: none was given.
  void setServiceManager(const Reference<XMultiServiceFactory>& serviceManager) { serviceManager_ = serviceManager; }
  [[nodiscard]] const Reference<XMultiServiceFactory>& getServiceManager() const noexcept { return serviceManager_; }

  // Tells the service's listeners about `event`; true when one of them vetoed it (raised
  // ScheduleProcessRecordVetoException; the listeners after it are not called). Any other
  // error of a listener passes through. Without a service nothing is vetoed.
  static bool VetoableListeners(SiServiceContext* service, const ScheduleProcessRecordEvent& event);

  // The UID mapping (mapping/SiiCalendarUidMapping.cpp): participant resource identifiers
  // rewritten through the service's "URLMapping". Filled at the start of every import and
  // export, never emptied; a later pair replaces the replacement of an equal identifier.
  void FillUidMappingFromService();
  void AddUidMapping(const std::u16string& identifier, const std::u16string& replacement);
  // The replacement of `identifier`, or `identifier` itself when the mapping has none.
  [[nodiscard]] std::u16string GetMappedUid(const std::u16string& identifier) const;

 protected:
  // Reports to the service's diagnostics sink, when there is one.
  void Report(SiDiagnostic diagnostic) const;

  SiServiceContext* service_ = nullptr;
  Reference<XMultiServiceFactory> serviceManager_;
  std::unique_ptr<SiiCalendarContainer> container_;
  ScheduleImportType importType_ = ScheduleImportType::Events;
  // Participant resource identifiers and what they stand for, from "URLMapping".
  std::map<std::u16string, std::u16string> uidMapping_;

  // Host names resolved during this object's import or export, each once.
  SiHostResolver hostResolver_;

  // ---- import side (mapping/import/) ----
 public:
  // Readers of node values and parameters (SiImportSetters.cpp); none writes to the host.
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

  // Setters (SiImportSetters.cpp): each writes one host property of `record` with one
  // setPropertyValue call; errors of the host pass through.
  static void SetINT16(const Reference<XPropertySet>& record, const std::u16string& name, std::int16_t value);
  // The value's string (empty when it holds none), passed through UnEscapeString first when
  // `unescape` is set (for text that still holds its escapes; the text reader's never does).
  static bool SetProperty_UString(const Reference<XPropertySet>& record, const std::u16string& name,
                                  const Any& value, bool unescape);
  // A boolean value only; always true.
  static bool SetProperty_BOOL(const Reference<XPropertySet>& record, const std::u16string& name, const Any& value);
  // A 16- or 32-bit integer within [lowest, highest], as 16 bits; false when not written.
  static bool SetProperty_limitedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                       std::int16_t lowest, std::int16_t highest, const Any& value);
  // The number `table` gives the value's keyword (ASCII case ignored); false when not written.
  static bool SetProperty_mappedINT16(const Reference<XPropertySet>& record, const std::u16string& name,
                                      const SiMapper::QxPrefINT16Map* table, const Any& value);
  // A DateTime or a Date value as a DateTime in UTC, converted through the import session
  // from the zone of `node` (getTimeZone; a Date takes the time of getXTime), or without a
  // node from the record's "TimeZoneUid" (empty: the default zone of the user's schedule).
  // Other values write nothing. Always true.
  bool SetProperty_DateTime(const Reference<XPropertySet>& record, const std::u16string& name, const Any& value,
                            const SiiCalendarProperty* node);
  // Describes the host time-zone record `zoneRecord` ("Uid", "Description", the first two
  // "TimeZoneInfos" and the real count of them) into `zone` (passed cleared).
  static void CreateSiTimeZoneFrom(const Reference<XPropertySet>& zoneRecord, SiTimeZone& zone);
  // A new element appended to the collection the record holds under `listName`.
  static Reference<XPropertySet> AppendToXList(const std::u16string& listName, const Reference<XPropertySet>& record);

 protected:
  // Records (SiImportRecords.cpp). The children of one VCALENDAR: its VTIMEZONEs and METHOD
  // first, then its VEVENTs (events) or VTODOs (tasks); false when cancelled.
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
  // One property by the rule its name carries (mapping/import/SiImportRecords.cpp).
  void WriteByRule(const Reference<XPropertySet>& record, const SiImportRule& rule, const Any& value,
                   const SiiCalendarProperty& node);
  // A date-time property from `node` into `host`, converted into UTC.
  void WriteMoment(const Reference<XPropertySet>& record, const std::u16string& host,
                   const SiiCalendarProperty& node);
  // The record's zone from the DTSTART (or DUE) `node`: its host zone, or "UTC" for a
  // UTC time of a record without a zone.
  void NoteRecordZone(const Reference<XPropertySet>& record, const SiiCalendarProperty& node);
  // One ATTENDEE (owner false) or ORGANIZER (owner true) into a participant.
  bool WriteParticipantTo(const Reference<XPropertySet>& participant, std::u16string_view name,
                          const SiiCalendarProperty* node, const Any& value, bool owner);

  // Reminders and recurrences (SiImportRecurrences.cpp). False when the record already holds
  // two reminders, or the reminder cannot be placed (RELATED=END without an end); nothing is
  // written then.
  bool WriteReminderTo(const Reference<XPropertySet>& record, const SiPropertySequence& children);
  // RRULE and EXDATE of an event into its first recurrence; other names do nothing.
  void WriteRecurrencesTo(const Reference<XPropertySet>& record, std::u16string_view name, const Any& value,
                          const SiiCalendarProperty& node);

  // True when the host can hold something of `rule` (a start to repeat, a daily to yearly
  // frequency); reported otherwise.
  bool RuleFitsHost(const SiRecurrence& rule, const SiiCalendarProperty& node);
  // The host recurrence of one RRULE, and the dates one EXDATE removes, in the event's zone.
  void WriteRuleTo(const Reference<XPropertySet>& element, const SiRecurrence& rule, const SiiCalendarProperty& node);
  [[nodiscard]] std::vector<Date> ExceptionDates(const SiiCalendarProperty& node) const;

  // Time zones (SiImportTimeZones.cpp): chooses the host zone for the TZID of one VTIMEZONE
  // and enters it into the TZID map; true when one was chosen.
  bool WriteTimeZoneTo(const Reference<XScheduleUpdateCursor>& cursor, const SiPropertySequence& children);
  // Enters the host zone equal to `zone` (by its TZID as a host zone id, else by its offsets
  // and rules) into the TZID map; true when one was found.
  bool CheckTimeZones(const SiTimeZone& zone);
  // Gives a TZID of `node` that no VTIMEZONE described the host zone of that id, if any.
  void EnsureZoneKnown(const SiiCalendarProperty& node);

  // What the import drops from the record being written: reported with the record's UID
  // once the record is stored; outside a record reported at once.
  void Drop(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail = {});

  // The default time zone of the user's schedule, looked up anew through the schedule
  // manager service; empty when any step yields nothing.
  [[nodiscard]] std::u16string GetDefaultTimeZone() const;

  // The session every imported date-time is converted through; set by WriteICalendarTo.
  Reference<XScheduleSession> importSession_;
  // The order of the TZID tables, looked up a few times per record: by length, then by the
  // text compared with memcmp (the character loop of std::less is several times slower).
  struct TzidOrder {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
      if (a.size() != b.size()) return a.size() < b.size();
      return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
    }
  };
  // TZID of the stream -> "Uid" of the host zone chosen for it; kept across imports.
  std::map<std::u16string, std::u16string, TzidOrder> tzidMap_;
  // The "Method" of every record made after a METHOD; kept across imports.
  std::int16_t methodNumber_ = 0;
  // The date of the event's DTSTART as written in the stream, before any conversion.
  Date startDate_;

  // What each child of the record being written is (its start, a reminder, another
  // property), found once per record; kept for its room.
  std::vector<std::uint8_t> childKinds_;
  // The record being written.
  struct RecordState {
    std::u16string uid;
    // "TimeZoneUid" given to the record: a host zone, "UTC" or empty (floating).
    std::u16string zone;
    bool inRecord = false;
    // A DTSTART without zone and without "Z" was met: the record keeps floating times.
    bool floating = false;
    std::vector<SiDiagnostic> drops;
  };
  RecordState current_;

  // Host time zones described once per object for matching VTIMEZONEs by their rules.
  std::vector<SiTimeZone> hostZones_;
  // TZIDs without VTIMEZONE that name no host zone: asked for once.
  std::set<std::u16string, TzidOrder> unknownTzids_;

  // ---- export side (mapping/export/) ----
 public:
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
  // One STANDARD per start recurrence of `info`, appended to `list`; `offsetFrom` is the
  // offset in force before the observance begins. True.
  bool ReadTimeZoneInfoFrom(const Reference<XPropertySet>& info, const Reference<XPropertySet>& zoneRecord,
                            SiAddProperty::PropertyList& list, const std::u16string& description,
                            std::int32_t offsetFrom);
  // Decimal text, '-' for negatives.
  static std::u16string INTToUString(std::int32_t value);

  // The host names of the time-zone query, and of one time-zone info.
  static constexpr const char16_t* _TimeZoneNames[] = {u"Description", u"TimeZoneInfos", u"StartDate", u"Offset",
                                                       u"StartRecurrences"};
  static constexpr std::size_t nTimeZoneNames = 5;
  static constexpr const char16_t* _TimeZoneInfoNames[] = {u"StartDate", u"Offset", u"StartRecurrences"};
  static constexpr std::size_t nTimeZoneInfoNames = 3;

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
  bool ReadRecurrenceFrom(const Reference<XPropertySet>& recurrence, const RecurrenceAnchor& anchor,
                          SiAddProperty::PropertyList& list);
  // The owner of `record` as ORGANIZER, as "OwnerUidMode" decides.
  void ReadOrganizerFrom(const Reference<XPropertySet>& record, SiAddProperty::PropertyList& list);
  // The VTIMEZONE of the zone `record` names, appended to `list`, unless the zone is UTC, is
  // in `handled` already, or the host cannot describe it (then its records are written in
  // UTC); the zone joins `handled`.
  void ReadTimeZoneOf(const Reference<XPropertySet>& record, std::vector<std::u16string>& handled,
                      std::vector<SiiCalendarProperty>& list);
  // Reports a host value that no keyword table maps (written as the Part's empty keyword or
  // left out).
  void ReportUnmapped(const Reference<XPropertySet>& record, std::u16string_view property, std::int32_t value);

  SiAddProperty addProperty_;
  // DTSTAMP of the running export: its start in UTC.
  std::u16string stamp_;
  // "Uid" of the record being read, for reports.
  std::u16string currentUid_;
};

}  // namespace si
