// Byte input and output streams, and the runtime's implementations of them over memory,
// files and the standard input and output.
//
// readBytes(data, n) resizes `data` to the number of bytes delivered (at most n) and returns
// it; 0 means the end of the stream. writeBytes writes the whole sequence. Errors of the
// operating system raise IOException.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Interface.h"
#include "platform/Sequence.h"

namespace si {

class XInputStream : public XInterface {
  SI_INTERFACE(XInputStream, XInterface)
  virtual std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) = 0;
  virtual std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) = 0;
  virtual void skipBytes(std::int32_t count) = 0;
  virtual std::int32_t available() = 0;
  virtual void closeInput() = 0;
};

class XOutputStream : public XInterface {
  SI_INTERFACE(XOutputStream, XInterface)
  virtual void writeBytes(const Sequence<std::int8_t>& data) = 0;
  virtual void flush() = 0;
  virtual void closeOutput() = 0;
};

// A stream over a copy of `bytes`.
Reference<XInputStream> createMemoryInputStream(std::string bytes);
// Opens `path` for reading; raises IOException when it cannot be opened.
Reference<XInputStream> createFileInputStream(const std::string& path);
Reference<XInputStream> createStdInputStream();

// A stream that collects what is written; memoryStreamBytes gives it back.
class MemoryOutputStream;
Reference<XOutputStream> createMemoryOutputStream();
// The bytes written so far to a stream made by createMemoryOutputStream (empty otherwise).
[[nodiscard]] std::string memoryStreamBytes(const Reference<XOutputStream>& stream);
// Creates or truncates `path`; raises IOException when it cannot be opened or written.
Reference<XOutputStream> createFileOutputStream(const std::string& path);
Reference<XOutputStream> createStdOutputStream();

}  // namespace si
