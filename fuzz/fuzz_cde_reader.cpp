// The CDE appointment reader: any bytes become blocks, and the blocks go into the reference
// host as events and as tasks. Nothing may crash, hang or grow without bound; an event is
// stored only for a block without problems; every block without problems, written back as
// text, reads again as the same fields; and the events exported again give the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cde/SiiCalendarCDE.h"
#include "host/ScheduleHost.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "tests/support/RecordingServiceContext.h"

namespace {

struct Host {
  si::Reference<si::XScheduleSession> session;
  int uses = 0;
};

// A fresh store now and then, so that the records of many inputs do not pile up; each input
// its own calendar in it.
void nextInput(Host& host) {
  if (!host.session || ++host.uses % 200 == 0) host.session = si::host::openSchedule("");
}

si::Reference<si::XScheduleCursor> cursorOf(Host& host, const std::u16string& container, std::int32_t mode) {
  auto descriptor =
      si::host::createContainerDescriptor(host.session, container, si::fromUtf8(std::to_string(host.uses)));
  auto factory = si::Reference<si::XScheduleCursorFactory>::query(host.session);
  return factory->createCursor(descriptor, mode);
}

si::Reference<si::XScheduleUpdateCursor> updateCursorOf(Host& host, const std::u16string& container) {
  return si::Reference<si::XScheduleUpdateCursor>::query(cursorOf(host, container, 1));
}

// The fields an event exported from the record made of `read` has, in a session without a
// zone (UTC): the machine-readable UTC start and end are taken over the human lines when the
// block has them (an end before the start, or none, makes no length); times go out to the
// minute; a day event stays its day; an appointment without an end ends at its start; a known
// repetition is written in its own spelling, no or an unknown one is "One Time", and "One Time"
// counts nothing.
si::SiCDEAppointment exported(const si::SiCDEReadBlock& read) {
  si::SiCDEAppointment a = read.fields;
  if (!read.hasEnd) a.end = a.start;
  const bool dayEvent = a.start == si::Time(0, 0, 0) && a.end == si::Time(23, 59, 0);
  if (!dayEvent) {
    const si::DateTime startLocal(a.date, a.start);
    si::DateTime endLocal(a.date, a.end);
    if (a.end < a.start) endLocal.date = si::Date::fromDays(a.date.toDays() + 1);
    const si::DateTime startAt = read.startUtc ? *read.startUtc : startLocal;
    si::DateTime endAt;
    if (read.startUtc && read.endUtc && read.hasEnd && *read.startUtc <= *read.endUtc) {
      endAt = *read.endUtc;
    } else if (read.startUtc && !read.hasEnd) {
      endAt = startAt;
    } else {
      endAt = endLocal;
      if (read.startUtc && endAt < startAt) endAt = startAt;
    }
    auto toMinute = [](si::Time t) { return si::Time(t.Hours, t.Minutes, 0); };
    a.date = startAt.date;
    a.start = toMinute(startAt.time);
    a.end = endAt < startAt ? a.start : toMinute(endAt.time);
  }
  const si::SiCDERepeatPhrase* row = si::SiCDEAppointmentBlock::findPhrase(a.repeatText);
  if (row == nullptr || row->repeat == si::SiCDERepeat::None) {
    a.repeatText = std::string(si::SiCDEAppointmentBlock::kOneTime);
    a.repeatCount = 0;
  } else {
    // The repetition counts from the start the import took, so its count comes back as read
    // even when the UTC start falls on another day than the "Date:" line.
    a.repeatText = std::string(row->phrase);
  }
  return a;
}

bool same(const si::SiCDEAppointment& a, const si::SiCDEAppointment& b) {
  return a.date == b.date && a.start == b.start && a.end == b.end && a.repeatText == b.repeatText &&
         a.repeatCount == b.repeatCount && a.summary == b.summary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  nextInput(host);
  si::test::RecordingServiceContext counter;
  si::SiiCalendarCDE events;
  events.setService(&counter);
  events.ReadItemsFrom(si::createMemoryInputStream(bytes));
  events.WriteICalendarTo(host.session, updateCursorOf(host, si::host::kEventContainer),
                          si::ScheduleImportType::Events);
  std::vector<si::SiCDEAppointment> expected;
  for (const si::SiCDEReadBlock& b : events.blocks()) {
    if (!b.problem && b.eventProblems.empty()) expected.push_back(exported(b));
  }
  if (counter.offeredRecords() != static_cast<std::int32_t>(expected.size())) std::abort();

  si::SiiCalendarCDE back;
  back.ReadItemsFrom(host.session, cursorOf(host, si::host::kEventContainer, 0), si::ScheduleImportType::Events);
  if (back.appointments().size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!same(back.appointments()[i], expected[i])) std::abort();
  }

  si::SiiCalendarCDE tasks;
  tasks.ReadItemsFrom(si::createMemoryInputStream(bytes));
  tasks.WriteICalendarTo(host.session, updateCursorOf(host, si::host::kTaskContainer),
                         si::ScheduleImportType::Tasks);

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
