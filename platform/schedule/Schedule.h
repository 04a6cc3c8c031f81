// All schedule host interfaces and structures in one include.
#pragma once

#include "platform/schedule/ScheduleTypes.h"
#include "platform/schedule/XIndexFactoryContainer.h"
#include "platform/schedule/XScheduleCursor.h"
#include "platform/schedule/XScheduleCursorFactory.h"
#include "platform/schedule/XScheduleFilter.h"
#include "platform/schedule/XScheduleSession.h"
#include "platform/schedule/XScheduleSessionManager.h"
