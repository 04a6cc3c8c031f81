// Import speed: the import's mapping and store against the least any import must store.
//
// Each round reads the calendar once with the engine (timed on its own), then hands that one
// tree to both sides, so that neither ratio shares the read:
// - the import writes every event through the mapping into a fresh SQLite file store (update
//   cursor, record property sets, collections);
// - the baseline inserts as many records, with their participants (the organizer among them),
//   reminders and recurrences (rule and exception dates), by prepared statements on a fresh
//   store of the same schema and journal mode, committing in the same groups as the host's
//   update cursor.
// Both run in one process, alternating, on a heap that is never trimmed. The last lines give
// the ratio of the two (mapping and store over bare insert) and of the whole paths with the
// read added to each side.
//
// Usage: bench_import [FILE [ROUNDS [GROUP [DIRECTORY]]]]
//   FILE       a generated calendar (default: events-100000.ics of the bench data)
//   ROUNDS     how many times each side runs (default 1); the best time of each counts
//   GROUP      at most this many records per transaction of the baseline (default: the
//              host's update-cursor grouping, host::kGroupRecords records or
//              host::kGroupTime of inserts, whichever comes first)
//   DIRECTORY  where the stores go (default: the temporary directory)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#ifdef __GLIBC__  // known once a standard header is in
#include <malloc.h>
#endif

#include "engine/SiiCalendarContainer.h"
#include "host/ScheduleHost.h"
#include "engine/SiTextFormat.h"
#include "engine/SiTimeValue.h"
#include "mapping/SiImportMapping.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

using namespace si;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void removeStore(const fs::path& f) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(f.string() + suffix);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Reference<XScheduleSession> freshStore(const fs::path& store) {
  removeStore(store);
  return host::openSchedule(store.string());
}

// The import as a host runs it: a session in UTC on a fresh store, an update cursor, the
// text format reading the stream and the import mapping writing the tree. The store's cursor commits what it
// holds when it is released, at the end. Both sides stay out of line, so that a profiler
// can take them apart.
[[gnu::noinline]] void readTree(const std::string& bytes, SiPropertySequence& tree) {
  SiTextFormat text;
  text.ReadItemsFrom(createMemoryInputStream(bytes), tree, nullptr);
}

[[gnu::noinline]] void importPath(const SiPropertySequence& tree, const Reference<XScheduleSession>& session) {
  auto cursor = Reference<XScheduleUpdateCursor>::query(Reference<XScheduleCursorFactory>::query(session)->createCursor(
      host::createContainerDescriptor(session, host::kEventContainer), host::kUpdateCursor));
  SiImportMapping mapping;
  mapping.WriteICalendarTo(session, cursor, tree, ScheduleImportType::Events);
}

int recordsIn(const Reference<XScheduleSession>& session) {
  int n = 0;
  auto read = Reference<XScheduleCursorFactory>::query(session)->createCursor(
      host::createContainerDescriptor(session, host::kEventContainer), host::kReadCursor);
  for (bool on = read->first(); on; on = read->next(1)) ++n;
  return n;
}

// The rows of `table` in the store at `path` (-1 when it cannot be read).
long long rowsIn(const fs::path& path, const std::string& table) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT count(*) FROM " + table;  // a name of this program's own
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      n = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

// A text value is held once, in ValueText (Value stays empty).
const SiText* textOf(const SiiCalendarProperty& node) { return node.Value.hasValue() ? nullptr : &node.ValueText; }

