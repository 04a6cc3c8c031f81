// The whole XML import: any bytes go through the SAX parser service and the worker thread to
// a tree. Reading must not crash, hang, leak a thread or grow without bound. A tree that was
// read is written as XML (values escaped again) and read back: the second tree writes the same
// document as the first, so after one pass the XML writer and reader agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/SaxServices.h"
#include "platform/ServiceManager.h"
#include "platform/Streams.h"
#include "xml/SiRealXMLExport.h"
#include "xml/SiXMLImport.h"

namespace {

const si::Reference<si::XMultiServiceFactory>& services() {
  static const si::Reference<si::XMultiServiceFactory> sm = [] {
    si::registerEngineTypes();
    auto m = si::createServiceManager();
    si::registerSaxServices(m);
    return m;
  }();
  return sm;
}

std::string write(const si::SiPropertySequence& tree) {
  auto out = si::createMemoryOutputStream();
  if (si::SiRealXMLExport::Write(out, tree, nullptr, services()) != si::SiRealXMLExport::Done) std::abort();
  return si::memoryStreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  si::SiPropertySequence first;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (si::SiRealXMLImport::Read(si::createMemoryInputStream(bytes), first, nullptr, services()) !=
      si::SiRealXMLImport::Done) {
    return 0;
  }
  const std::string written = write(first);
  si::SiPropertySequence second;
  if (si::SiRealXMLImport::Read(si::createMemoryInputStream(written), second, nullptr, services()) !=
      si::SiRealXMLImport::Done) {
    std::abort();  // our own document must read
  }
  if (write(second) != written) std::abort();
  return 0;
}
