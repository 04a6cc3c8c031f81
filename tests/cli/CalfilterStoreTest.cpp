// calfilter on damaged stores, through the built tool: a damaged store is never written to,
// the reading commands say that what they read is not the whole store, and the store
// commands tell the damage and copy what can still be read.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::readFile;

constexpr int kEvents = 2000;
constexpr std::size_t kPageSize = 4096;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// `count` events of two attendees each, with summaries "Event N" (N from 0).
std::string calendar(int count) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calfilter tests//store//EN\r\n";
  for (int n = 0; n < count; ++n) {
    char start[32];
    std::snprintf(start, sizeof start, "2024%02d%02dT%02d0000Z", 1 + n / 28 % 12, 1 + n % 28, n % 24);
    const std::string id = std::to_string(n);
    text += "BEGIN:VEVENT\r\nUID:event-" + id + "@store.example\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + start +
            "\r\nDURATION:PT1H\r\nSUMMARY:Event " + id + "\r\nLOCATION:Room " + std::to_string(n % 40) +
            "\r\nATTENDEE;CN=Alice:mailto:alice" + id + "@store.example\r\nATTENDEE;CN=Bob:mailto:bob" + id +
            "@store.example\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

class CalfilterStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = fs::temp_directory_path() / ("calfilter-store-" + std::to_string(::getpid()));
    fs::remove_all(shared);
    fs::create_directories(shared);
    std::ofstream(shared / "events.ics", std::ios::binary) << calendar(kEvents);
  }
  static void TearDownTestSuite() { fs::remove_all(shared); }

  void SetUp() override {
    dir = shared / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }

  Result run(const std::vector<std::string>& args) { return wait(start(args)); }
  // `tag` names the files that take the run's output: several runs at once each need their own.
  pid_t start(const std::vector<std::string>& args, const std::string& tag = "") {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (fileSizeLimit > 0) {
        // Writes past the limit fail with EFBIG instead of ending the tool with SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open((dir / (tag + "stdout")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((dir / (tag + "stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<std::string> copies(args);
      std::string tool = SI_CALFILTER;
      std::vector<char*> argv{tool.data()};
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  Result wait(pid_t pid, const std::string& tag = "") {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(dir / (tag + "stdout"));
    r.err = readFile(dir / (tag + "stderr"));
    return r;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string events() const { return (shared / "events.ics").string(); }

  // A store of the kEvents events, imported by the tool.
  std::string importedStore(const std::string& name) {
    const std::string db = path(name);
    Result r = run({"import", "--db", db, events()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("stored " + std::to_string(kEvents) + " events"), std::string::npos) << r.err;
    return db;
  }

  static inline fs::path shared;
  fs::path dir;
  std::uintmax_t fileSizeLimit = 0;  // bytes any file the tool writes may reach (0: no limit)
};

// --- Damage done to a store file ---

std::vector<std::int64_t> leafPages(const std::string& db, const char* btree) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno", -1,
                               &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, btree, -1, SQLITE_STATIC);
  std::vector<std::int64_t> pages;
  while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return pages;
}

void changeBytes(const std::string& db, std::int64_t page, std::size_t offset, const std::function<char(char)>& change) {
  std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
  const auto at = static_cast<std::streamoff>(static_cast<std::size_t>(page - 1) * kPageSize + offset);
  char c = 0;
  f.seekg(at);
  f.get(c);
  f.seekp(at);
  f.put(change(c));
}

void zeroPage(const std::string& db, std::int64_t page) {
  for (std::size_t k = 0; k < kPageSize; ++k) changeBytes(db, page, k, [](char) { return '\0'; });
}

// Rows copied into `table` while its index is declared to hold none: the index misses them,
// which SQLite's quick check does not see ("row N missing from index" of the full check).
// The copies have no collections, so that each is a record that reads whole.
void addRowsMissingFromIndex(const std::string& db, const std::string& index, int rows) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(h);
  };
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT sql FROM sqlite_schema WHERE name = ?1", -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_text(st, 1, index.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  auto declare = [&](const std::string& text) {
    exec("PRAGMA writable_schema=ON");
    // The index text holds quotes of its own (the key's coalesce(recurrence_id, '')).
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    exec("UPDATE sqlite_schema SET sql = '" + quoted + "' WHERE name = '" + index + "'");
    exec("PRAGMA writable_schema=OFF");
    sqlite3_close(h);  // the next connection reads the schema as declared now
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  };
  declare(sql + " WHERE 0");
  std::string columns, values;
  sqlite3_prepare_v2(h, "PRAGMA table_info(records)", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (column == "id") continue;
    columns += (columns.empty() ? "" : ", ") + column;
    values += (values.empty() ? "" : ", ") + (column == "collection_counts" ? "'0,0,0,0,0,0'" : column);
  }
  sqlite3_finalize(st);
  exec("INSERT INTO records(" + columns + ") SELECT " + values + " FROM records LIMIT " + std::to_string(rows));
  declare(sql);
  sqlite3_close(h);
}

