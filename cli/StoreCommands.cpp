#include "cli/StoreCommands.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "cli/CommandLine.h"
#include "cli/FilterCommands.h"
#include "cli/FilterRun.h"
#include "host/ScheduleHost.h"
#include "host/StoreSchema.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::cli {

std::string damagedStoreAdvice(const std::string& db) {
  return "'calfilter store check --db " + db + "' says what is damaged; 'calfilter store recover NEW.db --db " + db +
         "' copies every record that can still be read into the new store NEW.db";
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckUsage =
    "usage: calfilter store check [--db STORE]\n"
    "Checks the schedule store with SQLite's full integrity check and says in words what is\n"
    "damaged (which tables and indexes, and how), and how many records the store can still\n"
    "read whole. Only reads the store.\n"
    "Exit status: 0 sound, 1 damaged or not to be opened, 2 usage error.\n";
constexpr const char* kRecoverUsage =
    "usage: calfilter store recover OUT [--db STORE] [--force]\n"
    "Copies every record that can still be read from the damaged STORE into the new store OUT.\n"
    "The rows come from SQLite's own salvage (the sqlite3 program's .recover, else its .dump,\n"
    "which reads on from the other end of a table past a damaged page); a record goes into OUT\n"
    "only whole, with every participant, reminder and other element it had. OUT is checked\n"
    "before it appears; then the counts of what was recovered, what was found only in part\n"
    "and left out, and what was not found. STORE is only read, never written.\n"
    "Exit status: 0 OUT was made, 1 it was not, 2 usage error.\n";
constexpr const char* kStoreUsage =
    "usage: calfilter store check [--db STORE]\n"
    "       calfilter store recover OUT [--db STORE] [--force]\n"
    "(calfilter store check --help, calfilter store recover --help say more)\n";

// The most incomplete records a recovery names.
constexpr std::size_t kNamedIncomplete = 10;
// The most lines of SQLite's integrity check that store check prints as they are.
constexpr std::size_t kShownProblems = 20;

struct Failure {
  std::string message;
};
struct Cancelled {};
struct UsageError {
  std::string message;
};

struct Arguments {
  std::string db;
  bool force = false;
  std::vector<std::string> operands;
};

Arguments parse(const std::string& command, const std::vector<std::string>& args) {
  Arguments a;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg(args[i] == "-d" ? std::string_view("--db") : std::string_view(args[i]));
    if (onlyOperands || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      a.operands.push_back(arg);
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (arg == "--db") {
      if (i + 1 >= args.size()) throw UsageError{"--db needs a value"};
      a.db = args[++i];
    } else if (arg.rfind("--db=", 0) == 0) {
      a.db = arg.substr(5);
    } else if (arg == "--force" && command == "recover") {
      a.force = true;
    } else {
      std::vector<std::string> known = {"--db", "-d", "--help"};
      if (command == "recover") known.push_back("--force");
      throw UsageError{"unknown option '" + arg + "' for store " + command + didYouMean(arg, known)};
    }
  }
  if (a.db.empty()) a.db = defaultStorePath();
  return a;
}

const char* noun(host::RecordKind kind, std::int64_t n) {
  if (kind == host::RecordKind::Task) return n == 1 ? "task" : "tasks";
  return n == 1 ? "event" : "events";
}

std::string count(host::RecordKind kind, std::int64_t n) { return std::to_string(n) + " " + noun(kind, n); }

constexpr host::RecordKind kKinds[] = {host::RecordKind::Event, host::RecordKind::Task};

// --- Raw, read-only looks at a store file (names only from the store's own tables) ---

// A store nobody has open (no journal beside it) is read as a file nobody changes, so that
// the look leaves no -wal or -shm file beside it.
host::StoreOptions readingOptions(const std::string& path) {
  std::error_code ec;
  host::StoreOptions options;
  options.readOnly = true;
  options.immutable = !fs::exists(path + "-wal", ec) && !fs::exists(path + "-shm", ec);
  return options;
}

// Raw queries on the connection of a store opened for reading (none when it could not be
// opened: every answer is then "unknown").
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::shared_ptr<host::Store> store) : store_(std::move(store)), db_(store_ ? store_->handle() : nullptr) {}
  // Opens `path` for reading, when it opens as a store.
  static ReadOnlyFile open(const std::string& path) {
    try {
      return ReadOnlyFile(host::Store::open(path, readingOptions(path)));
    } catch (const Exception&) {
      return ReadOnlyFile(nullptr);
    }
  }

  // The first column of every row of `sql` with `kind` bound to ?1, as far as it can be read.
  std::vector<std::string> texts(const char* sql, int kind, bool& complete) const {
    std::vector<std::string> values;
    complete = false;
    sqlite3_stmt* st = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return values;
    }
    sqlite3_bind_int(st, 1, kind);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    complete = rc == SQLITE_DONE;
    sqlite3_finalize(st);
    return values;
  }
  // The first page of the table or index `name`, when the schema can be read.
  std::optional<std::int64_t> rootPage(const std::string& name) const {
    sqlite3_stmt* st = nullptr;
    std::optional<std::int64_t> page;
    if (db_ && sqlite3_prepare_v2(db_, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) page = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return page;
  }
  [[nodiscard]] const std::shared_ptr<host::Store>& store() const noexcept { return store_; }
  std::optional<std::int64_t> number(const char* sql, int kind) const {
    bool complete = false;
    std::vector<std::string> v = texts(sql, kind, complete);
    if (!complete || v.size() != 1) return std::nullopt;
    return std::strtoll(v.front().c_str(), nullptr, 10);
  }

 private:
  std::shared_ptr<host::Store> store_;
  sqlite3* db_ = nullptr;
};

