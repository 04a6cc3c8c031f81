// The CDE appointment reader: any bytes become blocks, and the blocks go into the reference
// host as events and as tasks. Nothing may crash, hang or grow without bound; an event is
// stored only for a block without problems, and every block without problems, written back
// as text, reads again as the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cde/SiiCalendarCDE.h"
#include "host/ScheduleHost.h"
#include "platform/Streams.h"

namespace {

// Counts the records offered to the listeners: every one that is not vetoed is stored.
class Counter final : public si::SiServiceContext {
 public:
  bool isCancelled() const noexcept override { return false; }
  std::int32_t getOwnerUidMode() override { return 0; }
  std::u16string getOwnerUid() override { return {}; }
  si::Sequence<si::ScheduleURLMapping> getURLMapping() override { return {}; }
  si::SiDiagnosticsSink* getDiagnostics() noexcept override { return &diagnostics; }
  void CallAllListeners(const si::ScheduleProcessRecordEvent& event) override { records += event.Action == 4; }

  std::int32_t records = 0;
  si::SiDiagnosticList diagnostics;
};

struct Host {
  si::Reference<si::XScheduleSession> session;
  int uses = 0;
};

si::Reference<si::XScheduleUpdateCursor> cursorOf(Host& host, const std::u16string& container) {
  // A fresh store now and then, so that the records of many inputs do not pile up.
  if (!host.session || ++host.uses % 200 == 0) host.session = si::host::openSchedule("");
  auto descriptor = si::host::createContainerDescriptor(host.session, container);
  auto factory = si::Reference<si::XScheduleCursorFactory>::query(host.session);
  return si::Reference<si::XScheduleUpdateCursor>::query(factory->createCursor(descriptor, 1));
}

bool same(const si::SiCDEAppointment& a, const si::SiCDEAppointment& b) {
  return a.date == b.date && a.start == b.start && a.end == b.end && a.repeatText == b.repeatText &&
         a.repeatCount == b.repeatCount && a.summary == b.summary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  si::SiPropertySequence tree;

  Counter counter;
  si::SiiCalendarCDE events;
  events.setService(&counter);
  events.ReadItemsFrom(si::createMemoryInputStream(bytes), tree);
  events.WriteICalendarTo(host.session, cursorOf(host, si::host::kEventContainer), tree,
                          si::ScheduleImportType::Events);
  std::int32_t good = 0;
  for (const si::SiCDEReadBlock& b : events.blocks()) good += !b.problem && b.eventProblems.empty();
  if (counter.records != good) std::abort();

  si::SiiCalendarCDE tasks;
  tasks.ReadItemsFrom(si::createMemoryInputStream(bytes), tree);
  tasks.WriteICalendarTo(host.session, cursorOf(host, si::host::kTaskContainer), tree, si::ScheduleImportType::Tasks);

  for (const si::SiCDEReadBlock& b : events.blocks()) {
    if (b.problem || !b.eventProblems.empty() || !b.notes.empty()) continue;
    auto out = si::createMemoryOutputStream();
    si::SiOutputStream stream(out);
    si::SiCDEAppointmentBlock::Write(stream, b.fields);
    si::Sequence<std::int8_t> buffer(64);
    si::SiInputStream in(si::createMemoryInputStream(si::memoryStreamBytes(out)), buffer);
    const auto again = si::SiReadCDEBlocks(in);
    if (again.size() != 1 || !same(again[0].fields, b.fields)) std::abort();
  }
  return 0;
}
