// The store on disk: reopening, bad files, several processes, and writers killed at random
// moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "HostKillRecords.h"
#include "HostTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host::test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

std::string integrity(const std::shared_ptr<Store>& store) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(store->handle(), "PRAGMA integrity_check", -1, &st, nullptr);
  std::string out;
  while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

TEST(HostStore, RecordsSurviveReopeningAndAreSharedWithASecondConnection) {
  TempDir dir;
  std::string path = dir.file("s.db");
  {
    auto s = openSchedule(path, u"Europe/Berlin");
    auto c = updateCursor(s, kTaskContainer);
    auto r = c->getRecord();
    c->moveToNewRecord();
    r->setPropertyValue(u"Title", Any(u"task"));
    r->setPropertyValue(u"DueDate", Any(DateTime(Date(1, 12, 2024), Time(9, 0, 0))));
    r->setPropertyValue(u"TaskState", Any(std::int16_t{2}));
    c->insertRecord();
    // A second connection (as another process would have) sees the group once it is
    // committed: when the cursor that inserted is released.
    auto other = openSchedule(path);
    EXPECT_FALSE(readCursor(other, kTaskContainer)->first()) << "the open group is not visible yet";
    EXPECT_EQ(storeOf(s)->pendingRecords(), 1);
    c.clear();
    EXPECT_EQ(storeOf(s)->pendingRecords(), 0);
    auto rc = readCursor(other, kTaskContainer);
    ASSERT_TRUE(rc->first());
    EXPECT_EQ(*rc->getRecord()->getPropertyValue(u"DueDate").get<DateTime>(), DateTime(Date(1, 12, 2024), Time(8, 0, 0)));
  }
  auto s = openSchedule(path, u"Europe/Berlin");
  auto rc = readCursor(s, kTaskContainer);
  ASSERT_TRUE(rc->first());
  EXPECT_EQ(*rc->getRecord()->getPropertyValue(u"Title").get<std::u16string>(), u"task");
  EXPECT_EQ(*rc->getRecord()->getPropertyValue(u"DueDate").get<DateTime>(), DateTime(Date(1, 12, 2024), Time(9, 0, 0)));
  EXPECT_FALSE(readCursor(s)->first()) << "tasks are not events";
  auto store = storeOf(s);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(store->handle(), "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
}

// A walk reads one moment of the store: the collections of its last run, fetched after the
// query stepped past its last row, come from the same snapshot as the rows, whatever another
// process deleted meanwhile (else the walk would take its own records for damaged ones).
TEST(HostStore, AWalkReadsItsRecordsAndTheirCollectionsFromOneMoment) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  constexpr int kRecords = 5;  // fewer than a run: the query ends before any collection is read
  {
    auto s = openSchedule(path);
    auto c = updateCursor(s);
    auto r = c->getRecord();
    for (int i = 0; i < kRecords; ++i) {
      c->moveToNewRecord();
      r->setPropertyValue(u"Title", Any(u"meeting"));
      r->setPropertyValue(u"Uid", Any(si::fromUtf8("uid-" + std::to_string(i))));
      append(r, u"Participants")->setPropertyValue(u"Name", Any(u"A"));
      append(r, u"Participants")->setPropertyValue(u"Name", Any(u"B"));
      c->insertRecord();
    }
  }
  auto reader = openSchedule(path);
  auto walk = readCursor(reader);
  ASSERT_TRUE(walk->first());
  // Another connection, as another process would, deletes every record now.
  auto writer = openSchedule(path);
  EXPECT_EQ(storeOf(writer)->deleteRecords(RecordKind::Event, u"", RecordSelection{.all = true}), kRecords);
  int seen = 0;
  for (bool on = true; on; on = walk->next(1)) {
    auto participants = collectionOf(walk->getRecord(), u"Participants");
    ASSERT_TRUE(participants);
    EXPECT_EQ(participants->getCount(), 2);
    ++seen;
  }
  EXPECT_EQ(seen, kRecords);
  // The walk's moment ends with it: a new walk sees the delete.
  EXPECT_FALSE(readCursor(reader)->first());
}

