/*
 * Stops the build if a recurrence keyword table repeats a keyword or lacks its end row.
 */
#include "engine/SiRecurMapper.h"

namespace si {

static_assert(isWellFormedTable(SiRecurMapper::_FrequenceMappings));
static_assert(isWellFormedTable(SiRecurMapper::_WeekDayMappings));

}  // namespace si
