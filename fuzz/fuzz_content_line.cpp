// Arbitrary bytes through the content-line parser: every call must end, with every line's
// text taken from the input (no character appears that the rules cannot produce from it).
// The UTF-8 output stream gets the parsed text back, so both directions are exercised. The
// same bytes read through a host that lends its buffer in small pieces, and through one read a
// byte at a time, give the same lines, line numbers, faults and host positions as the memory
// stream: runs are taken from lent buffers, one-byte hosts are read character by character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SiContentLineParser.h"
#include "engine/SiUTF8OutputStream.h"
#include "platform/Streams.h"
#include "tests/engine/ContentLineSupport.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  si::SiContentLineParser parser(si::createMemoryInputStream(bytes));
  si::Reference<si::XOutputStream> sink = si::createMemoryOutputStream();
  si::SiUTF8OutputStream out(sink);
  std::size_t lines = 0;
  std::size_t chars = 0;
  while (!parser.isEndOfStream()) {
    parser.ParseLine();
    const si::SiContentLine& line = parser.line();
    // Each line consumes at least one byte or ends the stream, so there are never more lines
    // than bytes (plus the one that finds the end).
    check(++lines <= size + 1);
    // No escape or decoding makes text longer than the bytes it came from.
    chars += line.Name.size() + line.Value.size();
    for (const auto& p : line.Parameters) {
      chars += p.Name.size();
      for (const auto& v : p.Values) chars += v.size();
    }
    check(chars <= size);
    out.writeText(line.Name);
    out.writeText(line.Value);
  }
  out.flush();

  if (size > 0) {
    const std::size_t piece = 1 + data[size - 1] % 19;
    const auto whole = si::testing::traceLines(si::createMemoryInputStream(bytes));
    check(si::testing::traceLines(si::make<si::testing::PiecewiseInput>(bytes, piece)) == whole);
    check(si::testing::traceLines(si::make<si::testing::OneByteInput>(bytes)) == whole);
  }
  return 0;
}
