/*
 * Puts a zone's two observances in a fixed order and tests two zones for equality; offsets are
 * compared slot by slot, so both zones need correct() first, and names play no part.
 */
#include "mapping/import/SiTimeZone.h"

#include <utility>

namespace si {

void SiTimeZone::clear() { *this = SiTimeZone(); }

void SiTimeZone::correct() {
  if (count != 2) return;
  offsetFrom[0] = offset[1];
  offsetFrom[1] = offset[0];
  // Offsets 7200, 3600 have just given offsetFrom 3600, 7200; swapping all four arrays together
  // leaves 3600, 7200 with offsetFrom 7200, 3600.
  if (offset[0] > offset[1]) {
    std::swap(start[0], start[1]);
    std::swap(offset[0], offset[1]);
    std::swap(offsetFrom[0], offsetFrom[1]);
    std::swap(rule[0], rule[1]);
  }
}

bool SiTimeZone::compareEQ(const SiTimeZone& a, const SiTimeZone& b) {
  if (a.count == 1 && b.count == 1) return a.offset[0] == b.offset[0];
  // Mixed counts, zero and three or more end here, so two cleared zones are unequal.
  if (a.count != 2 || b.count != 2) return false;
  if (a.offset[0] != b.offset[0] || a.offset[1] != b.offset[1]) return false;
  auto same = [](std::int16_t a0, std::int16_t a1, std::int16_t b0, std::int16_t b1) {
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
  };
  const SiTimeZoneRule *x = a.rule, *y = b.rule;
  return same(x[0].frequency, x[1].frequency, y[0].frequency, y[1].frequency) &&
         same(x[0].month, x[1].month, y[0].month, y[1].month) &&
         same(x[0].ordinal, x[1].ordinal, y[0].ordinal, y[1].ordinal) &&
         same(x[0].weekday, x[1].weekday, y[0].weekday, y[1].weekday);
}

}  // namespace si
