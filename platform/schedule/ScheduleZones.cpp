/*
 * Asks the session to convert only when both zone names are set and differ as text.
 */
#include "platform/schedule/ScheduleZones.h"

namespace si {

DateTime ScheduleZones::convert(const DateTime& value, std::u16string_view from, std::u16string_view to) const {
  if (!session_ || from.empty() || to.empty() || from == to) return value;
  return session_->convertDateTime(value, std::u16string(from), std::u16string(to));
}

}  // namespace si
