// Keyword tables: a keyword paired with the host's 16-bit number, and the two lookups.
//
// A table is a constant array of QxPrefINT16Map rows ended by the row {nullptr, 0}. Row order
// matters: both lookups take the first row that matches, so where several keywords share a
// number the first of them is the one written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace si {

class SiMapper {
 public:
  struct QxPrefINT16Map {
    const char* keyword;  // ASCII; null only in the end row
    std::int16_t value;
  };

  // Keyword to number. True when a row's keyword equals `keyword` as a whole, ignoring the case
  // of ASCII letters (nothing is trimmed); `value` then holds its number. On false `value` is
  // left untouched. `keyword` is a byte string in the system encoding, so text holding any
  // non-ASCII character never matches.
  [[nodiscard]] static bool MapINT16For(std::string_view keyword, const QxPrefINT16Map* table,
                                        std::int16_t& value);
  // The same for a 16-bit text, converted to the system encoding first.
  [[nodiscard]] static bool MapINT16For(std::u16string_view keyword, const QxPrefINT16Map* table,
                                        std::int16_t& value);

  // Number to keyword. True when a row holds `value`; `keyword` then holds the first such row's
  // keyword. On false (no row, or the scan reached the end row) `keyword` is left untouched.
  [[nodiscard]] static bool MapUStringFor(std::int16_t value, const QxPrefINT16Map* table,
                                          std::u16string& keyword);
};

// True when `table` ends with the row {nullptr, 0} and no two rows share a keyword (ASCII case
// ignored); used to check the tables at compile time.
[[nodiscard]] constexpr bool isWellFormedTable(const SiMapper::QxPrefINT16Map* table, std::size_t rows) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&](const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
      if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
  };
  if (rows == 0 || table[rows - 1].keyword != nullptr || table[rows - 1].value != 0) return false;
  for (std::size_t i = 0; i + 1 < rows; ++i) {
    if (table[i].keyword == nullptr) return false;
    for (std::size_t j = i + 1; j + 1 < rows; ++j) {
      if (same(table[i].keyword, table[j].keyword)) return false;
    }
  }
  return true;
}

template <std::size_t N>
[[nodiscard]] constexpr bool isWellFormedTable(const SiMapper::QxPrefINT16Map (&table)[N]) {
  return isWellFormedTable(table, N);
}

}  // namespace si
