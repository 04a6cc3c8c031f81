/*
 * Picks the table of host property names for a record kind and copies the strings it points to, in
 * table order, into a new sequence.
 */
#include "service/SiiCalendarNames.h"

#include <span>

namespace si {

Sequence<std::u16string> SiiCalendarNames::CreateNames(ScheduleImportType kind) {
  std::span<const std::u16string* const> names;
  switch (kind) {
    case ScheduleImportType::Events:
      names = _EventNames;
      break;
    case ScheduleImportType::Tasks:
      names = _TaskNames;
      break;
    default:
      // This sequence has length 1, so callers cannot detect an unknown kind by testing for
      // emptiness.
      return Sequence<std::u16string>{std::u16string()};
  }
  Sequence<std::u16string> result;
  result.vector().reserve(names.size());
  for (const std::u16string* name : names) result.vector().push_back(*name);
  return result;
}

}  // namespace si
