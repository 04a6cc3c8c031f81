// The CDE desktop calendar's appointment block: its fields, its repeat phrases, its text and
// the reader that takes blocks out of a stream of lines.
//
// A block is a header line, a machine-readable part up to its "string:end" delimiter line,
// and a human-readable part of keyword lines ("Date:", "Start:", "End:", "Repeat:", "For:",
// "What:"). The reader takes the human part and, of the machine part, the UTC "Start Date" and
// "End Date" lines (exact instants); the rest of the machine part is written for other readers
// and skipped. All text is 8-bit; the title is in the system text encoding.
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

// The step from one period of a repetition to the next. Months are calendar months, so that a
// monthly or yearly repetition keeps its day.
struct SiCDEPeriod {
  enum Unit : std::uint8_t { None, Days, Months } unit = None;
  std::int32_t amount = 0;
};

// A repeat phrase and what it stands for. "For: n" counts periods: for a phrase with one
// occurrence per period (daily, weekly, every two weeks, monthly, yearly) the occurrences,
// for a phrase that names its weekdays the weeks (Monday to Sunday) from the date's week on,
// each with every named day on or after the date. A monthly or yearly repetition by date
// falls only in the months that have its day (no 31 April, 29 February in leap years only);
// one by weekday falls on the date's weekday in its week of the month, and a date in the
// fifth week (the 29th or later) stands for the month's last such weekday.
struct SiCDERepeatPhrase {
  std::string_view phrase;  // written exactly; read with the case of ASCII letters ignored
  SiCDERepeat repeat;
  SiCDEPeriod period;
  std::uint8_t weekDays = 0;  // bit d - 1 for weekday d (1 Monday ... 7 Sunday); 0: the date's own
};

// The number of occurrences a phrase gives to an end date, and whether that count holds
// exactly the occurrences up to that end (a phrase of weeks cannot end inside a week).
struct SiCDECount {
  std::int32_t count = 1;  // at least 1 when exact; 0: not one whole period up to the end
  bool exact = true;
};

class SiCDEAppointmentBlock {
 public:
  static constexpr std::string_view kHeader = "** Calendar Appointment **";
  static constexpr std::string_view kMachineEnd = "//EN:string:end";
  static constexpr std::string_view kOneTime = "One Time";

  static constexpr std::uint8_t kMonToFri = 0x1f, kMonWedFri = 0x15, kTueThu = 0x0a;
  static constexpr SiCDERepeatPhrase _RepeatPhrases[] = {
      {"One Time", SiCDERepeat::None, {}},
      {"daily", SiCDERepeat::Daily, {SiCDEPeriod::Days, 1}},
      {"monday thru friday", SiCDERepeat::WeekdaysOfWeek, {SiCDEPeriod::Days, 7}, kMonToFri},
      {"weekly", SiCDERepeat::Weekly, {SiCDEPeriod::Days, 7}},
      {"every two weeks", SiCDERepeat::EveryTwoWeeks, {SiCDEPeriod::Days, 14}},
      {"Mon, Wed, fri", SiCDERepeat::MonWedFri, {SiCDEPeriod::Days, 7}, kMonWedFri},
      {"Tuesday, Thursday", SiCDERepeat::TueThu, {SiCDEPeriod::Days, 7}, kTueThu},
      {"monthly", SiCDERepeat::Monthly, {SiCDEPeriod::Months, 1}},
      {"monthly by weekday", SiCDERepeat::MonthlyByWeekday, {SiCDEPeriod::Months, 1}},
      {"yearly", SiCDERepeat::Yearly, {SiCDEPeriod::Months, 12}},
  };
  static constexpr std::size_t nRepeatPhrases = std::size(_RepeatPhrases);
  // The row of `phrase`, ASCII letter case ignored; null for any other text.
  [[nodiscard]] static const SiCDERepeatPhrase* findPhrase(std::string_view phrase) noexcept;
  [[nodiscard]] static const SiCDERepeatPhrase& phraseOf(SiCDERepeat repeat) noexcept;

  // The week of the month (1 to 4; 5 the last) that "monthly by weekday" repeats from `date`.
  [[nodiscard]] static int weekOfMonth(const Date& date) noexcept { return (date.Day - 1) / 7 + 1; }

  // The date of the last occurrence of `repeat` from `date` with a count of `count` periods
  // (a count below 1 counts as 1), never before `date`; nullopt when it lies beyond
  // kMaxCdeYear.
  [[nodiscard]] static std::optional<Date> endOf(const SiCDERepeatPhrase& repeat, const Date& date,
                                                 std::int64_t count);
  // The count of `repeat` from `date` whose occurrences are those up to and including `end`
  // (an end before the date: the date alone); clamped to kMaxCdeNumber. Not exact when the
  // phrase cannot end there: then the count of the whole periods before it.
  [[nodiscard]] static SiCDECount countOf(const SiCDERepeatPhrase& repeat, const Date& date, const Date& end);

  // 3/15/2000: month, day, year in decimal without leading zeros.
  [[nodiscard]] static std::string DateToString(const Date& date);
  // " 9:30am", "12:15am", "12:30pm": the hour on a 12-hour clock (1 to 12) right-aligned in
  // two places, two minute digits, "am" or "pm"; seconds are dropped. Midnight is "12:00am",
  // noon "12:00pm"; the reader also takes the older " 0:00pm" for noon.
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

  // 12:00am to 11:59pm: a day, whose date is the same in every zone.
  [[nodiscard]] bool isDayEvent() const noexcept;
  // The date a repetition counts from in UTC: the UTC start's, when a timed block has one
  // (the start the import takes), else the "Date:" line's. An import in another zone counts
  // from the start's date there.
  [[nodiscard]] Date repeatDate() const noexcept;
};

// Reads every block of `in` to its end. Lines before the first header are ignored; every
// header starts a new block. Returns the blocks in stream order.
[[nodiscard]] std::vector<SiCDEReadBlock> SiReadCDEBlocks(SiInputStream& in);

}  // namespace si
