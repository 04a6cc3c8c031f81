/*
 * Loads the service's URL-to-Uid pairs into a map and answers lookups from it by exact,
 * case-sensitive match.
 */
#include "mapping/SiUidMapping.h"

namespace si {

void SiUidMapping::FillUidMappingFromService(SiServiceContext* service) {
  if (service == nullptr) return;
  const Sequence<ScheduleURLMapping> mappings = service->getURLMapping();
  for (const ScheduleURLMapping& m : mappings) AddUidMapping(m.URL, m.Uid);
}

void SiUidMapping::AddUidMapping(const std::u16string& identifier, const std::u16string& replacement) {
  // Overwrites on a repeat: after (a, x) and (a, y), a gives y and size() counts one pair.
  pairs_.insert_or_assign(identifier, replacement);
}

std::u16string SiUidMapping::GetMappedUid(const std::u16string& identifier) const {
  auto found = pairs_.find(identifier);
  return found != pairs_.end() ? found->second : identifier;
}

}  // namespace si
