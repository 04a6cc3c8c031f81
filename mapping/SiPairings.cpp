#include "mapping/SiPairings.h"

namespace si {
namespace {

// A row's conversion has what it needs: a host property where it writes one, a table
// where it maps keywords, bounds where it bounds.
constexpr bool wellFormed(const SiImportPairing& p) {
  switch (p.conversion) {
    case SiImportConversion::Text:
    case SiImportConversion::Boolean:
    case SiImportConversion::Moment:
    case SiImportConversion::Version:
    case SiImportConversion::EventStart:
    case SiImportConversion::EventEnd:
    case SiImportConversion::TaskStart:
    case SiImportConversion::Duration:
      return p.host != nullptr && p.table == nullptr;
    case SiImportConversion::Bounded:
      return p.host != nullptr && p.lowest <= p.highest && p.table == nullptr;
    case SiImportConversion::Keyword:
      return p.host != nullptr && p.table != nullptr;
    default:
      return p.host == nullptr && p.table == nullptr;
  }
}

constexpr bool wellFormed(const SiExportPairing& p) {
  switch (p.conversion) {
    case SiExportConversion::Keyword:
      return p.host != nullptr && p.table != nullptr;
    case SiExportConversion::Links:
    case SiExportConversion::Attendees:
    case SiExportConversion::Stamp:
    case SiExportConversion::Organizer:
    case SiExportConversion::Reminders:
    case SiExportConversion::Recurrences:
      return p.host == nullptr && p.table == nullptr;
    default:
      return p.host != nullptr && p.table == nullptr;
  }
}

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

template <class Row, std::size_t N>
constexpr bool allWellFormed(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    if (!wellFormed(row)) return false;
  }
  return true;
}

static_assert(allWellFormed(kImportPairings), "an import row lacks what its conversion needs");
static_assert(allWellFormed(kExportPairings), "an export row lacks what its conversion needs");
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
