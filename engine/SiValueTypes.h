// Value-type codes and the row type of the component grammar.
//
// Each of the fourteen iCalendar value types has a one-bit code, so that a grammar row can list
// the types a VALUE parameter may select as one mask. 0 means no type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace si {

namespace SiValueType {
inline constexpr std::uint16_t None = 0x0000;
inline constexpr std::uint16_t Binary = 0x0001;
inline constexpr std::uint16_t Boolean = 0x0002;
inline constexpr std::uint16_t CalAddress = 0x0004;
inline constexpr std::uint16_t Date = 0x0008;
inline constexpr std::uint16_t DateTime = 0x0010;
inline constexpr std::uint16_t Duration = 0x0020;
inline constexpr std::uint16_t Float = 0x0040;
inline constexpr std::uint16_t Integer = 0x0080;
inline constexpr std::uint16_t Period = 0x0100;
inline constexpr std::uint16_t Recur = 0x0200;
inline constexpr std::uint16_t Text = 0x0400;
inline constexpr std::uint16_t Time = 0x0800;
inline constexpr std::uint16_t Uri = 0x1000;
inline constexpr std::uint16_t UtcOffset = 0x2000;
}  // namespace SiValueType

// True when the 16-bit `name` equals the ASCII `ascii` exactly, code unit by code unit: how
// grammar rows and value-type names are matched.
[[nodiscard]] constexpr bool SiSameName(std::u16string_view name, const char* ascii) noexcept {
  std::size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i >= name.size() || name[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return i == name.size();
}

// The iCalendar name of each value type (RFC 2445 4.3), matched exactly; a null name ends the
// table.
struct SiValueTypeName {
  const char* name;
  std::uint16_t code;
};

inline constexpr SiValueTypeName aSiValueTypeNames[] = {
    {"BINARY", SiValueType::Binary},     {"BOOLEAN", SiValueType::Boolean},
    {"CAL-ADDRESS", SiValueType::CalAddress}, {"DATE", SiValueType::Date},
    {"DATE-TIME", SiValueType::DateTime}, {"DURATION", SiValueType::Duration},
    {"FLOAT", SiValueType::Float},       {"INTEGER", SiValueType::Integer},
    {"PERIOD", SiValueType::Period},     {"RECUR", SiValueType::Recur},
    {"TEXT", SiValueType::Text},         {"TIME", SiValueType::Time},
    {"URI", SiValueType::Uri},           {"UTC-OFFSET", SiValueType::UtcOffset},
    {nullptr, SiValueType::None},
};

// One row of a grammar list; a row whose name is null ends the list. A row with children is a
// component and names the list that applies inside it.
struct SiDataTypeList {
  const char* name;
  std::uint16_t defaultType;
  std::uint16_t alternativeTypes;  // types a VALUE parameter may select; 0: the default is fixed
  const SiDataTypeList* children;
};

}  // namespace si
