// The typed value of a DATE or DATE-TIME property (RFC 5545 3.3.4, 3.3.5): the date and time
// as written and the kind of time they are.
//
// The kind comes from the text form and its value type: a DATE value is a date (its time is
// midnight); a DATE-TIME value whose time ends in 'Z' (or 'z') is UTC; one with a TZID
// parameter is zoned; any other is floating (the same wall-clock time everywhere). Zone holds
// the TZID parameter whenever the property has one, whatever the kind, so that a consumer
// sees a contradictory "TZID=... with Z" as it was written. A RECUR value's UNTIL has a kind
// of its own (date, UTC or floating; SiRecurrence::UntilKind), as UNTIL carries no TZID.
//
// EXDATE and RDATE values are typed lists: a Sequence<SiTimeValue> in document order, even for
// one entry, each entry with its own kind (an entry may carry its own 'Z').
#pragma once

#include <cstdint>
#include <string>

#include "engine/SiText.h"
#include "platform/DateTime.h"
#include "platform/Types.h"

namespace si {

enum class SiTimeKind : std::uint8_t {
  Floating = 0,  // no zone: the wall-clock time as written
  Utc = 1,       // the time is in UTC (a trailing 'Z')
  Zoned = 2,     // the time is in the zone the TZID names
  Date = 3,      // a date without a time of day
};

struct SiTimeValue {
  DateTime Value;  // as written; midnight for a date
  SiTimeKind Kind = SiTimeKind::Floating;
  SiText Zone;     // the TZID parameter's value; empty when there is none

  [[nodiscard]] bool isDate() const noexcept { return Kind == SiTimeKind::Date; }
  [[nodiscard]] bool isUtc() const noexcept { return Kind == SiTimeKind::Utc; }

  friend bool operator==(const SiTimeValue&, const SiTimeValue&) = default;
};

// The registered description of SiTimeValue (registered with the other engine types).
Type getReflection(SiTimeValue*);

}  // namespace si
