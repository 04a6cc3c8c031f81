// Content-line parsing speed: SiContentLineParser over a memory stream, beside a bare loop
// that only decodes UTF-8, unfolds and splits each line into name, parameter and value
// strings. Both run over the same large generated calendar in one process, and the ratio of
// their times is printed at the end.
//
// Input: the file named by the environment variable SI_BENCH_ICS, or else the default file
// under the build directory, which is generated (100000 events) when it does not exist yet.
// SI_BENCH_ROUNDS sets the number of alternating rounds (default 5).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/SiContentLineParser.h"
#include "platform/Streams.h"

extern char** environ;

namespace {

std::string gInput;

bool generate(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::fprintf(stderr, "generating %s (100000 events, takes about half a minute)\n", path.c_str());
  std::vector<std::string> args{"python3", SI_BENCH_GENERATOR, "-n", "100000", "-o", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool loadInput() {
  const char* env = std::getenv("SI_BENCH_ICS");
  std::string path = env && *env ? env : SI_BENCH_DEFAULT_ICS;
  if (!std::filesystem::exists(path)) {
    if (env && *env) {
      std::fprintf(stderr, "SI_BENCH_ICS names %s, which does not exist\n", path.c_str());
      return false;
    }
    if (!generate(path)) {
      std::fprintf(stderr,
                   "cannot generate %s with %s; write a calendar there or set SI_BENCH_ICS\n"
                   "  (python3 gen_ics.py -n 100000 -o FILE)\n",
                   path.c_str(), SI_BENCH_GENERATOR);
      return false;
    }
  }
  std::ifstream in(path, std::ios::binary);
  gInput.resize(static_cast<std::size_t>(std::filesystem::file_size(path)));
  in.read(gInput.data(), static_cast<std::streamsize>(gInput.size()));
  gInput.resize(static_cast<std::size_t>(in.gcount()));
  if (gInput.empty()) {
    std::fprintf(stderr, "%s is empty or unreadable\n", path.c_str());
    return false;
  }
  std::fprintf(stderr, "input: %s, %zu bytes\n", path.c_str(), gInput.size());
  return true;
}

void BM_ContentLineParser(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    si::Reference<si::XInputStream> stream = si::createMemoryInputStream(gInput);
    state.ResumeTiming();
    si::SiContentLineParser parser(stream);
    std::size_t chars = 0;
    lines = 0;
    while (!parser.isEndOfStream()) {
      parser.ParseLine();
      const si::SiContentLine& line = parser.line();
      chars += line.Name.size() + line.Value.size() + line.Parameters.size();
      ++lines;
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gInput.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

// The least work a content-line reader must do: decode UTF-8 into 16-bit characters, drop
// folds and line ends, and cut each line into a name, its parameters and its value.
struct BareLine {
  std::u16string name;
  std::vector<std::u16string> parameters;
  std::u16string value;
};

void BM_BareLoop(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto* p = reinterpret_cast<const unsigned char*>(gInput.data());
    const auto* end = p + gInput.size();
    BareLine line;
    std::u16string* target = &line.name;
    std::size_t chars = 0;
    std::size_t parameterCount = 0;
    lines = 0;
    while (p < end) {
      char32_t c = *p++;
      if (c == '\r' && p < end && *p == '\n') {
        if (p + 1 < end && (p[1] == ' ' || p[1] == '\t')) {
          p += 2;
          continue;
        }
        c = *p++;
      }
      if (c >= 0x80) {
        if (c >= 0xE0 && p + 1 < end) {
          c = ((c & 0x0F) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
          p += 2;
        } else if (c >= 0xC0 && p < end) {
          c = ((c & 0x1F) << 6) | (p[0] & 0x3Fu);
          p += 1;
        }
      }
      if (c == '\n') {
        chars += line.name.size() + line.value.size() + parameterCount;
        ++lines;
        line.name.clear();
        line.value.clear();
        line.parameters.clear();
        parameterCount = 0;
        target = &line.name;
      } else if (target != &line.value && (c == ';' || c == ':')) {
        if (c == ':') {
          target = &line.value;
        } else {
          line.parameters.emplace_back();
          target = &line.parameters.back();
          ++parameterCount;
        }
      } else {
        target->push_back(static_cast<char16_t>(c));
      }
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gInput.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

// The machine is shared and noisy: the two run in alternation, several rounds, and the ratio
// is taken from the best time of each.
void registerRounds(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    benchmark::RegisterBenchmark("BM_BareLoop", BM_BareLoop)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("BM_ContentLineParser", BM_ContentLineParser)->Unit(benchmark::kMillisecond)->MinTime(0.5);
  }
}

// Prints the parser's time as a multiple of the bare loop's, from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double t = run.GetAdjustedRealTime();
      auto [it, fresh] = best_.emplace(run.run_name.function_name, t);
      if (!fresh && t < it->second) it->second = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto bare = best_.find("BM_BareLoop");
    auto parser = best_.find("BM_ContentLineParser");
    if (bare != best_.end() && parser != best_.end() && bare->second > 0) {
      std::printf("best times: bare loop %.0f ms, parser %.0f ms; parser / bare loop: %.2fx\n", bare->second,
                  parser->second, parser->second / bare->second);
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!loadInput()) return 1;
  const char* rounds = std::getenv("SI_BENCH_ROUNDS");
  registerRounds(rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
