// Records survive their own export: any bytes are imported into a fresh store (events, then
// tasks), the store is exported as text, the text is imported into a second fresh store and
// that store exported again. The second store must hold as many records as the first and
// export the same text (DTSTAMP, the moment of the export, aside): whatever a record holds,
// the export writes it so that the import gives the same record back.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/SiTextFormat.h"
#include "host/ScheduleHost.h"
#include "mapping/SiExportMapping.h"
#include "mapping/SiImportMapping.h"
#include "platform/Streams.h"
#include "tests/support/RecordingServiceContext.h"

namespace {

using si::Reference;

Reference<si::XScheduleUpdateCursor> updateCursor(const Reference<si::XScheduleSession>& session, bool tasks) {
  auto descriptor = si::host::createContainerDescriptor(session, tasks ? si::host::kTaskContainer : si::host::kEventContainer);
  return Reference<si::XScheduleUpdateCursor>::query(
      Reference<si::XScheduleCursorFactory>::query(session)->createCursor(descriptor, 1));
}

Reference<si::XScheduleCursor> readCursor(const Reference<si::XScheduleSession>& session, bool tasks) {
  auto descriptor = si::host::createContainerDescriptor(session, tasks ? si::host::kTaskContainer : si::host::kEventContainer);
  return Reference<si::XScheduleCursorFactory>::query(session)->createCursor(descriptor, 0);
}

// Imports `bytes` into `session`; returns the number of records offered to the listeners.
int import(const std::string& bytes, const Reference<si::XScheduleSession>& session, bool tasks) {
  si::test::RecordingServiceContext context;
  si::SiTextFormat text;
  si::SiPropertySequence tree;
  text.ReadItemsFrom(si::createMemoryInputStream(bytes), tree, &context);
  si::SiImportMapping mapping(&context);
  auto cursor = updateCursor(session, tasks);
  mapping.WriteICalendarTo(session, cursor, tree, tasks ? si::ScheduleImportType::Tasks : si::ScheduleImportType::Events);
  return context.offeredRecords();
}

// The export of what `session` holds, with the DTSTAMP lines left out.
std::string exportText(const Reference<si::XScheduleSession>& session, bool tasks) {
  si::test::RecordingServiceContext context;
  si::SiExportMapping mapping(&context);
  si::SiPropertySequence tree;
  mapping.ReadItemsFrom(session, readCursor(session, tasks), tree,
                        tasks ? si::ScheduleImportType::Tasks : si::ScheduleImportType::Events);
  Reference<si::XOutputStream> out = si::createMemoryOutputStream();
  si::SiTextFormat text;
  text.WriteICalendarTo(out, tree, &context);
  std::string written = si::memoryStreamBytes(out);
  std::string kept;
  kept.reserve(written.size());
  for (std::size_t start = 0; start < written.size();) {
    std::size_t end = written.find("\r\n", start);
    end = end == std::string::npos ? written.size() : end + 2;
    if (written.compare(start, 8, "DTSTAMP:") != 0) kept.append(written, start, end - start);
    start = end;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static si::SiTypeRegistration types;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool tasks : {false, true}) {
    Reference<si::XScheduleSession> first = si::host::openSchedule("");
    const int records = import(bytes, first, tasks);
    if (records == 0) continue;
    const std::string once = exportText(first, tasks);
    Reference<si::XScheduleSession> second = si::host::openSchedule("");
    if (import(once, second, tasks) != records) std::abort();
    const std::string twice = exportText(second, tasks);
    if (twice != once) {
      // SI_ROUND_TRIP_DUMP names a folder that takes the two exports, to compare by hand.
      if (const char* dump = std::getenv("SI_ROUND_TRIP_DUMP")) {
        std::ofstream(std::string(dump) + "/once.ics", std::ios::binary) << once;
        std::ofstream(std::string(dump) + "/twice.ics", std::ios::binary) << twice;
      }
      std::abort();
    }
  }
  return 0;
}
