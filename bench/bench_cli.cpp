// The product's path side by side with a peer: the built calfilter (import into a new store,
// export from it, convert; each of .ics, .xcs and .tmp) against peer_libical, our C program
// on libical and SQLite that stores and writes the same fields. Every run is a process of its
// own; its wall time is taken around it and its peak resident memory from wait4. One run of
// each kind goes on one after the other in every round, the two sides in alternating order
// from round to round, so that both see the same machine; the median of each counts.
//
// Usage: bench_cli [--rounds N] [--dir DIRECTORY] [--quick] [--calfilter PATH] [EVENTS...]
//   EVENTS      sizes of the generated calendars (default 100000); each is generated once
//               with ../shared/bench/gen_ics.py into the bench data folder
//   --rounds N  rounds per size (default 3)
//   --dir D     where the stores and outputs go (default: a new folder in the temporary one)
//   --quick     only .ics, for a smoke run
//   --calfilter another build of the tool (default: the one of this build), for comparing
//               builds; the component is the one beside it
//
// For each size it prints one line per run with the median time and peak memory, then
//   calfilter/peer import time ratio: R
//   calfilter/peer export time ratio: R
//   calfilter/libical convert time ratio: R
// and the peak memory of each side. Exits 1 when a run fails or the two sides store or write
// a different number of events.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
};

struct Failure {
  std::string what;
};

// Runs `argv` with its standard output and error going to `log`; answers its wall time and
// peak resident memory. A run that does not exit 0 is a failure.
Measure run(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure{"fork: " + std::string(std::strerror(errno))};
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) throw Failure{"wait4: " + std::string(std::strerror(errno))};
  const auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    throw Failure{"failed (status " + std::to_string(status) + "): " + command + "(see " + log.string() + ")"};
  }
  return {std::chrono::duration<double>(t1 - t0).count(), usage.ru_maxrss};
}

double mebibytes(long kib) { return static_cast<double>(kib) / 1024.0; }

void removeStore(const fs::path& store) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store.string() + suffix);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The number of "BEGIN:VEVENT" lines of a written calendar.
long eventsIn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  long n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("BEGIN:VEVENT", 0) == 0) ++n;
  }
  return n;
}

fs::path calendarOf(long events) {
  const fs::path file = fs::path(SI_BENCH_DATA_DIR) / ("events-" + std::to_string(events) + ".ics");
  if (fs::exists(file)) return file;
  fs::create_directories(file.parent_path());
  std::printf("generating %s\n", file.c_str());
  std::fflush(stdout);
  run({"/usr/bin/env", "python3", SI_GEN_ICS, "-n", std::to_string(events), "-o", file.string()},
      file.string() + ".log");
  return file;
}

class Bench {
 public:
  Bench(std::string tool, fs::path dir, int rounds, bool quick)
      : tool_(std::move(tool)), dir_(std::move(dir)), rounds_(rounds), quick_(quick) {}

  void size(long events) {
    const fs::path ics = calendarOf(events);
    results_.clear();
    order_.clear();
    const std::vector<std::string> formats = quick_ ? std::vector<std::string>{"ics"}
                                                    : std::vector<std::string>{"ics", "xcs", "tmp"};
    // The other formats' inputs: the calendar converted by the tool, untimed.
    std::map<std::string, fs::path> inputs{{"ics", ics}};
    for (const std::string& f : formats) {
      if (f == "ics") continue;
      inputs[f] = dir_ / ("input." + f);
      run({tool_, "convert", ics.string(), inputs[f].string()}, dir_ / "prepare.log");
    }
    std::printf("\n%s: %ld events, %ju bytes, %d rounds\n", ics.c_str(), events,
                static_cast<std::uintmax_t>(fs::file_size(ics)), rounds_);
    std::fflush(stdout);
    for (int r = 0; r < rounds_; ++r) {
      const bool peerFirst = r % 2 == 1;
      if (peerFirst) peerRound(ics);
      toolRound(inputs, formats);
      if (!peerFirst) peerRound(ics);
    }
    const fs::path toolOut = dir_ / "tool-export.ics", peerOut = dir_ / "peer-export.ics";
    const long toolEvents = eventsIn(toolOut), peerEvents = eventsIn(peerOut);
    for (const std::string& name : order_) {
      const std::vector<Measure>& m = results_[name];
      std::vector<double> seconds;
      long highest = 0;
      for (const Measure& x : m) {
        seconds.push_back(x.seconds);
        highest = std::max(highest, x.peakKiB);
      }
      std::printf("  %-28s %8.2f s  peak RSS %8.1f MiB\n", name.c_str(), median(seconds), mebibytes(highest));
    }
    std::printf("events written: calfilter %ld, peer %ld\n", toolEvents, peerEvents);
    std::printf("calfilter/peer import time ratio: %.3f\n", ratio("calfilter import ics", "peer import ics"));
    std::printf("calfilter/peer export time ratio: %.3f\n", ratio("calfilter export ics", "peer export ics"));
    std::printf("calfilter/libical convert time ratio: %.3f\n", ratio("calfilter convert ics", "peer convert ics"));
    std::printf("calfilter/peer import peak RSS: %.1f MiB / %.1f MiB\n", peak("calfilter import ics"),
                peak("peer import ics"));
    std::printf("calfilter/peer export peak RSS: %.1f MiB / %.1f MiB\n", peak("calfilter export ics"),
                peak("peer export ics"));
    std::printf("calfilter/libical convert peak RSS: %.1f MiB / %.1f MiB\n", peak("calfilter convert ics"),
                peak("peer convert ics"));
    std::fflush(stdout);
    if (toolEvents != events || peerEvents != events) {
      throw Failure{"an export holds another number of events than the calendar"};
    }
  }

