// The host's time zones, read from the system's IANA database (tzdata).
//
// Each zone is one TZif file below the database directory. The host keeps the zone's history:
// every transition of the file's 64-bit data (RFC 8536 3.2; the 32-bit data of a version 1
// file) with the offset, daylight flag and abbreviation it brings, and the POSIX TZ rule of the
// footer (RFC 8536 3.3), which gives the offsets and the yearly changes after the last
// transition. Every conversion goes through this history (ZoneHistory), so that a date of 2006
// in New York or of 2018 in Sao Paulo is read with the rules of its own year.
//
// Conversions follow RFC 5545 3.3.5: a local time that occurs twice (the hour after daylight
// time ends) means its first occurrence; a local time that does not occur (the hour skipped
// when daylight time begins) is read with the offset in force before the change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace si::host {

// One yearly change of a POSIX rule: Mm.w.d, Jn or n, and the local time of day of the
// change in seconds (in the time in force before the change; may lie outside 0..24 h).
struct ZoneChange {
  enum class Form : std::uint8_t { MonthWeekDay, JulianNoLeap, DayOfYear };
  Form form = Form::MonthWeekDay;
  int month = 0;    // 1..12
  int week = 0;     // 1..4, 5 for the last
  int weekday = 0;  // 0 Sunday .. 6 Saturday, as POSIX counts
  int day = 0;      // Jn: 1..365; n: 0..365
  std::int32_t time = 7200;

  // The local date and time of the change in `year`, as seconds since 1970-01-01.
  [[nodiscard]] std::int64_t localSeconds(int year) const noexcept;
  friend bool operator==(const ZoneChange&, const ZoneChange&) = default;
};

struct ZoneRule {
  std::int32_t standardOffset = 0;  // seconds east of UTC
  std::int32_t daylightOffset = 0;
  bool hasDaylight = false;
  ZoneChange daylightStart;  // standard -> daylight
  ZoneChange daylightEnd;    // daylight -> standard

  // The UTC offset in force at the instant `utcSeconds`.
  [[nodiscard]] std::int32_t offsetAt(std::int64_t utcSeconds) const noexcept;
  // The instant of the local time `localSeconds` (RFC 5545 3.3.5 for gaps and overlaps).
  [[nodiscard]] std::int64_t toUtc(std::int64_t localSeconds) const noexcept;
  friend bool operator==(const ZoneRule&, const ZoneRule&) = default;
};

// The abbreviations a POSIX TZ rule names ("CET", "CEST"; "+03" from "<+03>-3").
struct PosixRuleNames {
  std::string standard;
  std::string daylight;
};

// Parses a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; nullopt when malformed.
// `names` (when given) receives its abbreviations.
[[nodiscard]] std::optional<ZoneRule> parsePosixRule(std::string_view text, PosixRuleNames* names = nullptr);
// The rule at the end of a TZif file's bytes (RFC 8536); a version 1 file, or one whose footer
// is empty, takes the offset of its last local time type. nullopt when the bytes are not TZif
// or carry no usable rule; `reason` (when given) then says why. Every count and offset of
// the file is checked against its size before it is used.
[[nodiscard]] std::optional<ZoneRule> ruleFromTzif(std::string_view bytes, std::string* reason = nullptr);

// A local time type of a zone: what holds from one transition to the next.
struct ZoneObservance {
  std::int32_t offset = 0;  // seconds east of UTC
  bool daylight = false;
  std::string abbreviation;  // "CEST", "-03"; empty when the file names none

  friend bool operator==(const ZoneObservance&, const ZoneObservance&) = default;
};

// One transition: from `at` (seconds since 1970 UTC) on, observance `type` of its history.
struct ZoneTransition {
  std::int64_t at = 0;
  std::uint8_t type = 0;
};

// The offsets of a zone at every instant: its transitions, the observance before the first
// one, and the yearly rule after the last one. The default one is UTC; one made from a rule
// alone applies that rule to every year. Copies share the table, so a copy is cheap.
class ZoneHistory {
 public:
  ZoneHistory() = default;
  // A zone of `rule` for every instant (implicit: a rule is a zone without history).
  ZoneHistory(const ZoneRule& rule) : rule_(rule) {}  // NOLINT(google-explicit-constructor)
  // `types` holds at least one observance (the first applies before the first transition);
  // every transition names one of them, in ascending order of `at`. `footer` applies after
  // the last transition, with `footerNames` as its abbreviations.
  ZoneHistory(std::vector<ZoneObservance> types, std::vector<ZoneTransition> transitions, const ZoneRule& footer,
              PosixRuleNames footerNames);

  // The UTC offset in force at the instant `utcSeconds`.
  [[nodiscard]] std::int32_t offsetAt(std::int64_t utcSeconds) const noexcept;
  // The instant of the local time `localSeconds` (RFC 5545 3.3.5 for gaps and overlaps).
  [[nodiscard]] std::int64_t toUtc(std::int64_t localSeconds) const noexcept;
  // The observance in force at `utcSeconds`, with its abbreviation.
  [[nodiscard]] ZoneObservance observanceAt(std::int64_t utcSeconds) const;

