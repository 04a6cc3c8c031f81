/*
 * Loads the time zones of a tzdata directory and converts between local time and UTC.
 * ZoneDatabase::load walks the files; readTzif checks and decodes each one, and the result becomes
 * a ZoneHistory: a table of recorded transitions plus a rule for the time after the last of them.
 * Offset queries choose between table and rule by comparing the instant with the last transition,
 * and toUtc works backwards by trying candidate offsets. ZoneCache and ZoneYearCache keep the last
 * interval and year between calls and have to give the same answers as the uncached functions.
 */
#include "host/TimeZones.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <variant>

#include "platform/InputLimits.h"

#include "platform/TextEncoding.h"

namespace si::host {

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t daysOf(int year, int month, int day) {
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year))
      .toDays();
}

int yearOf(std::int64_t seconds) {
  // Rounds down instead of towards zero: second -1 becomes (-1 - 86399) / 86400 = -1, the day
  // before day 0, where plain division would give 0.
  std::int64_t days = (seconds >= 0 ? seconds : seconds - (kDay - 1)) / kDay;
  return Date::fromDays(days).Year;
}

// A cursor over the text of a POSIX TZ rule.
class RuleReader {
 public:
  explicit RuleReader(std::string_view s) : s_(s) {}
  [[nodiscard]] bool atEnd() const { return i_ >= s_.size(); }
  [[nodiscard]] char peek() const { return atEnd() ? '\0' : s_[i_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }

  // std or dst: three or more letters, or any text in angle brackets; `out` receives it.
  bool name(std::string& out) {
    // Brackets admit digits and signs: "<+03>-3" gives the name "+03". No character inside them is
    // checked, only that there are at least three.
    if (take('<')) {
      std::size_t close = s_.find('>', i_);
      if (close == std::string_view::npos || close - i_ < 3) return false;
      out = std::string(s_.substr(i_, close - i_));
      i_ = close + 1;
      return true;
    }
    std::size_t start = i_;
    while (!atEnd() && ((peek() >= 'A' && peek() <= 'Z') || (peek() >= 'a' && peek() <= 'z'))) ++i_;
    out = std::string(s_.substr(start, i_ - start));
    return i_ - start >= 3;
  }

  // [+-]hh[:mm[:ss]] in seconds; `maxHours` bounds the hours (24 for offsets, 167 for times).
  std::optional<std::int32_t> hms(int maxHours) {
    // The sign covers the whole value: "-1:30" gives -(3600 + 1800) = -5400. Minutes and seconds
    // are limited to 59, and seconds are read only after minutes.
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    auto h = number(3);
    if (!h || *h > maxHours) return std::nullopt;
    std::int32_t total = *h * 3600;
    if (take(':')) {
      auto m = number(2);
      if (!m || *m > 59) return std::nullopt;
      total += *m * 60;
      if (take(':')) {
        auto s = number(2);
        if (!s || *s > 59) return std::nullopt;
        total += *s;
      }
    }
    return sign * total;
  }

  // Reads one of three forms: Mm.w.d, Jn or a bare n. "M3.2.0/2" gives month 3, week 2, weekday 0
  // and time 7200; without the slash part the time keeps the default of ZoneChange. The range
  // checks matter to localSeconds, which uses the fields as they are.
  std::optional<ZoneChange> change() {
    ZoneChange c;
    if (take('M')) {
      auto m = number(2);
      if (!m || *m < 1 || *m > 12 || !take('.')) return std::nullopt;
      auto w = number(1);
      if (!w || *w < 1 || *w > 5 || !take('.')) return std::nullopt;
      auto d = number(1);
      if (!d || *d > 6) return std::nullopt;
      c.form = ZoneChange::Form::MonthWeekDay;
      c.month = *m;
      c.week = *w;
      c.weekday = *d;
    } else if (take('J')) {
      auto n = number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      c.form = ZoneChange::Form::JulianNoLeap;
      c.day = *n;
    } else {
      auto n = number(3);
      if (!n || *n > 365) return std::nullopt;
      c.form = ZoneChange::Form::DayOfYear;
      c.day = *n;
    }
    if (take('/')) {
      auto t = hms(167);
      if (!t) return std::nullopt;
      c.time = *t;
    }
    return c;
  }

 private:
  std::optional<int> number(int maxDigits) {
    int v = 0;
    int n = 0;
    // Stops after `maxDigits` and leaves further digits in place, so the caller's next take fails
    // on them: "M123.1.0" reads month 12 and then finds '3' instead of '.'. The limit also rules
    // out overflow of `v`.
    while (n < maxDigits && peek() >= '0' && peek() <= '9') {
      v = v * 10 + (peek() - '0');
      ++i_;
      ++n;
    }
    if (n == 0) return std::nullopt;
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// RFC 8536 3.1: the header is 44 bytes: magic, version, 15 unused bytes, six counts.
constexpr std::size_t kTzifHeaderSize = 44;

struct TzifCounts {
  std::uint64_t isut, isstd, leap, time, type, chars;
};

struct TzifResult {
  std::optional<ZoneHistory> zone;
  std::string reason;
};

TzifResult refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

std::optional<TzifCounts> tzifHeader(std::string_view b, std::size_t at) {
  if (b.size() < kTzifHeaderSize || at > b.size() - kTzifHeaderSize || b.substr(at, 4) != "TZif") return std::nullopt;
  return TzifCounts{be32(b, at + 20), be32(b, at + 24), be32(b, at + 28), be32(b, at + 32), be32(b, at + 36), be32(b, at + 40)};
}

// The size of a data block; the counts are 32-bit, so the sum fits in 64 bits.
std::uint64_t tzifBodySize(const TzifCounts& c, std::uint64_t timeSize) {
  // Each transition takes a time and one index byte, each type six bytes. With 2 transitions, 1
  // type and 4 designation bytes at `timeSize` 8 the sum is 16 + 2 + 6 + 4 = 28.
  return c.time * timeSize + c.time + c.type * 6 + c.chars + c.leap * (timeSize + 4) + c.isstd + c.isut;
}

// RFC 8536 3.1: typecnt and charcnt must not be zero; isstdcnt and isutcnt are zero or typecnt.
// The bounds of InputLimits.h keep a hostile file from costing more than a real one.
std::optional<std::string> badCounts(const TzifCounts& c) {
  // At least one type must exist: ruleOfLastType and ZoneHistory::offsetAt read type 0 without
  // asking.
  if (c.type == 0) return "no local time types";
  if (c.chars == 0) return "no time zone designations";
  if ((c.isstd != 0 && c.isstd != c.type) || (c.isut != 0 && c.isut != c.type)) return "indicator counts differ from the type count";
  if (c.time > kMaxZoneTransitions) return "more than " + std::to_string(kMaxZoneTransitions) + " transitions";
  if (c.type > kMaxZoneTypes) return "more than " + std::to_string(kMaxZoneTypes) + " local time types";
  if (c.chars > kMaxZoneDesignationBytes) return "more than " + std::to_string(kMaxZoneDesignationBytes) + " bytes of designations";
  if (c.leap > kMaxZoneLeapRecords) return "more than " + std::to_string(kMaxZoneLeapRecords) + " leap second records";
  return std::nullopt;
}

std::int64_t be64(std::string_view b, std::size_t at) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(be32(b, at)) << 32 | be32(b, at + 4));
}

// RFC 8536 3.2: a UT offset lies in [-89999, 93599] seconds.
constexpr std::int32_t kLowestUtOffset = -89999;
constexpr std::int32_t kHighestUtOffset = 93599;

struct TzifBlock {
  std::vector<ZoneObservance> types;
  std::vector<ZoneTransition> transitions;
};

// The transitions and local time types of the data block whose header is at `at`; the block
// lies within `b` (checked by the caller). `timeSize` is 4 (version 1) or 8.
std::variant<TzifBlock, std::string> readBlock(std::string_view b, std::size_t at, const TzifCounts& c, std::size_t timeSize) {
  TzifBlock block;
  // The arrays lie back to back after the header: transition times, one type index per transition,
  // six-byte types, then the designations.
  const std::size_t times = at + kTzifHeaderSize;
  const std::size_t indices = times + c.time * timeSize;
  const std::size_t types = indices + c.time;
  const std::size_t chars = types + c.type * 6;
  std::string_view designations = b.substr(chars, c.chars);
  block.types.reserve(c.type);
  for (std::size_t i = 0; i < c.type; ++i) {
    const std::size_t t = types + i * 6;
    const auto offset = static_cast<std::int32_t>(be32(b, t));
    if (offset < kLowestUtOffset || offset > kHighestUtOffset) return "local time type " + std::to_string(i) + " has the offset " + std::to_string(offset);
    const auto isdst = static_cast<unsigned char>(b[t + 4]);
    const auto index = static_cast<unsigned char>(b[t + 5]);
    if (isdst > 1) return "local time type " + std::to_string(i) + " has the daylight flag " + std::to_string(isdst);
    if (index >= c.chars) return "local time type " + std::to_string(i) + " names designation " + std::to_string(index) + " of " + std::to_string(c.chars) + " bytes";
    // Names may share bytes: the index can point into the middle of another name, and the text
    // runs to the next NUL. In "LMT\0EST\0" index 4 gives "EST".
    const std::size_t nul = designations.find('\0', index);
    if (nul == std::string_view::npos) return "designation " + std::to_string(index) + " does not end";
    block.types.push_back({offset, isdst == 1, std::string(designations.substr(index, nul - index))});
  }
  block.transitions.reserve(c.time);
  for (std::size_t i = 0; i < c.time; ++i) {
    const std::int64_t when = timeSize == 8 ? be64(b, times + i * 8) : static_cast<std::int32_t>(be32(b, times + i * 4));
    const auto type = static_cast<unsigned char>(b[indices + i]);
    if (type >= c.type) return "a transition names local time type " + std::to_string(type) + " of " + std::to_string(c.type);
    // transitionBefore searches by halving, which needs strictly ascending times.
    if (!block.transitions.empty() && when <= block.transitions.back().at) return "transition " + std::to_string(i) + " is not later than the one before";
    block.transitions.push_back({when, type});
  }
  return block;
}

// The observance in force after a block's last transition, for a file without a footer rule.
ZoneRule ruleOfLastType(const TzifBlock& block) {
  ZoneRule r;
  // Without transitions type 0 applies. hasDaylight stays unset, so the rule is one fixed offset.
  r.standardOffset = block.types[block.transitions.empty() ? 0 : block.transitions.back().type].offset;
  return r;
}

TzifResult zoneOf(TzifBlock block, const ZoneRule& footer, PosixRuleNames names) {
  return {ZoneHistory(std::move(block.types), std::move(block.transitions), footer, std::move(names)), {}};
}

TzifResult readTzif(std::string_view b) {
  if (b.size() < 4 || b.substr(0, 4) != "TZif") return refused("not a TZif file");
  auto v1 = tzifHeader(b, 0);
  if (!v1) return refused("truncated in the header");
  if (auto bad = badCounts(*v1)) return refused(*bad);
  std::uint64_t v1End = kTzifHeaderSize + tzifBodySize(*v1, 4);
  if (v1End > b.size()) return refused("truncated in the version 1 data (" + std::to_string(b.size()) + " of " + std::to_string(v1End) + " bytes)");
  if (b[4] == '\0') {
    auto block = readBlock(b, 0, *v1, 4);
    if (auto* why = std::get_if<std::string>(&block)) return refused(*why);
    auto& data = std::get<TzifBlock>(block);
    // The rule and the name are copied out before `data` is moved from.
    const ZoneRule last = ruleOfLastType(data);
    PosixRuleNames names{data.types[data.transitions.empty() ? 0 : data.transitions.back().type].abbreviation, {}};
    return zoneOf(std::move(data), last, std::move(names));
  }
  // From version 2 on the first block is measured only to find the second header; its contents are
  // not decoded.
  auto second = static_cast<std::size_t>(v1End);
  auto v2 = tzifHeader(b, second);
  if (!v2) return refused("no second header after the version 1 data");
  if (auto bad = badCounts(*v2)) return refused(*bad);
  std::uint64_t footer = second + kTzifHeaderSize + tzifBodySize(*v2, 8);
  if (footer >= b.size()) return refused("truncated before the footer");
  if (b[static_cast<std::size_t>(footer)] != '\n') return refused("the footer does not begin with a newline");
  std::size_t close = b.find('\n', static_cast<std::size_t>(footer) + 1);
  if (close == std::string_view::npos) return refused("the footer does not end with a newline");
  std::string_view text = b.substr(static_cast<std::size_t>(footer) + 1, close - static_cast<std::size_t>(footer) - 1);
  if (text.size() > kMaxZoneFooterBytes) return refused("a footer longer than " + std::to_string(kMaxZoneFooterBytes) + " bytes");
  auto block = readBlock(b, second, *v2, 8);
  if (auto* why = std::get_if<std::string>(&block)) return refused(*why);
  auto& data = std::get<TzifBlock>(block);
  if (text.empty()) {
    const ZoneRule last = ruleOfLastType(data);
    PosixRuleNames names{data.types[data.transitions.empty() ? 0 : data.transitions.back().type].abbreviation, {}};
    return zoneOf(std::move(data), last, std::move(names));
  }
  PosixRuleNames names;
  auto rule = parsePosixRule(text, &names);
  if (!rule) return refused("malformed TZ rule \"" + std::string(text) + "\"");
  return zoneOf(std::move(data), *rule, std::move(names));
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Zone makeZone(std::u16string uid, ZoneHistory history) {
  Zone z;
  // Needs `uid` before the next statement moves it away.
  z.description = describeZoneName(uid);
  z.uid = std::move(uid);
  z.history = std::move(history);
  return z;
}

}  // namespace

std::int64_t ZoneChange::localSeconds(int year) const noexcept {
  std::int64_t days = 0;
  switch (form) {
    case Form::MonthWeekDay: {
      std::int64_t firstOfMonth = daysOf(year, month, 1);
      int firstWeekday = Date::fromDays(firstOfMonth).weekday() % 7;  // 0 Sunday
      // The first matching weekday plus whole weeks; week 5 can run past the month's end and is
      // pulled back to the last one. M3.2.0 in 2024: March 1 is a Friday (5), so 1 + 2 + 7 = 10.
      // M10.5.0 in 2024: October 1 is a Tuesday (2), so 1 + 5 + 28 = 34, pulled back to 27.
      int mday = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
      while (mday > daysInMonth(month, year)) mday -= 7;
      days = firstOfMonth + mday - 1;
      break;
    }
    case Form::JulianNoLeap:
      // February 29 is never counted: day 60 is March 1 in every year.
      days = daysOf(year, 1, 1) + day - 1 + (isLeapYear(year) && day >= 60 ? 1 : 0);
      break;
    case Form::DayOfYear:
      // Counted from 0 with February 29 included: day 59 is February 29 in a leap year and March 1
      // in other years.
      days = daysOf(year, 1, 1) + day;
      break;
  }
  // `time` may be negative or exceed a day (up to 167 hours either way), so the change can fall on
  // another date than `days`.
  return days * kDay + time;
}

std::int32_t ZoneRule::offsetAt(std::int64_t utc) const noexcept {
  if (!hasDaylight) return standardOffset;
  int year = yearOf(utc + standardOffset);
  // Each change is written in the clock in force before it, so the start is taken back by the
  // standard offset and the end by the daylight one. With offsets -18000 and -14400 a start at
  // 02:00 is 07:00 UTC and an end at 02:00 is 06:00 UTC.
  std::int64_t start = daylightStart.localSeconds(year) - standardOffset;
  std::int64_t end = daylightEnd.localSeconds(year) - daylightOffset;
  // Where daylight time spans the new year, start lies after end, and daylight holds outside the
  // stretch from end to start.
  bool daylight = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
  return daylight ? daylightOffset : standardOffset;
}

std::int64_t ZoneRule::toUtc(std::int64_t local) const noexcept {
  if (!hasDaylight) return local - standardOffset;
  // The larger offset gives the earlier instant, so it is preferred. With offsets -18000 and
  // -14400, 01:30 on the day the clock goes back fits both 05:30 and 06:30 UTC, and 05:30 is
  // returned. 02:30 on the day it goes forward fits neither and becomes 07:30 UTC, which reads
  // 03:30.
  std::int32_t hi = std::max(standardOffset, daylightOffset);
  std::int32_t lo = std::min(standardOffset, daylightOffset);
  bool hiFits = offsetAt(local - hi) == hi;
  bool loFits = offsetAt(local - lo) == lo;
  if (hiFits) return local - hi;  // the only reading, or the first of two
  if (loFits) return local - lo;
  return local - lo;  // skipped hour: the offset before the change, which is the lower one
}

std::optional<ZoneRule> parsePosixRule(std::string_view text, PosixRuleNames* names) {
  RuleReader r(text);
  ZoneRule rule;
  PosixRuleNames scratch;
  PosixRuleNames& named = names ? *names : scratch;
  named = {};
  if (!r.name(named.standard)) return std::nullopt;
  auto std = r.hms(24);
  if (!std) return std::nullopt;
  rule.standardOffset = -*std;  // POSIX counts hours west of Greenwich
  if (r.atEnd()) return rule;
  if (!r.name(named.daylight)) return std::nullopt;
  rule.hasDaylight = true;
  // Daylight time is one hour ahead unless the text gives an offset: "EST5EDT" gives -18000 and
  // -14400.
  rule.daylightOffset = rule.standardOffset + 3600;
  if (!r.atEnd() && r.peek() != ',') {
    auto dst = r.hms(24);
    if (!dst) return std::nullopt;
    rule.daylightOffset = -*dst;
  }
  if (r.atEnd()) {
    // No rule given: the United States rule that POSIX systems assume.
    rule.daylightStart = ZoneChange{ZoneChange::Form::MonthWeekDay, 3, 2, 0, 0, 7200};
    rule.daylightEnd = ZoneChange{ZoneChange::Form::MonthWeekDay, 11, 1, 0, 0, 7200};
    return rule;
  }
  if (!r.take(',')) return std::nullopt;
  auto start = r.change();
  if (!start || !r.take(',')) return std::nullopt;
  auto end = r.change();
  if (!end || !r.atEnd()) return std::nullopt;
  rule.daylightStart = *start;
  rule.daylightEnd = *end;
  return rule;
}

std::optional<ZoneHistory> historyFromTzif(std::string_view bytes, std::string* reason) {
  TzifResult r = readTzif(bytes);
  if (reason) *reason = std::move(r.reason);
  return std::move(r.zone);
}

std::optional<ZoneRule> ruleFromTzif(std::string_view bytes, std::string* reason) {
  auto zone = historyFromTzif(bytes, reason);
  if (!zone) return std::nullopt;
  return zone->rule();
}

namespace {

// The first transition from which on `rule` describes the zone (see ZoneHistory::ruleStart):
// walking back from the last one, as long as each transition is one of the rule's changes.
std::size_t ruleStartOf(const std::vector<ZoneObservance>& types, const std::vector<ZoneTransition>& t,
                        const ZoneRule& rule) {
  if (t.empty()) return 0;
  std::size_t j = t.size() - 1;
  // Stops at 1 because the test needs the observance before t[j]. A transition counts as the
  // rule's own when the rule gives the recorded offset both at that second and one second earlier;
  // only offsets are compared, not names or daylight flags.
  for (; j > 0; --j) {
    const bool generated = rule.offsetAt(t[j].at) == types[t[j].type].offset &&
                           rule.offsetAt(t[j].at - 1) == types[t[j - 1].type].offset;
    if (!generated) break;
  }
  // The transition that ended the walk may still lead into the rule's offset, as when a zone moves
  // to a fixed offset: from there on the rule describes it.
  if (rule.offsetAt(t[j].at) == types[t[j].type].offset) return j;
  // The transition entering the rule is not the rule's: the rule holds after it.
  return std::min(j + 1, t.size() - 1);
}

}  // namespace

ZoneHistory::ZoneHistory(std::vector<ZoneObservance> types, std::vector<ZoneTransition> transitions,
                         const ZoneRule& footer, PosixRuleNames footerNames)
    : rule_(footer) {
  // Computed before `types` and `transitions` are moved into the table. Copies of a history share
  // that table, and ZoneCache recognises it by its pointer.
  const std::size_t start = ruleStartOf(types, transitions, footer);
  table_ = std::make_shared<const Table>(Table{std::move(types), std::move(transitions), std::move(footerNames), start});
}

const std::vector<ZoneTransition>& ZoneHistory::transitions() const noexcept {
  static const std::vector<ZoneTransition> kNone;
  return table_ ? table_->transitions : kNone;
}

const ZoneObservance& ZoneHistory::type(std::uint8_t type) const noexcept {
  static const ZoneObservance kUtc{0, false, "UTC"};
  return table_ && type < table_->types.size() ? table_->types[type] : kUtc;
}

std::size_t ZoneHistory::ruleStart() const noexcept { return table_ ? table_->ruleStart : 0; }

std::int64_t ZoneHistory::ruleFrom() const noexcept {
  if (!table_ || table_->transitions.empty()) return std::numeric_limits<std::int64_t>::min();
  return table_->transitions[table_->ruleStart].at;
}


std::ptrdiff_t ZoneHistory::transitionBefore(std::int64_t utc) const noexcept {
  const auto& t = table_->transitions;
  // upper_bound finds the first transition after `utc`, so one at exactly `utc` counts as in
  // force. The result is -1 before the first transition. table_ must be set; the callers check it.
  auto it = std::upper_bound(t.begin(), t.end(), utc, [](std::int64_t u, const ZoneTransition& x) { return u < x.at; });
  return (it - t.begin()) - 1;
}

std::int32_t ZoneHistory::offsetAt(std::int64_t utc) const noexcept {
  if (!table_ || table_->transitions.empty() || utc >= table_->transitions.back().at) return rule_.offsetAt(utc);
  const std::ptrdiff_t i = transitionBefore(utc);
  return table_->types[i < 0 ? 0 : table_->transitions[static_cast<std::size_t>(i)].type].offset;
}

ZoneObservance ZoneHistory::observanceAt(std::int64_t utc) const {
  if (!table_ || table_->transitions.empty() || utc >= table_->transitions.back().at) {
    const std::int32_t offset = rule_.offsetAt(utc);
    // Comparing with the standard offset as well keeps a rule whose two offsets are equal from
    // being reported as daylight.
    const bool daylight = rule_.hasDaylight && offset == rule_.daylightOffset && offset != rule_.standardOffset;
    std::string name;
    if (table_) name = daylight ? table_->footerNames.daylight : table_->footerNames.standard;
    return {offset, daylight, std::move(name)};
  }
  const std::ptrdiff_t i = transitionBefore(utc);
  return table_->types[i < 0 ? 0 : table_->transitions[static_cast<std::size_t>(i)].type];
}

namespace {

// RFC 5545 3.3.5 over any history: the offsets in force a day before and a day after the local
// time (as instants, both lie on their side of it for every offset tzdata has) are the
// candidates; a local time both give is an overlap and means the earlier instant, a local time
// neither gives is a gap and is read with the offset before the change.
template <typename OffsetAt>
std::int64_t localToUtc(std::int64_t local, OffsetAt offsetAt) {
  const std::int32_t before = offsetAt(local - kDay);
  const std::int32_t after = offsetAt(local + kDay);
  const bool beforeFits = offsetAt(local - before) == before;
  if (before == after) return local - before;
  const bool afterFits = offsetAt(local - after) == after;
  // With offset 7200 before the change and 3600 after it, 02:30 can be 00:30 or 01:30 UTC, and the
  // earlier wins.
  if (beforeFits && afterFits) return std::min(local - before, local - after);
  if (afterFits) return local - after;
  // Reached when only `before` fits or when neither does. In a gap from 3600 to 7200 at 01:00 UTC,
  // 02:30 becomes 01:30 UTC, which the zone shows as 03:30.
  return local - before;
}

}  // namespace

std::int64_t ZoneHistory::toUtc(std::int64_t local) const noexcept {
  if (!table_) return rule_.toUtc(local);
  return localToUtc(local, [this](std::int64_t utc) { return offsetAt(utc); });
}

std::u16string describeZoneName(std::u16string_view uid) {
  // Only the last slash splits, and underscores are replaced in the last part alone:
  // "America/North_Dakota/New_Salem" becomes "New Salem (America/North_Dakota)". A name without a
  // slash is returned unchanged.
  std::size_t slash = uid.rfind(u'/');
  if (slash == std::u16string_view::npos) return std::u16string(uid);
  std::u16string city(uid.substr(slash + 1));
  std::replace(city.begin(), city.end(), u'_', u' ');
  return city + u" (" + std::u16string(uid.substr(0, slash)) + u")";
}

std::string ZoneDatabase::defaultDirectory() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

std::shared_ptr<const ZoneDatabase> ZoneDatabase::load(const std::string& directory) {
  namespace fs = std::filesystem;
  auto db = std::make_shared<ZoneDatabase>();
  db->directory_ = directory;
  std::error_code ec;
  // A missing directory sets `ec`, the loop is skipped and the database holds just UTC.
  fs::recursive_directory_iterator it(directory, fs::directory_options::follow_directory_symlink, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::path rel = it->path().lexically_relative(directory);
    std::string name = rel.generic_string();
    if (it->is_directory(ec)) {
      // These subtrees repeat the zones of the main tree, `right` with leap seconds counted in;
      // reading them would list each zone again under a longer name.
      if (name == "posix" || name == "right") it.disable_recursion_pending();
      continue;
    }
    if (name == "localtime" || name == "posixrules" || name == "Factory") continue;
    std::string bytes = readFile(it->path());
    std::string reason;
    auto zone = historyFromTzif(bytes, &reason);
    if (zone) {
      db->zones_.push_back(makeZone(fromUtf8(name), std::move(*zone)));
    } else if (bytes.compare(0, 4, "TZif") == 0) {
      // The database's other files (tables, leap seconds) are not zones; a TZif file that
      // cannot be read is a damaged zone and is named.
      db->skipped_.push_back({name, reason});
    }
  }
  // utc() dereferences the result of find without a check, so the list must hold UTC even if the
  // directory has none.
  if (!db->find(u"UTC")) db->zones_.push_back(makeZone(u"UTC", ZoneHistory{}));
  // find searches by halving and needs this order.
  std::sort(db->zones_.begin(), db->zones_.end(), [](const Zone& a, const Zone& b) { return a.uid < b.uid; });
  return db;
}

const Zone* ZoneDatabase::find(std::u16string_view name) const {
  // An empty name stands for UTC. The uid is tried first; only then does a linear pass compare
  // descriptions, so "Paris (Europe)" finds "Europe/Paris". The pointer returned leads into zones_
  // and is valid only as long as the database.
  if (name.empty()) name = u"UTC";
  auto it = std::lower_bound(zones_.begin(), zones_.end(), name,
                             [](const Zone& z, std::u16string_view n) { return z.uid < n; });
  if (it != zones_.end() && it->uid == name) return &*it;
  for (const Zone& z : zones_) {
    if (z.description == name) return &z;
  }
  return nullptr;
}

const Zone& ZoneDatabase::utc() const { return *find(u"UTC"); }

std::u16string ZoneDatabase::machineZone() const {
  namespace fs = std::filesystem;
  std::vector<std::string> candidates;
  // POSIX lets TZ begin with a colon, which is no part of the name. A value that names no known
  // zone, such as a rule text, falls through to the next candidate.
  if (const char* tz = std::getenv("TZ"); tz && *tz) candidates.emplace_back(tz[0] == ':' ? tz + 1 : tz);
  std::string etc = readFile("/etc/timezone");
  etc.erase(std::find_if(etc.begin(), etc.end(), [](char c) { return c == '\n' || c == ' '; }), etc.end());
  if (!etc.empty()) candidates.push_back(etc);
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string t = target.generic_string();
    std::size_t at = t.find("zoneinfo/");
    if (at != std::string::npos) candidates.push_back(t.substr(at + 9));
  }
  // The candidates stand in order of precedence: TZ, then /etc/timezone, then the link. The first
  // one the database knows wins.
  for (const std::string& c : candidates) {
    if (const Zone* z = find(fromUtf8(c))) return z->uid;
  }
  return u"UTC";
}

