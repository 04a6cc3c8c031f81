// A compact description of a time zone for telling whether a VTIMEZONE of a stream and a
// host time zone keep the same time: at most two observances (standard and daylight time),
// each with its UTC offset and its yearly change rule.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace si {

// A yearly change rule: frequency (4 yearly), month, week ordinal of the month (-1 the last)
// and weekday (1 Monday ... 7 Sunday); all 0 when not set.
struct SiTimeZoneRule {
  std::int16_t frequency = 0;
  std::int16_t month = 0;
  std::int16_t ordinal = 0;
  std::int16_t weekday = 0;

  friend bool operator==(const SiTimeZoneRule&, const SiTimeZoneRule&) = default;
};

class SiTimeZone {
 public:
  static constexpr int kObservances = 2;

  SiTimeZone() = default;

  void clear();
  // For two observances: each one's offset from becomes the other's offset, and the one
  // with the smaller offset (standard time) comes first.
  void correct();
  // Both with one observance and the same offset; or both with two, the same two offsets
  // and each rule number equal in the same or the crossed order. Starts are not compared.
  [[nodiscard]] static bool compareEQ(const SiTimeZone& a, const SiTimeZone& b);

  // How many observances the zone has; only the first two are described, but the count is
  // the real one, so that a zone with more matches none by its rules.
  std::int16_t count = 0;
  // Stream side: the TZID; host side: the zone's "Description".
  std::u16string name;
  // Host side: the zone's "Uid", the id conversions take.
  std::u16string uid;
  DateTime start[kObservances];
  std::int32_t offset[kObservances] = {};
  std::int32_t offsetFrom[kObservances] = {};
  SiTimeZoneRule rule[kObservances];
};

}  // namespace si
