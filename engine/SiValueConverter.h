// Conversion of iCalendar value text (RFC 2445 4.3) into the typed values of the property tree.
//
// The converter holds one text and a read position. initConverter() sets both; each reader
// starts at the position and leaves it after what it used, and no reader ever moves it past the
// end of the text. The readers report nothing: malformed text yields whatever they make of it
// (missing digits read as 0, a missing unit letter ends a duration, an invalid date stays in the
// Date as written); convertValue() tells a text that holds no value at all (malformed()).
//
// Numbers: a run of digits converts exactly while it fits; a longer run saturates at the
// largest value of the result type instead of overflowing. Where a number is stored in fewer
// bits (a date field, INTERVAL, a BY list entry) the low bits are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SiiCalendarProperty.h"
#include "engine/SiValueTypes.h"
#include "platform/Any.h"
#include "platform/Casing.h"
#include "platform/DateTime.h"

namespace si {

class SiValueConverter {
 public:
  // Sets the text and the value type and rewinds; the casing object is made on the first call.
  void initConverter(std::u16string_view text, std::uint16_t type);

  // The character at the position, advancing past it; 0 at the end (the position stays).
  char16_t getChar();
  // The character at the position without advancing; 0 at the end.
  [[nodiscard]] char16_t peekChar() const;
  [[nodiscard]] std::size_t getPosition() const noexcept { return position_; }
  [[nodiscard]] std::uint16_t getType() const noexcept { return type_; }

  // The decimal value of a whole text: an optional sign ('+' or '-'; getUINT takes '+' only),
  // then digits up to the first other character. A text without leading digits gives 0, so
  // "20a0" gives 20 and "a0" gives 0. Values beyond the 32-bit range saturate.
  [[nodiscard]] static std::int32_t getINT(std::u16string_view text);
  [[nodiscard]] static std::uint32_t getUINT(std::u16string_view text);

  // The longest run of '0'-'9' (0 and nothing consumed when none follows).
  std::int32_t getDigit();
  // An optional sign, then getDigit(); a sign without digits gives 0.
  std::int32_t getInt();
  // An optional sign, digits, and optionally '.' and digits, as a decimal number; no exponent
  // (1E5 gives 1 and stops before the E). Independent of the locale.
  double getFloat();
  // The longest run of 'A'-'Z', 'a'-'z' and '-', possibly empty.
  std::u16string getWord();
  // YYYYMMDD: 4, 2 and 2 characters, each by getINT, without any check; fields take what is
  // left when the text ends early.
  Date getDate();
  // HHMMSS: 2 characters each by getUINT; hundredths 0.
  Time getTime();
  // A date, then 'T' and a time when 'T' follows (else midnight), then an optional 'Z', which
  // is consumed and not recorded.
  DateTime getDateTime();
  // The same, recording the kind: Date when no 'T' follows the date, Utc when a 'Z' or 'z'
  // (consumed) follows the time, else Floating.
  DateTime getDateTime(SiTimeKind& kind);
  // [+|-]P followed by nW, or nD[T...], or T..., in seconds; anything else gives 0.
  std::int32_t getDuration();
  // [nH][nM][nS] in that order, in seconds; a number without its unit letter is not added.
  std::int32_t getDurationTime();
  // [+|-]HHMM in seconds; a seconds field that follows is left unread.
  std::int32_t getUTCOffset();
  // True when the whole text, upper-cased, is "TRUE".
  [[nodiscard]] bool getBOOL() const;
  // The whole text, regardless of the position.
  [[nodiscard]] std::u16string getText() const { return text_; }
  [[nodiscard]] std::u16string getCalAddress() const { return text_; }
  [[nodiscard]] std::u16string getUri() const { return text_; }
  // Binary values are not converted.
  [[nodiscard]] static const void* getBinary() noexcept { return nullptr; }
  // A date-time into `start`; when '/' follows, `end` is `start` plus a duration (when 'P'
  // follows the '/') or a second date-time. Without '/' `end` is left unchanged.
  void getPeriod(DateTime& start, DateTime& end);

