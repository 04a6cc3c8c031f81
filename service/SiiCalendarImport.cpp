/*
 * Runs a single import from an input stream into a host cursor. Both public calls settle on a
 * session and an update cursor and meet in Run, which prefers a two-pass streamed import for tree
 * formats and falls back to building the whole tree. The first pass notes the times used in each
 * calendar and keeps a tree without the components; the second reads a temporary copy and stores
 * the components one by one. Two sinks do the work of the passes and are linked by the index of
 * the outermost node. Run gives up the format at its end, so a finished service imports nothing
 * more.
 */
#include "service/SiiCalendarImport.h"

#include "mapping/SiImportMapping.h"
#include "platform/PropertySet.h"
#include "service/SiScheduleTarget.h"
#include "service/SiSpooledInput.h"

namespace si {
namespace {

// The first read of a streamed import: each component's times are noted for the zones of its
// VCALENDAR, and the component is dropped; the VTIMEZONEs stay in the tree.
class NoteComponents final : public SiComponentSink {
 public:
  explicit NoteComponents(const SiImportMapping& mapping) : mapping_(mapping) {}
  // The answer tells the reader what to do with the component: true drops it, false leaves it in
  // the tree.
  bool ComponentRead(std::size_t calendar, SiiCalendarProperty& component) override {
    if (component.ValueText == u"VTIMEZONE") return false;
    // Grows up to the index on demand: if the first component noted belongs to node 2, the list
    // gets 3 entries and those for nodes 0 and 1 stay empty.
    if (spans.size() <= calendar) spans.resize(calendar + 1);
    mapping_.NoteComponentSpans(component, spans[calendar]);
    return true;
  }
  // The spans of each outermost node, by its index.
  std::vector<SiImportMapping::ZoneSpans> spans;

 private:
  const SiImportMapping& mapping_;
};

// The second read: each component is imported as soon as it is read, after the zones and
// METHOD of its VCALENDAR and of every VCALENDAR before it, and then freed.
class ImportComponents final : public SiComponentSink {
 public:
  // Raised when the run is cancelled, to end the read.
  struct Stop {};

  // Only references are stored, so the mapping, cursor, kept tree and spans must outlive the sink;
  // RunStreamed holds them for the whole second read.
  ImportComponents(SiImportMapping& mapping, const Reference<XScheduleUpdateCursor>& cursor,
                   const SiPropertySequence& kept, std::vector<SiImportMapping::ZoneSpans>& spans)
      : mapping_(mapping), cursor_(cursor), kept_(kept), spans_(spans) {}
  bool ComponentRead(std::size_t calendar, SiiCalendarProperty& component) override {
    // The end is exclusive: a component of node 0 asks for calendars up to 1, which begins node 0
    // alone. Further components of that node find begun_ at 1 and begin nothing.
    BeginCalendarsTo(calendar + 1);
    if (!mapping_.WriteStreamedComponent(cursor_, component)) throw Stop{};
    return true;
  }
  // Begins every VCALENDAR before `end` not begun yet.
  void BeginCalendarsTo(std::size_t end) {
    // The kept tree from the first read is used because it is complete, while the second read is
    // still under way.
    for (; begun_ < end && begun_ < static_cast<std::size_t>(kept_.getLength()); ++begun_) {
      const SiiCalendarProperty& node = kept_[static_cast<std::int32_t>(begun_)];
      // An outermost node that is no VCALENDAR, or has no children, is passed over but still
      // counted, so the indexes stay in step with the reader's.
      const SiPropertySequence* children = node.ValueText == u"VCALENDAR" ? node.children() : nullptr;
      if (children == nullptr) continue;
      // The list can be shorter than the kept tree, since it ends at the last node that had a
      // component noted. With 3 nodes and components in node 0 alone it has 1 entry, and nodes 1
      // and 2 get empty spans. Moving an entry out is fine because no node is begun twice.
      SiImportMapping::ZoneSpans spans = begun_ < spans_.size() ? std::move(spans_[begun_]) : SiImportMapping::ZoneSpans();
      if (!mapping_.BeginStreamedCalendar(cursor_, *children, std::move(spans))) throw Stop{};
    }
  }

