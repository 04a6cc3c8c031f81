// Text forms of dates and times in iCalendar values (RFC 2445 4.3.4, 4.3.5, 4.3.12).
//
// Each field is written in decimal with leading zeros and cut to its last digits, so every
// field has exactly its width (a year below 1000 gets leading zeros, year 12345 gives 2345;
// a negative field is written as its absolute value). Nothing is converted between time
// zones and no "Z" is appended: callers add it where the value is in UTC.
#pragma once

#include <string>

#include "platform/DateTime.h"

namespace si {

class SiDateTime {
 public:
  // YYYYMMDD, e.g. 20001231.
  [[nodiscard]] static std::string Date2String(const Date& date);
  // HHMMSS, e.g. 235959; hundredths are dropped.
  [[nodiscard]] static std::string Time2String(const Time& time);
  // YYYYMMDDTHHMMSS, e.g. 20001231T235959.
  [[nodiscard]] static std::string DateTime2String(const DateTime& dateTime);
};

}  // namespace si
