// Side by side: our reader (memory stream to property tree) and libical (string to component
// tree) parse the same calendar file, alternately, several times each; then our reader through
// the runtime's file stream and libical reading the file through its line reader. Prints the
// median times, the memory each tree holds and each parser's peak, the peak memory of our
// reader per input byte on hostile inputs, and as its last lines
// "engine tree / libical peak memory: M", "engine file/libical time ratio: F" and
// "engine/libical time ratio: R" (median over median).
//
// Every timed parse starts from a consolidated heap (settleHeap), so that neither parser pays
// for tidying up the blocks the other one freed just before.
//
// Memory is counted by wrapping malloc and the aligned allocation functions: the bytes of live blocks (malloc_usable_size), and
// their highest value while a parse runs, both relative to what was live before it; the
// timed rounds run without counting.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libical/ical.h>
}

#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
// Counting costs time, and costs the parser that allocates more the most: the timed rounds
// run without it, one more round of each measures the memory.
std::atomic<bool> counting{false};

void counted(void* p) {
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void uncounted(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) liveBytes -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  counted(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  counted(p);
  return p;
}
void* realloc(void* old, std::size_t size) {
  uncounted(old);
  void* p = __libc_realloc(old, size);
  if (p == nullptr && size != 0) {
    counted(old);  // the old block is still there
    return nullptr;
  }
  counted(p);
  return p;
}
void free(void* p) {
  uncounted(p);
  __libc_free(p);
}
// The aligned operator new (and anything else asking for an alignment) comes here, not to malloc.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  counted(p);
  return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  counted(p);
  return p;
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr && size != 0) return ENOMEM;
  counted(p);
  *out = p;
  return 0;
}
}

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds;
  long long treeBytes;
  long long peakBytes;
};

// Hands the small blocks freed by the previous parse back to the heap's free lists. glibc keeps
// freed small blocks in "fast bins" and merges them only when a larger block is next asked for
// (or the heap is trimmed): the 87 MB of tiny blocks a freed libical tree leaves cost the next
// parse some 60 ms of merging, and which parse pays depended on what happened to allocate in
// between (the memory rounds made their stream then, outside the clock; the file rounds open
// their stream inside it). A request of this size makes glibc merge them now, outside the
// clock, for both parsers alike; nothing is given back to the system, so no parse pays page
// faults the other does not.
void settleHeap() {
  constexpr std::size_t kLargeRequest = 4096;  // above the per-thread cache, in the large bins
  __libc_free(__libc_malloc(kLargeRequest));
}

template <class Parse, class Release>
Run measure(bool countMemory, Parse parse, Release release) {
  settleHeap();
  counting = countMemory;
  const long long before = liveBytes.load();
  peakBytes = before;
  const auto start = Clock::now();
  auto tree = parse();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const Run run{seconds, liveBytes.load() - before, peakBytes.load() - before};
  release(tree);
  counting = false;
  return run;
}

// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes, or -1.
long long statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return -1;
}

