// Insert and read speed of the reference host's store, beside a bare SQLite loop.
//
// Both sides write the same rows into fresh stores of the same schema and journal mode (WAL,
// synchronous=NORMAL), event records with two participants and a reminder each, committed
// in the store's groups of kGroupRecords records: the host through the schedule interfaces (update cursor, record property set,
// collections), the bare loop with prepared statements on the raw connection. They run in
// alternating slices in one process, so that both meet the same machine load; the ratio of
// their times is printed at the end. Then every record is read back through a cursor (and
// by a bare loop of prepared statements), with the process's resident memory sampled along
// the way to show that it stays flat.
//
// Usage: bench_host [COUNT [DIRECTORY]]   (defaults 100000 and the temporary directory)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/ScheduleHost.h"
#include "platform/TextEncoding.h"

using namespace si;
using namespace si::host;
using Clock = std::chrono::steady_clock;

namespace {

// The second field of /proc/self/statm is the resident size in pages, taken here as 4 kB each:
// 2560 pages give 10240 kB. If the file can't be read, the result is 0.
long residentKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * 4;
}

// One event as plain values, handed to both sides. Bare binds these strings without copying them,
// so a Row has to stay alive until its insert returns.
struct Row {
  std::u16string uid, title, description, location, a1, n1, a2, n2, action;
  DateTime start, end, modified;
};

// Depends on i alone, so both stores get equal rows for the same number. Events start an hour
// apart and last half an hour: i = 3 starts at 1700010800 and ends at 1700012600. Locations repeat
// after 50 rows, so 3 and 53 share "Room 3".
Row rowOf(int i) {
  std::u16string id = fromUtf8(std::to_string(i));
  Row r;
  r.uid = u"bench-" + id + u"@example.org";
  r.title = u"Meeting number " + id;
  r.description = u"Agenda for meeting " + id + u": budget, planning, any other business";
  r.location = u"Room " + fromUtf8(std::to_string(i % 50));
  r.a1 = u"mailto:alice" + id + u"@example.org";
  r.n1 = u"Alice";
  r.a2 = u"mailto:bob" + id + u"@example.org";
  r.n2 = u"Bob";
  r.action = u"";
  r.start = DateTime::fromSeconds(1700000000LL + i * 3600LL);
  r.end = DateTime::fromSeconds(1700000000LL + i * 3600LL + 1800);
  r.modified = DateTime::fromSeconds(1700000000LL);
  return r;
}

// The side that goes through the schedule interfaces. One update cursor and one record property
// set are fetched at construction and reused for each insert, so the insert timing holds no
// per-record setup of these. After finish the cursor reference is null and insert must not be
// called again.
class Interfaces {
 public:
  explicit Interfaces(const std::string& path) : session_(openSchedule(path)) {
    auto d = createContainerDescriptor(session_, kEventContainer);
    cursor_ = Reference<XScheduleUpdateCursor>::query(
        Reference<XScheduleCursorFactory>::query(session_)->createCursor(d, kUpdateCursor));
    record_ = cursor_->getRecord();
  }

  void insert(const Row& r) {
    // Moving to the new record comes first, since record_ then stands for that record and the
    // values set below go to it. The participants and the reminder are added before insertRecord,
    // which ends the sequence.
    cursor_->moveToNewRecord();
    record_->setPropertyValue(u"Uid", Any(r.uid));
    record_->setPropertyValue(u"Title", Any(r.title));
    record_->setPropertyValue(u"Description", Any(r.description));
    record_->setPropertyValue(u"Location", Any(r.location));
    record_->setPropertyValue(u"TimeZoneUid", Any(u"UTC"));
    record_->setPropertyValue(u"StartDate", Any(r.start));
    record_->setPropertyValue(u"EndDate", Any(r.end));
    record_->setPropertyValue(u"DayEvent", Any(false));
    record_->setPropertyValue(u"Priority", Any(std::int16_t{3}));
    record_->setPropertyValue(u"LastModified", Any(r.modified));
    participant(r.a1, r.n1);
    participant(r.a2, r.n2);
    auto reminders = record_->getPropertyValue(u"Reminders").queryInterface<XIndexFactoryContainer>();
    // An index equal to the present count appends at the end; the participants are added the same
    // way.
    auto rem = reminders->createByIndex(reminders->getCount()).queryInterface<XPropertySet>();
    rem->setPropertyValue(u"Type", Any(std::int16_t{1}));
    rem->setPropertyValue(u"Offset", Any(std::int32_t{900}));
    rem->setPropertyValue(u"Action", Any(r.action));
    cursor_->insertRecord();
  }
  // Releasing the cursor commits its last group.
  void finish() { cursor_.clear(); }

