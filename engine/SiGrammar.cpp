#include "engine/SiGrammar.h"

namespace si {

constexpr SiDataTypeList aSiEmptyRow = {nullptr, SiValueType::None, SiValueType::None, nullptr};

const SiDataTypeList& SiFindRow(const SiDataTypeList* list, std::u16string_view key, bool& found) {
  found = false;
  if (list == nullptr) return aSiEmptyRow;
  if (key.empty()) return aSiEmptyRow;  // no row has an empty name
  // Most rows differ from the key in its first character: that test first, in the loop.
  const char16_t first = key.front();
  const std::u16string_view rest = key.substr(1);
  for (const SiDataTypeList* row = list; row->name != nullptr; ++row) {
    if (static_cast<unsigned char>(row->name[0]) == first && SiSameName(rest, row->name + 1)) {
      found = true;
      return *row;
    }
  }
  return aSiEmptyRow;
}

}  // namespace si
