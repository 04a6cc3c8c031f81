// Recurrence rules: RFC 2445 4.3.10.
#include "engine/SiValueConverter.h"

#include <limits>

#include "engine/SiRecurMapper.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

using ListField = SiRecurrence::List SiRecurrence::*;

bool inRange(std::int32_t v, std::int16_t lowest, std::int16_t highest) { return v >= lowest && v <= highest; }

// Weekday names in BYDAY are matched exactly, unlike FREQ and WKST keywords.
std::int16_t weekdayNumber(std::u16string_view word) {
  // The table ends with a row whose keyword is null. A word it does not hold gives 0, an entry
  // that FormatRecur leaves out when writing.
  const std::string bytes = toSystemBytes(word);
  for (const SiMapper::QxPrefINT16Map* row = SiRecurMapper::_WeekDayMappings; row->keyword; ++row) {
    if (bytes == row->keyword) return row->value;
  }
  return 0;
}

// One rule part: its name, how its value is read, and for the BY lists the field and the range
// RFC 2445 4.3.10 allows.
struct RulePart {
  std::u16string_view name;
  // The reader is handed its own row, so readIntList can serve all the plain number lists and take
  // field and range from there.
  void (*read)(SiValueConverter&, SiRecurrence&, const RulePart&);
  // Must be set in a row that uses readIntList, which writes through it; readByDay fills two lists
  // and leaves it null.
  ListField field = nullptr;
  std::int16_t lowest = 0;
  std::int16_t highest = 0;
};

void readFreq(SiValueConverter& in, SiRecurrence& rule, const RulePart&) { rule.SetFreq(toSystemBytes(in.getWord())); }
void readWkst(SiValueConverter& in, SiRecurrence& rule, const RulePart&) { rule.SetWkst(toSystemBytes(in.getWord())); }
void readUntil(SiValueConverter& in, SiRecurrence& rule, const RulePart&) {
  rule.Until = in.getDateTime(rule.UntilKind);
  // An UNTIL that reads as an invalid date leaves HasUntil false, and FormatRecur then writes no
  // UNTIL.
  rule.HasUntil = rule.Until.date.isValid();
}
void readCount(SiValueConverter& in, SiRecurrence& rule, const RulePart&) { rule.Count = in.getInt(); }
void readInterval(SiValueConverter& in, SiRecurrence& rule, const RulePart&) { rule.Interval = in.getInt(); }
void readByDay(SiValueConverter& in, SiRecurrence& rule, const RulePart& part) {
  // Set on failure and not cleared on success, so one bad entry marks the whole rule whatever
  // follows it.
  if (!in.getByDayLists(rule.ByDayOrdinal, rule.ByDayWeekday, part.lowest, part.highest)) rule.PartOutOfRange = true;
}
void readIntList(SiValueConverter& in, SiRecurrence& rule, const RulePart& part) {
  if (!in.getIntList(rule.*part.field, part.lowest, part.highest)) rule.PartOutOfRange = true;
}

// Names are compared with what getWord() returns, so a name in this table can match only if it
// consists of letters and '-'.
constexpr RulePart kRuleParts[] = {
    {u"FREQ", readFreq},
    {u"UNTIL", readUntil},
    {u"COUNT", readCount},
    {u"INTERVAL", readInterval},
    {u"BYSECOND", readIntList, &SiRecurrence::BySecond, 0, 59},
    {u"BYMINUTE", readIntList, &SiRecurrence::ByMinute, 0, 59},
    {u"BYHOUR", readIntList, &SiRecurrence::ByHour, 0, 23},
    {u"BYDAY", readByDay, nullptr, -53, 53},
    {u"BYMONTHDAY", readIntList, &SiRecurrence::ByMonthDay, -31, 31},
    {u"BYYEARDAY", readIntList, &SiRecurrence::ByYearDay, -366, 366},
    {u"BYWEEKNO", readIntList, &SiRecurrence::ByWeekNo, -53, 53},
    {u"BYMONTH", readIntList, &SiRecurrence::ByMonth, 1, 12},
    {u"BYSETPOS", readIntList, &SiRecurrence::BySetPos, -366, 366},
    {u"WKST", readWkst},
};

}  // namespace

bool SiValueConverter::getIntList(SiRecurrence::List& list, std::int16_t lowest, std::int16_t highest) {
  bool allInRange = true;
  do {
    // The range is checked before narrowing, so 65542 is not taken for 6.
    std::int32_t number = getInt();
    if (inRange(number, lowest, highest)) {
      // Appends to what the list already holds, so a part that occurs twice in a rule adds up.
      list.push_back(static_cast<std::int16_t>(number));
    } else {
      allInRange = false;
    }
  } while (accept(u','));
  return allInRange;
}

void SiValueConverter::getOrdWeekDay(std::int16_t& ordinal, std::u16string& weekday) {
  bool negative = accept(u'-');
  if (!negative) accept(u'+');
  std::int32_t number = getInt();
  constexpr std::int32_t kMax = std::numeric_limits<std::int16_t>::max();
  // getInt() accepts a sign of its own, so number can be negative and is clamped on both sides, to
  // the same 32767 so that the negation below fits 16 bits. A clamped number still lies outside
  // BYDAY's -53 to 53 and is caught by the range check.
  if (number > kMax) number = kMax;
  if (number < -kMax) number = -kMax;
  ordinal = static_cast<std::int16_t>(negative ? -number : number);
  weekday = getWord();
}

bool SiValueConverter::getByDayLists(SiRecurrence::List& ordinals, SiRecurrence::List& weekdays,
                                     std::int16_t lowest, std::int16_t highest) {
  bool allInRange = true;
  do {
    std::int16_t ordinal = 0;
    std::u16string weekday;
    getOrdWeekDay(ordinal, weekday);
    if (!inRange(ordinal, lowest, highest)) {
      ordinal = 1;
      allInRange = false;
    }
    // Both lists grow by one for every entry, good or bad, because the index pairs an ordinal with
    // its weekday: "2MO,60TU,FR" gives the ordinals 2, 1, 0 and the weekdays 1, 2, 5.
    ordinals.push_back(ordinal);
    weekdays.push_back(weekdayNumber(weekday));
  } while (accept(u','));
  return allInRange;
}

SiRecurrence SiValueConverter::getRecur() {
  SiRecurrence rule;
  (void)readRecur(rule);
  return rule;
}

bool SiValueConverter::readRecur(SiRecurrence& rule) {
  bool hasFreq = false;
  // Each turn takes a name, one character, the value and one more character. In
  // "FREQ=DAILY;COUNT=10" the ';' starts the second turn, and the 0 that getChar() gives at the
  // end stops the loop. A reader therefore has to stop right behind its value.
  do {
    std::u16string name = getWord();
    getChar();  // the '=', not checked
    for (const RulePart& part : kRuleParts) {
      if (name == part.name) {
        part.read(*this, rule, part);
        // Records only that the part was present, whatever its keyword maps to.
        hasFreq = hasFreq || part.read == readFreq;
        break;
      }
    }
    // An unknown part reads no value, so what follows its '=' is rarely ';' and the rule ends.
  } while (getChar() == u';');
  return hasFreq;
}

}  // namespace si
