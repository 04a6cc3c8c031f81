/*
 * Converts dates and times to day and second counts from 1970-01-01 and back, so that arithmetic
 * is done on plain integers. The day conversions work in 400-year eras of 146097 days, with years
 * starting in March so that a leap day comes last. Weekdays and the second conversions build on
 * them.
 */
#include "platform/DateTime.h"

namespace si {

bool isLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A month outside 1..12 has 0 days, so no Day passes.
bool Date::isValid() const noexcept { return Day >= 1 && Day <= daysInMonth(Month, Year); }

// Days from civil date (H. Hinnant's algorithm), valid for any year on the proleptic
// Gregorian calendar; months outside 1..12 roll into neighbouring years.
std::int64_t Date::toDays() const noexcept {
  std::int64_t y = Year;
  std::int64_t m = Month;
  if (m < 1 || m > 12) {
    std::int64_t m0 = m - 1;
    // Rounds down: month 14 becomes February of the next year, month 0 December of the year
    // before.
    y += (m0 >= 0 ? m0 : m0 - 11) / 12;
    m = m0 - ((m0 >= 0 ? m0 : m0 - 11) / 12) * 12 + 1;
  }
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<std::int64_t>(Day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

Date Date::fromDays(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing, so the era's last day, 146096, gives year 399 and not
  // 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return Date(static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(m), static_cast<std::int16_t>(y + (m <= 2)));
}

int Date::weekday() const noexcept {
  std::int64_t d = toDays();  // 1970-01-01 was a Thursday (4)
  // Adding 7 keeps the remainder positive before 1970: day -1 gives 2, hence 3, a Wednesday.
  std::int64_t w = (d % 7 + 7 + 3) % 7;
  return static_cast<int>(w) + 1;
}

std::int64_t DateTime::toSeconds() const noexcept {
  return date.toDays() * 86400 + static_cast<std::int64_t>(time.Hours) * 3600 +
         static_cast<std::int64_t>(time.Minutes) * 60 + time.Seconds;
}

DateTime DateTime::fromSeconds(std::int64_t s) noexcept {
  // Rounds down, so -1 second is day -1 at 23:59:59.
  std::int64_t days = (s >= 0 ? s : s - 86399) / 86400;
  std::int64_t rest = s - days * 86400;
  return DateTime(Date::fromDays(days),
                  Time(static_cast<std::uint16_t>(rest / 3600), static_cast<std::uint16_t>(rest / 60 % 60),
                       static_cast<std::uint16_t>(rest % 60)));
}

void DateTime::addSeconds(std::int64_t seconds) noexcept {
  // fromSeconds sets the hundredths to zero, so they are saved and put back.
  std::uint16_t hundredths = time.HundredthSeconds;
  *this = fromSeconds(toSeconds() + seconds);
  time.HundredthSeconds = hundredths;
}

}  // namespace si
