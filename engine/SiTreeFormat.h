// A tree format: a byte rendering of iCalendar that is read into the property tree and
// written from it (the iCalendar text, the XML renderings). The filter services compose a
// tree format with the tree <-> host mapping; the format knows nothing of the host.
//
// Both operations take the context of the running filter (null: nobody is told anything and
// nothing is cancelled). What they drop goes to its diagnostics sink, with the line where
// the format has one.
#pragma once

#include <memory>
#include <string_view>

#include "engine/SiComponentSink.h"
#include "engine/SiFormatContext.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace si {

// A write of one outermost component whose children are handed over one at a time, each
// written as soon as it comes, so that the whole tree never needs to exist at once. The bytes
// are those the format's WriteICalendarTo gives for the tree of that component.
class SiTreeStreamWriter {
 public:
  SiTreeStreamWriter() = default;
  SiTreeStreamWriter(const SiTreeStreamWriter&) = delete;
  SiTreeStreamWriter& operator=(const SiTreeStreamWriter&) = delete;
  virtual ~SiTreeStreamWriter() = default;

  // Starts the component `name` ("VCALENDAR") and writes `leading`, its first children.
  virtual void Begin(std::u16string_view name, const SiPropertySequence& leading) = 0;
  // Writes the next child of the component.
  virtual void Write(const SiiCalendarProperty& child) = 0;
  // Ends the component and hands the output everything written.
  virtual void End() = 0;
};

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
  // Reads `input` as ReadItemsFrom does, handing each component a VCALENDAR holds to `sink`
  // as soon as it is read; what the sink takes is not in `output`. False when the format
  // reads whole trees only (then nothing was read, and ReadItemsFrom is the way).
  virtual bool ReadComponentsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                  SiFormatContext* context, SiComponentSink& sink) {
    (void)input;
    (void)output;
    (void)context;
    (void)sink;
    return false;
  }
  // Writes `tree` onto `output`. False when no writer could be made or it refused the
  // document; the reason is reported then.
  virtual bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                SiFormatContext* context) = 0;
  // A writer that writes a component onto `output` child by child; null when the format
  // writes whole trees only (then WriteICalendarTo is the way). The writer holds the format:
  // nothing else is asked of the format while it lives.
  [[nodiscard]] virtual std::unique_ptr<SiTreeStreamWriter> StreamTo(const Reference<XOutputStream>& output,
                                                                     SiFormatContext* context) {
    (void)output;
    (void)context;
    return nullptr;
  }
};

}  // namespace si
