#include "engine/SiGrammar.h"

namespace si {

constexpr SiDataTypeList aSiEmptyRow = {nullptr, SiValueType::None, SiValueType::None, nullptr};

namespace {

bool sameName(std::u16string_view key, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i >= key.size() || key[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return i == key.size();
}

}  // namespace

const SiDataTypeList& SiFindRow(const SiDataTypeList* list, std::u16string_view key, bool& found) {
  found = false;
  if (list == nullptr) return aSiEmptyRow;
  for (const SiDataTypeList* row = list; row->name != nullptr; ++row) {
    if (sameName(key, row->name)) {
      found = true;
      return *row;
    }
  }
  return aSiEmptyRow;
}

}  // namespace si
