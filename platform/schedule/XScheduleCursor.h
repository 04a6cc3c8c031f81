// Cursors over the records of a schedule container.
#pragma once

#include <cstdint>

#include "platform/Interface.h"
#include "platform/PropertySet.h"
#include "platform/RuntimeExport.h"

namespace si {

// A cursor walks the records a descriptor selected. getRecord() gives one property set that
// always shows the record the cursor stands on: after every move it shows the new record.
class SI_RUNTIME_API XScheduleCursor : public XInterface {
  SI_INTERFACE(XScheduleCursor, XInterface)
  virtual Reference<XPropertySet> getRecord() = 0;
  // Both answer true when the cursor then stands on a record.
  virtual bool first() = 0;
  virtual bool next(std::int32_t count) = 0;
  // Called before XScheduleDirectCursor::getDirectPosition.
  virtual void prepareDirectAccess() = 0;
};

// Companion of a cursor that knows where it stands.
class SI_RUNTIME_API XScheduleDirectCursor : public XInterface {
  SI_INTERFACE(XScheduleDirectCursor, XInterface)
  static constexpr std::uint16_t kNoPosition = 0xFFFF;
  // 0 on the first record; kNoPosition when the cursor stands on no record.
  virtual std::uint16_t getDirectPosition() = 0;
};

// A cursor that also adds records.
class SI_RUNTIME_API XScheduleUpdateCursor : public XScheduleCursor {
  SI_INTERFACE(XScheduleUpdateCursor, XScheduleCursor)
  // The record buffer (what getRecord() shows) becomes an empty new record.
  virtual void moveToNewRecord() = 0;
  // Stores the record buffer as a new record.
  virtual void insertRecord() = 0;
};

}  // namespace si