  // Recurrence rules (RFC 2445 4.3.10).
  // NAME=value parts separated by ';'. Part names match exactly (case included); the first
  // unrecognised part, or anything but ';' after a value, ends the rule. Out-of-range BY list
  // entries are dropped (BYDAY ordinals become 1); unknown FREQ/WKST keywords give 0.
  SiRecurrence getRecur();
  // The same into `rule` (which starts empty); false when the rule read has no FREQ part
  // (RFC 2445 4.3.10: FREQ is required).
  bool readRecur(SiRecurrence& rule);
  // Comma-separated integers; entries outside [lowest, highest] are not appended. False when
  // any entry was out of range.
  bool getIntList(SiRecurrence::List& list, std::int16_t lowest, std::int16_t highest);
  // Comma-separated BYDAY entries ([+|-][n]WD). Each appends one ordinal (1 when out of
  // [lowest, highest]) and one weekday (MO=1 ... SU=7 matched exactly, 0 otherwise). False when
  // any ordinal was out of range.
  bool getByDayLists(SiRecurrence::List& ordinals, SiRecurrence::List& weekdays, std::int16_t lowest,
                     std::int16_t highest);
  // One BYDAY entry: an optional sign, a number (0 when none; saturated to 16 bits) and the
  // weekday word.
  void getOrdWeekDay(std::int16_t& ordinal, std::u16string& weekday);

  // The text as a value of `type`: see the table of the property tree; DATE and DATE-TIME an
  // SiTimeValue without zone (convertTime with no TZID and no list), BINARY and PERIOD an
  // empty Any, an unknown or 0 type the text as a string. Reads from the current position
  // (initConverter() rewinds). RECUR and time values need the engine types registered.
  //
  // A text that holds no value of its type converts to an empty Any and sets malformed(): an
  // empty text of any typed value; a DATE or DATE-TIME not starting with its eight date digits; an INTEGER without a digit after its sign; a FLOAT
  // without digits; a DURATION without any digit; a TIME, or a UTC-OFFSET after its sign,
  // without its two hour digits; a BOOLEAN other than TRUE or FALSE (case ignored); a RECUR
  // without FREQ. What follows the digits is read as before (a time without seconds, a
  // trailing blank), so the lenient forms real files hold keep their values.
  Any convertValue(std::uint16_t type);
  // A DATE or DATE-TIME text in its typed form (SiTimeValue.h): an SiTimeValue, or with `list`
  // (EXDATE, RDATE) a Sequence<SiTimeValue> of every comma-separated entry, one entry or
  // many. `zone` is the property's TZID (empty without one): a DATE-TIME entry is Utc when
  // its time ends in 'Z', else Zoned with a zone and Floating without; a DATE entry is a Date.
  // Malformed as convertValue is: an empty Any when the first entry (for DATE-TIME any entry)
  // does not start with its eight date digits. The other entries of a DATE list are read as
  // getDate reads them, from their first character to the next ',' (whatever follows their
  // digits is passed over), so a list keeps as many entries as it has commas plus one; an entry
  // without digits gives an invalid date. Any other type converts as convertValue does.
  Any convertTime(std::uint16_t type, const SiText& zone, bool list);
  // True when the last convertValue() found its text malformed.
  [[nodiscard]] bool malformed() const noexcept { return malformed_; }

 private:
  // The next `count` characters (fewer at the end), consumed.
  std::u16string_view take(std::size_t count);
  // Consumes `c` when it is the next character.
  bool accept(char16_t c);

  static constexpr std::size_t kDateDigits = 8;  // YYYYMMDD
  static constexpr std::size_t kHourDigits = 2;  // HH
  // `count` digits at the position (after a '+' or '-' when `sign`).
  [[nodiscard]] bool digitsFollow(std::size_t count, bool sign) const;
  [[nodiscard]] bool durationHasDigits() const;
  [[nodiscard]] bool floatHasDigits() const;
  [[nodiscard]] bool isBooleanWord() const;

  bool malformed_ = false;
  std::size_t position_ = 0;
  std::u16string text_;
  std::uint16_t type_ = SiValueType::None;
  std::optional<Casing> casing_;
};

}  // namespace si