// A bare insert of what an import must store at the least, from the tree the engine read.
class Baseline {
 public:
  Baseline(const fs::path& store, int group) : group_(group) {
    removeStore(store);
    store_ = host::Store::open(store.string());
    db_ = store_->handle();
    prepare(&record_,
            "INSERT INTO records(kind, container, uid, title, description, location, categories, time_zone_uid, "
            "start_date, end_date, day_event, priority, last_modified) VALUES(0, '', ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
    prepare(&participant_,
            "INSERT INTO participants(parent, position, address, name, role, state) VALUES(?, ?, ?, ?, ?, ?)");
    prepare(&reminder_, "INSERT INTO reminders(parent, position, type, offset_seconds, action) VALUES(?, ?, ?, ?, '')");
    prepare(&recurrence_,
            "INSERT INTO recurrences(parent, position, type, frequency, week_days, day_of_month, month, end_date, "
            "exceptions) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    prepare(&begin_, "BEGIN IMMEDIATE");
    prepare(&commit_, "COMMIT");
  }
  ~Baseline() {
    for (sqlite3_stmt* s : {record_, participant_, reminder_, recurrence_, begin_, commit_}) sqlite3_finalize(s);
  }

  [[gnu::noinline]] int run(const SiPropertySequence& tree) {
    int n = 0;
    for (const SiiCalendarProperty& calendar : tree) {
      if (!calendar.children()) continue;
      for (const SiiCalendarProperty& item : *calendar.children()) {
        if (item.ValueText != u"VEVENT" || !item.children()) continue;
        if (inGroup_ == 0) {
          step(begin_);
          groupStart_ = Clock::now();
        }
        insert(*item.children());
        ++n;
        if (++inGroup_ >= group_ || Clock::now() - groupStart_ >= host::kGroupTime) {
          step(commit_);
          inGroup_ = 0;
        }
      }
    }
    if (inGroup_ != 0) step(commit_);
    return n;
  }

 private:
  void insert(const SiPropertySequence& children) {
    for (int i = 1; i <= 11; ++i) sqlite3_bind_null(record_, i);
    int participants = 0, reminders = 0;
    for (const SiiCalendarProperty& p : children) {
      if (p.Name == u"UID") text(record_, 1, textOf(p));
      if (p.Name == u"SUMMARY") text(record_, 2, textOf(p));
      if (p.Name == u"DESCRIPTION") text(record_, 3, textOf(p));
      if (p.Name == u"LOCATION") text(record_, 4, textOf(p));
      if (p.Name == u"CATEGORIES") text(record_, 5, textOf(p));
      if (p.Name == u"DTSTART" && !p.Parameters.empty()) text(record_, 6, &p.Parameters.back().Values.front());
      if (p.Name == u"DTSTART") timeValue(record_, 7, p.Value.get<SiTimeValue>());
      if (p.Name == u"DTEND") timeValue(record_, 8, p.Value.get<SiTimeValue>());
      if (p.Name == u"PRIORITY") sqlite3_bind_int(record_, 9, *p.Value.get<std::int32_t>());
    }
    const DateTime now = DateTime::fromSeconds(1700000000LL);
    date(record_, 10, &now);
    step(record_);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    std::string exceptions;
    for (const SiiCalendarProperty& p : children) {
      const auto* dates = p.Name == u"EXDATE" ? p.Value.get<Sequence<SiTimeValue>>() : nullptr;
      if (dates == nullptr) continue;
      for (const SiTimeValue& d : *dates) {
        if (!exceptions.empty()) exceptions += ',';
        exceptions += host::formatDateTime(d.Value);
      }
    }
    int recurrences = 0;
    for (const SiiCalendarProperty& p : children) {
      if (p.Name == u"ATTENDEE" || p.Name == u"ORGANIZER") {
        std::u16string name;
        for (const SiParameter& param : p.Parameters) {
          if (param.Name == u"CN") name = param.Values.front().str();
        }
        sqlite3_bind_int64(participant_, 1, id);
        sqlite3_bind_int(participant_, 2, p.Name == u"ORGANIZER" ? -1 : participants++);
        text(participant_, 3, textOf(p));
        text(participant_, 4, &name);
        sqlite3_bind_int(participant_, 5, 1);
        sqlite3_bind_int(participant_, 6, 1);
        step(participant_);
      } else if (p.Name == u"BEGIN" && p.ValueText == u"VALARM" && p.children() && reminders < 2) {
        std::int32_t offset = 0;
        for (const SiiCalendarProperty& a : *p.children()) {
          if (const std::int32_t* trigger = a.Name == u"TRIGGER" ? a.Value.get<std::int32_t>() : nullptr) offset = -*trigger;
        }
        sqlite3_bind_int64(reminder_, 1, id);
        sqlite3_bind_int(reminder_, 2, reminders++);
        sqlite3_bind_int(reminder_, 3, 1);
        sqlite3_bind_int(reminder_, 4, offset);
        step(reminder_);
      } else if (const SiRecurrence* rule = p.Name == u"RRULE" ? p.Value.get<SiRecurrence>() : nullptr) {
        std::string weekDays;
        for (std::int16_t d : rule->ByDayWeekday) {
          if (!weekDays.empty()) weekDays += ',';
          weekDays += std::to_string(d);
        }
        sqlite3_bind_int64(recurrence_, 1, id);
        sqlite3_bind_int(recurrence_, 2, recurrences++);
        sqlite3_bind_int(recurrence_, 3, rule->Freq);
        sqlite3_bind_int(recurrence_, 4, std::max<int>(rule->Interval, 1));
        if (!weekDays.empty()) sqlite3_bind_text(recurrence_, 5, weekDays.data(), static_cast<int>(weekDays.size()), SQLITE_TRANSIENT);
        if (!rule->ByMonthDay.empty()) sqlite3_bind_int(recurrence_, 6, rule->ByMonthDay.front());
        if (!rule->ByMonth.empty()) sqlite3_bind_int(recurrence_, 7, rule->ByMonth.front());
        if (rule->HasUntil) date(recurrence_, 8, &rule->Until);
        if (!exceptions.empty()) {
          sqlite3_bind_text(recurrence_, 9, exceptions.data(), static_cast<int>(exceptions.size()), SQLITE_TRANSIENT);
        }
        step(recurrence_);
      }
    }
  }
  void prepare(sqlite3_stmt** s, const char* sql) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
      std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  static void text(sqlite3_stmt* s, int at, const std::u16string* v) {
    if (v == nullptr) return;
    sqlite3_bind_text16(s, at, v->empty() ? u"" : v->data(), static_cast<int>(v->size() * 2), SQLITE_TRANSIENT);
  }
  static void text(sqlite3_stmt* s, int at, const SiText* v) {
    if (v == nullptr) return;
    sqlite3_bind_text16(s, at, v->empty() ? u"" : v->data(), static_cast<int>(v->size() * 2), SQLITE_TRANSIENT);
  }
  static void timeValue(sqlite3_stmt* s, int at, const SiTimeValue* v) {
    if (v != nullptr) date(s, at, &v->Value);
  }
  static void date(sqlite3_stmt* s, int at, const DateTime* v) {
    if (v == nullptr) return;
    const std::string t = host::formatDateTime(*v);
    sqlite3_bind_text(s, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }

  int group_;
  int inGroup_ = 0;
  Clock::time_point groupStart_;
  std::shared_ptr<host::Store> store_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *record_ = nullptr, *participant_ = nullptr, *reminder_ = nullptr, *recurrence_ = nullptr, *begin_ = nullptr,
               *commit_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path file = argc > 1 ? fs::path(argv[1]) : fs::path(SI_BENCH_DATA_DIR) / "events-100000.ics";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const int group = argc > 3 ? std::max(1, std::atoi(argv[3])) : host::kGroupRecords;
  const fs::path dir = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
  if (!fs::exists(file)) {
    std::fprintf(stderr, "no calendar at %s (cmake --build --preset bench --target bench_reader_data)\n", file.c_str());
    return 1;
  }
  SiTypeRegistration types;
  const std::string bytes = readFile(file);
  const fs::path importStore = dir / "bench-import-path.db";
  const fs::path bareStore = dir / "bench-import-bare.db";
  std::printf("%s: %zu bytes; stores in %s; baseline commits every %d records or %lld ms\n", file.c_str(),
              bytes.size(), dir.c_str(), group, static_cast<long long>(host::kGroupTime.count()));
#ifdef __GLIBC__
  // The heap keeps what it has grown to: the C library otherwise gives freed memory at its top
  // back to the system, and whichever side runs after that pays for taking it again (page
  // faults), while the other finds it kept when something allocated later holds the top.
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
  double readBest = 1e300, importBest = 1e300, bareBest = 1e300;
  int imported = 0, inserted = 0;
  for (int r = 0; r < rounds; ++r) {
    // One read per round, timed on its own; both sides take the same tree.
    SiPropertySequence tree;
    auto t0 = Clock::now();
    readTree(bytes, tree);
    auto t1 = Clock::now();
    readBest = std::min(readBest, seconds(t1 - t0));
    // Opening a store (the host's zones among it) is not part of either side; the two sides
    // take turns at going first.
    double importTime = 0, bareTime = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        Reference<XScheduleSession> session = freshStore(importStore);
        auto t2 = Clock::now();
        importPath(tree, session);
        importTime = seconds(Clock::now() - t2);
        imported = recordsIn(session);
      } else {
        auto baseline = std::make_unique<Baseline>(bareStore, group);
        auto t2 = Clock::now();
        inserted = baseline->run(tree);
        bareTime = seconds(Clock::now() - t2);
      }
    }
    importBest = std::min(importBest, importTime);
    bareBest = std::min(bareBest, bareTime);
    std::printf("round %d: read %.2f s, mapping and store %.2f s, bare insert %.2f s\n", r + 1, seconds(t1 - t0),
                importTime, bareTime);
  }
  for (const char* table : {"participants", "reminders", "recurrences"}) {
    std::printf("%-12s stored: import %lld, baseline %lld\n", table, rowsIn(importStore, table), rowsIn(bareStore, table));
  }
  removeStore(importStore);
  removeStore(bareStore);
  std::printf("read:               %8.0f records/s (%.2f s)\n", imported / readBest, readBest);
  std::printf("mapping and store:  %8.0f records/s (%d records, %.2f s)\n", imported / importBest, imported, importBest);
  std::printf("bare insert:        %8.0f records/s (%d records, %.2f s)\n", inserted / bareBest, inserted, bareBest);
  std::printf("import/(read + bare insert) time ratio: %.2f\n", (readBest + importBest) / (readBest + bareBest));
  std::printf("import mapping and store/bare insert time ratio: %.2f\n", importBest / bareBest);
  return imported == inserted ? 0 : 1;
}
