// Side by side, in one run: the jCal import of the generated calendar (written as jCal by our
// own writer) against the text import of the same calendar, both from bytes in memory. Two
// measures, in alternating timed rounds:
// - the read: bytes to the property tree (SiJCalReader against the text format's reader);
// - the whole import: the read and the mapping into a fresh in-memory store of the reference
//   host, as the import filter runs them (SiImportMapping).
// And the jCal export of the tree against the text export. Prints the median times and, as its
// last line, "jcal import/text import time ratio: R" (the whole import; median over median).
//
// Usage: bench_jcal [calendar.ics] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/SiTextFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "host/ScheduleHost.h"
#include "jcal/SiJCalReader.h"
#include "jcal/SiJCalWriter.h"
#include "mapping/SiImportMapping.h"
#include "platform/Streams.h"

namespace {

double millis(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t count(const si::SiPropertySequence& tree) {
  std::size_t n = 0;
  for (const auto& node : tree) n += node.children() != nullptr ? 1 + count(*node.children()) : 1;
  return n;
}

si::SiPropertySequence readText(const std::string& bytes) {
  si::SiTextFormat format;
  si::SiPropertySequence tree;
  (void)format.ReadItemsFrom(si::createMemoryInputStream(bytes), tree, nullptr);
  return tree;
}

si::SiPropertySequence readJCal(const std::string& bytes) {
  si::SiPropertySequence tree;
  if (!si::SiJCalReader::Read(si::createMemoryInputStream(bytes), tree, nullptr)) {
    std::fprintf(stderr, "our own jCal did not read\n");
    std::exit(1);
  }
  return tree;
}

// The read and the mapping into a fresh in-memory store.
void import(const std::function<si::SiPropertySequence()>& read) {
  si::Reference<si::XScheduleSession> session = si::host::openSchedule("");
  const auto descriptor = si::host::createContainerDescriptor(session, si::host::kEventContainer);
  auto cursor = si::Reference<si::XScheduleUpdateCursor>::query(
      si::Reference<si::XScheduleCursorFactory>::query(session)->createCursor(descriptor, si::host::kUpdateCursor));
  const si::SiPropertySequence tree = read();
  si::SiImportMapping mapping;
  (void)mapping.WriteICalendarTo(session, cursor, tree, si::ScheduleImportType::Events);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : SI_BENCH_DATA_DIR "/events-10000.ics";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s (cmake --build --preset bench --target bench_reader_data)\n", path.c_str());
    return 1;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();

  si::SiTypeRegistration types;
  const si::SiPropertySequence tree = readText(text);
  std::string jcal;
  std::vector<double> jcalExport, textExport, jcalRead, textRead, jcalImport, textImport;
  for (int r = 0; r < rounds; ++r) {
    jcalExport.push_back(millis([&] {
      auto out = si::createMemoryOutputStream();
      si::SiJCalWriter::Write(out, tree);
      jcal = si::memoryStreamBytes(out);
    }));
    textExport.push_back(millis([&] {
      si::SiiCalendarContainer writer;
      auto out = si::createMemoryOutputStream();
      (void)writer.Write(out, tree);
    }));
  }
  std::size_t nodes = 0;
  for (int r = 0; r < rounds; ++r) {
    // The trees read are freed outside the timed part.
    si::SiPropertySequence a, b;
    jcalRead.push_back(millis([&] { a = readJCal(jcal); }));
    textRead.push_back(millis([&] { b = readText(text); }));
    nodes = count(a);
    if (nodes != count(b)) {
      std::fprintf(stderr, "the two reads differ: %zu nodes against %zu\n", nodes, count(b));
      return 1;
    }
  }
  for (int r = 0; r < rounds; ++r) {
    jcalImport.push_back(millis([&] { import([&] { return readJCal(jcal); }); }));
    textImport.push_back(millis([&] { import([&] { return readText(text); }); }));
  }
  std::printf("calendar: %s, %zu bytes as text, %zu bytes as jCal, %zu nodes read by both\n", path.c_str(),
              text.size(), jcal.size(), nodes);
  std::printf("jcal export %.1f ms, text export %.1f ms (median of %d)\n", median(jcalExport), median(textExport),
              rounds);
  std::printf("jcal read %.1f ms, text read %.1f ms: ratio %.3f\n", median(jcalRead), median(textRead),
              median(jcalRead) / median(textRead));
  std::printf("jcal import %.1f ms, text import %.1f ms (median of %d)\n", median(jcalImport), median(textImport),
              rounds);
  std::printf("jcal import/text import time ratio: %.3f\n", median(jcalImport) / median(textImport));
  return 0;
}
