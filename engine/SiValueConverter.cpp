/*
 * Scans one stored iCalendar value text into typed values. initConverter() has to come first;
 * after it the readers share text_ and position_, and the larger ones are built from the smaller,
 * each going on where the last one stopped, so the order of calls is the grammar. convertValue()
 * and convertTime() first run a test that looks ahead without moving the position and only then
 * call the reader, because a reader returns a plain number or date even for text that holds none.
 * The result of that test is kept in malformed_.
 */
#include "engine/SiValueConverter.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace si {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Narrows by clamping: 4000 weeks are 2419200000 seconds and come out as 2147483647, where a plain
// cast would wrap to a negative duration.
std::int32_t saturate(std::int64_t v) {
  if (v > kInt32Max) return std::numeric_limits<std::int32_t>::max();
  if (v < kInt32Min) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The digits at the start of `text` as a magnitude, stopping at `limit`: the value never grows
// past it however long the run is.
std::int64_t leadingDigits(std::u16string_view text, std::int64_t limit) {
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (!isDigit(c)) break;
    value = value * 10 + (c - u'0');
    // Clamped after each digit, so even with the largest limit used, 4294967295, the next
    // multiplication stays far inside 64 bits.
    if (value > limit) value = limit;
  }
  return value;
}

}  // namespace

// Copies the text, so the caller's view may end afterwards. malformed_ is not touched here;
// convertValue() and convertTime() reset it.
void SiValueConverter::initConverter(std::u16string_view text, std::uint16_t type) {
  text_.assign(text);
  type_ = type;
  position_ = 0;
  if (!casing_) casing_.emplace(Casing::kEnglishUS);
}

char16_t SiValueConverter::getChar() {
  if (position_ >= text_.size()) return 0;
  return text_[position_++];
}

char16_t SiValueConverter::peekChar() const { return position_ < text_.size() ? text_[position_] : char16_t{0}; }

bool SiValueConverter::accept(char16_t c) {
  // The position is tested too, because peekChar() gives 0 at the end and a character 0 inside the
  // text would look the same.
  if (position_ >= text_.size() || text_[position_] != c) return false;
  ++position_;
  return true;
}

std::u16string_view SiValueConverter::take(std::size_t count) {
  // position_ never passes the end, so the subtraction cannot wrap. The view points into text_ and
  // holds only until the next initConverter().
  std::size_t n = std::min(count, text_.size() - position_);
  std::u16string_view part(text_.data() + position_, n);
  position_ += n;
  return part;
}