struct Damage {
  const char* name;
  std::function<void(const std::string&)> apply;
};

// The kinds of damage a store file meets: bits flipped in several pages (in the b-tree
// page headers: a flip inside a stored text changes the text, which no check of the file
// can tell), a file cut at a page boundary, a zeroed page deep inside, an index missing rows.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"bit flips in several pages",
       [](const std::string& db) {
         auto records = leafPages(db, "records");
         auto participants = leafPages(db, "participants");
         for (std::int64_t page : {records[records.size() / 3], records[records.size() * 2 / 3],
                                   participants[participants.size() / 2]}) {
           changeBytes(db, page, 3, [](char c) { return static_cast<char>(c ^ 0x40); });  // the cell count
         }
       }},
      {"cut at a page boundary",
       [](const std::string& db) { fs::resize_file(db, fs::file_size(db) / kPageSize * 3 / 4 * kPageSize); }},
      {"zeroed interior page",
       [](const std::string& db) {
         auto pages = leafPages(db, "records");
         zeroPage(db, pages[pages.size() / 2]);
       }},
      {"index missing rows", [](const std::string& db) { addRowsMissingFromIndex(db, "records_by_key", 3); }},
  };
  return list;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }


// The first number after `label` in `text`, or -1.
long long numberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + label.size(), nullptr, 10);
}

// A recovered store as SQLite sees it: every record "Event N" with uid event-N and as many
// participants as its counts promise.
struct Recovered {
  long long records = 0;
  long long wrong = 0;  // records whose title, uid or participants do not agree
  std::set<std::string> uids;
};

Recovered readRecovered(const std::string& db) {
  Recovered r;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h,
                               "SELECT uid, title, collection_counts, (SELECT count(*) FROM participants p WHERE p.parent = r.id "
                               "AND p.position >= 0) FROM records r",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(h);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++r.records;
    const std::string uid = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string title = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    const std::string counts = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    const long long participants = sqlite3_column_int64(st, 3);
    const std::string n = uid.substr(6, uid.find('@') - 6);
    // Two attendees each; the rows the index misses were copied without collections.
    const bool whole = participants == 2 || (counts == "0,0,0,0,0,0" && participants == 0);
    if (uid != "event-" + n + "@store.example" || title != "Event " + n || !whole) {
      ++r.wrong;
    }
    r.uids.insert(uid);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return r;
}

