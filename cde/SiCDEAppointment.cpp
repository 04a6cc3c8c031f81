#include "cde/SiCDEAppointment.h"

#include <algorithm>
#include <array>

#include "cde/StrValueConverter.h"
#include "engine/SiDateTime.h"
#include "platform/TextEncoding.h"

namespace si {

namespace {

// Machine-readable lines: a name, then the value type and the value.
constexpr std::string_view kStartLine = "//NONSGML Start Date//EN:datetime:";
constexpr std::string_view kEndLine = "//NONSGML End Date//EN:datetime:";
constexpr std::string_view kSummaryLine = "//NONSGML Summary//EN:string:";
constexpr std::string_view kRepeatTypeLine = "//NONSGML Repeat Type//EN:sinteger:";
constexpr std::string_view kRepeatTimesLine = "//NONSGML Repeat Times//EN:uinteger:";

enum class Keyword : std::uint8_t { Date, Start, End, Repeat, For, What };
struct KeywordRow {
  std::string_view text;
  Keyword keyword;
};
constexpr std::array<KeywordRow, 6> kKeywords{{
    {"Date:", Keyword::Date},
    {"Start:", Keyword::Start},
    {"End:", Keyword::End},
    {"Repeat:", Keyword::Repeat},
    {"For:", Keyword::For},
    {"What:", Keyword::What},
}};

std::string oneLine(std::string_view text) {
  std::string s(text);
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters (phrases and keywords typed by hand).
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// RFC 3629 4 well-formedness of `s`: no overlong forms, surrogates or values past U+10FFFF.
bool isUtf8(std::string_view s) { return utf8::firstInvalid(s, utf8::Surrogates::Refused) == std::string_view::npos; }

// ISO-8859-1 maps each byte to the code point of its value.
std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) utf8::append(out, static_cast<unsigned char>(c));
  return out;
}

SiDiagnostic problemAt(std::uint64_t line, DiagnosticKind kind, std::u16string name, std::string_view detail) {
  SiDiagnostic d;
  d.Line = line;
  d.Kind = kind;
  d.Name = std::move(name);
  d.Detail = fromSystemBytes(detail.substr(0, 200));
  return d;
}

// "3/15/2000": month, one separator, day, one separator, year; a real date up to kMaxCdeYear.
std::optional<Date> parseDate(std::string_view value) {
  value = skipBlanks(value);
  StrValueConverter c(value);
  if (!isDigit(c.PeekChar())) return std::nullopt;
  const std::int32_t month = c.GetDigit();
  c.GetChar();
  if (!isDigit(c.PeekChar())) return std::nullopt;
  const std::int32_t day = c.GetDigit();
  c.GetChar();
  if (!isDigit(c.PeekChar())) return std::nullopt;
  const std::int32_t year = c.GetDigit();
  if (month < 1 || month > 12 || year < 1 || year > kMaxCdeYear) return std::nullopt;
  if (day < 1 || day > daysInMonth(month, year)) return std::nullopt;
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year));
}

// A 12-hour clock time that lies inside the day.
std::optional<Time> parseTime(std::string_view value) {
  value = skipBlanks(value);
  if (value.empty() || !isDigit(value.front())) return std::nullopt;
  StrValueConverter c(value);
  const Time t = c.GetTime();
  if (t.Hours > 23 || t.Minutes > 59) return std::nullopt;
  return t;
}

// "20000315T093000Z": a real date-time in UTC up to kMaxCdeYear; nullopt for anything else
// (the "00000000T000000Z" of a block of initial fields among them).
std::optional<DateTime> parseUtc(std::string_view value) {
  value = skipBlanks(value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
  if (value.size() != 16 || value[8] != 'T' || value[15] != 'Z') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    int n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (!isDigit(value[i])) return std::nullopt;
      n = n * 10 + (value[i] - '0');
    }
    return n;
  };
  const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
  const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < 1 || *year > kMaxCdeYear || *month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > daysInMonth(*month, *year) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return DateTime(Date(static_cast<std::uint16_t>(*day), static_cast<std::uint16_t>(*month), static_cast<std::int16_t>(*year)),
                  Time(static_cast<std::uint16_t>(*hour), static_cast<std::uint16_t>(*minute),
                       static_cast<std::uint16_t>(*second)));
}