 private:
  SiImportMapping& mapping_;
  const Reference<XScheduleUpdateCursor>& cursor_;
  const SiPropertySequence& kept_;
  std::vector<SiImportMapping::ZoneSpans>& spans_;
  // Index of the next node to begin. It only moves forward, so calendars are begun in file order
  // and at most once.
  std::size_t begun_ = 0;
};

}  // namespace

// As in the export service, all bases share the one reference count kept by SiiCalendarService.
void SiiCalendarImport::acquire() noexcept { SiiCalendarService::acquire(); }
void SiiCalendarImport::release() noexcept { SiiCalendarService::release(); }

bool SiiCalendarImport::queryInterface(std::string_view id, void** out) {
  if (queryInterfaces<XScheduleImport, XCursorImport>(this, id, out)) return true;
  return SiiCalendarService::queryInterface(id, out);
}

std::u16string SiiCalendarImport::getImplementationName_Static() { return kImplementationName; }

Sequence<std::u16string> SiiCalendarImport::getSupportedServiceNames_Static() {
  return {u"com.kel.vorn.schedule.ScheduleImportEventFilter",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilter",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterXMLICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterCDECalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterXCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportEventFilterJCalICalendar",
          u"com.kel.vorn.schedule.ScheduleImportTaskFilterJCalICalendar"};
}

std::u16string SiiCalendarImport::getImplementationName() { return getImplementationName_Static(); }
Sequence<std::u16string> SiiCalendarImport::getSupportedServiceNames() { return getSupportedServiceNames_Static(); }

Reference<XIdlClass> SiiCalendarImport::getStaticIdlClass() {
  // One description serves all instances; it is made on the first call.
  static const Reference<XIdlClass> description = createStandardClass(
      kImplementationName, componentHelperClass(),
      Sequence<Type>{TypeOf<Reference<XServiceInfo>>::get(), TypeOf<Reference<XScheduleImport>>::get(),
                     TypeOf<Reference<XCursorImport>>::get(), TypeOf<Reference<XCancellable>>::get(),
                     TypeOf<Reference<XPropertySet>>::get(), TypeOf<Reference<XMultiPropertySet>>::get(),
                     TypeOf<Reference<XFastPropertySet>>::get(),
                     TypeOf<Reference<XScheduleProcessRecordBroadcaster>>::get()});
  return description;
}

Sequence<Reference<XIdlClass>> SiiCalendarImport::getIdlClasses() { return {getStaticIdlClass()}; }

void SiiCalendarImport::importToSchedule(const Reference<XInputStream>& input,
                                         const Reference<XScheduleSession>& session,
                                         const Reference<XPropertySet>& container) {
  if (getFormat().empty()) return;
  std::optional<SiScheduleTarget> target = OpenScheduleTarget(session, container, getImportType(), getDiagnostics());
  if (!target) return;
  // Opening the container yields a general cursor, while an import must add records. The update
  // interface is therefore asked for before any input is read.
  auto updateCursor = Reference<XScheduleUpdateCursor>::query(target->Cursor);
  if (!updateCursor) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"the host's cursor adds no records");
    return;
  }
  Run(input, target->Session, updateCursor);
}

void SiiCalendarImport::importToCursor(const Reference<XInputStream>& input,
                                       const Reference<XScheduleSession>& session,
                                       const Reference<XScheduleUpdateCursor>& cursor) {
  if (getFormat().empty()) return;
  if (!cursor) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no cursor was given");
    return;
  }
  Run(input, session, cursor);
}

void SiiCalendarImport::Run(const Reference<XInputStream>& input, const Reference<XScheduleSession>& session,
                            const Reference<XScheduleUpdateCursor>& cursor) {
  // Tested before the format is used, so the service can still run once a stream is supplied.
  if (!input) {
    ReportNotRun(getDiagnostics(), DiagnosticKind::ScheduleNotOpened, u"no input stream was given");
    return;
  }
  const SiFilterFormat& format = getFormat();
  if (SiTreeFormat* tree = format.tree()) {
    // False promises that the input is untouched, so the whole-tree read below can start at its
    // first byte. True spends the format, also when the import was cancelled on the way.
    if (RunStreamed(*tree, input, session, cursor)) {
      (void)takeFormat();
      return;
    }
    // The fallback holds the complete tree in memory before the mapping writes the first record.
    SiPropertySequence read;
    (void)tree->ReadItemsFrom(input, read, this);
    SiImportMapping mapping(this);
    (void)mapping.WriteICalendarTo(session, cursor, read, getImportType());
  } else if (SiRecordFormat* records = format.records()) {
    // A record format reads the stream and fills the cursor itself, without a tree or a mapping.
    records->ImportRecords(input, session, cursor, getImportType(), this);
  }
  (void)takeFormat();
}

// False can be answered only before the host stream is read. Once the first pass has run, the
// stream is used up, so each later return is true, even when the mapping refuses to begin or the
// run is cancelled; otherwise Run would try to read an exhausted stream.
bool SiiCalendarImport::RunStreamed(SiTreeFormat& tree, const Reference<XInputStream>& input,
                                    const Reference<XScheduleSession>& session,
                                    const Reference<XScheduleUpdateCursor>& cursor) {
  // Made before the input is touched, so that failing to get a file still leaves the fallback
  // open.
  std::unique_ptr<SiSpooledInput> spool = SiSpooledInput::Create();
  if (!spool) return false;
  // The first read: what the reader drops and how far it got is told here, as a read of the
  // whole tree tells it; the components are noted and dropped as they come.
  SiImportMapping mapping(this);
  // The sink shares the mapping that later does the import, but only through a const reference.
  NoteComponents note(mapping);
  SiPropertySequence kept;
  // The tee is a temporary of this call, so this function holds no reference to it when Reread
  // takes over the file.
  if (!tree.ReadComponentsFrom(spool->Tee(input), kept, this, note)) return false;
  // The second read, of the copy: nobody is told of the reading again.
  if (!mapping.BeginStreamedImport(session, cursor, getImportType())) return true;
  if (kept.hasElements()) {
    // The spans noted in the first pass are handed over by reference and emptied calendar by
    // calendar.
    ImportComponents import(mapping, cursor, kept, note.spans);
    // Takes whatever the second read leaves in its tree; the import itself works from kept, so
    // this one is simply discarded.
    SiPropertySequence again;
    // After the read, the calendars that no component has begun are begun too: if node 0 of 3 had
    // the only components, begun_ is 1 and the last call begins nodes 1 and 2. Stop can come from
    // either step and is caught here; other exceptions pass on to the caller.
    try {
      (void)tree.ReadComponentsFrom(spool->Reread(), again, nullptr, import);
      import.BeginCalendarsTo(static_cast<std::size_t>(kept.getLength()));
    } catch (const ImportComponents::Stop&) {
      // Cancelled: reported by the mapping; nothing more is imported.
    }
  }
  // Also reached after a cancelled read and when the first pass kept nothing; the argument tells
  // the mapping whether there was any calendar data.
  mapping.EndStreamedImport(kept.hasElements());
  return true;
}

}  // namespace si
