// The jCal reader: any bytes go to a tree, once with the reader's bounds and once with bounds
// lowered so that short inputs reach each of them (nesting, string and number length, values,
// parameters, parts). Reading must not crash, hang or grow without bound. A tree that was read
// is written as jCal and read back: our own document reads whole, and the second tree writes
// the same document as the first, so after one pass the jCal writer and reader agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/SiDiagnostics.h"
#include "engine/SiFormatContext.h"
#include "engine/SiiCalendarProperty.h"
#include "jcal/SiJCalReader.h"
#include "jcal/SiJCalWriter.h"
#include "platform/Streams.h"

namespace {

// Collects the reports; nothing is cancelled.
class Context final : public si::SiFormatContext {
 public:
  bool isCancelled() const noexcept override { return false; }
  si::SiDiagnosticsSink* getDiagnostics() noexcept override { return &list; }
  void ReadStarted() override {}
  void ReadFinished() override {}
  void LevelRead() override {}
  si::SiDiagnosticList list;
};

std::string write(const si::SiPropertySequence& tree) {
  auto out = si::createMemoryOutputStream();
  si::SiJCalWriter::Write(out, tree);
  return si::memoryStreamBytes(out);
}

void roundTrip(const std::string& bytes, const si::SiJCalBounds& bounds) {
  si::SiPropertySequence first;
  Context context;
  (void)si::SiJCalReader::Read(si::createMemoryInputStream(bytes), first, &context, bounds);
  for (const si::SiDiagnostic& d : context.list.entries) {
    if (si::describe(d.Kind).empty()) std::abort();  // every report names a kind
  }
  const std::string written = write(first);
  si::SiPropertySequence second;
  Context again;
  if (!si::SiJCalReader::Read(si::createMemoryInputStream(written), second, &again)) std::abort();
  for (const si::SiDiagnostic& d : again.list.entries) {
    // Only what the first tree held already (a typed value without one) is reported again.
    if (d.Kind != si::DiagnosticKind::MalformedValue) std::abort();
  }
  if (write(second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    si::registerEngineTypes();
    return true;
  }();
  (void)registered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  roundTrip(bytes, {});
  si::SiJCalBounds tight;
  tight.maxDepth = 7;
  tight.maxStringBytes = 8;
  tight.maxPropertyValues = 3;
  tight.maxValueParts = 4;
  tight.maxParameters = 2;
  tight.maxParameterValues = 2;
  roundTrip(bytes, tight);
  return 0;
}