class BlockReader {
 public:
  explicit BlockReader(SiInputStream& in) : in_(in) {}

  std::vector<SiCDEReadBlock> run() {
    bool inBlock = false;
    while (!in_.atEnd()) {
      const std::string line = in_.ReadTrimmedLine();
      if (in_.atEnd() && line.empty()) break;
      noteCut();
      if (line == SiCDEAppointmentBlock::kHeader) {
        finish();
        blocks_.emplace_back();
        blocks_.back().line = in_.lineNumber();
        skipMachinePart();
        inBlock = true;
        continue;
      }
      if (inBlock) keywordLine(line);
    }
    finish();
    return std::move(blocks_);
  }

 private:
  SiCDEReadBlock& block() { return blocks_.back(); }

  void noteCut() {
    if (in_.lineCut() && !blocks_.empty()) {
      block().notes.push_back(problemAt(in_.lineNumber(), DiagnosticKind::LineTooLong, u"",
                                        "cut at " + std::to_string(kMaxCdeLineBytes) + " bytes"));
    }
  }

  // The machine-readable part is written for other readers and skipped up to its delimiter
  // line. Its lines all start with "//"; a block that has none (the human-readable part alone,
  // as pasted into a mail) goes on with the first other non-empty line, which is read as a
  // keyword line.
  void skipMachinePart() {
    while (!in_.atEnd()) {
      const std::string line = in_.ReadLine();
      if (line.find(SiCDEAppointmentBlock::kMachineEnd) != std::string::npos) return;
      std::string_view trimmed = skipBlanks(line);
      while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
      }
      if (trimmed.starts_with(kStartLine)) {
        block().startUtc = parseUtc(trimmed.substr(kStartLine.size()));
        continue;
      }
      if (trimmed.starts_with(kEndLine)) {
        block().endUtc = parseUtc(trimmed.substr(kEndLine.size()));
        continue;
      }
      if (trimmed.empty() || trimmed.starts_with("//")) continue;
      if (trimmed == SiCDEAppointmentBlock::kHeader) {
        finish();
        blocks_.emplace_back();
        blocks_.back().line = in_.lineNumber();
        continue;
      }
      keywordLine(trimmed);
      return;
    }
  }

  // A keyword counts only at the start of the trimmed line, so a title holding "Date:" stays
  // a title. The value follows the keyword and one blank.
  void keywordLine(std::string_view line) {
    for (const KeywordRow& row : kKeywords) {
      if (line.size() < row.text.size() || !sameLetters(line.substr(0, row.text.size()), row.text)) continue;
      std::string_view value = line.substr(row.text.size());
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // A carriage return left inside a line is a line break of another system: a blank,
      // as the writer makes of one. Blanks and tabs at the end go, as at the end of a line.
      std::string text = oneLine(value);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      take(row, text);
      return;
    }
  }

  void take(const KeywordRow& row, std::string_view value) {
    SiCDEReadBlock& b = block();
    const std::uint64_t at = in_.lineNumber();
    const std::u16string name = fromSystemBytes(row.text.substr(0, row.text.size() - 1));
    switch (row.keyword) {
      case Keyword::Date:
        b.hasDate = true;
        if (auto d = parseDate(value)) {
          b.fields.date = *d;
          dateLine_ = 0;
        } else {
          dateLine_ = at;
          dateText_ = value;
        }
        break;
      case Keyword::Start:
      case Keyword::End: {
        const bool start = row.keyword == Keyword::Start;
        (start ? b.hasStart : b.hasEnd) = true;
        if (auto t = parseTime(value)) {
          (start ? b.fields.start : b.fields.end) = *t;
        } else {
          b.eventProblems.push_back(problemAt(at, DiagnosticKind::TimeOutsideDay, name, value));
        }
        break;
      }
      case Keyword::Repeat:
        b.hasRepeat = true;
        b.fields.repeatText = value;
        break;
      case Keyword::For: {
        b.hasFor = true;
        const std::string_view digits = skipBlanks(value);
        StrValueConverter c(digits);
        b.fields.repeatCount = c.GetDigit();
        forLine_ = at;
        forText_ = value;
        forSaturated_ = b.fields.repeatCount == kMaxCdeNumber;
        break;
      }
      case Keyword::What:
        b.hasWhat = true;
        if (isUtf8(value)) {
          b.fields.summary = value;
        } else {
          b.fields.summary = latin1ToUtf8(value);
          b.notes.push_back(problemAt(at, DiagnosticKind::TitleNotUtf8, name, "read as ISO-8859-1"));
        }
        break;
    }
  }

  // Checks that need the whole block: a date that parsed and a repeat end the host can hold.
  void finish() {
    if (blocks_.empty() || finished_ == blocks_.size()) return;
    finished_ = blocks_.size();
    SiCDEReadBlock& b = block();
    if (!(b.hasDate || b.hasStart || b.hasEnd || b.hasRepeat || b.hasFor || b.hasWhat)) {
      b.problem = problemAt(b.line, DiagnosticKind::NotAnAppointment, u"", "no Date, Start, End, Repeat, For or What line");
    }
    if (dateLine_ != 0) {
      b.eventProblems.push_back(problemAt(dateLine_, DiagnosticKind::DateDoesNotParse, u"Date", dateText_));
    } else if (!b.hasDate) {
      b.eventProblems.push_back(problemAt(b.line, DiagnosticKind::DateDoesNotParse, u"Date", "no Date line"));
    }
    if (const SiCDERepeatPhrase* row = SiCDEAppointmentBlock::findPhrase(b.fields.repeatText);
        row && row->period.unit != SiCDEPeriod::None && b.fields.repeatCount > 0 && dateLine_ == 0 && b.hasDate) {
      if (forSaturated_ || !SiCDEAppointmentBlock::endOf(*row, b.repeatDate(), b.fields.repeatCount)) {
        b.eventProblems.push_back(problemAt(forLine_, DiagnosticKind::RepeatCountOutOfRange, u"For", forText_));
      }
    }
    dateLine_ = 0;
    dateText_.clear();
    forLine_ = 0;
    forText_.clear();
    forSaturated_ = false;
  }

  SiInputStream& in_;
  std::vector<SiCDEReadBlock> blocks_;
  std::size_t finished_ = 0;
  std::uint64_t dateLine_ = 0;
  std::string dateText_;
  std::uint64_t forLine_ = 0;
  std::string forText_;
  bool forSaturated_ = false;
};

}  // namespace

