// The pairing tables: which iCalendar property goes to which host property with which
// conversion, one table per direction in one style. The import reads kImportPairings to find
// the conversion of each property of a VEVENT or VTODO; the export walks kExportPairings in
// order to build each VEVENT or VTODO (the row order is the order of the output). A
// property the mapping learns is one row here, with its conversion in the import's or the
// export's dispatch (mapping/import/SiImportRecords.cpp, mapping/export/SiExportRecords.cpp).
//
// A row names its host property when the conversion writes one property (or, for a start,
// an end or a duration, the date the group of properties is about); conversions of a group
// of elements (participants, links, reminders, recurrences) name their host properties
// themselves and leave `host` null. Keyword conversions take the
// keyword table of mapping/SiiCalMapper.h, bounded ones their inclusive bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SiMapper.h"
#include "mapping/SiiCalMapper.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

// The records a row applies to.
enum class SiRecords : std::uint8_t { Both, Events, Tasks };

[[nodiscard]] constexpr bool appliesTo(SiRecords records, ScheduleImportType kind) noexcept {
  return records == SiRecords::Both || (records == SiRecords::Events) == (kind == ScheduleImportType::Events);
}

// How the import writes one property of the stream into the record.
enum class SiImportConversion : std::uint8_t {
  Text,        // the value's string, as it is
  Bounded,     // an integer within [lowest, highest], as 16 bits; 0 ("undefined") left out silently
  Keyword,     // the number `table` gives the keyword (ASCII case ignored)
  Boolean,     // a boolean value
  Moment,      // a date-time or a date, in UTC; DUE also gives the record its zone
  Version,     // a 32-bit integer (a 16-bit one widened), 0 for any other value
  Link,        // a new element of "Links": "Name" (X-NAME, else the URI) and "URL"
  Attendee,    // a new element of "Participants"
  Organizer,   // the participant "Owner" holds
  EventStart,  // "DayEvent", the record's zone and "StartDate"; the start date of recurrences
  EventEnd,    // "DayEvent" and "EndDate"
  TaskStart,   // the record's zone and "StartDate"
  Duration,    // "EndDate" := "StartDate" plus the duration
  Recurrence,  // RRULE, EXRULE, EXDATE and RDATE: the event's first element of "Recurrences"
  RecurrenceId,  // the instant of the series the record replaces, in UTC, where the host
                 // declares the property (else reported as left out)
  Dropped,     // the host has no place for it: reported as left out
};

struct SiImportPairing {
  std::u16string_view property;
  SiRecords records;
  const std::u16string* host;
  SiImportConversion conversion;
  std::int16_t lowest = 0;
  std::int16_t highest = 0;
  const SiMapper::QxPrefINT16Map* table = nullptr;
};

// Every other property the grammar names for a VEVENT or VTODO (DTSTAMP, X-DAYEVENT, ...) is
// not imported; VALARM components are reminders (mapping/import/SiImportRecurrences.cpp). A
// property the grammar does not name (kept verbatim by the reader: X- properties of other
// programs, IANA properties the grammar lacks) becomes an element of the record's
// "Extensions" (WriteExtensionTo), written back as it was read. A row whose host property
// the host does not declare is reported as "property dropped", and nothing is written.

