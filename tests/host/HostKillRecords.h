// The records the kill test writes: record n has a shape derived from n, so that a reader
// can tell a whole record from a damaged one.
#pragma once

#include <string>

#include "host/ScheduleHost.h"

namespace si::host::test {

void fillKillRecord(const Reference<XPropertySet>& record, int n);
// Empty when `record` is a whole record written by fillKillRecord, else what is wrong.
std::string checkKillRecord(const Reference<XPropertySet>& record);

}  // namespace si::host::test
