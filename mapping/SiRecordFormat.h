// A record format: a byte rendering that is read into host records and written from them
// directly, without the property tree (the CDE appointment blocks). The filter services run
// a record format in place of a tree format and the mapping.
//
// Both operations take the service of the running filter (null: nobody is told or asked
// anything and nothing is cancelled); what they leave out goes to its diagnostics sink.
// Errors of the host and of a listener (other than a veto) pass through.
#pragma once

#include "mapping/SiServiceContext.h"
#include "platform/Streams.h"
#include "platform/schedule/Schedule.h"

namespace si {

class SiRecordFormat {
 public:
  SiRecordFormat() = default;
  SiRecordFormat(const SiRecordFormat&) = delete;
  SiRecordFormat& operator=(const SiRecordFormat&) = delete;
  virtual ~SiRecordFormat() = default;

  // Reads all of `input` and makes one new record of `kind` per entry read, through
  // `cursor` (its times converted through `session`).
  virtual void ImportRecords(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                             const Reference<XScheduleUpdateCursor>& cursor, ScheduleImportType kind,
                             SiServiceContext* service) = 0;
  // Writes the records of `kind` that `cursor` delivers onto `output`.
  virtual void ExportRecords(const Reference<XScheduleSession>& session, const Reference<XScheduleCursor>& cursor,
                             const Reference<XOutputStream>& output, ScheduleImportType kind,
                             SiServiceContext* service) = 0;
};

}  // namespace si
