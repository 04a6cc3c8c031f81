#include "engine/SiGrammar.h"

namespace si {

constexpr SiDataTypeList aSiEmptyRow = {nullptr, SiValueType::None, SiValueType::None, nullptr};

const SiDataTypeList& SiFindRow(const SiDataTypeList* list, std::u16string_view key, bool& found) {
  found = false;
  if (list == nullptr) return aSiEmptyRow;
  for (const SiDataTypeList* row = list; row->name != nullptr; ++row) {
    if (SiSameName(key, row->name)) {
      found = true;
      return *row;
    }
  }
  return aSiEmptyRow;
}

}  // namespace si
