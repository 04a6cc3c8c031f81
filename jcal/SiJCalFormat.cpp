/*
 * Stateless forwarding to static functions: one object can serve any number of reads and writes.
 */
#include "jcal/SiJCalFormat.h"

#include "jcal/SiJCalReader.h"
#include "jcal/SiJCalWriter.h"

namespace si {

bool SiJCalFormat::ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                 SiFormatContext* context) {
  // The reader's default bounds apply; a cancelled read also answers true.
  return SiJCalReader::Read(input, output, context);
}

bool SiJCalFormat::WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                    SiFormatContext*) {
  SiJCalWriter::Write(output, tree);
  // Reached only if Write did not throw.
  return true;
}

}  // namespace si