const SiCDERepeatPhrase* SiCDEAppointmentBlock::findPhrase(std::string_view phrase) noexcept {
  for (const SiCDERepeatPhrase& row : _RepeatPhrases) {
    if (sameLetters(row.phrase, phrase)) return &row;
  }
  return nullptr;
}

const SiCDERepeatPhrase& SiCDEAppointmentBlock::phraseOf(SiCDERepeat repeat) noexcept {
  for (const SiCDERepeatPhrase& row : _RepeatPhrases) {
    if (row.repeat == repeat) return row;
  }
  return _RepeatPhrases[0];
}

namespace {

std::int64_t monthIndex(const Date& d) { return static_cast<std::int64_t>(d.Year) * 12 + (d.Month - 1); }

const Date kLastCdeDate(31, 12, kMaxCdeYear);

// The `week`-th `weekday` (1 Monday ... 7 Sunday) of a month, 5 the last one.
int nthWeekday(int year, int month, int week, int weekday) {
  if (week >= 5) {
    const int last = daysInMonth(month, year);
    const int lastWeekday = Date(static_cast<std::uint16_t>(last), static_cast<std::uint16_t>(month),
                                 static_cast<std::int16_t>(year)).weekday();
    return last - (lastWeekday - weekday + 7) % 7;
  }
  const int first = Date(1, static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year)).weekday();
  return 1 + (weekday - first + 7) % 7 + (week - 1) * 7;
}

