// The CDE desktop calendar's appointment block: its fields, its repeat phrases, its text and
// the reader that takes blocks out of a stream of lines.
//
// A block is a header line, a machine-readable part up to its "string:end" delimiter line,
// and a human-readable part of keyword lines ("Date:", "Start:", "End:", "Repeat:", "For:",
// "What:"). The human part is what the reader takes; the machine part is written for other
// readers and skipped. All text is 8-bit; the title is in the system text encoding.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cde/SiInputStream.h"
#include "cde/SiOutputStream.h"
#include "engine/SiDiagnostics.h"
#include "platform/DateTime.h"
#include "platform/InputLimits.h"

namespace si {

// One appointment. The date and the times of day are local times of the appointment's zone;
// startUtc and endUtc are the same instants in UTC, for the machine-readable lines.
struct SiCDEAppointment {
  Date date;
  Time start;
  Time end;
  std::string repeatText;
  std::int32_t repeatCount = 0;  // the number of occurrences; 0: no end
  std::string summary;
  DateTime startUtc;
  DateTime endUtc;
};

// What a repeat phrase stands for in a host recurrence.
enum class SiCDERepeat : std::uint8_t {
  None,              // no recurrence
  Daily,             // type 1
  WeekdaysOfWeek,    // type 2 on Monday to Friday
  Weekly,            // type 2 on the date's weekday
  EveryTwoWeeks,     // type 2, every second week, on the date's weekday
  MonWedFri,         // type 2 on Monday, Wednesday, Friday
  TueThu,            // type 2 on Tuesday, Thursday
  Monthly,           // type 3 on the date's day of the month
  MonthlyByWeekday,  // type 3 on the date's weekday in its week of the month
  Yearly,            // type 4 on the date's day and month
};

// The step from one occurrence to the next, used the same way on export and import: a
// count of n occurrences ends (n - 1) periods after the date. Months are calendar months,
// so that a monthly or yearly repetition keeps its day.
struct SiCDEPeriod {
  enum Unit : std::uint8_t { None, Days, Months } unit = None;
  std::int32_t amount = 0;
};

struct SiCDERepeatPhrase {
  std::string_view phrase;  // compared and written exactly, letter case included
  SiCDERepeat repeat;
  SiCDEPeriod period;
};

class SiCDEAppointmentBlock {
 public:
  static constexpr std::string_view kHeader = "** Calendar Appointment **";
  static constexpr std::string_view kMachineEnd = "//EN:string:end";
  static constexpr std::string_view kOneTime = "One Time";

  static constexpr SiCDERepeatPhrase _RepeatPhrases[] = {
      {"One Time", SiCDERepeat::None, {}},
      {"daily", SiCDERepeat::Daily, {SiCDEPeriod::Days, 1}},
      {"monday thru friday", SiCDERepeat::WeekdaysOfWeek, {SiCDEPeriod::Days, 7}},
      {"weekly", SiCDERepeat::Weekly, {SiCDEPeriod::Days, 7}},
      {"every two weeks", SiCDERepeat::EveryTwoWeeks, {SiCDEPeriod::Days, 14}},
      {"Mon, Wed, fri", SiCDERepeat::MonWedFri, {SiCDEPeriod::Days, 7}},
      {"Tuesday, Thursday", SiCDERepeat::TueThu, {SiCDEPeriod::Days, 7}},
      {"monthly", SiCDERepeat::Monthly, {SiCDEPeriod::Months, 1}},
      {"monthly by weekday", SiCDERepeat::MonthlyByWeekday, {SiCDEPeriod::Months, 1}},
      {"yearly", SiCDERepeat::Yearly, {SiCDEPeriod::Months, 12}},
  };
  static constexpr std::size_t nRepeatPhrases = std::size(_RepeatPhrases);
  // The row of `phrase`, exactly; null for any other text.
  [[nodiscard]] static const SiCDERepeatPhrase* findPhrase(std::string_view phrase) noexcept;
  [[nodiscard]] static const SiCDERepeatPhrase& phraseOf(SiCDERepeat repeat) noexcept;

  // The date of occurrence `count` (1 the date itself) of `repeat` starting on `date`: for a
  // monthly repetition by weekday the same weekday of the same week of the month (the
  // month's last day when that month has no such day); nullopt when it lies beyond kMaxCdeYear.
  // A count below 1 counts as 1.
  [[nodiscard]] static std::optional<Date> endOf(const SiCDERepeatPhrase& repeat, const Date& date,
                                                 std::int64_t count);
  // The number of occurrences of `repeat` from `date` up to and including `end`, at least 1.
  [[nodiscard]] static std::int32_t countOf(const SiCDERepeatPhrase& repeat, const Date& date, const Date& end);

  // 3/15/2000: month, day, year in decimal without leading zeros.
  [[nodiscard]] static std::string DateToString(const Date& date);
  // " 9:30am", "12:15am", " 0:30pm": the hour on a 12-hour clock right-aligned in two places
  // (noon hours are written 0 to 11), two minute digits, "am" or "pm"; seconds are dropped.
  [[nodiscard]] static std::string TimeToString(const Time& time);

  // Writes the 18 lines of one block. Line breaks in the title become blanks, so the title
  // stays one line.
  static void Write(SiOutputStream& out, const SiCDEAppointment& appointment);
};

namespace detail {
// Every repeat kind has exactly one phrase, and no phrase is written twice.
constexpr bool repeatPhrasesAreUnique() {
  const auto& t = SiCDEAppointmentBlock::_RepeatPhrases;
  for (std::size_t i = 0; i < std::size(t); ++i) {
    for (std::size_t j = i + 1; j < std::size(t); ++j) {
      if (t[i].repeat == t[j].repeat || t[i].phrase == t[j].phrase) return false;
    }
  }
  return std::size(t) == static_cast<std::size_t>(SiCDERepeat::Yearly) + 1;
}
static_assert(repeatPhrasesAreUnique(), "one row per repeat kind and phrase");
}  // namespace detail

// One block as the reader found it.
struct SiCDEReadBlock {
  SiCDEAppointment fields;
  std::uint64_t line = 0;  // the header's line
  bool hasDate = false, hasStart = false, hasEnd = false, hasRepeat = false, hasFor = false, hasWhat = false;
  // The machine-readable "Start Date" and "End Date" in UTC, when the block has them as a
  // real date-time ("20000315T093000Z"); they are exact where the human lines are wall-clock.
  std::optional<DateTime> startUtc, endUtc;
  // Why an event cannot be made of the block (a date that does not parse, a time outside the
  // day, a repeat count beyond the host's range); none of these concern a task.
  std::vector<SiDiagnostic> eventProblems;
  // Why no record at all can be made of it (no keyword line).
  std::optional<SiDiagnostic> problem;
  // Reports that do not stop the block (a line cut at its bound, a title that is not UTF-8).
  std::vector<SiDiagnostic> notes;
};

// Reads every block of `in` to its end. Lines before the first header are ignored; every
// header starts a new block. Returns the blocks in stream order.
[[nodiscard]] std::vector<SiCDEReadBlock> SiReadCDEBlocks(SiInputStream& in);

}  // namespace si