// The calendars ("ContainerUid") holding records of `kind`, as far as they can be read; the
// default calendar always.
std::vector<std::u16string> containersOf(const ReadOnlyFile& file, host::RecordKind kind) {
  bool complete = false;
  std::set<std::string> names{""};
  for (std::string& n : file.texts("SELECT DISTINCT container FROM records NOT INDEXED WHERE kind = ?1",
                                   static_cast<int>(kind), complete)) {
    names.insert(std::move(n));
  }
  std::vector<std::u16string> out;
  for (const std::string& n : names) out.push_back(fromUtf8(n));
  return out;
}

// A line on standard error, when it is a terminal, every so often: long work shows it moves.
class Progress {
 public:
  explicit Progress(std::FILE* err) : err_(::isatty(::fileno(err)) ? err : nullptr) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void show(const char* what, std::int64_t n) {
    if (interrupted()) throw Cancelled{};
    if (!err_ || ++calls_ % 256 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    std::fprintf(err_, "\r%s: %lld   ", what, static_cast<long long>(n));
    std::fflush(err_);
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    std::fprintf(err_, "\r%60s\r", "");
    std::fflush(err_);
    shown_ = false;
  }

 private:
  std::FILE* err_;
  std::uint64_t calls_ = 0;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

// --- Reading every record through the host ---

struct Readable {
  std::int64_t whole = 0;
  std::int64_t incomplete = 0;
  bool stopped = false;  // a walk met a part of the file it could not read past
  std::vector<std::string> named;  // "UID (title)" of incomplete records, the first few
};

std::string text(host::Element& record, const char16_t* name) {
  const int i = record.schema().find(name);
  const auto* s = i < 0 ? nullptr : record.raw(i).get<std::u16string>();
  return s ? toUtf8(*s) : std::string();
}

// Walks every record of `kind` of `store`; hands each record that reads whole (every
// collection loaded) to `whole`.
void readAll(host::Store& store, const ReadOnlyFile& file, host::RecordKind kind, Readable& r, Progress& progress,
             const std::function<void(const std::u16string&, host::Element&)>& whole) {
  const host::ElementSchema& schema = host::schemaOf(kind);
  for (const std::u16string& container : containersOf(file, kind)) {
    auto walk = store.walkRecords(kind, container, {}, {});
    host::Element record(schema);
    for (;;) {
      bool more = false;
      try {
        more = walk->next(record);
      } catch (const IOException&) {
        r.stopped = true;
        continue;  // the walk ends after its failure, or goes on past a record it could not take
      }
      if (!more) break;
      progress.show(whole ? "records copied" : "records read", r.whole + r.incomplete);
      try {
        for (int i : host::storedCollections(schema)) (void)record.raw(i);
      } catch (const IOException&) {
        ++r.incomplete;
        if (r.named.size() < kNamedIncomplete) r.named.push_back(text(record, u"Uid") + " (" + text(record, u"Title") + ")");
        continue;
      }
      ++r.whole;
      if (whole) whole(container, record);
    }
  }
}

// --- store check ---

// One problem of SQLite's check in words; problems of one kind are said once, with a count.
class DamageWords {
 public:
  explicit DamageWords(std::map<std::int64_t, std::string> roots) : roots_(std::move(roots)) {}

  void add(const std::string& problem) {
    std::string index;
    if (parse(problem, "row ", " missing from index ", index)) {
      ++missing_[index];
    } else if (problem.rfind("wrong # of entries in index ", 0) == 0) {
      wrongCount_.insert(problem.substr(std::strlen("wrong # of entries in index ")));
    } else if (problem.find("never used") != std::string::npos || problem.find("freelist") != std::string::npos ||
               problem.find("overflow list") != std::string::npos) {
      ++freeList_;
    } else if (auto page = pageOf(problem)) {
      pages_.insert(*page);
    } else if (problem.rfind("schedule store ", 0) == 0) {
      stopped_ = true;  // the check's own read failed: it could not go on past the damage
    } else {
      other_.push_back(problem);
    }
  }

  std::vector<std::string> words() const {
    std::vector<std::string> w;
    if (!pages_.empty()) {
      std::string line = std::to_string(pages_.size()) + (pages_.size() == 1 ? " page" : " pages") +
                         (pages_.size() == 1 ? " of the file is" : " of the file are") + " damaged (";
      std::size_t n = 0;
      for (std::int64_t p : pages_) {
        if (n++ == 8) {
          line += ", ...";
          break;
        }
        line += (n > 1 ? ", " : "") + std::string("page ") + std::to_string(p);
        if (auto it = roots_.find(p); it != roots_.end()) line += ": the start of " + it->second;
      }
      w.push_back(line + "); the records stored there cannot be read by the store");
    }
    for (const auto& [index, n] : missing_) {
      w.push_back("the index " + index + " misses " + std::to_string(n) + (n == 1 ? " row" : " rows") +
                  " of its table: what is looked up through it leaves them out");
    }
    for (const std::string& index : wrongCount_) {
      if (!missing_.count(index)) w.push_back("the index " + index + " holds a wrong number of entries");
    }
    if (freeList_ > 0) w.push_back("the list of unused pages is wrong (" + std::to_string(freeList_) + " problems; no record is lost by it)");
    for (const std::string& o : other_) w.push_back(o);
    if (stopped_) w.push_back("SQLite's check could not read on past the damage: there may be more");
    return w;
  }

 private:
  static bool parse(const std::string& s, const char* before, const char* between, std::string& after) {
    if (s.rfind(before, 0) != 0) return false;
    const std::size_t at = s.find(between);
    if (at == std::string::npos) return false;
    after = s.substr(at + std::strlen(between));
    return true;
  }
  // "Page 534: ...", "On tree page 2 cell 5: ...", "Tree 2 page 3 cell 0: ...", "On page 7 at ..."
  static std::optional<std::int64_t> pageOf(const std::string& s) {
    for (const char* lead : {"Tree ", "On tree page ", "Page ", "On page "}) {
      if (s.rfind(lead, 0) != 0) continue;
      std::size_t at = std::strlen(lead);
      if (std::string(lead) == "Tree ") {
        at = s.find(" page ", at);
        if (at == std::string::npos) return std::nullopt;
        at += 6;
      }
      char* end = nullptr;
      const long long n = std::strtoll(s.c_str() + at, &end, 10);
      if (end != s.c_str() + at) return n;
    }
    return std::nullopt;
  }

  std::map<std::int64_t, std::string> roots_;
  std::set<std::int64_t> pages_;
  std::map<std::string, int> missing_;
  std::set<std::string> wrongCount_;
  int freeList_ = 0;
  std::vector<std::string> other_;
  bool stopped_ = false;
};

// The first page of each table and index of the store: "the table records".
std::map<std::int64_t, std::string> rootPages(const ReadOnlyFile& file) {
  std::map<std::int64_t, std::string> roots;
  for (const host::StoredTable& t : host::storedTables()) {
    const std::string table = t.name;
    if (auto page = file.rootPage(table)) roots[*page] = "the table " + table;
    if (auto page = file.rootPage(host::indexOf(t))) roots[*page] = "the index " + host::indexOf(t);
  }
  return roots;
}

int runCheck(const Arguments& a, std::FILE* out, std::FILE* err) {
  if (!a.operands.empty()) throw UsageError{"store check takes no operands (the store is --db STORE)"};
  std::error_code ec;
  if (!fs::exists(a.db, ec)) throw Failure{"no schedule store at " + a.db};
  if (fs::is_directory(a.db, ec)) throw Failure{"cannot check " + a.db + ": it is a directory"};
  std::shared_ptr<host::Store> store;
  try {
    store = host::Store::open(a.db, readingOptions(a.db));
  } catch (const host::DamagedStoreException& e) {
    std::fprintf(out, "%s: damaged\n  it cannot be opened as a store: %s\n  what to do: 'calfilter store recover NEW.db --db %s' copies every record SQLite can still read into the new store NEW.db\n",
                 a.db.c_str(), toUtf8(e.Message).c_str(), a.db.c_str());
    return kExitFailed;
  } catch (const Exception& e) {
    throw Failure{"cannot check " + a.db + ": " + toUtf8(e.Message)};
  }
  const std::vector<std::string> problems = store->checkIntegrity();
  ReadOnlyFile file(store);
  Readable readable[2];
  {
    Progress progress(err);
    for (host::RecordKind kind : kKinds) readAll(*store, file, kind, readable[static_cast<int>(kind)], progress, nullptr);
  }
  const bool damaged = !problems.empty() || store->damaged() || readable[0].incomplete + readable[1].incomplete > 0 ||
                       readable[0].stopped || readable[1].stopped;
  std::string counts;
  for (host::RecordKind kind : kKinds) {
    counts += (counts.empty() ? "" : " and ") + count(kind, readable[static_cast<int>(kind)].whole);
  }
  if (!damaged) {
    std::fprintf(out, "%s: sound\n  SQLite's integrity check finds nothing wrong.\n  %s, every one readable whole.\n", a.db.c_str(),
                 counts.c_str());
    return kExitDone;
  }
  std::fprintf(out, "%s: damaged\n  what is damaged:\n", a.db.c_str());
  DamageWords words(rootPages(file));
  for (const std::string& p : problems) words.add(p);
  std::vector<std::string> said = words.words();
  if (said.empty()) said.push_back(store->damage().empty() ? "records whose elements cannot all be read" : store->damage());
  for (const std::string& w : said) std::fprintf(out, "    - %s\n", w.c_str());
  std::fprintf(out, "  what the store can still read: %s whole", counts.c_str());
  for (host::RecordKind kind : kKinds) {
    const Readable& r = readable[static_cast<int>(kind)];
    if (r.incomplete > 0) {
      std::fprintf(out, "; %s that cannot be read whole", count(kind, r.incomplete).c_str());
    }
  }
  if (readable[0].stopped || readable[1].stopped) {
    std::fprintf(out, "; it cannot read on past a damaged part of the file, so more records may be there");
  }
  std::fprintf(out, "\n");
  if (!problems.empty()) {
    std::fprintf(out, "  SQLite's integrity check says (%zu %s):\n", problems.size(), problems.size() == 1 ? "line" : "lines");
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
      std::string line = problems[i];
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::fprintf(out, "    %s\n", line.c_str());
    }
    if (problems.size() > kShownProblems) std::fprintf(out, "    ... %zu more\n", problems.size() - kShownProblems);
  }
  std::fprintf(out,
               "  what to do: 'calfilter store recover NEW.db --db %s' copies every record that can still be read into the new "
               "store NEW.db; import into NEW.db from then on\n",
               a.db.c_str());
  return kExitFailed;
}

// --- store recover ---

// The files of the scratch stores, for the handler of SIGTERM and SIGHUP to remove before
// the process ends: a slot is in use while its names are set.
constexpr const char* kScratchSuffixes[] = {"", "-wal", "-shm", "-journal"};
constexpr std::size_t kScratchSlots = 2;
constexpr std::size_t kScratchNameMax = 4096;
char gScratchNames[kScratchSlots][std::size(kScratchSuffixes)][kScratchNameMax];
std::atomic<bool> gScratchUsed[kScratchSlots];

extern "C" void onStoreTermination(int signal) {
  for (std::size_t slot = 0; slot < kScratchSlots; ++slot) {
    if (!gScratchUsed[slot].load()) continue;
    for (const char* name : gScratchNames[slot]) ::unlink(name);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// SIGTERM and SIGHUP remove the scratch stores, then end the process as they would have;
// signals the tool was started ignoring stay ignored.
void removeScratchOnTermination() {
  for (int signal : {SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onStoreTermination;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// A file made with mkstemp beside the output, removed with SQLite's files beside it unless
// kept (also when the process ends on SIGTERM or SIGHUP).
class ScratchFile {
 public:
  ScratchFile(const fs::path& folder, const std::string& stem) {
    std::string pattern = (folder / (stem + "-XXXXXX")).string();
    if (pattern.size() + 16 >= kScratchNameMax) throw Failure{"the path " + pattern + " is too long"};
    // The file is made and its names handed to the signal handler with the signals that end
    // the tool held back: one arriving in between would leave the file behind.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      const int error = errno;
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw Failure{"cannot make a file in " + folder.string() + ": " + std::strerror(error)};
    }
    ::close(fd);
    path_ = pattern;
    register_();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~ScratchFile() { remove(); }
  void remove() noexcept {
    if (!path_.empty()) {
      for (const char* suffix : kScratchSuffixes) ::unlink((path_ + suffix).c_str());
    }
    if (slot_ >= 0) gScratchUsed[static_cast<std::size_t>(slot_)].store(false);
    slot_ = -1;
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  void keep() noexcept {
    if (slot_ >= 0) gScratchUsed[static_cast<std::size_t>(slot_)].store(false);
    slot_ = -1;
    path_.clear();
  }

 private:
  void register_() noexcept {
    for (std::size_t k = 0; k < kScratchSlots; ++k) {
      if (gScratchUsed[k].load()) continue;
      for (std::size_t i = 0; i < std::size(kScratchSuffixes); ++i) {
        std::snprintf(gScratchNames[k][i], kScratchNameMax, "%s%s", path_.c_str(), kScratchSuffixes[i]);
      }
      gScratchUsed[k].store(true);
      slot_ = static_cast<int>(k);
      break;
    }
  }

  std::string path_;
  int slot_ = -1;
};

// The table an INSERT statement of the salvage writes to ("" for another statement).
std::string insertTarget(std::string_view sql) {
  auto skip = [&](std::string_view word) {
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
    if (sql.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(sql[i])) != word[i]) return false;
    }
    sql.remove_prefix(word.size());
    return true;
  };
  if (!skip("INSERT")) return {};
  if (skip("OR")) {
    if (!skip("IGNORE") && !skip("REPLACE")) return {};
  }
  if (!skip("INTO")) return {};
  while (!sql.empty() && sql.front() == ' ') sql.remove_prefix(1);
  if (sql.empty()) return {};
  std::string name;
  const char quote = sql.front();
  if (quote == '"' || quote == '\'' || quote == '`' || quote == '[') {
    const char close = quote == '[' ? ']' : quote;
    for (std::size_t i = 1; i < sql.size(); ++i) {
      if (sql[i] == close) {
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          name += close;
          ++i;
          continue;
        }
        return name;
      }
      name += sql[i];
    }
    return {};
  }
  for (char c : sql) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) break;
    name += c;
  }
  return name;
}

// Rows of the salvage put into a scratch store of the store's own schema. Only INSERTs into
// the store's own tables are run: the salvage's text carries the damaged file's schema and
// values, which must not decide what else runs (no other statement, no ATTACH, no function
// but the two the salvage writes text with).
class Salvage {
 public:
  explicit Salvage(const std::string& scratch) {
    // The store's own schema, made by the host.
    host::Store::open(scratch);
    if (sqlite3_open_v2(scratch.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw Failure{"cannot open the scratch store " + scratch + ": " + sqlite3_errmsg(db_)};
    }
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    for (const host::StoredTable& t : host::storedTables()) tables_.insert(t.name);
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) throw Failure{sqlite3_errmsg(db_)};
    sqlite3_set_authorizer(db_, &Salvage::authorize, this);
  }
  ~Salvage() { sqlite3_close(db_); }
  Salvage(const Salvage&) = delete;
  Salvage& operator=(const Salvage&) = delete;

  // One complete statement of the salvage's output.
  void take(const std::string& sql) {
    const std::string target = insertTarget(sql);
    if (target.empty()) return;  // schema, pragmas, transaction control: the scratch store has its own
    if (!tables_.count(target)) {
      ++unplaced_;  // a table of another program, or rows the salvage could not place
      return;
    }
    table_ = target;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
    const bool alone = tail == nullptr || std::all_of(tail, sql.c_str() + sql.size(), [](char c) {
                         return std::isspace(static_cast<unsigned char>(c)) || c == ';';
                       });
    if (rc == SQLITE_OK && st != nullptr && alone) rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
      ++rows_[target];
      if (++sinceCommit_ >= kRowsPerCommit) commitGroup();
    } else {
      ++unplaced_;
      if (firstRefusal_.empty()) firstRefusal_ = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    table_.clear();
  }
  void finish() {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw Failure{std::string("cannot write the scratch store: ") + sqlite3_errmsg(db_)};
    }
  }
  // Rows are committed in groups, so that the journal stays small (a checkpoint follows).
  static constexpr std::int64_t kRowsPerCommit = 10000;
  void commitGroup() {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (sqlite3_exec(db_, "COMMIT; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw Failure{std::string("cannot write the scratch store: ") + sqlite3_errmsg(db_)};
    }
    sqlite3_set_authorizer(db_, &Salvage::authorize, this);
    sinceCommit_ = 0;
  }
  [[nodiscard]] std::int64_t taken() const {
    std::int64_t n = 0;
    for (const auto& [t, k] : rows_) n += k;
    return n;
  }
  [[nodiscard]] std::int64_t unplaced() const noexcept { return unplaced_; }
  // Rows taken, by table.
  [[nodiscard]] const std::map<std::string, std::int64_t>& rows() const noexcept { return rows_; }
  [[nodiscard]] const std::string& firstRefusal() const noexcept { return firstRefusal_; }

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* database, const char*) {
    const auto* s = static_cast<const Salvage*>(self);
    if (action == SQLITE_INSERT && a != nullptr && s->table_ == a && (database == nullptr || std::strcmp(database, "main") == 0)) {
      return SQLITE_OK;
    }
    if (action == SQLITE_FUNCTION && b != nullptr && (std::strcmp(b, "replace") == 0 || std::strcmp(b, "char") == 0)) {
      return SQLITE_OK;
    }
    return SQLITE_DENY;
  }

  sqlite3* db_ = nullptr;
  std::set<std::string, std::less<>> tables_;
  std::string table_;  // the table the statement being prepared may write
  std::map<std::string, std::int64_t> rows_;
  std::int64_t unplaced_ = 0;
  std::int64_t sinceCommit_ = 0;
  std::string firstRefusal_;
};

// Runs the sqlite3 program with `args` (an argument list, never a shell line) and hands
// every complete SQL statement of its output to `take`. Answers its exit status (127: it
// could not be started) and puts what it wrote to standard error into `errors`.
int runSqlite3(const std::vector<std::string>& args, const std::function<void(const std::string&)>& take,
               std::string& errors) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw Failure{std::string("cannot start sqlite3: ") + std::strerror(errno)};
  std::FILE* errFile = std::tmpfile();
  if (errFile == nullptr) throw Failure{std::string("cannot start sqlite3: ") + std::strerror(errno)};
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure{std::string("cannot start sqlite3: ") + std::strerror(errno)};
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(::fileno(errFile), 2);
    ::close(pipeFds[0]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::FILE* in = ::fdopen(pipeFds[0], "r");
  std::string statement;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t n = 0;
  try {
    while ((n = ::getline(&line, &capacity, in)) > 0) {
      statement.append(line, static_cast<std::size_t>(n));
      if (sqlite3_complete(statement.c_str())) {
        take(statement);
        statement.clear();
      }
    }
    // A signal ends the read early, as if the salvage had ended: a cancelled run must not go on
    // to make a store of what was read so far.
    if (interrupted()) throw Cancelled{};
  } catch (...) {
    // Cancelled or failed: the program is not left running.
    ::kill(pid, SIGTERM);
    std::free(line);
    std::fclose(in);
    std::fclose(errFile);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  std::free(line);
  std::fclose(in);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::rewind(errFile);
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, errFile)) > 0 && errors.size() < 4096) errors.append(buffer, got);
  std::fclose(errFile);
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runRecover(const Arguments& a, std::FILE* out, std::FILE* err) {
  if (a.operands.size() != 1) throw UsageError{"store recover takes one OUT, the new store"};
  const std::string target = a.operands[0];
  std::error_code ec;
  if (!fs::exists(a.db, ec)) throw Failure{"no schedule store at " + a.db};
  if (fs::is_directory(a.db, ec)) throw Failure{"cannot recover " + a.db + ": it is a directory"};
  if (fs::is_directory(target, ec)) throw Failure{"cannot write " + target + ": it is a directory"};
  if (fs::exists(target, ec)) {
    if (fs::equivalent(target, a.db, ec)) throw Failure{target + " is the damaged store itself; recover into a new file"};
    if (!a.force) throw Failure{target + " exists already (--force replaces it)"};
  }
  // A journal of an earlier store of that name would be read into the new one; an empty one
  // (a reader leaves it) is only removed.
  if (fs::exists(target + "-wal", ec) && fs::file_size(target + "-wal", ec) != 0) {
    throw Failure{target + "-wal exists: " + target + " is open in another program or was not closed; close it first"};
  }
  const fs::path folder = fs::path(target).parent_path().empty() ? fs::path(".") : fs::path(target).parent_path();
  if (!fs::is_directory(folder, ec)) throw Failure{"cannot write " + target + ": the folder " + folder.string() + " does not exist"};
  const std::string stem = fs::path(target).filename().string();

  // 1. Every row SQLite's salvage reads, into a scratch store of the store's schema. The
  // path goes to sqlite3 absolute, so that no name of a file is read as an option.
  // A store nobody has open is given as a file nobody changes, so that the reading leaves
  // no -wal or -shm file beside it.
  std::string source = fs::absolute(a.db).lexically_normal().string();
  if (readingOptions(a.db).immutable) source = host::immutableUri(source);
  ScratchFile scratch(folder, "." + stem + ".calfilter-rows");
  std::string method = ".recover";
  std::string errors;
  std::optional<Salvage> salvage;
  salvage.emplace(scratch.path());
  Progress progress(err);
  auto take = [&](const std::string& sql) {
    salvage->take(sql);
    progress.show("rows read", salvage->taken());
  };
  int status = runSqlite3({"sqlite3", "-init", "/dev/null", "-batch", "-readonly", source, ".recover"}, take, errors);
  if (status != 0 && salvage->taken() == 0) {
    // A sqlite3 whose library lacks the page reader .recover needs stops at once; its
    // .dump reads a damaged table from both ends.
    salvage.reset();
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((scratch.path() + suffix).c_str());
    if (::truncate(scratch.path().c_str(), 0) != 0) throw Failure{"cannot reuse " + scratch.path() + ": " + std::strerror(errno)};
    salvage.emplace(scratch.path());
    method = ".dump";
    errors.clear();
    status = runSqlite3({"sqlite3", "-init", "/dev/null", "-batch", "-readonly", source, ".dump"}, take, errors);
  }
  if (status == 127) throw Failure{"cannot run sqlite3 (" + errors + "); store recover needs the sqlite3 program"};
  salvage->finish();
  const std::int64_t unplaced = salvage->unplaced();
  const std::map<std::string, std::int64_t> salvaged = salvage->rows();
  const std::string refusal = salvage->firstRefusal();
  salvage.reset();

  // 2. Every record that reads whole, copied into the new store by the host.
  ScratchFile made(folder, "." + stem + ".calfilter-part");
  Readable found[2];
  std::int64_t copied[2] = {0, 0};
  {
    host::StoreOptions readOnly;
    readOnly.readOnly = true;
    std::shared_ptr<host::Store> rows = host::Store::open(scratch.path(), readOnly);
    std::shared_ptr<host::Store> copy = host::Store::open(made.path());
    ReadOnlyFile rowsFile(rows);
    for (host::RecordKind kind : kKinds) {
      readAll(*rows, rowsFile, kind, found[static_cast<int>(kind)], progress, [&](const std::u16string& container, host::Element& record) {
        copy->insertRecord(kind, container, record);
        ++copied[static_cast<int>(kind)];
      });
    }
    copy->commit();
  }

  // 3. The new store checked before it takes the name (opened as a writer would, so that its
  // closing leaves no journal files behind; nothing is written).
  std::map<std::string, std::int64_t> kept;
  {
    std::shared_ptr<host::Store> check = host::Store::open(made.path());
    std::vector<std::string> problems = check->checkIntegrity();
    if (!problems.empty()) throw Failure{"the recovered store fails SQLite's integrity check: " + problems.front()};
    ReadOnlyFile madeFile(check);
    for (host::RecordKind kind : kKinds) {
      std::int64_t n = 0;
      for (const std::u16string& c : containersOf(madeFile, kind)) n += check->countRecords(kind, c);
      if (n != copied[static_cast<int>(kind)]) {
        throw Failure{"the recovered store holds " + count(kind, n) + ", not the " +
                      std::to_string(copied[static_cast<int>(kind)]) + " copied"};
      }
    }
    for (const host::StoredTable& t : host::storedTables()) {
      kept[t.name] = madeFile.number((std::string("SELECT count(*) FROM ") + t.name + " WHERE ?1 = ?1").c_str(), 0).value_or(0);
    }
  }
  // A new file has the mode the umask gives (mkstemp made it for the owner only).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(made.path().c_str(), 0666 & ~mask) != 0) throw Failure{"cannot write " + target + ": " + std::strerror(errno)};
  for (const char* suffix : {"-wal", "-shm"}) ::unlink((target + suffix).c_str());
  progress.clear();
  if (std::rename(made.path().c_str(), target.c_str()) != 0) {
    throw Failure{"cannot write " + target + ": " + std::strerror(errno)};
  }
  for (const char* suffix : {"-wal", "-shm"}) ::unlink((made.path() + suffix).c_str());
  made.keep();

  // 4. What the damaged store says it held, where it can still count.
  const ReadOnlyFile damaged = ReadOnlyFile::open(a.db);
  std::fprintf(out, "%s: recovered from %s (the rows sqlite3 %s could read)\n", target.c_str(), a.db.c_str(), method.c_str());
  for (host::RecordKind kind : kKinds) {
    const Readable& r = found[static_cast<int>(kind)];
    const int k = static_cast<int>(kind);
    std::optional<std::int64_t> held;
    for (const char* sql : {"SELECT count(*) FROM records INDEXED BY records_by_container WHERE kind = ?1",
                            "SELECT count(*) FROM records NOT INDEXED WHERE kind = ?1"}) {
      if (auto n = damaged.number(sql, k)) held = std::max(held.value_or(0), *n);
    }
    std::string line = std::string("  ") + noun(kind, 2) + ": " + std::to_string(copied[k]) + " recovered whole";
    line += ", " + std::to_string(r.incomplete) + " found in part and left out";
    const std::int64_t seen = copied[k] + r.incomplete;
    if (held) {
      line += ", " + std::to_string(std::max<std::int64_t>(0, *held - seen)) + " not found (the damaged store counts " +
              std::to_string(*held) + ")";
    } else {
      line += "; the damaged store cannot count its " + std::string(noun(kind, 2)) + ", so how many were not found is unknown";
    }
    std::fprintf(out, "%s\n", line.c_str());
    for (const std::string& n : r.named) std::fprintf(out, "    left out: %s\n", n.c_str());
    if (static_cast<std::size_t>(r.incomplete) > r.named.size()) {
      std::fprintf(out, "    ... and %lld more\n", static_cast<long long>(r.incomplete - static_cast<std::int64_t>(r.named.size())));
    }
  }
  // Elements whose record was not found whole stay behind; they are counted, not dropped unseen.
  std::string behind;
  for (const auto& [table, n] : salvaged) {
    const auto k = kept.find(table);
    const std::int64_t left = n - (k == kept.end() ? 0 : k->second);
    if (table != "records" && left > 0) behind += (behind.empty() ? "" : ", ") + std::to_string(left) + " " + table;
  }
  if (!behind.empty()) {
    std::fprintf(out, "  rows of elements whose record was not found whole, not in %s: %s\n", target.c_str(), behind.c_str());
  }
  if (unplaced > 0) {
    std::fprintf(out, "  %lld rows were found that belong to no table of the store and are not in %s%s\n",
                 static_cast<long long>(unplaced), target.c_str(), refusal.empty() ? "" : (" (" + refusal + ")").c_str());
  }
  if (status != 0 && !errors.empty()) {
    std::string e = errors;
    std::replace(e.begin(), e.end(), '\n', ' ');
    std::fprintf(out, "  sqlite3 said: %s\n", e.c_str());
  }
  std::fprintf(out, "%s passes SQLite's integrity check; %s was only read. Import into %s from now on.\n", target.c_str(),
               a.db.c_str(), target.c_str());
  return kExitDone;
}

}  // namespace

int runStoreCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const std::string command = args.empty() ? "" : args.front();
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  const bool help = std::any_of(rest.begin(), std::find(rest.begin(), rest.end(), std::string("--")),
                                [](const std::string& a) { return a == "-h" || a == "--help"; });
  if (command == "-h" || command == "--help") {
    std::fputs(kStoreUsage, out);
    return kExitDone;
  }
  if (command != "check" && command != "recover") {
    const std::string message = command.empty() ? "store needs check or recover"
                                                : "unknown store command '" + command + "'" + didYouMean(command, {"check", "recover"});
    std::fprintf(err, "calfilter: %s\n%s", message.c_str(), kStoreUsage);
    return kExitUsage;
  }
  if (help) {
    std::fputs(command == "check" ? kCheckUsage : kRecoverUsage, out);
    return kExitDone;
  }
  try {
    const Arguments a = parse(command, rest);
    installInterruptHandler();
    removeScratchOnTermination();
    return command == "check" ? runCheck(a, out, err) : runRecover(a, out, err);
  } catch (const Cancelled&) {
    std::fprintf(err, "calfilter: cancelled%s\n", command == "recover" ? ": no new store was made" : "");
    return kExitCancelled;
  } catch (const UsageError& e) {
    std::fprintf(err, "calfilter: %s\n(calfilter store %s --help shows the usage)\n", e.message.c_str(), command.c_str());
    return kExitUsage;
  } catch (const Failure& f) {
    std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    return kExitFailed;
  } catch (const Exception& e) {
    std::fprintf(err, "calfilter: %s\n", toUtf8(e.Message).c_str());
    return kExitFailed;
  }
}

}  // namespace si::cli
