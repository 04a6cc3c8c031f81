// The import mapping: any bytes are read into a tree, and the tree goes into the reference
// host as events and as tasks. Nothing may crash or hang, and every VEVENT (VTODO) the reader
// keeps becomes one record unless the import reports that the host refused it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/ScheduleHost.h"
#include "engine/SiTextFormat.h"
#include "mapping/SiImportMapping.h"
#include "platform/Streams.h"
#include "tests/support/RecordingServiceContext.h"

namespace {

int kept(const si::SiPropertySequence& tree, const char16_t* component) {
  int n = 0;
  for (const si::SiiCalendarProperty& calendar : tree) {
    if (calendar.Name != u"BEGIN" || calendar.ValueText != u"VCALENDAR" || !calendar.children()) continue;
    for (const si::SiiCalendarProperty& child : *calendar.children()) {
      n += child.Name == u"BEGIN" && child.ValueText == component && child.children() ? 1 : 0;
    }
  }
  return n;
}

si::Reference<si::XScheduleSession> gSession;
int gUses = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static si::SiTypeRegistration types;
  // A fresh store now and then, so that the records of many inputs do not pile up.
  if (!gSession || ++gUses % 200 == 0) gSession = si::host::openSchedule("");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // One import mapping per kind for the whole run, as a long-lived host might keep them: the
  // host's zones are described once, not for every input (a run per input would spend its
  // time there).
  static si::SiImportMapping calendars[2];
  for (const auto kind : {si::ScheduleImportType::Events, si::ScheduleImportType::Tasks}) {
    const bool tasks = kind == si::ScheduleImportType::Tasks;
    si::test::RecordingServiceContext context;
    si::SiTextFormat text;
    si::SiPropertySequence tree;
    text.ReadItemsFrom(si::createMemoryInputStream(bytes), tree, &context);
    si::SiImportMapping& calendar = calendars[tasks ? 1 : 0];
    calendar.setService(&context);
    auto descriptor = si::host::createContainerDescriptor(gSession, tasks ? si::host::kTaskContainer
                                                                          : si::host::kEventContainer);
    auto cursor = si::Reference<si::XScheduleUpdateCursor>::query(
        si::Reference<si::XScheduleCursorFactory>::query(gSession)->createCursor(descriptor, 1));
    calendar.WriteICalendarTo(gSession, cursor, tree, kind);
    const int refused = static_cast<int>(context.diagnostics.count(si::DiagnosticKind::RecordRefused));
    calendar.setService(nullptr);
    if (context.offeredRecords() + refused != kept(tree, tasks ? u"VTODO" : u"VEVENT")) std::abort();
  }
  return 0;
}
