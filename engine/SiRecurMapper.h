// The keyword tables of recurrence rules (RFC 2445 4.3.10): FREQ and weekday keywords.
//
// Frequencies below a day (SECONDLY, MINUTELY, HOURLY) have no host number and map to 0, the
// same as a rule without FREQ. Weekdays are numbered MO=1 ... SU=7.
#pragma once

#include "engine/SiMapper.h"

namespace si {

class SiRecurMapper : public SiMapper {
 public:
  static constexpr QxPrefINT16Map _FrequenceMappings[] = {
      {"SECONDLY", 0}, {"MINUTELY", 0}, {"HOURLY", 0}, {"DAILY", 1},
      {"WEEKLY", 2},   {"MONTHLY", 3},  {"YEARLY", 4}, {nullptr, 0},
  };
  static constexpr QxPrefINT16Map _WeekDayMappings[] = {
      {"SU", 7}, {"MO", 1}, {"TU", 2}, {"WE", 3}, {"TH", 4}, {"FR", 5}, {"SA", 6}, {nullptr, 0},
  };
};

}  // namespace si
