// The cost of the check a store makes before the first write of a run, beside SQLite's full
// integrity check and a read of every record (what a listing or an export costs at least).
//
// Each round runs every contender once on the same store, in turn, so that all meet the same
// machine load and the same page cache; the best time of each counts. The check is
// Store::quickCheck(): SQLite's quick check plus the entry count of every index against its
// table; "quick_check alone" is the pragma without the counts.
//
// Usage: bench_store_check STORE [ROUNDS]   (ROUNDS default 3; the store is opened read-only)
//   A store of 1 000 000 events: python3 gen_ics.py -n 1000000 -o big.ics, then
//   calfilter import --db big.db big.ics
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/ScheduleHost.h"

using namespace si;
using namespace si::host;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_store_check STORE [ROUNDS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  StoreOptions options;
  options.readOnly = true;
  std::shared_ptr<Store> store = Store::open(path, options);
  const std::int64_t records = store->countRecords(RecordKind::Event, u"") + store->countRecords(RecordKind::Task, u"");

  auto pragma = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(store->handle(), sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    std::string first;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (first != "ok") std::fprintf(stderr, "%s: %s\n", sql, first.c_str());
  };
  struct Contender {
    const char* name;
    std::function<void()> run;
    double best = std::numeric_limits<double>::max();
  };
  std::vector<Contender> contenders = {
      {"check before the first write (quickCheck)",
       [&] {
         if (!store->quickCheck().empty()) std::fprintf(stderr, "the store is damaged: %s\n", store->damage().c_str());
       }},
      {"quick_check alone", [&] { pragma("PRAGMA quick_check"); }},
      {"integrity_check", [&] { pragma("PRAGMA integrity_check"); }},
      {"read every record (no collections)",
       [&] {
         auto walk = store->walkRecords(RecordKind::Event, u"", {}, {});
         Element record(schemaOf(RecordKind::Event));
         std::int64_t n = 0;
         while (walk->next(record)) ++n;
         if (n == 0) std::fprintf(stderr, "no records read\n");
       }},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Contender& c : contenders) {
      const auto start = Clock::now();
      c.run();
      c.best = std::min(c.best, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("store %s: %lld records, best of %d rounds\n", path.c_str(), static_cast<long long>(records), rounds);
  for (const Contender& c : contenders) {
    std::printf("  %-44s %8.3f s  %5.2fx the check\n", c.name, c.best, c.best / contenders.front().best);
  }
  return 0;
}