void ZoneYearCache::keepYearOf(const ZoneRule& rule, std::int64_t local) {
  const int year = yearOf(local);
  rule_ = rule;
  // Two scales meet here: from_ and to_ bound the year in local standard time, while start_ and
  // end_ are UTC instants.
  from_ = daysOf(year, 1, 1) * kDay;
  to_ = daysOf(year + 1, 1, 1) * kDay;
  start_ = rule.daylightStart.localSeconds(year) - rule.standardOffset;
  end_ = rule.daylightEnd.localSeconds(year) - rule.daylightOffset;
}

std::int32_t ZoneYearCache::offsetAt(const ZoneRule& rule, std::int64_t utc) {
  if (!rule.hasDaylight) return rule.standardOffset;
  // The year as ZoneRule::offsetAt takes it: that of the instant in standard time.
  const std::int64_t local = utc + rule.standardOffset;
  // The kept year serves only the same rule, compared by value, and the half-open range from from_
  // to to_. A miss rewrites the cache without a lock, so threads must not share one.
  if (local < from_ || local >= to_ || !(rule == rule_)) keepYearOf(rule, local);
  const bool daylight = start_ < end_ ? (utc >= start_ && utc < end_) : !(utc >= end_ && utc < start_);
  return daylight ? rule.daylightOffset : rule.standardOffset;
}