TEST(HostStore, BadFilesFailClearlyAndStayUnchanged) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* setup;  // SQL run on a fresh SQLite file, or null for a text file
    const char* message;
  } cases[] = {
      {"text", nullptr, "not an SQLite database"},
      {"other.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1);", "of another kind"},
      {"newer.db", "CREATE TABLE t(x); PRAGMA application_id=1397310280; PRAGMA user_version=9;", "newer schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    if (c.setup) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      exec(db, c.setup);
      sqlite3_close(db);
    } else {
      std::ofstream(path) << "BEGIN:VCALENDAR\r\nthis is no database, it is long enough to have a header\r\n";
    }
    std::string before = slurp(path);
    try {
      openSchedule(path);
      ADD_FAILURE() << "opened";
    } catch (const IOException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
  EXPECT_THROW(openSchedule(dir.file("no/such/dir/s.db")), IOException);
  EXPECT_THROW(openSchedule(dir.file("fine.db"), u"Atlantis/Capital"), IllegalArgumentException);
}

// Every record that a reader meets is whole; returns how many there were.
int checkAll(const Reference<XScheduleSession>& session) {
  auto c = readCursor(session);
  int n = 0;
  for (bool on = c->first(); on; on = c->next(1)) {
    std::string bad = checkKillRecord(c->getRecord());
    EXPECT_EQ(bad, "");
    if (!bad.empty()) break;
    ++n;
  }
  return n;
}

// The number of records of the writer round starting at `first` and the highest index among them.
std::pair<std::int64_t, std::int64_t> roundRecords(const std::shared_ptr<Store>& store, std::int64_t first) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(store->handle(),
                     "SELECT count(*), coalesce(max(n), -1) FROM (SELECT CAST(substr(uid, 6) AS INTEGER) - ?1 AS n "
                     "FROM records) WHERE n >= 0 AND n < 1000000",
                     -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, first);
  std::pair<std::int64_t, std::int64_t> out{0, -1};
  if (sqlite3_step(st) == SQLITE_ROW) out = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
  sqlite3_finalize(st);
  return out;
}

// Writers are killed while their group is open: the store stays intact, every record is
// whole, and each writer loses at most its last group.
TEST(HostStore, WritersKilledAtRandomMomentsLeaveWholeRecords) {
  TempDir dir;
  std::string path = dir.file("kill.db");
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  std::int64_t previous = 0;
  int rounds = 0;
  int groupsSeen = 0;
  for (; rounds < 16; ++rounds) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(pipefd[1], 1);
      close(pipefd[0]);
      std::string first = std::to_string(1000000 * rounds);
      execl(SI_KILL_WRITER, SI_KILL_WRITER, path.c_str(), first.c_str(), "100000000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipefd[1]);
    FILE* progress = fdopen(pipefd[0], "r");
    ASSERT_TRUE(progress);
    char line[32] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, progress)) << "the writer did not start";
    // Read while the writer writes: what a reader sees is whole, too.
    if (rounds % 4 == 1) checkAll(openSchedule(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    std::int64_t given = 0;  // records whose insertRecord had returned, as last reported
    while (std::fgets(line, sizeof line, progress)) given = std::atoll(line);
    std::fclose(progress);
    auto session = openSchedule(path);
    auto store = storeOf(session);
    ASSERT_EQ(integrity(store), "ok");
    std::int64_t count = store->countRecords(RecordKind::Event, u"");
    ASSERT_GE(count, previous) << "records were lost";
    // This round's records are a prefix of what the writer was given: at most its last group is lost.
    auto [stored, highest] = roundRecords(store, 1000000LL * rounds);
    EXPECT_EQ(stored, highest + 1) << "round " << rounds << ": the stored records are not a prefix";
    EXPECT_GE(stored, given - kGroupRecords) << "round " << rounds << ": more than the last group was lost";
    EXPECT_LE(stored, given + 50) << "round " << rounds;
    groupsSeen += given >= kGroupRecords ? 1 : 0;
    previous = count;
  }
  EXPECT_GT(groupsSeen, 0) << "no writer lived long enough to commit a group";
  auto session = openSchedule(path);
  int seen = checkAll(session);
  EXPECT_GT(seen, 1000) << "the writers should have written thousands of records";
  // No collection element outlives its record: nothing was half written.
  auto store = storeOf(session);
  for (const char* sql : {"SELECT count(*) FROM participants WHERE parent NOT IN (SELECT id FROM records)",
                          "SELECT count(*) FROM reminders WHERE parent NOT IN (SELECT id FROM records)",
                          "SELECT count(*) FROM reminder_attachments WHERE parent NOT IN (SELECT id FROM reminders)"}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(store->handle(), sql, -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 0) << sql;
    sqlite3_finalize(st);
  }
}

}  // namespace
}  // namespace si::host::test
