// The jCal format (RFC 7265, iCalendar as JSON; .jcs, .json): SiJCalReader and SiJCalWriter
// behind the tree-format interface.
//
// Reading answers false when the document is no JSON, holds no jCal or nests too deep (the
// reason is reported, and the tree holds what was read before); writing writes the export's
// tree (plain text, as every tree holds it) and answers true, a null stream writing nothing.
// Errors of the streams pass through.
#pragma once

#include "engine/SiTreeFormat.h"

namespace si {

class SiJCalFormat final : public SiTreeFormat {
 public:
  bool ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                     SiFormatContext* context) override;
  bool WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                        SiFormatContext* context) override;
};

}  // namespace si