  // Reads every record with its participants and reminders; returns a checksum.
  long readAll(long* peakKb, long* kbAfterTenth) {
    auto c = Reference<XScheduleCursorFactory>::query(session_)->createCursor(
        createContainerDescriptor(session_, kEventContainer), kReadCursor);
    // Fetched once before the walk: the same property set gives the values of whichever record the
    // cursor stands on.
    auto rec = c->getRecord();
    long sum = 0;
    long n = 0;
    // An empty store makes first return false, so the loop is skipped and the sum is 0.
    for (bool on = c->first(); on; on = c->next(1)) {
      sum += static_cast<long>(rec->getPropertyValue(u"Title").get<std::u16string>()->size());
      sum += rec->getPropertyValue(u"StartDate").get<DateTime>()->time.Hours;
      auto parts = rec->getPropertyValue(u"Participants").queryInterface<XIndexFactoryContainer>();
      for (std::int32_t k = parts->getCount() - 1; k >= 0; --k) {
        auto p = parts->getByIndex(k).queryInterface<XPropertySet>();
        sum += static_cast<long>(p->getPropertyValue(u"Address").get<std::u16string>()->size());
      }
      auto rems = rec->getPropertyValue(u"Reminders").queryInterface<XIndexFactoryContainer>();
      for (std::int32_t k = rems->getCount() - 1; k >= 0; --k) {
        sum += *rems->getByIndex(k).queryInterface<XPropertySet>()->getPropertyValue(u"Offset").get<std::int32_t>();
      }
      if (++n % 1000 == 0) {
        long kb = residentKb();
        if (kb > *peakKb) *peakKb = kb;
        // 10000 is a tenth of the default count of 100000, not of the count actually given. The
        // test can sit inside the sampling branch because 10000 is a multiple of 1000.
        if (n == 10000) *kbAfterTenth = kb;
      }
    }
    return sum;
  }

 private:
  void participant(const std::u16string& address, const std::u16string& name) {
    auto parts = record_->getPropertyValue(u"Participants").queryInterface<XIndexFactoryContainer>();
    auto p = parts->createByIndex(parts->getCount()).queryInterface<XPropertySet>();
    p->setPropertyValue(u"Address", Any(address));
    p->setPropertyValue(u"Name", Any(name));
    p->setPropertyValue(u"Role", Any(std::int16_t{1}));
    p->setPropertyValue(u"State", Any(std::int16_t{1}));
  }

  // Members are destroyed in reverse order, so the record and the cursor are released before the
  // session they came from.
  Reference<XScheduleSession> session_;
  Reference<XScheduleUpdateCursor> cursor_;
  Reference<XPropertySet> record_;
};

// The same rows with prepared statements on the raw connection of a store of the same schema.
class Bare {
 public:
  // The connection belongs to the store, so store_ is declared before db_ and initialised first.
  // The statements are compiled once here and only rebound later.
  explicit Bare(const std::string& path) : store_(Store::open(path)), db_(store_->handle()) {
    prepare(&record_,
            "INSERT INTO records(kind, container, uid, title, description, location, time_zone_uid, start_date, "
            "end_date, day_event, priority, last_modified) VALUES(0, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    prepare(&participant_,
            "INSERT INTO participants(parent, position, address, name, role, state) VALUES(?, ?, ?, ?, ?, ?)");
    prepare(&reminder_, "INSERT INTO reminders(parent, position, type, offset_seconds, action) VALUES(?, 0, ?, ?, ?)");
    prepare(&begin_, "BEGIN IMMEDIATE");
    prepare(&commit_, "COMMIT");
  }
  // The destructor body runs before store_ is released, so the statements are finalized while
  // their connection is still open. SQLite will not fully close a connection that has unfinalized
  // statements.
  ~Bare() {
    for (sqlite3_stmt* s : {record_, participant_, reminder_, begin_, commit_}) sqlite3_finalize(s);
  }

