// The host's time zones, read from the system's IANA database (tzdata).
//
// Each zone is one TZif file below the database directory; the host keeps only the POSIX TZ
// rule at the end of the file (RFC 8536 3.3), which gives the standard offset and, for a zone
// with daylight time, the daylight offset and the two yearly changes. These are the rules the
// host computes with and the rules it describes as its time-zone records, so a conversion and
// an exported VTIMEZONE agree; they are applied to every year, past ones included (the
// history of a zone before its current rule is not kept).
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

// Parses a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; nullopt when malformed.
[[nodiscard]] std::optional<ZoneRule> parsePosixRule(std::string_view text);
// The rule at the end of a TZif file's bytes (RFC 8536); a version 1 file, or one whose footer
// is empty, takes the offset of its last local time type. nullopt when the bytes are not TZif
// or carry no usable rule; `reason` (when given) then says why. Every count and offset of
// the file is checked against its size before it is used.
[[nodiscard]] std::optional<ZoneRule> ruleFromTzif(std::string_view bytes, std::string* reason = nullptr);

struct Zone {
  std::u16string uid;          // the IANA name, "Europe/Berlin"
  std::u16string description;  // a readable name, "Berlin (Europe)"
  ZoneRule rule;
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
[[nodiscard]] DateTime convertBetween(const DateTime& value, const ZoneRule& from, const ZoneRule& to);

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

// convertBetween through a cache for each zone.
[[nodiscard]] DateTime convertBetween(const DateTime& value, const ZoneRule& from, const ZoneRule& to,
                                      ZoneYearCache& fromYears, ZoneYearCache& toYears);

}  // namespace si::host
