/*
 * Gives the format object its own identifier map, filled from the service and kept between runs,
 * so pairs of an earlier run still answer.
 */
#include "mapping/SiiCalendar.h"

namespace si {

void SiiCalendar::FillUidMappingFromService() {
  if (service_ == nullptr) return;
  const Sequence<ScheduleURLMapping> mappings = service_->getURLMapping();
  for (const ScheduleURLMapping& m : mappings) AddUidMapping(m.URL, m.Uid);
}

void SiiCalendar::AddUidMapping(const std::u16string& identifier, const std::u16string& replacement) {
  uidMapping_.insert_or_assign(identifier, replacement);
}

std::u16string SiiCalendar::GetMappedUid(const std::u16string& identifier) const {
  auto found = uidMapping_.find(identifier);
  // One step only: with a to b and b to c stored, a gives b.
  return found != uidMapping_.end() ? found->second : identifier;
}

}  // namespace si
