// Date, Time and DateTime: plain calendar values without a time zone.
//
// A Date is built from day, month and year without any check; isValid() tells whether it is a
// real Gregorian date. Adding seconds to a DateTime normalises the result onto the proleptic
// Gregorian calendar (hundredths are kept).
#pragma once

#include <compare>
#include <cstdint>

#include "platform/RuntimeExport.h"
#include "platform/Types.h"

namespace si {

struct SI_RUNTIME_API Date {
  std::uint16_t Day = 0;
  std::uint16_t Month = 0;
  std::int16_t Year = 0;

  constexpr Date() = default;
  constexpr Date(std::uint16_t day, std::uint16_t month, std::int16_t year) : Day(day), Month(month), Year(year) {}

  [[nodiscard]] bool isValid() const noexcept;
  // Days since 1970-01-01 of this date, by the proleptic Gregorian calendar.
  [[nodiscard]] std::int64_t toDays() const noexcept;
  static Date fromDays(std::int64_t days) noexcept;
  // 1 Monday ... 7 Sunday.
  [[nodiscard]] int weekday() const noexcept;

  friend constexpr bool operator==(const Date&, const Date&) = default;
  friend constexpr auto operator<=>(const Date& a, const Date& b) {
    if (auto c = a.Year <=> b.Year; c != 0) return c;
    if (auto c = a.Month <=> b.Month; c != 0) return c;
    return a.Day <=> b.Day;
  }
};

[[nodiscard]] SI_RUNTIME_API bool isLeapYear(int year) noexcept;
[[nodiscard]] SI_RUNTIME_API int daysInMonth(int month, int year) noexcept;  // 0 for a month outside 1..12

struct Time {
  std::uint16_t HundredthSeconds = 0;
  std::uint16_t Seconds = 0;
  std::uint16_t Minutes = 0;
  std::uint16_t Hours = 0;

  constexpr Time() = default;
  constexpr Time(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds, std::uint16_t hundredths = 0)
      : HundredthSeconds(hundredths), Seconds(seconds), Minutes(minutes), Hours(hours) {}

  friend constexpr bool operator==(const Time&, const Time&) = default;
  friend constexpr auto operator<=>(const Time& a, const Time& b) {
    if (auto c = a.Hours <=> b.Hours; c != 0) return c;
    if (auto c = a.Minutes <=> b.Minutes; c != 0) return c;
    if (auto c = a.Seconds <=> b.Seconds; c != 0) return c;
    return a.HundredthSeconds <=> b.HundredthSeconds;
  }
};

struct SI_RUNTIME_API DateTime {
  Date date;
  Time time;

  constexpr DateTime() = default;
  constexpr DateTime(const Date& d, const Time& t) : date(d), time(t) {}

  // Seconds since 1970-01-01 00:00:00 (hundredths dropped).
  [[nodiscard]] std::int64_t toSeconds() const noexcept;
  static DateTime fromSeconds(std::int64_t seconds) noexcept;
  void addSeconds(std::int64_t seconds) noexcept;

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
  friend constexpr auto operator<=>(const DateTime& a, const DateTime& b) {
    if (auto c = a.date <=> b.date; c != 0) return c;
    return a.time <=> b.time;
  }
};

template <>
struct TypeOf<Date> {
  static constexpr TypeClass kClass = TypeClass::Date;
  static Type get() noexcept { return builtinType(TypeClass::Date); }
};
template <>
struct TypeOf<Time> {
  static constexpr TypeClass kClass = TypeClass::Time;
  static Type get() noexcept { return builtinType(TypeClass::Time); }
};
template <>
struct TypeOf<DateTime> {
  static constexpr TypeClass kClass = TypeClass::DateTime;
  static Type get() noexcept { return builtinType(TypeClass::DateTime); }
};

}  // namespace si
