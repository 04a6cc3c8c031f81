// The keyword setters of SiRecurrence; the structure itself is declared with the property tree.
#include "engine/SiiCalendarProperty.h"

#include "engine/SiRecurMapper.h"

namespace si {
namespace {

std::int16_t lookUp(const std::string& keyword, const SiMapper::QxPrefINT16Map* table) {
  std::int16_t value = 0;
  return SiMapper::MapINT16For(std::string_view(keyword), table, value) ? value : std::int16_t{0};
}

}  // namespace

void SiRecurrence::SetFreq(const std::string& keyword) { Freq = lookUp(keyword, SiRecurMapper::_FrequenceMappings); }

void SiRecurrence::SetWkst(const std::string& keyword) { Wkst = lookUp(keyword, SiRecurMapper::_WeekDayMappings); }

}  // namespace si