TEST_F(CalfilterStore, ADamagedStoreIsNeverWrittenToAndItsReadersSaySo) {
  const std::string pristine = importedStore("pristine.db");
  const std::string sample = (fs::path(SI_SOURCE_DIR) / "tests" / "data" / "sample.ics").string();
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    const std::string db = path("damaged.db");
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    d.apply(db);
    const std::string before = readFile(db);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "--db", db, sample}, {"import", "--dry-run", "--db", db, sample}}) {
      Result imported = run(args);
      EXPECT_EQ(imported.status, 1) << imported.err;
      EXPECT_NE(imported.err.find("the schedule store " + db + " is damaged"), std::string::npos) << imported.err;
      // A store that cannot even be opened says so in its own words.
      const bool opened = imported.err.find("it cannot be opened") == std::string::npos;
      EXPECT_NE(imported.err.find(opened ? "nothing was imported" : "nothing was read or written"), std::string::npos)
          << imported.err;
      EXPECT_NE(imported.err.find("calfilter store recover NEW.db --db " + db), std::string::npos) << imported.err;
      EXPECT_EQ(readFile(db), before) << "the damaged store was written";
    }

    Result listed = run({"list", "--db", db});
    EXPECT_EQ(listed.status, 1) << listed.err;
    EXPECT_NE(listed.err.find(db + " is damaged"), std::string::npos) << listed.err;
    if (listed.err.find("it cannot be opened") == std::string::npos) {
      EXPECT_NE(listed.err.find("listed " + std::to_string(lines(listed.out) - 1) + " events that could be read"),
                std::string::npos)
          << listed.err;
      EXPECT_NE(listed.err.find("the list is not complete"), std::string::npos) << listed.err;
    }
    EXPECT_NE(listed.err.find("calfilter store recover NEW.db --db " + db), std::string::npos) << listed.err;

    const std::string out = path("out.ics");
    std::ofstream(out) << "an earlier export\n";
    Result exported = run({"export", "--db", db, out});
    EXPECT_EQ(exported.status, 1) << exported.err;
    EXPECT_NE(exported.err.find(db + " is damaged"), std::string::npos) << exported.err;
    EXPECT_NE(exported.err.find("calfilter store recover NEW.db --db " + db), std::string::npos) << exported.err;
    EXPECT_EQ(readFile(out), "an earlier export\n") << "a partial export replaced the output";
    EXPECT_EQ(readFile(db), before) << "a reading command wrote to the damaged store";

    // The readers above may leave an empty journal; the store commands leave none.
    for (const char* suffix : {"-wal", "-shm"}) {
      if (fs::exists(db + suffix) && std::string(suffix) == "-wal") {
        ASSERT_EQ(fs::file_size(db + suffix), 0U);
      }
      fs::remove(db + suffix);
    }
    Result checked = run({"store", "check", "--db", db});
    EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(db + ": damaged"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("calfilter store recover NEW.db --db " + db), std::string::npos) << checked.out;

    const std::string recovered = path("recovered.db");
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(recovered + suffix);
    Result recovery = run({"store", "recover", recovered, "--db", db});
    ASSERT_EQ(recovery.status, 0) << recovery.out << recovery.err;
    EXPECT_EQ(readFile(db), before) << "the recovery wrote to the damaged store";
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(db + suffix)) << "left beside the damaged store: " << suffix;
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find("calfilter"), std::string::npos) << entry.path() << " left behind";
    }
    for (const char* leftover : {"recovered.db-wal", "recovered.db-shm"}) EXPECT_FALSE(fs::exists(path(leftover))) << leftover;
    const mode_t umask = ::umask(022);
    ::umask(umask);
    EXPECT_EQ(fs::status(recovered).permissions(), fs::perms(0666 & ~umask) & fs::perms::all) << "a new file's mode";
    Result sound = run({"store", "check", "--db", recovered});
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    EXPECT_NE(sound.out.find(recovered + ": sound"), std::string::npos) << sound.out;
    // What the report says is what the new store holds: whole records of the original.
    const Recovered got = readRecovered(recovered);
    EXPECT_EQ(got.wrong, 0);
    EXPECT_EQ(numberAfter(recovery.out, "events: "), got.records) << recovery.out;
    EXPECT_LE(got.uids.size(), static_cast<std::size_t>(kEvents));
    EXPECT_GT(got.records, 0) << recovery.out;
    // "events: R recovered whole, P found in part and left out, N not found (the damaged store counts M)"
    const std::string events = recovery.out.substr(recovery.out.find("events: "));
    const long long partial = numberAfter(events, "recovered whole, ");
    EXPECT_GE(partial, 0) << recovery.out;
    const long long held = numberAfter(events, "(the damaged store counts ");
    if (held >= 0) {
      const bool copies = std::string(d.name) == "index missing rows";
      EXPECT_EQ(held, kEvents + (copies ? 3 : 0)) << recovery.out;
      EXPECT_EQ(got.records + partial + numberAfter(events, "left out, "), held) << recovery.out;
    }
  }
}

TEST_F(CalfilterStore, AnIntactStorePassesEveryCheckAndImportsAsBefore) {
  const std::string db = importedStore("intact.db");
  Result listed = run({"list", "--db", db});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(lines(listed.out), static_cast<std::size_t>(kEvents) + 1);
  EXPECT_NE(listed.err.find(std::to_string(kEvents) + " events in " + db), std::string::npos) << listed.err;
  Result exported = run({"export", "--db", db, path("out.ics")});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.err.find("wrote " + std::to_string(kEvents) + " events"), std::string::npos) << exported.err;
  Result checked = run({"store", "check", "--db", db});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find(db + ": sound"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find(std::to_string(kEvents) + " events and 0 tasks, every one readable whole"), std::string::npos)
      << checked.out;
  const std::string copy = path("copy.db");
  Result recovery = run({"store", "recover", copy, "--db", db});
  ASSERT_EQ(recovery.status, 0) << recovery.out << recovery.err;
  EXPECT_NE(recovery.out.find("events: " + std::to_string(kEvents) + " recovered whole, 0 found in part and left out, 0 not found"),
            std::string::npos)
      << recovery.out;
  const Recovered got = readRecovered(copy);
  EXPECT_EQ(got.records, kEvents);
  EXPECT_EQ(got.uids.size(), static_cast<std::size_t>(kEvents));
  EXPECT_EQ(got.wrong, 0);
  Result again = run({"import", "--db", db, events()});
  EXPECT_EQ(again.status, 0) << again.err;
  // The store takes writes: the events, stored before, are updated.
  EXPECT_NE(again.err.find("stored 0 events, updated " + std::to_string(kEvents)), std::string::npos) << again.err;
}

