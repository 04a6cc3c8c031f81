// A copy of an input kept in a temporary file while it is read, so that it can be read a
// second time: the streamed import reads a calendar once for its zones and once for its
// records, from a host stream that can be read only once.
//
// The file is made by std::tmpfile (removed by the system as soon as it is closed, also when
// the process dies) and closed when the reread stream goes. Tee() gives a stream that reads
// the host stream and copies every byte it delivers (read, skipped or taken from the lent
// buffer) to the file; it lends the host stream's buffer when the host stream lends one.
// Reread() gives a stream over the copy, from its first byte. A failed write of the copy
// raises IOException from the read that made it.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/Interface.h"
#include "platform/Streams.h"

namespace si {

class SiSpooledInput {
 public:
  // Null when no temporary file can be made.
  static std::unique_ptr<SiSpooledInput> Create();
  ~SiSpooledInput();
  SiSpooledInput(const SiSpooledInput&) = delete;
  SiSpooledInput& operator=(const SiSpooledInput&) = delete;

  [[nodiscard]] Reference<XInputStream> Tee(const Reference<XInputStream>& input);
  // The copy of what the tee delivered; the tee is not to be read any more.
  [[nodiscard]] Reference<XInputStream> Reread();

 private:
  explicit SiSpooledInput(std::FILE* file) : file_(file) {}
  std::FILE* file_;  // owned until Reread hands it to its stream
};

}  // namespace si