  // The rule after the last transition.
  [[nodiscard]] const ZoneRule& rule() const noexcept { return rule_; }
  [[nodiscard]] const std::vector<ZoneTransition>& transitions() const noexcept;
  // Observance `type` of a transition.
  [[nodiscard]] const ZoneObservance& type(std::uint8_t type) const noexcept;
  // The first transition from which on the footer rule describes the zone: every later
  // transition is one of the rule's yearly changes, and the offset this one brings is the
  // rule's. Transitions before it are the zone's history. 0 when the zone has none.
  [[nodiscard]] std::size_t ruleStart() const noexcept;
  // The instant of that transition; the lowest instant when the zone has no transitions.
  [[nodiscard]] std::int64_t ruleFrom() const noexcept;

 private:
  friend class ZoneCache;
  struct Table {
    std::vector<ZoneObservance> types;
    std::vector<ZoneTransition> transitions;
    PosixRuleNames footerNames;
    std::size_t ruleStart = 0;
  };
  // The index of the last transition at or before `utc`; -1 before the first.
  [[nodiscard]] std::ptrdiff_t transitionBefore(std::int64_t utc) const noexcept;

  std::shared_ptr<const Table> table_;  // null: the rule for every instant
  ZoneRule rule_;
};

// The zone of a TZif file's bytes (RFC 8536): the transitions of its 64-bit data (of its
// 32-bit data for a version 1 file) and its footer rule; a file whose footer is empty keeps
// the observance of its last transition after it. nullopt when the bytes are not TZif, carry
// no usable data, or reach a bound of platform/InputLimits.h; `reason` then says why.
[[nodiscard]] std::optional<ZoneHistory> historyFromTzif(std::string_view bytes, std::string* reason = nullptr);

struct Zone {
  std::u16string uid;          // the IANA name, "Europe/Berlin"
  std::u16string description;  // a readable name, "Berlin (Europe)"
  ZoneHistory history;
};

// "Europe/Berlin" -> "Berlin (Europe)", "America/Argentina/Buenos_Aires" -> "Buenos Aires
// (America/Argentina)", a name of one part stays as it is. Distinct names give distinct
// descriptions.
[[nodiscard]] std::u16string describeZoneName(std::u16string_view uid);

// The zones of one database directory, sorted by uid. Always holds "UTC".
class ZoneDatabase {
 public:
  // Reads every TZif file below `directory` (without its posix/ and right/ trees);
  // files that are not TZif are skipped, damaged TZif files too (listed in skipped()). A
  // missing directory gives a database of UTC only.
  static std::shared_ptr<const ZoneDatabase> load(const std::string& directory);
  // The directory named by TZDIR, else /usr/share/zoneinfo.
  static std::string defaultDirectory();

  [[nodiscard]] const std::vector<Zone>& zones() const noexcept { return zones_; }
  struct Skipped {
    std::string file;  // relative to the directory
    std::string reason;
  };
  // The TZif files that could not be read, with the reason.
  [[nodiscard]] const std::vector<Skipped>& skipped() const noexcept { return skipped_; }
  // The zone whose uid or description is `name`; null when there is none. "UTC" and the
  // empty name give the UTC zone.
  [[nodiscard]] const Zone* find(std::u16string_view name) const;
  [[nodiscard]] const Zone& utc() const;

  // The machine's zone: TZ, /etc/timezone or the target of /etc/localtime, when this
  // database knows it; otherwise "UTC".
  [[nodiscard]] std::u16string machineZone() const;

 private:
  std::vector<Zone> zones_;
  std::vector<Skipped> skipped_;
  std::string directory_;
};

// The same instant in zone `to` for a local time of zone `from` (hundredths kept).
[[nodiscard]] DateTime convertBetween(const DateTime& value, const ZoneHistory& from, const ZoneHistory& to);

// ZoneRule's offsetAt and toUtc with the changes of the last year asked for kept: an import
// converts its moments between the same few zones, mostly in the same few years, and
// computing a year's changes is most of a conversion's work. The answers are ZoneRule's.
class ZoneYearCache {
 public:
  [[nodiscard]] std::int32_t offsetAt(const ZoneRule& rule, std::int64_t utcSeconds);
  [[nodiscard]] std::int64_t toUtc(const ZoneRule& rule, std::int64_t localSeconds);

 private:
  void keepYearOf(const ZoneRule& rule, std::int64_t localSeconds);

  ZoneRule rule_;
  std::int64_t from_ = 0;  // the local standard time of the year kept: [from_, to_)
  std::int64_t to_ = 0;
  std::int64_t start_ = 0;  // its daylight start and end in UTC
  std::int64_t end_ = 0;
};

// ZoneHistory's offsetAt and toUtc with the span between the two transitions last met kept,
// and a ZoneYearCache for the years after the last transition: the dates of one import lie
// mostly in the same few years of the same few zones. The answers are ZoneHistory's.
class ZoneCache {
 public:
  [[nodiscard]] std::int32_t offsetAt(const ZoneHistory& zone, std::int64_t utcSeconds);
  [[nodiscard]] std::int64_t toUtc(const ZoneHistory& zone, std::int64_t localSeconds);

 private:
  std::shared_ptr<const ZoneHistory::Table> table_;  // kept alive: the key of the span below
  std::int64_t from_ = 0;  // the span [from_, to_) of one offset; empty at first
  std::int64_t to_ = 0;
  std::int32_t offset_ = 0;
  ZoneYearCache years_;
};

// convertBetween through a cache for each zone.
[[nodiscard]] DateTime convertBetween(const DateTime& value, const ZoneHistory& from, const ZoneHistory& to,
                                      ZoneCache& fromCache, ZoneCache& toCache);

}  // namespace si::host
