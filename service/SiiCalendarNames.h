// The host record property names a filter asks the host to deliver ("PropertyNames"), for
// events and for tasks, in the order the host expects them. The last ones (from "Status"
// on) are those a host may not declare: the mappings ask the record before they use them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sequence.h"
#include "platform/schedule/SchedulePropertyNames.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiiCalendarNames {
 public:
  static constexpr std::int32_t nEventNames = 31;
  static constexpr const std::u16string* _EventNames[nEventNames] = {
      &kHostDayEvent, &kHostStartDate, &kHostEndDate, &kHostBusyType, &kHostLocation,
      &kHostReminders, &kHostRecurrences, &kHostOwnerVersion, &kHostTimeZoneUid, &kHostType,
      &kHostOwner, &kHostTitle, &kHostDescription, &kHostPriority, &kHostAccessLevel,
      &kHostArchived, &kHostParticipants, &kHostAttachments, &kHostLinks, &kHostRelatedObjects,
      &kHostCategories, &kHostReferences, &kHostUid, &kHostLastModified, &kHostMethod,
      &kHostRecurrenceId, &kHostStatus, &kHostTransparency, &kHostCreated, &kHostURL, &kHostExtensions};

  static constexpr std::int32_t nTaskNames = 29;
  static constexpr const std::u16string* _TaskNames[nTaskNames] = {
      &kHostTaskState, &kHostCompletionPercentage, &kHostStartDate, &kHostDueDate,
      &kHostCompletionDate, &kHostCloseDate, &kHostOwnerVersion, &kHostTimeZoneUid, &kHostType,
      &kHostOwner, &kHostTitle, &kHostDescription, &kHostPriority, &kHostAccessLevel,
      &kHostArchived, &kHostParticipants, &kHostAttachments, &kHostLinks, &kHostRelatedObjects,
      &kHostCategories, &kHostReferences, &kHostUid, &kHostLastModified, &kHostMethod,
      &kHostRecurrenceId, &kHostStatus, &kHostCreated, &kHostURL, &kHostExtensions};

  // The names for `kind` in table order; a kind that is neither events nor tasks gives a
  // sequence of one empty string.
  [[nodiscard]] static Sequence<std::u16string> CreateNames(ScheduleImportType kind);
};

}  // namespace si
