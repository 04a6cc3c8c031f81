// The iCalendar text format (.ics): the stream reader and writer of SiiCalendarContainer
// behind the tree-format interface.
//
// Reading tells the context that a read starts, then reads with the container, whose dropped
// lines go to the context's diagnostics sink and whose levels read go to the context. Both answer true:
// reading drops what it cannot read line by line, and a null output stream writes nothing.
#pragma once

#include <memory>

#include "engine/SiTreeFormat.h"
#include "engine/SiiCalendarContainer.h"

namespace si {

class SiTextFormat final : public SiTreeFormat {
 public:
  SiTextFormat();
  ~SiTextFormat() override;

  bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                     SiFormatContext* context) override;
  bool ReadComponentsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                          SiFormatContext* context, SiComponentSink& sink) override;
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                        SiFormatContext* context) override;
  // Writes through the container's stream write (SiiCalendarContainer::BeginStream).
  std::unique_ptr<SiTreeStreamWriter> StreamTo(const Reference<XOutputStream>& output,
                                               SiFormatContext* context) override;

 private:
  // Made on first use and kept: it holds the grammar tables and the line buffers.
  std::unique_ptr<SiiCalendarContainer> container_;
};

}  // namespace si