  void insert(const Row& r) {
    // The first record of a group opens the transaction; later ones join it until the group is
    // full.
    if (pending_ == 0) run(begin_);
    text(record_, 1, r.uid);
    text(record_, 2, r.title);
    text(record_, 3, r.description);
    text(record_, 4, r.location);
    text(record_, 5, u"UTC");
    date(record_, 6, r.start);
    date(record_, 7, r.end);
    sqlite3_bind_int(record_, 8, 0);
    sqlite3_bind_int(record_, 9, 3);
    date(record_, 10, r.modified);
    run(record_);
    // Has to be read before the participant inserts, because each of those changes the
    // connection's last row id.
    sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    const std::u16string* people[2][2] = {{&r.a1, &r.n1}, {&r.a2, &r.n2}};
    for (int k = 0; k < 2; ++k) {
      sqlite3_bind_int64(participant_, 1, id);
      sqlite3_bind_int(participant_, 2, k);
      text(participant_, 3, *people[k][0]);
      text(participant_, 4, *people[k][1]);
      sqlite3_bind_int(participant_, 5, 1);
      sqlite3_bind_int(participant_, 6, 1);
      run(participant_);
    }
    sqlite3_bind_int64(reminder_, 1, id);
    sqlite3_bind_int(reminder_, 2, 1);
    sqlite3_bind_int(reminder_, 3, 900);
    text(reminder_, 4, r.action);
    run(reminder_);
    // pending_ counts the records in the open transaction, and 0 means that none is open.
    // Returning it to 0 makes the next insert begin a new group.
    if (++pending_ == kGroupRecords) {
      run(commit_);
      pending_ = 0;
    }
  }
  // Commits a partly filled last group, which stays uncommitted until this call. When the count is
  // an exact multiple of the group size, or on a second call, there is nothing to commit and no
  // statement runs.
  void finish() {
    if (pending_ != 0) run(commit_);
    pending_ = 0;
  }

  long readAll() {
    sqlite3_stmt *records = nullptr, *parts = nullptr, *rems = nullptr;
    prepare(&records, "SELECT id, title, start_date FROM records WHERE kind = 0 AND container = '' ORDER BY id");
    prepare(&parts, "SELECT address FROM participants WHERE parent = ? AND position >= 0 ORDER BY position");
    prepare(&rems, "SELECT offset_seconds FROM reminders WHERE parent = ? AND position >= 0 ORDER BY position");
    long sum = 0;
    while (sqlite3_step(records) == SQLITE_ROW) {
      sqlite3_int64 id = sqlite3_column_int64(records, 0);
      // The size is in bytes of UTF-16, so half of it is the number of 16-bit units: "Meeting
      // number 7" has 32 bytes and adds 16, as the string's size does on the cursor side.
      sum += sqlite3_column_bytes16(records, 1) / 2;
      // A start date that is present adds 1 here, while the cursor side adds its hour, so the two
      // checksums are not comparable with each other. Each serves to make its own loop use the
      // values it reads.
      sum += sqlite3_column_bytes(records, 2) ? 1 : 0;
      sqlite3_bind_int64(parts, 1, id);
      while (sqlite3_step(parts) == SQLITE_ROW) sum += sqlite3_column_bytes16(parts, 0) / 2;
      // The statement must be reset before the next record, since SQLite refuses new bindings on
      // one that is still being stepped.
      sqlite3_reset(parts);
      sqlite3_bind_int64(rems, 1, id);
      while (sqlite3_step(rems) == SQLITE_ROW) sum += sqlite3_column_int(rems, 0);
      sqlite3_reset(rems);
    }
    for (sqlite3_stmt* s : {records, parts, rems}) sqlite3_finalize(s);
    return sum;
  }

