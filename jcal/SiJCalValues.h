// The forms jCal (RFC 7265) gives iCalendar values, and back: what the jCal reader and writer
// share.
//
// jCal writes dates, times and UTC offsets with separators ("2024-03-01",
// "2024-03-01T10:00:00Z", "10:00:00", "+01:00"), where the iCalendar text has none; it names
// value types in lower case ("date-time"), with "unknown" for a value whose type no one knows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace si {

class SiJCalValues {
 public:
  // The jCal form of an iCalendar DATE, DATE-TIME or TIME text: "20240301" gives "2024-03-01",
  // "20240301T100000Z" "2024-03-01T10:00:00Z", "100000" "10:00:00". A text of any other shape
  // is given back as it stands (its reader then reports it as the text reader would).
  [[nodiscard]] static std::u16string TimeForm(std::u16string_view text);
  // The jCal form of a UTC-OFFSET text: "+0100" gives "+01:00", "-013015" "-01:30:15"; any other
  // shape as it stands.
  [[nodiscard]] static std::u16string OffsetForm(std::u16string_view text);
  // The iCalendar form of a jCal date, date-time or time ("2024-03-01T10:00:00Z" gives
  // "20240301T100000Z"), or with `offset` of a UTC offset ("-05:00" gives "-0500"): the reverse
  // of TimeForm or of OffsetForm. A text of any other shape is given back as it stands, so that
  // an offset's shape in a time (or a time's in an offset) reads back as it was written.
  [[nodiscard]] static std::u16string ICalendarForm(std::u16string_view text, bool offset = false);

  // The jCal name of value type `type` (engine/SiValueTypes.h): "date-time", "recur", ...;
  // "unknown" for 0 and for a code no table has.
  [[nodiscard]] static std::string TypeName(std::uint16_t type);
  // The value type a jCal type name stands for (any case); 0 for "unknown" and for a name no
  // table has.
  [[nodiscard]] static std::uint16_t TypeOf(std::u16string_view name);

  // True for `text` in JSON's number syntax (RFC 8259 6): an optional '-', digits without a
  // leading zero, an optional fraction and exponent.
  [[nodiscard]] static bool IsJsonNumber(std::string_view text) noexcept;
};

}  // namespace si