std::int64_t ZoneYearCache::toUtc(const ZoneRule& rule, std::int64_t local) {
  if (!rule.hasDaylight) return local - rule.standardOffset;
  const std::int32_t hi = std::max(rule.standardOffset, rule.daylightOffset);
  const std::int32_t lo = std::min(rule.standardOffset, rule.daylightOffset);
  // Gives what ZoneRule::toUtc gives with one offset query: if the larger offset does not fit,
  // both remaining cases subtract the smaller one.
  if (offsetAt(rule, local - hi) == hi) return local - hi;
  return local - lo;  // the only reading, or a skipped hour: the offset before the change
}

std::int32_t ZoneCache::offsetAt(const ZoneHistory& zone, std::int64_t utc) {
  if (!zone.table_ || zone.table_->transitions.empty() || utc >= zone.table_->transitions.back().at) {
    return years_.offsetAt(zone.rule_, utc);
  }
  // Comparing the table pointer stands for comparing zones; the copy kept in table_ also holds the
  // table alive, so its address cannot be reused by another.
  if (zone.table_ == table_ && utc >= from_ && utc < to_) return offset_;
  const auto& t = zone.table_->transitions;
  const std::ptrdiff_t i = zone.transitionBefore(utc);
  table_ = zone.table_;
  from_ = i < 0 ? std::numeric_limits<std::int64_t>::min() : t[static_cast<std::size_t>(i)].at;
  // The entry i + 1 exists: `utc` lies before the last transition, so i is at most the second to
  // last index.
  to_ = t[static_cast<std::size_t>(i + 1)].at;
  offset_ = zone.table_->types[i < 0 ? 0 : t[static_cast<std::size_t>(i)].type].offset;
  return offset_;
}

std::int64_t ZoneCache::toUtc(const ZoneHistory& zone, std::int64_t local) {
  if (!zone.table_) return years_.toUtc(zone.rule_, local);
  return localToUtc(local, [&](std::int64_t utc) { return offsetAt(zone, utc); });
}

DateTime convertBetween(const DateTime& value, const ZoneHistory& from, const ZoneHistory& to, ZoneCache& fromCache,
                        ZoneCache& toCache) {
  std::int64_t utc = fromCache.toUtc(from, value.toSeconds());
  DateTime out = DateTime::fromSeconds(utc + toCache.offsetAt(to, utc));
  // The conversion runs in whole seconds, so the hundredths are copied over from the input.
  out.time.HundredthSeconds = value.time.HundredthSeconds;
  return out;
}

DateTime convertBetween(const DateTime& value, const ZoneHistory& from, const ZoneHistory& to) {
  std::int64_t utc = from.toUtc(value.toSeconds());
  DateTime out = DateTime::fromSeconds(utc + to.offsetAt(utc));
  out.time.HundredthSeconds = value.time.HundredthSeconds;
  return out;
}

}  // namespace si::host
