// The host record property names a filter asks the host to deliver ("PropertyNames"), for
// events and for tasks, in the order the host expects them. The last ones (from "Status"
// on) are those a host may not declare: the mappings ask the record before they use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Sequence.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {

class SiiCalendarNames {
 public:
  static constexpr std::int32_t nEventNames = 30;
  static constexpr std::u16string_view _EventNames[nEventNames] = {
      u"DayEvent",     u"StartDate",   u"EndDate",     u"BusyType",       u"Location",   u"Reminders",
      u"Recurrences",  u"OwnerVersion", u"TimeZoneUid", u"Type",          u"Owner",      u"Title",
      u"Description",  u"Priority",    u"AccessLevel", u"Archived",       u"Participants", u"Attachments",
      u"Links",        u"RelatedObjects", u"Categories", u"References",   u"Uid",        u"LastModified",
      u"Method",       u"Status",      u"Transparency", u"Created",       u"URL",        u"Extensions"};

  static constexpr std::int32_t nTaskNames = 28;
  static constexpr std::u16string_view _TaskNames[nTaskNames] = {
      u"TaskState",    u"CompletionPercentage", u"StartDate",   u"DueDate",      u"CompletionDate",
      u"CloseDate",    u"OwnerVersion",         u"TimeZoneUid", u"Type",         u"Owner",
      u"Title",        u"Description",          u"Priority",    u"AccessLevel",  u"Archived",
      u"Participants", u"Attachments",          u"Links",       u"RelatedObjects", u"Categories",
      u"References",   u"Uid",                  u"LastModified", u"Method",       u"Status",
      u"Created",      u"URL",                  u"Extensions"};

  // The names for `kind` in table order; a kind that is neither events nor tasks gives a
  // sequence of one empty string.
  [[nodiscard]] static Sequence<std::u16string> CreateNames(ScheduleImportType kind);
};

}  // namespace si
