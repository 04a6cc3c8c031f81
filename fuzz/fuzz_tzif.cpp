// Any bytes as a zone file: the TZif reader checks every count and offset against the size,
// and a rule it gives converts every instant without overflow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/TimeZones.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string reason;
  auto rule = si::host::ruleFromTzif(bytes, &reason);
  check(rule.has_value() == reason.empty());
  if (!rule) return 0;
  for (std::int64_t t : {-4102444800LL, 0LL, 1700000000LL, 4102444800LL}) {
    std::int32_t offset = rule->offsetAt(t);
    check(offset == rule->standardOffset || (rule->hasDaylight && offset == rule->daylightOffset));
    (void)rule->toUtc(t);
  }
  return 0;
}