 private:
  // The persistent flag tells SQLite that the statement will be kept and reused many times. A
  // failure ends the process, so callers need not check the result.
  void prepare(sqlite3_stmt** s, const char* sql) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  // Only for statements that return no rows, because SQLITE_ROW would count as a failure here. The
  // reset makes the statement ready for reuse but keeps its bindings, so each caller binds its
  // parameters again before the next run.
  void run(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
      std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    sqlite3_reset(s);
  }
  // The length is in bytes, two per 16-bit unit. SQLITE_STATIC means SQLite keeps the pointer and
  // makes no copy, so the string must live until the statement has run.
  static void text(sqlite3_stmt* s, int at, const std::u16string& v) {
    sqlite3_bind_text16(s, at, v.empty() ? u"" : v.data(), static_cast<int>(v.size() * 2), SQLITE_STATIC);
  }
  static void date(sqlite3_stmt* s, int at, const DateTime& v) {
    std::string t = formatDateTime(v);
    // The formatted text is a local that ends with this function, so SQLite has to take its own
    // copy, unlike in text.
    sqlite3_bind_text(s, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }

  std::shared_ptr<Store> store_;
  sqlite3* db_;
  sqlite3_stmt *record_ = nullptr, *participant_ = nullptr, *reminder_ = nullptr, *begin_ = nullptr,
               *commit_ = nullptr;
  int pending_ = 0;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  std::filesystem::path bareFile = dir / "bench-host-bare.db";
  std::filesystem::path hostFile = dir / "bench-host-interfaces.db";
  for (const auto& f : {bareFile, hostFile}) {
    // The write-ahead log and shared-memory files go with the database, so that nothing of an
    // earlier run is left beside the fresh stores. Removing a file that does not exist is not an
    // error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(f.string() + suffix);
  }
  std::printf("%d event records, two participants and a reminder each, committed in groups of %d\n", count, kGroupRecords);
  std::printf("journal_mode=WAL, synchronous=NORMAL; stores in %s\n", dir.c_str());
  Clock::duration bareTime{}, hostTime{};
  {
    // Both writers live in this inner block, so they are destroyed before the read phase opens the
    // files again.
    Bare bare(bareFile.string());
    Interfaces host(hostFile.string());
    const int slices = 10;
    for (int s = 0; s < slices; ++s) {
      // The end of one slice is the start of the next, so no row is skipped or repeated even when
      // the count does not divide evenly: 25 rows give 0 to 2, 2 to 5, 5 to 7 and so on up to 25.
      int from = count * s / slices, to = count * (s + 1) / slices;
      auto t0 = Clock::now();
      // Building the row falls inside the timed span on both sides, so its cost is part of both
      // totals.
      for (int i = from; i < to; ++i) bare.insert(rowOf(i));
      auto t1 = Clock::now();
      for (int i = from; i < to; ++i) host.insert(rowOf(i));
      auto t2 = Clock::now();
      bareTime += t1 - t0;
      hostTime += t2 - t1;
    }
    // The closing commits are timed too; otherwise the last group's commit would be missing from
    // the totals.
    auto t0 = Clock::now();
    bare.finish();
    auto t1 = Clock::now();
    host.finish();
    auto t2 = Clock::now();
    bareTime += t1 - t0;
    hostTime += t2 - t1;
  }
  std::printf("insert  bare SQLite loop: %8.0f records/s (%.2f s)\n", count / seconds(bareTime), seconds(bareTime));
  std::printf("insert  interfaces:       %8.0f records/s (%.2f s)\n", count / seconds(hostTime), seconds(hostTime));
  std::printf("insert  ratio interfaces/bare: %.2f (goal: at most 1.5)\n", seconds(hostTime) / seconds(bareTime));

  long before = residentKb();
  auto t0 = Clock::now();
  // The temporary lives until the end of this statement, so opening the store, preparing and
  // closing are part of the bare read time. The cursor side's reader is built before t2, and its
  // time covers only readAll.
  long bareSum = Bare(bareFile.string()).readAll();
  auto t1 = Clock::now();
  long peak = 0, afterTenth = 0;
  Interfaces reader(hostFile.string());
  auto t2 = Clock::now();
  long hostSum = reader.readAll(&peak, &afterTenth);
  auto t3 = Clock::now();
  std::printf("read    bare SQLite loop: %8.0f records/s (checksum %ld)\n", count / seconds(t1 - t0), bareSum);
  std::printf("read    cursor:           %8.0f records/s (checksum %ld)\n", count / seconds(t3 - t2), hostSum);
  std::printf("read    ratio cursor/bare: %.2f\n", seconds(t3 - t2) / seconds(t1 - t0));
  std::printf("memory  resident before the walk %ld kB, after 10000 records %ld kB, peak %ld kB\n", before, afterTenth,
              peak);
  for (const auto& f : {bareFile, hostFile}) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(f.string() + suffix);
  }
  return 0;
}