// The growth of the resident set's high-water mark while `parse` runs, measured in a child
// process so that each parser starts from the same heap; -1 when it cannot be measured.
template <class Parse>
long long residentPeakGrowth(Parse parse) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current VmRSS
    const long long before = statusBytes("VmRSS");
    parse();
    const long long growth = statusBytes("VmHWM") - before;
    const ssize_t ignored = write(fds[1], &growth, sizeof growth);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  long long growth = -1;
  if (child < 0 || read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return growth;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mb(long long bytes) { return static_cast<double>(bytes) / 1e6; }

// libical reading a file: its parser fed by its own line reader over stdio.
char* readLine(char* s, std::size_t size, void* data) {
  return std::fgets(s, static_cast<int>(size), static_cast<std::FILE*>(data));
}

icalcomponent* parseFileWithLibical(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  icalparser* parser = icalparser_new();
  icalparser_set_gen_data(parser, file);
  icalcomponent* component = icalparser_parse(parser, readLine);
  icalparser_free(parser);
  std::fclose(file);
  return component;
}

// Inputs that cost a reader the most memory per byte, about kHostileBytes each.
constexpr std::size_t kHostileBytes = 8u << 20;

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

struct Hostile {
  const char* name;
  std::string bytes;
};

std::vector<Hostile> hostileInputs() {
  const std::string begin = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n";
  const std::string end = "END:VEVENT\r\nEND:VCALENDAR\r\n";
  std::string parameters = "ATTENDEE";
  for (int i = 0; i < 250; ++i) parameters += ";A";
  parameters += ":x\r\n";
  std::string values = "ATTENDEE;A=";
  for (int i = 0; i < 250; ++i) values += "a,";
  values += ":x\r\n";
  return {
      {"a run of ';'", begin + "ATTENDEE" + std::string(kHostileBytes, ';') + ":x\r\n" + end},
      {"a run of ','", begin + "ATTENDEE;A=" + std::string(kHostileBytes, ',') + ":x\r\n" + end},
      {"one long DESCRIPTION", begin + "DESCRIPTION:" + std::string(kHostileBytes, 'd') + "\r\n" + end},
      {"no line end", std::string(kHostileBytes, 'x')},
      {"short properties", begin + repeat("UID:\r\n", kHostileBytes) + end},
      {"short properties, LF", begin + repeat("UID:\n", kHostileBytes) + end},
      {"short typed properties, LF", "BEGIN:VCALENDAR\nBEGIN:VTODO\n" + repeat("DUE:\n", kHostileBytes) + "END:VTODO\nEND:VCALENDAR\n"},
      {"parameters without values", begin + repeat(parameters, kHostileBytes) + end},
      {"parameter values", begin + repeat(values, kHostileBytes) + end},
      {"empty components", "BEGIN:VCALENDAR\r\n" + repeat("BEGIN:VEVENT\r\nEND:VEVENT\r\n", kHostileBytes) +
                               "END:VCALENDAR\r\n"},
      {"empty components, LF", "BEGIN:VCALENDAR\n" + repeat("BEGIN:VALARM\nEND:VALARM\n", kHostileBytes)},
  };
}

// The peak memory of our reader per input byte on each hostile input, and the worst of them.
void printHostileMemory(si::SiiCalendarContainer& container) {
  double worst = 0;
  std::string worstName;
  for (const Hostile& input : hostileInputs()) {
    si::Reference<si::XInputStream> stream = si::createMemoryInputStream(input.bytes);
    const Run run = measure(true, [&] {
          si::SiPropertySequence tree;
          container.Read(stream, tree, nullptr);
          return tree;
        },
        [](si::SiPropertySequence& tree) { tree = si::SiPropertySequence(); });
    const double perByte = static_cast<double>(run.peakBytes) / static_cast<double>(input.bytes.size());
    std::printf("memory per input byte: %-28s peak %.1f MB for %.1f MB: %.2f\n", input.name, mb(run.peakBytes),
                mb(static_cast<long long>(input.bytes.size())), perByte);
    if (perByte > worst) {
      worst = perByte;
      worstName = input.name;
    }
  }
  std::printf("worst memory per input byte: %.2f (%s)\n", worst, worstName.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CALENDAR.ics [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();
  const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;

  si::SiTypeRegistration types;
  si::SiiCalendarContainer container;
  // First, while the heap is fresh: what each parse adds to the resident set.
  const long long ourResident = residentPeakGrowth([&] {
    si::SiPropertySequence tree;
    container.Read(si::createMemoryInputStream(bytes), tree, nullptr);
  });
  const long long theirResident = residentPeakGrowth([&] {
    icalcomponent* component = icalparser_parse_string(bytes.c_str());
    (void)component;
  });


  std::vector<double> ours, theirs;
  Run ourLast{}, theirLast{};
  std::size_t ourNodes = 0;
  for (int round = 0; round <= rounds; ++round) {
    const bool memoryRound = round == rounds;
    si::Reference<si::XInputStream> stream = si::createMemoryInputStream(bytes);
    const Run ours1 = measure(memoryRound, 
        [&] {
          si::SiPropertySequence tree;
          container.Read(stream, tree, nullptr);
          return tree;
        },
        [&](si::SiPropertySequence& tree) {
          ourNodes = 0;
          for (const auto& calendar : tree) ourNodes += calendar.children() ? calendar.children()->vector().size() : 0;
          tree = si::SiPropertySequence();
        });
    stream = si::Reference<si::XInputStream>();
    const Run theirs1 = measure(memoryRound, [&] { return icalparser_parse_string(bytes.c_str()); },
                        [](icalcomponent* component) {
                          if (component != nullptr) icalcomponent_free(component);
                        });
    if (memoryRound) {
      ourLast = ours1;
      theirLast = theirs1;
    } else {
      ours.push_back(ours1.seconds);
      theirs.push_back(theirs1.seconds);
    }
  }

  // Through files: the runtime's file stream for the engine, libical's own line reader.
  std::vector<double> ourFile, theirFile;
  for (int round = 0; round < rounds; ++round) {
    const Run ours1 = measure(false, [&] {
          si::SiPropertySequence tree;
          container.Read(si::createFileInputStream(argv[1]), tree, nullptr);
          return tree;
        },
        [](si::SiPropertySequence& tree) { tree = si::SiPropertySequence(); });
    const Run theirs1 = measure(false, [&] { return parseFileWithLibical(argv[1]); },
                                [](icalcomponent* component) {
                                  if (component != nullptr) icalcomponent_free(component);
                                });
    ourFile.push_back(ours1.seconds);
    theirFile.push_back(theirs1.seconds);
  }

  const double ourMedian = median(ours);
  const double theirMedian = median(theirs);
  const double size = mb(static_cast<long long>(bytes.size()));
  std::printf("file: %s, %.1f MB, %d timed rounds each, alternating, then one counted round each\n", argv[1],
              size, rounds);
  std::printf("engine:  median %.1f ms (%.0f MB/s), tree %.1f MB, peak %.1f MB, %zu calendar children\n",
              ourMedian * 1e3, size / ourMedian, mb(ourLast.treeBytes), mb(ourLast.peakBytes), ourNodes);
  std::printf("libical: median %.1f ms (%.0f MB/s), tree %.1f MB, peak %.1f MB\n", theirMedian * 1e3,
              size / theirMedian, mb(theirLast.treeBytes), mb(theirLast.peakBytes));
  std::printf("resident set growth while parsing: engine %.1f MB, libical %.1f MB (the engine's includes a copy "
              "of the file in its memory stream)\n",
              mb(ourResident), mb(theirResident));
  std::printf("through files: engine (runtime file stream) median %.1f ms, libical (its line reader) median %.1f ms\n",
              median(ourFile) * 1e3, median(theirFile) * 1e3);
  printHostileMemory(container);
  std::printf("engine tree / libical peak memory: %.2f\n",
              static_cast<double>(ourLast.treeBytes) / static_cast<double>(std::max(1LL, theirLast.peakBytes)));
  std::printf("engine file/libical time ratio: %.3f\n", median(ourFile) / median(theirFile));
  std::printf("engine/libical time ratio: %.3f\n", ourMedian / theirMedian);
  return 0;
}
