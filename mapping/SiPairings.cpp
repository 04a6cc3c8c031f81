#include "mapping/SiPairings.h"

namespace si {
namespace {

// No property is paired twice for the same records: the import would only ever find the
// first row.
template <class Row, std::size_t N>
constexpr bool unique(const Row (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].property != rows[j].property) continue;
      if (rows[i].records == SiRecords::Both || rows[j].records == SiRecords::Both ||
          rows[i].records == rows[j].records) {
        return false;
      }
    }
  }
  return true;
}

static_assert(unique(kImportPairings), "an iCalendar property is imported by two rows");
static_assert(unique(kExportPairings), "an iCalendar property is exported by two rows");

}  // namespace

const SiImportPairing* findImportPairing(std::u16string_view property, ScheduleImportType kind) noexcept {
  for (const SiImportPairing& row : kImportPairings) {
    if (row.property == property && appliesTo(row.records, kind)) return &row;
  }
  return nullptr;
}

}  // namespace si
