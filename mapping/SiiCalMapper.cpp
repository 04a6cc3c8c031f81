/*
 * Checks SiiCalMapper's own keyword tables at compile time, so a badly edited row stops the build
 * instead of misleading a lookup at run time.
 */
#include "mapping/SiiCalMapper.h"

namespace si {

// Every table ends with the null row and holds each keyword once.
static_assert(isWellFormedTable(SiiCalMapper::_AccessLevelMappings));
static_assert(isWellFormedTable(SiiCalMapper::_ParticipantStateMappings));
// Numbers may repeat: CANCELLED and CANCELED both read as 3, and 3 is written as CANCELLED because
// that row comes first.
static_assert(isWellFormedTable(SiiCalMapper::_StatusMappings));
static_assert(isWellFormedTable(SiiCalMapper::_TransparencyMappings));
static_assert(isWellFormedTable(SiiCalMapper::_ParticipantRoleMappings));
static_assert(isWellFormedTable(SiiCalMapper::_XTaskStateMappings));
static_assert(isWellFormedTable(SiiCalMapper::_EventXBusyTypeMappings));
static_assert(isWellFormedTable(SiiCalMapper::_WeekNumberMappings));
static_assert(isWellFormedTable(SiiCalMapper::_AlarmTypeMappings));
static_assert(isWellFormedTable(SiiCalMapper::_BOOLMappings));
static_assert(isWellFormedTable(SiiCalMapper::_MethodMappings));

}  // namespace si
