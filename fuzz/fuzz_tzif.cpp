// Any bytes as a zone file: the TZif reader checks every count and offset against the size
// and the bounds of platform/InputLimits.h, and a zone it gives converts every instant without
// overflow, its cache answering as the zone itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/TimeZones.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string reason;
  auto zone = si::host::historyFromTzif(bytes, &reason);
  check(zone.has_value() == reason.empty());
  if (!zone) return 0;
  si::host::ZoneCache cache;
  std::vector<std::int64_t> instants{-4102444800LL, 0LL, 1700000000LL, 4102444800LL};
  for (const si::host::ZoneTransition& t : zone->transitions()) {
    if (instants.size() > 64) break;
    instants.push_back(t.at - 1);
    instants.push_back(t.at);
  }
  for (std::int64_t t : instants) {
    // Instants tzdata can name: a year the date type holds.
    if (t < -60000000000LL || t > 250000000000LL) continue;
    const std::int32_t offset = zone->offsetAt(t);
    check(offset >= -89999 && offset <= 93599);
    check(cache.offsetAt(*zone, t) == offset);
    check(cache.toUtc(*zone, t) == zone->toUtc(t));
    (void)zone->observanceAt(t);
  }
  return 0;
}
