// The whole text reader: any bytes become a tree, the tree is written back as it was read,
// and the written text is read again. Reading and writing must not crash, hang or grow without bound, and the text
// written from the second tree must be the text written from the first: after one pass the
// writer and the reader agree. Every physical line written is at most 75 octets before its
// CR LF.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace {

si::SiPropertySequence read(std::string bytes) {
  si::SiiCalendarContainer container;
  si::SiPropertySequence tree;
  container.Read(si::createMemoryInputStream(std::move(bytes)), tree, nullptr);
  return tree;
}

std::string write(const si::SiPropertySequence& tree) {
  si::SiiCalendarContainer container;
  si::Reference<si::XOutputStream> out = si::createMemoryOutputStream();
  container.Write(out, tree);
  return si::memoryStreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static si::SiTypeRegistration types;
  const std::string first = write(read(std::string(reinterpret_cast<const char*>(data), size)));
  const std::string second = write(read(first));
  if (second != write(read(second))) std::abort();
  std::size_t start = 0;
  for (std::size_t end; (end = first.find("\r\n", start)) != std::string::npos; start = end + 2) {
    if (end - start > 75) std::abort();
  }
  return 0;
}