bool named(std::uint8_t weekDays, int weekday) { return (weekDays >> (weekday - 1)) & 1U; }

// The Monday of the week of `days`.
std::int64_t mondayOf(std::int64_t days) { return days - (Date::fromDays(days).weekday() - 1); }

// The last named day of the week that starts on `monday`.
std::int64_t lastNamedDay(std::uint8_t weekDays, std::int64_t monday) {
  int last = 1;
  for (int d = 1; d <= 7; ++d) {
    if (named(weekDays, d)) last = d;
  }
  return monday + last - 1;
}

// A monthly or yearly repetition by date: the month `index` holds its day.
bool holdsDay(std::int64_t index, int day) {
  return day <= daysInMonth(static_cast<int>(index % 12) + 1, static_cast<int>(index / 12));
}

Date dateOf(std::int64_t index, int day) {
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(index % 12 + 1),
              static_cast<std::int16_t>(index / 12));
}

}  // namespace

std::optional<Date> SiCDEAppointmentBlock::endOf(const SiCDERepeatPhrase& repeat, const Date& date,
                                                 std::int64_t count) {
  const std::int64_t steps = std::max<std::int64_t>(count, 1) - 1;
  if (repeat.period.unit == SiCDEPeriod::None || repeat.period.amount <= 0) return date;
  if (repeat.period.unit == SiCDEPeriod::Days) {
    // Past the last date in any case: the product below cannot overflow.
    if (steps > kLastCdeDate.toDays() - date.toDays()) return std::nullopt;
    std::int64_t days = date.toDays() + steps * repeat.period.amount;
    if (repeat.weekDays != 0) days = std::max(lastNamedDay(repeat.weekDays, mondayOf(days)), date.toDays());
    if (days > kLastCdeDate.toDays()) return std::nullopt;
    return Date::fromDays(days);
  }
  const std::int64_t first = monthIndex(date);
  const std::int64_t last = monthIndex(kLastCdeDate);
  const std::int64_t step = repeat.period.amount;
  if (steps > (last - first) / step) return std::nullopt;
  if (repeat.repeat == SiCDERepeat::MonthlyByWeekday) {
    const std::int64_t index = first + steps * step;
    return dateOf(index, nthWeekday(static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, weekOfMonth(date),
                                    date.weekday()));
  }
  // By date: only the months that hold the day count; the count is at most the number of
  // periods left (checked above), so the walk ends before the last year.
  std::int64_t seen = 0;
  for (std::int64_t index = first; index <= last; index += step) {
    if (holdsDay(index, date.Day) && seen++ == steps) return dateOf(index, date.Day);
  }
  return std::nullopt;
}