inline constexpr SiImportPairing kImportPairings[] = {
    {u"UID", SiRecords::Both, &kHostUid, SiImportConversion::Text},
    {u"SUMMARY", SiRecords::Both, &kHostTitle, SiImportConversion::Text},
    {u"DESCRIPTION", SiRecords::Both, &kHostDescription, SiImportConversion::Text},
    {u"PRIORITY", SiRecords::Both, &kHostPriority, SiImportConversion::Bounded, 1, 5},
    {u"CLASS", SiRecords::Both, &kHostAccessLevel, SiImportConversion::Keyword, 0, 0,
     SiiCalMapper::_AccessLevelMappings},
    {u"CATEGORIES", SiRecords::Both, &kHostCategories, SiImportConversion::Text},
    {u"ATTACH", SiRecords::Both, nullptr, SiImportConversion::Link},
    {u"X-ARCHIVED", SiRecords::Both, &kHostArchived, SiImportConversion::Boolean},
    {u"ATTENDEE", SiRecords::Both, nullptr, SiImportConversion::Attendee},
    {u"SEQUENCE", SiRecords::Both, &kHostOwnerVersion, SiImportConversion::Version},
    {u"ORGANIZER", SiRecords::Both, nullptr, SiImportConversion::Organizer},
    {u"RECURRENCE-ID", SiRecords::Both, &kHostRecurrenceId, SiImportConversion::RecurrenceId},
    {u"STATUS", SiRecords::Both, &kHostStatus, SiImportConversion::Keyword, 0, 0, SiiCalMapper::_StatusMappings},
    {u"CREATED", SiRecords::Both, &kHostCreated, SiImportConversion::Moment},
    {u"LAST-MODIFIED", SiRecords::Both, &kHostLastModified, SiImportConversion::Moment},
    {u"URL", SiRecords::Both, &kHostURL, SiImportConversion::Text},
    {u"DTSTART", SiRecords::Events, &kHostStartDate, SiImportConversion::EventStart},
    {u"DTEND", SiRecords::Events, &kHostEndDate, SiImportConversion::EventEnd},
    {u"DURATION", SiRecords::Events, &kHostEndDate, SiImportConversion::Duration},
    {u"LOCATION", SiRecords::Events, &kHostLocation, SiImportConversion::Text},
    {u"X-BUSYTYPE", SiRecords::Events, &kHostBusyType, SiImportConversion::Keyword, 0, 0,
     SiiCalMapper::_EventXBusyTypeMappings},
    {u"TRANSP", SiRecords::Events, &kHostTransparency, SiImportConversion::Keyword, 0, 0,
     SiiCalMapper::_TransparencyMappings},
    {u"RRULE", SiRecords::Events, nullptr, SiImportConversion::Recurrence},
    {u"EXDATE", SiRecords::Events, nullptr, SiImportConversion::Recurrence},
    {u"RDATE", SiRecords::Events, nullptr, SiImportConversion::Recurrence},
    {u"EXRULE", SiRecords::Events, nullptr, SiImportConversion::Recurrence},
    {u"DTSTART", SiRecords::Tasks, &kHostStartDate, SiImportConversion::TaskStart},
    {u"PERCENT-COMPLETE", SiRecords::Tasks, &kHostCompletionPercentage, SiImportConversion::Bounded, 1, 100},
    {u"DUE", SiRecords::Tasks, &kHostDueDate, SiImportConversion::Moment},
    {u"COMPLETED", SiRecords::Tasks, &kHostCompletionDate, SiImportConversion::Moment},
    {u"X-TASKSTATE", SiRecords::Tasks, &kHostTaskState, SiImportConversion::Keyword, 0, 0,
     SiiCalMapper::_XTaskStateMappings},
    {u"X-CLOSEDATE", SiRecords::Tasks, &kHostCloseDate, SiImportConversion::Moment},
    {u"LOCATION", SiRecords::Tasks, nullptr, SiImportConversion::Dropped},
    {u"DURATION", SiRecords::Tasks, nullptr, SiImportConversion::Dropped},
};

// The row of `property` (exact name) for records of `kind`; null when it is not imported.
[[nodiscard]] const SiImportPairing* findImportPairing(std::u16string_view property, ScheduleImportType kind) noexcept;

// How the export writes one host property of the record (or a group of them) as iCalendar.
enum class SiExportConversion : std::uint8_t {
  Text,          // the host string as it is (an empty or missing string writes nothing);
                 // the writer escapes it by the property's value type
  Categories,    // a comma-separated list as the host keeps it: the commas separate entries
  Integer16,     // a 16-bit (or 8-bit) integer as decimal text
  Integer32,     // a 32-bit (or smaller) integer as decimal text
  Keyword,       // `table`'s keyword for the number (empty, and reported, when it has none)
  Boolean,       // "TRUE" or "FALSE"
  Links,         // an ATTACH per element of "Links", the last element first
  Attendees,     // an ATTENDEE per element of "Participants", in order
  Stamp,         // DTSTAMP: the start of the export, in UTC
  Organizer,     // the participant "Owner" holds, as "OwnerUidMode" decides
  EventMoment,   // a date-time in the record's zone, a date for a day event
  Moment,        // a date-time in the record's zone
  MomentInUtc,   // a date-time in UTC, whatever the record's zone
  Reminders,     // a VALARM per element of "Reminders", the last element first
  Recurrences,   // RRULE and EXDATE per element of "Recurrences", the last element first;
                 // the element's rules kept as text and its RDATE after them
  RecurrenceId,  // the instant a record replaces, in the record's zone (a date for a day
                 // event), where the host declares the property
  Extensions,    // each element of "Extensions" in order, as it was read: every property kept verbatim
};

struct SiExportPairing {
  std::u16string_view property;
  SiRecords records;
  const std::u16string* host;
  SiExportConversion conversion;
  const SiMapper::QxPrefINT16Map* table = nullptr;
};

