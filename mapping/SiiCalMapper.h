// The keyword tables between iCalendar keywords and the host schedule's enumerated numbers.
//
// Rows are in stored order; both lookups (SiMapper) take the first matching row, so where
// several keywords share a number the first one is the keyword written on export
// ("OPT-PARTICIPANT" for role 2, "SECONDLY" for frequency 0, "1-" for week number 5).
#pragma once

#include "engine/SiMapper.h"
#include "engine/SiRecurMapper.h"

namespace si {

class SiiCalMapper : public SiMapper {
 public:
  // CLASS <-> "AccessLevel".
  static constexpr QxPrefINT16Map _AccessLevelMappings[] = {
      {"PRIVATE", 1}, {"PUBLIC", 2}, {"CONFIDENTIAL", 3}, {nullptr, 0},
  };
  // PARTSTAT, X-PARTSTAT <-> participant "State" (RFC 5545 3.2.12; DELEGATED for events and
  // tasks, COMPLETED and IN-PROCESS for tasks).
  static constexpr QxPrefINT16Map _ParticipantStateMappings[] = {
      {"NEEDS-ACTION", 1}, {"ACCEPTED", 2}, {"DECLINED", 3}, {"TENTATIVE", 4}, {"CANCELED", 5},
      {"DELEGATED", 6},    {"COMPLETED", 7}, {"IN-PROCESS", 8}, {nullptr, 0},
  };
  // STATUS <-> record "Status": the event statuses, then the task statuses (RFC 5545
  // 3.8.1.11); "CANCELED" is read as the American spelling of "CANCELLED".
  static constexpr QxPrefINT16Map _StatusMappings[] = {
      {"TENTATIVE", 1},   {"CONFIRMED", 2},  {"CANCELLED", 3}, {"NEEDS-ACTION", 4},
      {"COMPLETED", 5},   {"IN-PROCESS", 6}, {"CANCELED", 3},  {nullptr, 0},
  };
  // TRANSP <-> event "Transparency" (RFC 5545 3.8.2.7).
  static constexpr QxPrefINT16Map _TransparencyMappings[] = {
      {"OPAQUE", 1}, {"TRANSPARENT", 2}, {nullptr, 0},
  };
  // ROLE, X-ROLE <-> participant "Role".
  static constexpr QxPrefINT16Map _ParticipantRoleMappings[] = {
      {"CHAIR", 3}, {"REQ-PARTICIPANT", 1}, {"OPT-PARTICIPANT", 2}, {"NON-PARTICIPANT", 2}, {nullptr, 0},
  };
  // X-TASKSTATE <-> task "TaskState".
  static constexpr QxPrefINT16Map _XTaskStateMappings[] = {
      {"COMPLETED", 3}, {"NOTSTARTED", 1}, {"INPROGRESS", 2}, {"WAITING", 4}, {"DEFERRED", 5}, {nullptr, 0},
  };
  // X-BUSYTYPE <-> event "BusyType".
  static constexpr QxPrefINT16Map _EventXBusyTypeMappings[] = {
      {"FREE", 1}, {"TENTATIVE", 2}, {"BUSY", 3}, {"OUTOFOFFICE", 4}, {nullptr, 0},
  };
  // Recurrence weekday numbers -> RRULE weekdays, and "Frequency" -> FREQ: the recurrence
  // reader's own tables (SiRecurMapper), so that reading and writing a rule agree.
  static constexpr const auto& _WeekDayMappings = SiRecurMapper::_WeekDayMappings;
  static constexpr const auto& _FrequenceMappings = SiRecurMapper::_FrequenceMappings;
  // The host's week-number numbering: 1 to 4 for the first to fourth occurrence in a month,
  // 5 for the last. No conversion looks it up.
  static constexpr QxPrefINT16Map _WeekNumberMappings[] = {
      {"1+", 1}, {"2+", 2}, {"3+", 3}, {"4+", 4}, {"1-", 5}, {"LD", 5}, {nullptr, 0},
  };
  // VALARM ACTION <-> reminder "Type"; the host has no type 2.
  static constexpr QxPrefINT16Map _AlarmTypeMappings[] = {
      {"DISPLAY", 1}, {"AUDIO", 3}, {"EMAIL", 4}, {"PROCEDURE", 0}, {nullptr, 0},
  };
  // Participant "UpdateCalendar" -> X-UPDATE parameter.
  static constexpr QxPrefINT16Map _BOOLMappings[] = {
      {"TRUE", 1}, {"FALSE", 0}, {nullptr, 0},
  };
  // METHOD <-> record "Method" (RFC 2446 methods).
  static constexpr QxPrefINT16Map _MethodMappings[] = {
      {"REQUEST", 1}, {"REPLY", 2},   {"CANCEL", 3},  {"PUBLISH", 4},
      {"ADD", 5},     {"REFRESH", 6}, {"COUNTER", 7}, {"DECLINE-COUNTER", 8},
      {nullptr, 0},
  };
};

}  // namespace si
