// A tree format: a byte rendering of iCalendar that is read into the property tree and
// written from it (the iCalendar text, the XML renderings). The filter services compose a
// tree format with the tree <-> host mapping; the format knows nothing of the host.
//
// Both operations take the context of the running filter (null: nobody is told anything and
// nothing is cancelled). What they drop goes to its diagnostics sink, with the line where
// the format has one.
#pragma once

#include "engine/SiFormatContext.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace si {

class SiTreeFormat {
 public:
  SiTreeFormat() = default;
  SiTreeFormat(const SiTreeFormat&) = delete;
  SiTreeFormat& operator=(const SiTreeFormat&) = delete;
  virtual ~SiTreeFormat() = default;

  // Reads the whole of `input` into `output` (passed empty). False when the format could
  // not read at all (no reader could be made, the document is not well-formed); the reason
  // is reported then, and `output` holds whatever was read before.
  virtual bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                             SiFormatContext* context) = 0;
  // Writes `tree` onto `output`. False when no writer could be made or it refused the
  // document; the reason is reported then.
  virtual bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                SiFormatContext* context) = 0;
};

}  // namespace si