 private:
  void record(const std::string& name, Measure m) {
    if (results_.find(name) == results_.end()) order_.push_back(name);
    results_[name].push_back(m);
  }

  void toolRound(const std::map<std::string, fs::path>& inputs, const std::vector<std::string>& formats) {
    const fs::path log = dir_ / "calfilter.log";
    for (const std::string& f : formats) {
      const fs::path store = dir_ / ("tool-" + f + ".db");
      removeStore(store);
      record("calfilter import " + f, run({tool_, "import", inputs.at(f).string(), "--db", store.string()}, log));
      const fs::path out = dir_ / ("tool-export." + f);
      fs::remove(out);
      record("calfilter export " + f, run({tool_, "export", out.string(), "--db", store.string()}, log));
      const fs::path converted = dir_ / ("tool-convert." + f);
      fs::remove(converted);
      record("calfilter convert " + f,
             run({tool_, "convert", inputs.at("ics").string(), converted.string()}, log));
      removeStore(store);
    }
  }

  void peerRound(const fs::path& ics) {
    const fs::path log = dir_ / "peer.log";
    const fs::path store = dir_ / "peer.db";
    removeStore(store);
    record("peer import ics", run({SI_PEER, "import", ics.string(), store.string()}, log));
    const fs::path out = dir_ / "peer-export.ics";
    record("peer export ics", run({SI_PEER, "export", store.string(), out.string()}, log));
    record("peer convert ics", run({SI_PEER, "convert", ics.string(), (dir_ / "peer-convert.ics").string()}, log));
    removeStore(store);
  }

  double ratio(const std::string& a, const std::string& b) {
    std::vector<double> x, y;
    for (const Measure& m : results_[a]) x.push_back(m.seconds);
    for (const Measure& m : results_[b]) y.push_back(m.seconds);
    return median(x) / median(y);
  }
  // The highest peak of the runs of `name`, in MiB.
  double peak(const std::string& name) {
    long p = 0;
    for (const Measure& m : results_[name]) p = std::max(p, m.peakKiB);
    return mebibytes(p);
  }

  std::string tool_;
  fs::path dir_;
  int rounds_;
  bool quick_;
  std::map<std::string, std::vector<Measure>> results_;
  std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string tool = SI_CALFILTER;
  bool quick = false;
  fs::path dir;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--calfilter" && i + 1 < argc) {
      tool = argv[++i];
    } else if (a == "--quick") {
      quick = true;
    } else if (!a.empty() && a[0] != '-' && std::atol(a.c_str()) > 0) {
      sizes.push_back(std::atol(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: bench_cli [--rounds N] [--dir DIRECTORY] [--quick] [--calfilter PATH] [EVENTS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes.push_back(100000);
  bool made = false;
  if (dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "bench-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
    made = true;
  }
  fs::create_directories(dir);
  // The tool keeps its registry under the data home: one of the run's own.
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  std::printf("calfilter: %s\npeer: %s\nwork folder: %s\n", tool.c_str(), SI_PEER, dir.c_str());
  int status = 0;
  try {
    // The tool's first run writes its registry: once, untimed.
    run({tool, "filters"}, dir / "filters.log");
    Bench bench(tool, dir, rounds, quick);
    for (long n : sizes) bench.size(n);
  } catch (const Failure& f) {
    std::fprintf(stderr, "bench_cli: %s\n", f.what.c_str());
    status = 1;
  }
  if (made && status == 0) fs::remove_all(dir);
  return status;
}