// A recovery ended by SIGTERM or Ctrl-C at any moment leaves no file of its own behind, and
// OUT either whole or not at all.
TEST_F(CalfilterStore, ARecoveryEndedBySignalsLeavesNothingBehind) {
  const std::string db = importedStore("store.db");
  const std::string out = path("out.db");
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (int delayMs : {20, 80, 200}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delayMs) + " ms");
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(out + suffix);
      const pid_t pid = start({"store", "recover", out, "--db", db});
      ::usleep(static_cast<useconds_t>(delayMs) * 1000);
      ::kill(pid, signal);
      Result r = wait(pid);
      for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find("calfilter"), std::string::npos) << entry.path() << " left behind";
      }
      if (fs::exists(out)) {
        // OUT took its name whole; the signal may still have ended the tool after that.
        EXPECT_TRUE(r.status == 0 || r.status == 128 + signal || r.status == 130) << r.status << " " << r.err;
        EXPECT_EQ(readRecovered(out).records, kEvents);
      }
    }
  }
}

// OUT is new: an existing file is kept unless --force, and never the store itself.
TEST_F(CalfilterStore, RecoverWritesOnlyANewStore) {
  const std::string db = importedStore("store.db");
  const std::string existing = path("existing.db");
  std::ofstream(existing) << "keep me\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"store", "recover", existing, "--db", db}, 1, "exists already (--force replaces it)"},
      {{"store", "recover", db, "--db", db, "--force"}, 1, "is the damaged store itself"},
      {{"store", "recover", "--db", db}, 2, "takes one OUT"},
      {{"store", "recover", path("new.db"), "--db", path("missing.db")}, 1, "no schedule store at"},
      {{"store", "recover", path("no/such/new.db"), "--db", db}, 1, "does not exist"},
      {{"store", "check", "--db", db, "extra"}, 2, "takes no operands"},
      {{"store", "check", "--force", "--db", db}, 2, "unknown option '--force' for store check"},
      {{"store", "fix"}, 2, "unknown store command 'fix'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_EQ(readFile(existing), "keep me\n");
  EXPECT_FALSE(fs::exists(path("new.db")));
  Result forced = run({"store", "recover", existing, "--db", db, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(readRecovered(existing).records, kEvents);
  for (const char* command : {"check", "recover"}) {
    Result help = run({"store", command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("usage: calfilter store ") + command), std::string::npos) << help.out;
  }
}

// --- Running out of space ---

// Where the space of an import runs out: a file system that fills up (a small tmpfs, which
// only root can mount), and a file that may grow no further (RLIMIT_FSIZE, for everyone).
// Either way the import fails, the store holds the records of every group committed before,
// each whole, the message counts only those, and the same import run again once there is room
// stores each event once.
TEST_F(CalfilterStore, RunningOutOfSpaceKeepsTheCommittedGroupsAndCountsOnlyThose) {
  constexpr int kMany = 6000;
  const std::string file = path("many.ics");
  std::ofstream(file, std::ios::binary) << calendar(kMany);
  struct Case {
    const char* name;
    bool mount;
  };
  for (const Case c : {Case{"full file system", true}, Case{"file size limit", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / (c.mount ? "tmpfs" : "limited");
    fs::create_directories(folder);
    struct Unmount {
      const fs::path& folder;
      bool mounted = false;
      ~Unmount() {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
      }
    } unmount{folder};
    if (c.mount) {
      // Mounting needs root and a kernel that lets it; without, the file size limit below
      // shows the same behaviour.
      if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=3m") != 0) {
        std::fprintf(stderr, "cannot mount a tmpfs at %s (%s): the full file system is not tried\n", folder.c_str(),
                     std::strerror(errno));
        continue;
      }
      unmount.mounted = true;
    } else {
      fileSizeLimit = 3u << 20;
    }
    const std::string db = (folder / "cal.db").string();
    Result failed = run({"import", "--db", db, file});
    fileSizeLimit = 0;
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("import failed"), std::string::npos) << failed.err;
    const long long said = numberAfter(failed.err, "are not stored (");
    EXPECT_GE(said, 0) << failed.err;
    EXPECT_NE(failed.err.find("(" + std::to_string(said) + " events stored before)"), std::string::npos) << failed.err;
    if (c.mount) {
      ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=64m"), 0);
    }

    Result checked = run({"store", "check", "--db", db});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(db + ": sound"), std::string::npos) << checked.out;
    const Recovered held = readRecovered(db);
    EXPECT_EQ(held.records, said) << failed.err;
    EXPECT_LT(held.records, kMany);
    EXPECT_EQ(held.wrong, 0);
    EXPECT_EQ(held.uids.size(), static_cast<std::size_t>(held.records));

    Result again = run({"import", "--db", db, file});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("stored " + std::to_string(kMany - said) + " events, updated " + std::to_string(said)),
              std::string::npos)
        << again.err;
    const Recovered whole = readRecovered(db);
    EXPECT_EQ(whole.records, kMany);
    EXPECT_EQ(whole.uids.size(), static_cast<std::size_t>(kMany));
    EXPECT_EQ(whole.wrong, 0);
  }
}

// --- Several runs on one store ---

// The UIDs of the events of an exported calendar, in order.
std::vector<std::string> exportedUids(const std::string& text) {
  std::vector<std::string> uids;
  for (std::size_t at = 0; (at = text.find("\r\nUID:", at)) != std::string::npos;) {
    at += 6;
    uids.push_back(text.substr(at, text.find("\r\n", at) - at));
  }
  return uids;
}

// Two imports of different files, a third import of the first file and exports, all at once
// on one store: every event is stored once, each import says what it did, and each export is a
// whole calendar of whole events, each once, taken from one moment of the store.
TEST_F(CalfilterStore, ImportsAndExportsAtOnceLoseAndDuplicateNothing) {
  constexpr int kPerFile = 3000;
  const std::string first = path("first.ics"), second = path("second.ics");
  std::ofstream(first, std::ios::binary) << calendar(kPerFile);
  std::string other = calendar(kPerFile);
  for (std::size_t at = 0; (at = other.find("event-", at)) != std::string::npos; at += 6) other.replace(at, 6, "other-");
  std::ofstream(second, std::ios::binary) << other;
  const std::string db = importedStore("store.db");  // kEvents of the first file's events stored already

  const pid_t a = start({"import", "--db", db, first}, "a-");
  const pid_t b = start({"import", "--db", db, second}, "b-");
  const pid_t c = start({"import", "--db", db, first}, "c-");
  std::vector<std::pair<pid_t, std::string>> exports;
  for (int k = 0; k < 3; ++k) {
    const std::string tag = "x" + std::to_string(k) + "-";
    exports.emplace_back(start({"export", "--db", db, path(tag + "out.ics")}, tag), tag);
    ::usleep(150 * 1000);
  }
  for (auto [pid, tag] : {std::pair{a, std::string("a-")}, std::pair{c, std::string("c-")}}) {
    Result r = wait(pid, tag);
    EXPECT_EQ(r.status, 0) << r.err;
    // Both store the first file's events that are new and update the others, whoever came first.
    const long long stored = numberAfter(r.err, "stored ");
    const long long updated = numberAfter(r.err, " events, updated ");
    EXPECT_EQ(stored + updated, kPerFile) << r.err;
  }
  Result second_ = wait(b, "b-");
  EXPECT_EQ(second_.status, 0) << second_.err;
  EXPECT_NE(second_.err.find("stored " + std::to_string(kPerFile) + " events"), std::string::npos) << second_.err;
  for (const auto& [pid, tag] : exports) {
    SCOPED_TRACE(tag);
    Result r = wait(pid, tag);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(path(tag + "out.ics"));
    const std::vector<std::string> uids = exportedUids(text);
    const std::set<std::string> distinct(uids.begin(), uids.end());
    EXPECT_EQ(distinct.size(), uids.size()) << "an event exported twice";
    EXPECT_GE(uids.size(), static_cast<std::size_t>(kEvents));
    EXPECT_LE(uids.size(), static_cast<std::size_t>(2 * kPerFile));
    EXPECT_NE(r.err.find("wrote " + std::to_string(uids.size()) + " events"), std::string::npos) << r.err;
    auto occurrences = [&text](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
      return n;
    };
    EXPECT_EQ(occurrences("BEGIN:VEVENT\r\n"), uids.size());
    EXPECT_EQ(occurrences("END:VEVENT\r\n"), uids.size());
    EXPECT_EQ(occurrences("ATTENDEE;"), 2 * uids.size());
    EXPECT_TRUE(text.ends_with("END:VCALENDAR\r\n"));
  }
  const Recovered held = readRecovered(db);
  EXPECT_EQ(held.records, 2 * kPerFile);
  EXPECT_EQ(held.uids.size(), static_cast<std::size_t>(2 * kPerFile));
}

}  // namespace