SiCDECount SiCDEAppointmentBlock::countOf(const SiCDERepeatPhrase& repeat, const Date& date, const Date& end) {
  auto clamped = [](std::int64_t n) { return static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxCdeNumber)); };
  if (repeat.period.unit == SiCDEPeriod::None || repeat.period.amount <= 0) return {};
  const std::int64_t from = date.toDays();
  const std::int64_t to = std::max(end.toDays(), from);
  if (repeat.period.unit == SiCDEPeriod::Days) {
    if (repeat.weekDays == 0) return {clamped((to - from) / repeat.period.amount + 1), true};
    const std::int64_t weeks = (mondayOf(to) - mondayOf(from)) / 7;
    if (lastNamedDay(repeat.weekDays, mondayOf(to)) <= to) return {clamped(weeks + 1), true};
    // The end falls inside its week: exact only when no named day of that week (on or after
    // the date) lies on or before it.
    bool inside = false;
    for (std::int64_t day = std::max(mondayOf(to), from); day <= to; ++day) {
      inside = inside || named(repeat.weekDays, Date::fromDays(day).weekday());
    }
    return {clamped(weeks), !inside && weeks >= 1};
  }
  if (end <= date) return {};
  const std::int64_t step = repeat.period.amount;
  const std::int64_t periods = (monthIndex(end) - monthIndex(date)) / step;
  if (repeat.repeat == SiCDERepeat::MonthlyByWeekday) {
    std::int64_t n = periods + 1;
    const std::optional<Date> at = endOf(repeat, date, n);
    if (n > 1 && (!at || end < *at)) --n;
    return {clamped(n), true};
  }
  std::int64_t n = 0;
  const std::int64_t first = monthIndex(date);
  for (std::int64_t k = 0; k <= periods; ++k) {
    const std::int64_t index = first + k * step;
    if (holdsDay(index, date.Day) && !(end < dateOf(index, date.Day))) ++n;
  }
  return {clamped(std::max<std::int64_t>(n, 1)), true};
}

std::string SiCDEAppointmentBlock::DateToString(const Date& date) {
  return std::to_string(date.Month) + "/" + std::to_string(date.Day) + "/" + std::to_string(date.Year);
}

std::string SiCDEAppointmentBlock::TimeToString(const Time& time) {
  const unsigned hours = time.Hours;
  const unsigned hour12 = hours == 0 || hours == 12 ? 12 : hours < 12 ? hours : hours - 12;
  std::string s = hour12 < 10 ? " " + std::to_string(hour12) : std::to_string(hour12);
  s += ':';
  if (time.Minutes < 10) s += '0';
  s += std::to_string(time.Minutes);
  s += hours < 12 ? "am" : "pm";
  return s;
}

void SiCDEAppointmentBlock::Write(SiOutputStream& out, const SiCDEAppointment& a) {
  const std::string summary = oneLine(a.summary);
  const std::string repeat = oneLine(a.repeatText);
  const std::string count = std::to_string(a.repeatCount);
  out.WriteLine("");
  out.WriteLine("");
  out.WriteLine("\t" + std::string(kHeader));
  out.WriteLine("//NONSGML Entry Delimiter//EN:string:begin");
  out.WriteLine(std::string(kStartLine) + SiDateTime::DateTime2String(a.startUtc) + "Z");
  out.WriteLine("//NONSGML Type//EN:uinteger:1");
  out.WriteLine(std::string(kEndLine) + SiDateTime::DateTime2String(a.endUtc) + "Z");
  out.WriteLine("//NONSGML Show Time//EN:sinteger:1");
  out.WriteLine(std::string(kSummaryLine) + summary);
  out.WriteLine(std::string(kRepeatTypeLine) + repeat);
  out.WriteLine(std::string(kRepeatTimesLine) + count);
  out.WriteLine("//NONSGML Entry Delimiter//EN:string:end");
  out.WriteLine("\tDate: " + DateToString(a.date));
  out.WriteLine("\tStart: " + TimeToString(a.start));
  out.WriteLine("\tEnd: " + TimeToString(a.end));
  out.WriteLine("\tRepeat: " + repeat);
  out.WriteLine("\tFor: " + count);
  out.WriteLine("\tWhat: " + summary);
  out.Flush();
}

bool SiCDEReadBlock::isDayEvent() const noexcept {
  return fields.start == Time(0, 0, 0) && (hasEnd ? fields.end : fields.start) == Time(23, 59, 0);
}

Date SiCDEReadBlock::repeatDate() const noexcept {
  return startUtc && !isDayEvent() ? startUtc->date : fields.date;
}

std::vector<SiCDEReadBlock> SiReadCDEBlocks(SiInputStream& in) { return BlockReader(in).run(); }

}  // namespace si
