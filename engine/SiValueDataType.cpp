/*
 * Decides the value type of a content line from its grammar row and its VALUE parameter. The
 * overload taking a list finds the row, the next one unpacks the line's parameters, and the last
 * one makes the decision, using getTypeFrom() for the name. Both tables walked here end with a row
 * whose name is null.
 */
#include "engine/SiValueDataType.h"

namespace si {

std::uint16_t SiValueDataType::getTypeFrom(std::u16string_view name) {
  for (const SiValueTypeName* row = aSiValueTypeNames; row->name != nullptr; ++row) {
    if (SiSameName(name, row->name)) return row->code;
  }
  return SiValueType::None;
}

bool SiValueDataType::isTextType(std::uint16_t type) noexcept {
  switch (type) {
    case SiValueType::Boolean:
    case SiValueType::Date:
    case SiValueType::DateTime:
    case SiValueType::Duration:
    case SiValueType::Float:
    case SiValueType::Integer:
    case SiValueType::Recur:
    case SiValueType::Time:
    case SiValueType::UtcOffset:
    case SiValueType::Binary:
    case SiValueType::Period:
      return false;
    // A code not listed above counts as text, None included, so a new structured type has to be
    // added to the cases.
    default:
      return true;
  }
}

std::uint16_t SiValueDataType::GetDataType(const SiDataTypeList* list, const SiContentLine& line) const {
  if (list == nullptr) return SiValueType::None;
  const SiDataTypeList* row = list;
  while (row->name != nullptr && !SiSameName(line.Name, row->name)) ++row;
  if (row->name == nullptr) return SiValueType::None;
  return GetDataType(*row, line);
}

std::uint16_t SiValueDataType::GetDataType(const SiDataTypeList& row, const SiContentLine& line) const {
  return GetDataType(row, std::span<const SiParameter>(line.Parameters));
}

std::uint16_t SiValueDataType::GetDataType(const SiDataTypeList& row, std::span<const SiParameter> parameters) const {
  // Without alternatives a VALUE parameter is not even looked at.
  if (row.alternativeTypes == 0) return row.defaultType;
  for (const SiParameter& parameter : parameters) {
    if (parameter.Name != u"VALUE") continue;
    if (parameter.Values.empty()) return row.defaultType;
    // Upper-cased first because the type names are matched exactly: "date" finds DATE.
    return getTypeFrom(UpperUString(parameter.Values.front().str()));
  }
  return row.defaultType;
}

}  // namespace si
