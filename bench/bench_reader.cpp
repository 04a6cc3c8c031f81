// Reading (memory stream to property tree) and writing (tree to memory stream) of generated
// calendars of 10 000 and 100 000 events; the time per event should stay the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

namespace {

// Each size is loaded from disk once and kept for the whole process. The returned reference stays
// valid when further sizes are added, because a std::map does not move its elements. A file that
// cannot be opened ends the program, so no benchmark runs on missing input.
const std::string& calendar(long events) {
  static std::map<long, std::string> files;
  std::string& bytes = files[events];
  if (bytes.empty()) {
    const std::string path = std::string(SI_BENCH_DATA_DIR) + "/events-" + std::to_string(events) + ".ics";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "missing %s: generate it with  cmake --build --preset bench --target bench_reader_data\n", path.c_str());
      std::exit(1);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes = buffer.str();
  }
  return bytes;
}

si::SiPropertySequence readTree(const std::string& bytes) {
  si::SiiCalendarContainer container;
  si::SiPropertySequence tree;
  container.Read(si::createMemoryInputStream(bytes), tree, nullptr);
  return tree;
}

// Only the parse is on the clock: stream, container and empty tree are made anew for each
// iteration while timing is paused.
void BM_Read(benchmark::State& state) {
  si::SiTypeRegistration types;
  const std::string& bytes = calendar(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    si::Reference<si::XInputStream> stream = si::createMemoryInputStream(bytes);
    si::SiiCalendarContainer container;
    si::SiPropertySequence tree;
    state.ResumeTiming();
    container.Read(stream, tree, nullptr);
    benchmark::DoNotOptimize(tree);
    state.PauseTiming();
    // The tree is emptied while the clock is stopped; otherwise its destructor at the end of the
    // iteration would add the cost of freeing it to the read time.
    tree = si::SiPropertySequence();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  // The rate multiplies the events by the iterations and divides by the elapsed time, and kInvert
  // turns that into time per event: 10000 events in 20 ms give 500000 per second, inverted
  // 0.000002 s.
  state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// The tree is parsed once before the loop and shared by all iterations; making the output stream
// and the container counts as write time here.
void BM_Write(benchmark::State& state) {
  si::SiTypeRegistration types;
  const si::SiPropertySequence tree = readTree(calendar(state.range(0)));
  std::size_t written = 0;
  for (auto _ : state) {
    si::Reference<si::XOutputStream> out = si::createMemoryOutputStream();
    si::SiiCalendarContainer container;
    container.Write(out, tree);
    state.PauseTiming();
    // Throughput is based on the bytes produced, not on the input file's size, and the last
    // iteration's size stands for all.
    written = si::memoryStreamBytes(out).size();
    out = si::Reference<si::XOutputStream>();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
  state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Write)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
