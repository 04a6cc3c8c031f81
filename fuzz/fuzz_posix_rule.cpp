// Any text as a POSIX TZ rule (the footer of a zone file): a rule the parser gives has
// offsets within a day and converts instants of every year without overflow; every local
// time maps to an instant whose offset is one of the rule's.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/TimeZones.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto rule = si::host::parsePosixRule(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!rule) return 0;
  check(rule->standardOffset >= -25 * 3600 && rule->standardOffset <= 25 * 3600);
  for (std::int64_t t = -2208988800LL; t < 4102444800LL; t += 86400LL * 97 + 3607) {
    std::int32_t offset = rule->offsetAt(t);
    check(offset == rule->standardOffset || (rule->hasDaylight && offset == rule->daylightOffset));
    std::int64_t utc = rule->toUtc(t);
    std::int32_t back = rule->offsetAt(utc);
    check(back == rule->standardOffset || (rule->hasDaylight && back == rule->daylightOffset));
  }
  return 0;
}