inline constexpr SiExportPairing kExportPairings[] = {
    {u"UID", SiRecords::Both, &kHostUid, SiExportConversion::Text},
    {u"RECURRENCE-ID", SiRecords::Both, &kHostRecurrenceId, SiExportConversion::RecurrenceId},
    {u"SUMMARY", SiRecords::Both, &kHostTitle, SiExportConversion::Text},
    {u"DESCRIPTION", SiRecords::Both, &kHostDescription, SiExportConversion::Text},
    {u"CATEGORIES", SiRecords::Both, &kHostCategories, SiExportConversion::Categories},
    {u"PRIORITY", SiRecords::Both, &kHostPriority, SiExportConversion::Integer16},
    {u"CLASS", SiRecords::Both, &kHostAccessLevel, SiExportConversion::Keyword, SiiCalMapper::_AccessLevelMappings},
    {u"ATTACH", SiRecords::Both, nullptr, SiExportConversion::Links},
    {u"X-ARCHIVED", SiRecords::Both, &kHostArchived, SiExportConversion::Boolean},
    {u"ATTENDEE", SiRecords::Both, nullptr, SiExportConversion::Attendees},
    {u"DTSTAMP", SiRecords::Both, nullptr, SiExportConversion::Stamp},
    {u"SEQUENCE", SiRecords::Both, &kHostOwnerVersion, SiExportConversion::Integer32},
    {u"ORGANIZER", SiRecords::Both, nullptr, SiExportConversion::Organizer},
    {u"STATUS", SiRecords::Both, &kHostStatus, SiExportConversion::Keyword, SiiCalMapper::_StatusMappings},
    // RFC 5545 3.8.7.1, 3.8.7.3: CREATED and LAST-MODIFIED are in UTC.
    {u"CREATED", SiRecords::Both, &kHostCreated, SiExportConversion::MomentInUtc},
    {u"LAST-MODIFIED", SiRecords::Both, &kHostLastModified, SiExportConversion::MomentInUtc},
    {u"URL", SiRecords::Both, &kHostURL, SiExportConversion::Text},
    {u"DTSTART", SiRecords::Events, &kHostStartDate, SiExportConversion::EventMoment},
    {u"DTEND", SiRecords::Events, &kHostEndDate, SiExportConversion::EventMoment},
    {u"LOCATION", SiRecords::Events, &kHostLocation, SiExportConversion::Text},
    {u"X-BUSYTYPE", SiRecords::Events, &kHostBusyType, SiExportConversion::Keyword,
     SiiCalMapper::_EventXBusyTypeMappings},
    {u"TRANSP", SiRecords::Events, &kHostTransparency, SiExportConversion::Keyword, SiiCalMapper::_TransparencyMappings},
    {u"VALARM", SiRecords::Events, nullptr, SiExportConversion::Reminders},
    {u"RRULE", SiRecords::Events, nullptr, SiExportConversion::Recurrences},
    // The properties kept verbatim (no one name: each element names its own).
    {u"X-", SiRecords::Events, nullptr, SiExportConversion::Extensions},
    {u"X-TASKSTATE", SiRecords::Tasks, &kHostTaskState, SiExportConversion::Keyword, SiiCalMapper::_XTaskStateMappings},
    {u"PERCENT-COMPLETE", SiRecords::Tasks, &kHostCompletionPercentage, SiExportConversion::Integer16},
    {u"DTSTART", SiRecords::Tasks, &kHostStartDate, SiExportConversion::Moment},
    {u"DUE", SiRecords::Tasks, &kHostDueDate, SiExportConversion::Moment},
    // RFC 5545 3.8.2.1: COMPLETED is always in UTC.
    {u"COMPLETED", SiRecords::Tasks, &kHostCompletionDate, SiExportConversion::MomentInUtc},
    {u"X-CLOSEDATE", SiRecords::Tasks, &kHostCloseDate, SiExportConversion::Moment},
    {u"X-", SiRecords::Tasks, nullptr, SiExportConversion::Extensions},
};

// True when a row's conversion has what it needs: a host property where it writes one, a
// keyword table where it maps keywords, bounds in order where it bounds. (Not a constant
// expression: the address of a name is no constant to the sanitizers' builds.)
[[nodiscard]] inline bool wellFormed(const SiImportPairing& p) {
  switch (p.conversion) {
    case SiImportConversion::Text:
    case SiImportConversion::Boolean:
    case SiImportConversion::Moment:
    case SiImportConversion::Version:
    case SiImportConversion::EventStart:
    case SiImportConversion::EventEnd:
    case SiImportConversion::TaskStart:
    case SiImportConversion::Duration:
    case SiImportConversion::RecurrenceId:
      return p.host != nullptr && p.table == nullptr;
    case SiImportConversion::Bounded:
      return p.host != nullptr && p.lowest <= p.highest && p.table == nullptr;
    case SiImportConversion::Keyword:
      return p.host != nullptr && p.table != nullptr;
    default:
      return p.host == nullptr && p.table == nullptr;
  }
}

[[nodiscard]] inline bool wellFormed(const SiExportPairing& p) {
  switch (p.conversion) {
    case SiExportConversion::Keyword:
      return p.host != nullptr && p.table != nullptr;
    case SiExportConversion::Links:
    case SiExportConversion::Attendees:
    case SiExportConversion::Stamp:
    case SiExportConversion::Organizer:
    case SiExportConversion::Reminders:
    case SiExportConversion::Recurrences:
    case SiExportConversion::Extensions:
      return p.host == nullptr && p.table == nullptr;
    default:
      return p.host != nullptr && p.table == nullptr;
  }
}

}  // namespace si
