#include "engine/SiMapper.h"

#include <cassert>

#include "platform/Casing.h"
#include "platform/TextEncoding.h"

namespace si {

bool SiMapper::MapINT16For(std::string_view keyword, const QxPrefINT16Map* table, std::int16_t& value) {
  assert(table && "keyword lookup without a table");
  for (const QxPrefINT16Map* row = table; row->keyword != nullptr; ++row) {
    if (equalsIgnoreAsciiCase(keyword, row->keyword)) {
      value = row->value;
      return true;
    }
  }
  return false;
}

bool SiMapper::MapINT16For(std::u16string_view keyword, const QxPrefINT16Map* table, std::int16_t& value) {
  return MapINT16For(std::string_view(toSystemBytes(keyword)), table, value);
}

bool SiMapper::MapUStringFor(std::int16_t value, const QxPrefINT16Map* table, std::u16string& keyword) {
  assert(table && "keyword lookup without a table");
  // The end row is {nullptr, 0}; a null keyword with another number does not end the scan but
  // never matches either.
  for (const QxPrefINT16Map* row = table; row->keyword != nullptr || row->value != 0; ++row) {
    if (row->value == value) {
      if (row->keyword == nullptr) return false;
      keyword = fromSystemBytes(row->keyword);
      return true;
    }
  }
  return false;
}

}  // namespace si
