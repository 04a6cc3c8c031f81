// Byte input and output streams, and the runtime's implementations of them over memory,
// files and the standard input and output.
//
// readBytes(data, n) resizes `data` to the number of bytes delivered (at most n) and returns
// it; 0 means the end of the stream. writeBytes writes the whole sequence. Errors of the
// operating system raise IOException.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"

namespace si {

class SI_RUNTIME_API XInputStream : public XInterface {
  SI_INTERFACE(XInputStream, XInterface)
  virtual std::int32_t readBytes(Sequence<std::int8_t>& data, std::int32_t count) = 0;
  virtual std::int32_t readSomeBytes(Sequence<std::int8_t>& data, std::int32_t maxCount) = 0;
  virtual void skipBytes(std::int32_t count) = 0;
  virtual std::int32_t available() = 0;
  virtual void closeInput() = 0;
};

// Offered (through queryInterface) by input streams that hold their bytes in memory, so that a
// reader can look at runs of them instead of asking for one byte at a time. peekBuffer points
// `bytes` at the bytes from the next one to read on, as many as the stream holds now (filling
// its buffer first when that is empty), and answers their number; 0 at the end of the stream.
// The view stays valid until the next call on the stream. consumeBuffer(n) takes the first n
// of them (n at most what the last peekBuffer answered) as read; nothing else moves the
// stream, so a reader consumes exactly the bytes it used. Mixing these calls with readBytes
// is allowed once the viewed bytes are consumed.
class SI_RUNTIME_API XBufferedInputStream : public XInterface {
  SI_INTERFACE(XBufferedInputStream, XInterface)
  virtual std::int32_t peekBuffer(const std::uint8_t*& bytes) = 0;
  virtual void consumeBuffer(std::int32_t count) = 0;
};

class SI_RUNTIME_API XOutputStream : public XInterface {
  SI_INTERFACE(XOutputStream, XInterface)
  virtual void writeBytes(const Sequence<std::int8_t>& data) = 0;
  virtual void flush() = 0;
  virtual void closeOutput() = 0;
};

// A stream over a copy of `bytes`.
SI_RUNTIME_API Reference<XInputStream> createMemoryInputStream(std::string bytes);
// Opens `path` for reading; raises IOException when it cannot be opened.
SI_RUNTIME_API Reference<XInputStream> createFileInputStream(const std::string& path);
SI_RUNTIME_API Reference<XInputStream> createStdInputStream();
// A stream that reads `file` from where it stands and closes it when it goes (owned).
SI_RUNTIME_API Reference<XInputStream> createFileInputStream(std::FILE* file);

// A stream that collects what is written; memoryStreamBytes gives it back.
class MemoryOutputStream;
SI_RUNTIME_API Reference<XOutputStream> createMemoryOutputStream();
// The bytes written so far to a stream made by createMemoryOutputStream (empty otherwise).
[[nodiscard]] SI_RUNTIME_API std::string memoryStreamBytes(const Reference<XOutputStream>& stream);
// Creates or truncates `path`; raises IOException when it cannot be opened or written.
SI_RUNTIME_API Reference<XOutputStream> createFileOutputStream(const std::string& path);
SI_RUNTIME_API Reference<XOutputStream> createStdOutputStream();

}  // namespace si
