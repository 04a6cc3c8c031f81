// The offsets a VTIMEZONE gives at every instant, from all of its observances.
//
// A VTIMEZONE (RFC 5545 3.6.5) is a list of STANDARD and DAYLIGHT observances, as many as the
// writer needs: each one begins at its DTSTART (a local time in the offset before it,
// TZOFFSETFROM) and again at every onset its RRULE and RDATEs give, bringing TZOFFSETTO. The
// onsets of all observances, merged in time, are the zone's transitions. Before the first
// one the zone keeps that transition's TZOFFSETFROM (the offset a reader has to assume for
// a time the VTIMEZONE does not describe); after the last one its TZOFFSETTO.
//
// The rules describe a zone of a file that no host zone stands for, so that its times still
// become the instants the file means; and they are how a VTIMEZONE is compared with a host
// zone (described as the VTIMEZONE the export writes for it) over the years a calendar uses.
//
// Yearly rules are followed as RFC 5545 3.3.10 expands them for the parts time zones use
// (BYMONTH, BYDAY with or without an ordinal, BYMONTHDAY, BYHOUR and BYMINUTE of the onset,
// INTERVAL, COUNT, UNTIL). A rule of another frequency, or with parts outside these, keeps
// only its DTSTART and RDATE onsets, and approximate() says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/SiiCalendarProperty.h"

namespace si {

// One change of offset: from the instant `at` (seconds since 1970 UTC) on, `to` seconds east
// of UTC instead of `from`.
struct SiZoneTransition {
  std::int64_t at = 0;
  std::int32_t from = 0;
  std::int32_t to = 0;
  bool daylight = false;
};

class SiZoneRules {
 public:
  // The onsets one yearly rule may give before it is cut (a rule of every year from 1601 on
  // gives some 500 up to the horizon below); reaching it makes the rules approximate.
  static constexpr std::size_t kMaxOnsetsPerObservance = 4096;
  // The years one yearly rule is followed through (a VTIMEZONE of year 1 reaches 2200 in
  // fewer); past them the rules are approximate.
  static constexpr int kMaxYearsPerObservance = 3000;
  // The observances of one VTIMEZONE that are read (real ones have a few dozen at most);
  // the rest are left out and the rules are approximate.
  static constexpr std::size_t kMaxObservances = 1024;

  SiZoneRules() = default;
  // The rules of the VTIMEZONE whose children are `children`, with the onsets of its rules
  // expanded up to the local year `lastYear` (the rules say nothing past their last onset
  // that they would not say at it). Observances without TZOFFSETTO are left out.
  static SiZoneRules fromVTimezone(const SiPropertySequence& children, int lastYear);

  // False when the VTIMEZONE gave no observance with an offset: it describes nothing.
  [[nodiscard]] bool describes() const noexcept { return !transitions_.empty(); }
  // True when a rule could not be followed whole: parts beyond those above, or a bound below.
  [[nodiscard]] bool approximate() const noexcept { return approximate_; }
  // How many observances the VTIMEZONE has.
  [[nodiscard]] std::size_t observances() const noexcept { return observances_; }
  // The transitions, in time.
  [[nodiscard]] const std::vector<SiZoneTransition>& transitions() const noexcept { return transitions_; }
  // The instant of the first onset; the latest instant when the rules describe nothing.
  [[nodiscard]] std::int64_t firstOnset() const noexcept;

  // The UTC offset in force at the instant `utc`; 0 when the rules describe nothing.
  [[nodiscard]] std::int32_t offsetAt(std::int64_t utc) const noexcept;
  // The instant of the local time `local` (seconds since 1970, as written): RFC 5545 3.3.5,
  // a local time that occurs twice is its first occurrence, one skipped by a change is read
  // with the offset before the change.
  [[nodiscard]] std::int64_t toUtc(std::int64_t local) const noexcept;

  // True when `a` and `b` give the same offset at every instant of [from, to].
  [[nodiscard]] static bool agree(const SiZoneRules& a, const SiZoneRules& b, std::int64_t from,
                                  std::int64_t to) noexcept;

 private:
  std::vector<SiZoneTransition> transitions_;
  std::size_t observances_ = 0;
  bool approximate_ = false;
};

}  // namespace si
