// The value type of a content line: from the component grammar and the line's VALUE parameter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/SiContentLine.h"
#include "engine/SiTools.h"
#include "engine/SiValueTypes.h"

namespace si {

class SiValueDataType : public SiTools {
 public:
  // The code of the value type named exactly `name` (upper case, "DATE-TIME"), or 0.
  [[nodiscard]] static std::uint16_t getTypeFrom(std::u16string_view name);
  // True for the value types whose typed value is the value text itself (TEXT, CAL-ADDRESS,
  // URI, and no type or an unknown one): a read tree holds such a value once, in ValueText,
  // and leaves Value empty.
  [[nodiscard]] static bool isTextType(std::uint16_t type) noexcept;

  // The value type of `line` within the grammar list `list`:
  // - 0 when no row of `list` is named exactly as the line (or `list` is null);
  // - the row's default type when the row allows no alternative, or the line has no VALUE
  //   parameter with a value;
  // - otherwise the type named by the first VALUE parameter's first value, case ignored,
  //   whether or not the row lists it as an alternative; an unknown name gives 0.
  [[nodiscard]] std::uint16_t GetDataType(const SiDataTypeList* list, const SiContentLine& line) const;
  // The same for a line whose row (the first of its list named exactly as the line) has
  // already been found.
  [[nodiscard]] std::uint16_t GetDataType(const SiDataTypeList& row, const SiContentLine& line) const;
  // The same for a row and the parameters of a line or node.
  [[nodiscard]] std::uint16_t GetDataType(const SiDataTypeList& row, std::span<const SiParameter> parameters) const;
};

}  // namespace si