std::int32_t SiValueConverter::getINT(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // The negative range reaches one further, so -2147483648 is read exactly while 2147483648
  // becomes 2147483647.
  std::int64_t magnitude = leadingDigits(text, negative ? -kInt32Min : kInt32Max);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::uint32_t SiValueConverter::getUINT(std::u16string_view text) {
  if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
  return static_cast<std::uint32_t>(leadingDigits(text, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t SiValueConverter::getDigit() {
  std::size_t start = position_;
  while (isDigit(peekChar())) ++position_;
  return static_cast<std::int32_t>(
      leadingDigits(std::u16string_view(text_.data() + start, position_ - start), kInt32Max));
}

std::int32_t SiValueConverter::getInt() {
  bool negative = accept(u'-');
  if (!negative) accept(u'+');
  std::int32_t value = getDigit();
  // getDigit() stops at 2147483647, so the negation cannot overflow; the lowest result is
  // -2147483647, one above that of getINT().
  return negative ? -value : value;
}

double SiValueConverter::getFloat() {
  // The accepted characters are ASCII; from_chars reads them without the locale.
  std::string number;
  // from_chars takes a leading '-' but no '+', so a plus is consumed without going into the
  // buffer.
  if (accept(u'-')) {
    number += '-';
  } else {
    accept(u'+');
  }
  bool nonZeroWhole = false;
  while (isDigit(peekChar())) {
    char16_t c = getChar();
    nonZeroWhole = nonZeroWhole || c != u'0';
    number += static_cast<char>(c);
  }
  if (accept(u'.')) {
    number += '.';
    while (isDigit(peekChar())) number += static_cast<char>(getChar());
  }
  double value = 0.0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  // On an error from_chars leaves value as it was, so the limit is chosen by hand: 400 nines give
  // infinity, and a point followed by 400 zeros and a 1 gives 0.
  if (error == std::errc::result_out_of_range) {
    // Without an exponent, a number out of range is too large when its whole part is not 0,
    // and too small otherwise.
    bool negative = !number.empty() && number.front() == '-';
    value = nonZeroWhole ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return value;
}

std::u16string SiValueConverter::getWord() {
  std::size_t start = position_;
  for (char16_t c = peekChar(); (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-'; c = peekChar()) {
    ++position_;
  }
  return text_.substr(start, position_ - start);
}

Date SiValueConverter::getDate() {
  // Fixed widths divide the fields: "20240315" gives 2024, 3 and 15. Separate statements fix the
  // order of the reads, which would be unspecified among constructor arguments.
  std::int32_t year = getINT(take(4));
  std::int32_t month = getINT(take(2));
  std::int32_t day = getINT(take(2));
  return Date(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month), static_cast<std::int16_t>(year));
}

Time SiValueConverter::getTime() {
  std::uint32_t hours = getUINT(take(2));
  std::uint32_t minutes = getUINT(take(2));
  std::uint32_t seconds = getUINT(take(2));
  return Time(static_cast<std::uint16_t>(hours), static_cast<std::uint16_t>(minutes),
              static_cast<std::uint16_t>(seconds), 0);
}

DateTime SiValueConverter::getDateTime() {
  DateTime value(getDate(), Time());
  if (accept(u'T')) {
    value.time = getTime();
    accept(u'Z');
  }
  return value;
}

DateTime SiValueConverter::getDateTime(SiTimeKind& kind) {
  DateTime value(getDate(), Time());
  kind = SiTimeKind::Date;
  if (accept(u'T')) {
    value.time = getTime();
    kind = accept(u'Z') || accept(u'z') ? SiTimeKind::Utc : SiTimeKind::Floating;
  }
  return value;
}

std::int32_t SiValueConverter::getDuration() {
  bool negative = accept(u'-');
  if (!negative) accept(u'+');
  getChar();  // the 'P', not checked
  std::int64_t seconds = 0;
  // A 'T' right after the 'P' means there is no day number to read. "-P1DT2H" goes the other way
  // and gives -(86400 + 7200) = -93600.
  if (accept(u'T')) {
    seconds = getDurationTime();
  } else {
    std::int64_t number = getDigit();
    if (accept(u'W')) {
      seconds = number * 604800;
    } else if (accept(u'D')) {
      seconds = number * 86400;
      if (accept(u'T')) seconds += getDurationTime();
    }
  }
  return saturate(negative ? -seconds : seconds);
}

std::int32_t SiValueConverter::getDurationTime() {
  std::int64_t seconds = 0;
  // number holds the digits read last and not yet claimed by a unit, so a unit may be missing:
  // "1H30S" adds 3600, finds no 'M' and adds 30 as seconds, which makes 3630.
  std::int64_t number = getDigit();
  if (accept(u'H')) {
    seconds += number * 3600;
    number = getDigit();
  }
  if (accept(u'M')) {
    seconds += number * 60;
    number = getDigit();
  }
  if (accept(u'S')) seconds += number;
  return saturate(seconds);
}

std::int32_t SiValueConverter::getUTCOffset() {
  bool negative = accept(u'-');
  if (!negative) accept(u'+');
  std::int32_t hours = getINT(take(2));
  std::int32_t minutes = getINT(take(2));
  std::int32_t seconds = hours * 3600 + minutes * 60;  // two characters each: at most 99
  // The sign covers hours and minutes together: "-0530" gives -(18000 + 1800) = -19800.
  return negative ? -seconds : seconds;
}

bool SiValueConverter::getBOOL() const { return (casing_ ? casing_->toUpper(text_) : text_) == u"TRUE"; }

void SiValueConverter::getPeriod(DateTime& start, DateTime& end) {
  start = getDateTime();
  if (!accept(u'/')) return;
  if (peekChar() == u'P') {
    // The duration is added to a copy, so start keeps its own value.
    DateTime finish = start;
    finish.addSeconds(getDuration());
    end = finish;
  } else {
    end = getDateTime();
  }
}

bool SiValueConverter::digitsFollow(std::size_t count, bool sign) const {
  std::size_t at = position_;
  if (sign && at < text_.size() && (text_[at] == u'+' || text_[at] == u'-')) ++at;
  // at is at most the length of the text, so the difference cannot wrap, and this test bounds the
  // reads in the loop.
  if (text_.size() - at < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text_[at + i])) return false;
  }
  return true;
}

bool SiValueConverter::durationHasDigits() const {
  return std::any_of(text_.begin() + static_cast<std::ptrdiff_t>(position_), text_.end(), isDigit);
}

bool SiValueConverter::floatHasDigits() const {
  std::size_t at = position_;
  if (at < text_.size() && (text_[at] == u'+' || text_[at] == u'-')) ++at;
  // One '.' may come before the first digit, so ".5" passes and "-." does not.
  if (at < text_.size() && text_[at] == u'.') ++at;
  return at < text_.size() && isDigit(text_[at]);
}

bool SiValueConverter::isBooleanWord() const {
  if (!casing_) return false;
  const std::u16string upper = casing_->toUpper(text_);
  return upper == u"TRUE" || upper == u"FALSE";
}

Any SiValueConverter::convertValue(std::uint16_t type) {
  malformed_ = false;
  // A text that holds no value of its type is no value: the caller keeps the text and reports
  // it, instead of passing on a zero date or a 0 as if read.
  auto none = [this] {
    malformed_ = true;
    return Any();
  };
  switch (type) {
    case SiValueType::Boolean:
      // getBOOL() gives false for anything but TRUE, so a word such as YES has to be turned away
      // first.
      if (!isBooleanWord()) return none();
      return Any(getBOOL());
    case SiValueType::CalAddress:
      return Any(getCalAddress());
    case SiValueType::Date:
    case SiValueType::DateTime:
      // convertTime() hands back only the types other than these two, so the two methods cannot
      // call each other in a circle.
      return convertTime(type, SiText(), false);
    case SiValueType::Duration:
      if (!durationHasDigits()) return none();
      return Any(getDuration());
    case SiValueType::Float:
      if (!floatHasDigits()) return none();
      return Any(getFloat());
    case SiValueType::Integer:
      if (!digitsFollow(1, true)) return none();
      return Any(getInt());
    case SiValueType::Recur: {
      SiRecurrence rule;
      if (!readRecur(rule)) return none();
      return Any::make(std::move(rule));
    }
    case SiValueType::Time:
      if (!digitsFollow(kHourDigits, false)) return none();
      return Any(getTime());
    case SiValueType::Uri:
      return Any(getUri());
    case SiValueType::UtcOffset:
      if (!digitsFollow(kHourDigits, true)) return none();
      return Any(getUTCOffset());
    case SiValueType::Binary:
    case SiValueType::Period:
      // malformed_ stays false here, which tells a type that is not converted from a text without
      // a value.
      return Any();
    case SiValueType::Text:
    default:
      return Any(getText());
  }
}

Any SiValueConverter::convertTime(std::uint16_t type, const SiText& zone, bool list) {
  if (type != SiValueType::Date && type != SiValueType::DateTime) return convertValue(type);
  malformed_ = false;
  if (!digitsFollow(kDateDigits, false)) {
    malformed_ = true;
    return Any();
  }
  const bool dates = type == SiValueType::Date;
  auto entry = [&] {
    SiTimeValue value;
    value.Zone = zone;
    if (dates) {
      value.Value = DateTime(getDate(), Time());
      value.Kind = SiTimeKind::Date;
    } else {
      SiTimeKind kind = SiTimeKind::Floating;
      value.Value = getDateTime(kind);
      // The requested type decides, not the kind read: a DATE-TIME text without a 'T' gets
      // midnight and becomes Floating or Zoned, not Date. A 'Z' outranks the zone, though Zone
      // still records it.
      value.Kind = kind == SiTimeKind::Utc ? SiTimeKind::Utc : zone.empty() ? SiTimeKind::Floating : SiTimeKind::Zoned;
    }
    return value;
  };
  SiTimeValue first = entry();
  if (!list) return Any::make(std::move(first));
  Sequence<SiTimeValue> entries;
  entries.vector().push_back(std::move(first));
  // Each turn starts just behind an entry. A DATE-TIME list ends at the first character there that
  // is not a comma.
  for (;;) {
    if (dates) {
      // What follows a date's digits up to the next ',' is passed over.
      while (position_ < text_.size() && text_[position_] != u',') ++position_;
    }
    if (!accept(u',')) break;
    if (!dates && !digitsFollow(kDateDigits, false)) {
      malformed_ = true;
      return Any();
    }
    entries.vector().push_back(entry());
  }
  return Any(std::move(entries));
}

}  // namespace si
