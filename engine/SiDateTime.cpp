/*
 * Builds fixed-width date and time text by appending one padded field after another, largest unit
 * first; the combined form joins the other two results around a 'T'.
 */
#include "engine/SiDateTime.h"

#include <cstdint>
#include <cstdlib>

namespace si {
namespace {

// Appends the last `width` decimal digits of |value|, padded with leading zeros.
void appendField(std::string& out, std::int64_t value, int width) {
  // The sign goes first, so that each remainder below is 0 to 9 and maps to a digit.
  std::uint64_t rest = static_cast<std::uint64_t>(value < 0 ? -value : value);
  // Holds the widest field, the year; `width` must not exceed 4.
  char digits[4];
  // Fills from the right: 7 at width 2 stores '7', then '0', giving "07".
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::string SiDateTime::Date2String(const Date& date) {
  std::string out;
  out.reserve(8);
  appendField(out, date.Year, 4);
  appendField(out, date.Month, 2);
  appendField(out, date.Day, 2);
  return out;
}

std::string SiDateTime::Time2String(const Time& time) {
  std::string out;
  out.reserve(6);
  appendField(out, time.Hours, 2);
  appendField(out, time.Minutes, 2);
  appendField(out, time.Seconds, 2);
  return out;
}

std::string SiDateTime::DateTime2String(const DateTime& dateTime) {
  std::string out = Date2String(dateTime.date);
  out += 'T';
  out += Time2String(dateTime.time);
  return out;
}

}  // namespace si
