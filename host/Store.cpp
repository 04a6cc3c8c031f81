#include "host/Store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/StoreSchema.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

// The statements a store keeps per element schema and table.
enum Form : int { kInsert = 0, kSelectBatch = 1, kSelectRange = 2, kSelectChildIds = 3, kDeleteChildren = 4 };

// Columns of a row read by a select: id, position, counts, then the scalar columns.
constexpr int kFirstValueColumn = 3;

std::u16string u16(std::string_view s) { return fromUtf8(s); }

DateTime nowUtc() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  DateTime t = DateTime::fromSeconds(ms / 1000);
  t.time.HundredthSeconds = static_cast<std::uint16_t>(ms % 1000 / 10);
  return t;
}

bool hasCountsColumn(const ElementSchema& s) { return !storedCollections(s).empty(); }

}  // namespace

// The collections of `s` a store of the schema the file holds has tables for.
std::size_t Store::presentCollections(const ElementSchema& s) const {
  const std::vector<int>& all = storedCollections(s);
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](int i) {
    return s.properties[static_cast<std::size_t>(i)].since <= schemaVersion_;
  }));
}

namespace {

std::string countText(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

// SQLite's checks start the first problem of a database with its name on a line of its own.
std::string withoutDatabaseName(std::string_view problem) {
  constexpr std::string_view kMain = "*** in database main ***\n";
  if (problem.substr(0, kMain.size()) == kMain) problem.remove_prefix(kMain.size());
  return std::string(problem);
}

}  // namespace

const ElementSchema& schemaOf(RecordKind kind) noexcept {
  return kind == RecordKind::Task ? schema::kTask : schema::kEvent;
}

// Loads the collections of the records a store handed out, as long as the store is open.
class Store::Loader final : public ElementLoader {
 public:
  Loader(std::weak_ptr<Store> store, std::string name) : store_(std::move(store)), name_(std::move(name)) {}
  void load(Element& element, int index) override {
    std::shared_ptr<Store> store = store_.lock();
    if (!store) {
      throw IOException(u16("schedule store " + name_ + " is closed: the collections of this record cannot be read"));
    }
    store->loadChildren(element, index);
  }

 private:
  std::weak_ptr<Store> store_;
  std::string name_;
};

namespace {

void removeStoreFiles(const std::string& path) noexcept {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

}  // namespace

// A new store file appears whole: it is made under a name of its own beside `path` and linked
// to `path` when it holds its schema, so that another process opening `path` meanwhile finds
// either no file or a whole store, never one half made. Whoever links first made the store;
// the others remove theirs and open that one. Where the folder takes no new file or no hard
// link, nothing is done here and the store is made in place as before.
void Store::createWhole(const std::string& path, const StoreOptions& options) {
  struct stat existing{};
  if (::stat(path.c_str(), &existing) == 0 || errno != ENOENT) return;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(stamp);
  const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::close(fd);
  try {
    // Closing the store checkpoints its log into the file and removes the log.
    Store::open(temporary, options).reset();
  } catch (...) {
    removeStoreFiles(temporary);
    throw;
  }
  const int linked = ::link(temporary.c_str(), path.c_str());
  removeStoreFiles(temporary);
  (void)linked;  // EEXIST: another process was first; any other error: made in place
}

std::shared_ptr<Store> Store::open(const std::string& path, const StoreOptions& options) {
  if (!path.empty() && !options.readOnly) createWhole(path, options);
  std::shared_ptr<Store> s(new Store());
  s->path_ = path;
  s->options_ = options;
  s->connection_.open(path, options.readOnly, options.readOnly && options.immutable, options.busyTimeoutMs);
  s->loader_ = std::make_shared<Loader>(s, s->connection_.name());
  try {
    s->checkAndPrepare();
  } catch (const IOException&) {
    // A file that is no database at all ("not a schedule store") is not a damaged store.
    if (!s->damaged() || (sqlite3_extended_errcode(s->handle()) & 0xFF) == SQLITE_NOTADB) throw;
    throw DamagedStoreException(u16("schedule store " + s->connection_.name() + " is damaged (" + s->damage() +
                                     "): it cannot be opened"));
  }
  return s;
}

Store::~Store() {
  commitQuietly();
  statements_.clear();
  findKey_.reset();
  renumber_.reset();
  if (!deferredError_.empty()) {
    // Nobody is left to raise this to; the records of the group are lost, which must not pass unseen.
    std::fprintf(stderr, "%s\n", deferredError_.c_str());
  }
}

void Store::checkAndPrepare() {
  const std::string& name = connection_.name();
  bool memory = path_.empty();
  auto pragma = [&](const char* sql) {
    try {
      return connection_.queryInt(sql);
    } catch (const IOException&) {
      int rc = sqlite3_extended_errcode(handle()) & 0xFF;
      if (rc == SQLITE_NOTADB) throw IOException(u16(name + " is not a schedule store (not an SQLite database)"));
      throw;
    }
  };
  // Answers whether the file holds a store (of a version this program reads). The three
  // values are read in one transaction, so that a store another process makes meanwhile is
  // seen before or after, never half made.
  // (A failure leaves the transaction to the connection's close: the store is not opened,
  // and SQLite's error stays the connection's last for Store::open to tell.)
  auto verify = [&](bool inTransaction) {
    if (!inTransaction) connection_.exec("BEGIN");
    const std::int64_t app = pragma("PRAGMA application_id");
    const std::int64_t version = pragma("PRAGMA user_version");
    const std::int64_t tables = pragma("SELECT count(*) FROM sqlite_schema");
    if (!inTransaction) connection_.exec("COMMIT");
    if (app == kApplicationId) {
      if (version > kSchemaVersion) {
        throw IOException(u16(name + " is a schedule store of a newer schema (version " + std::to_string(version) +
                              "); this program reads schema version " + std::to_string(kSchemaVersion)));
      }
      if (version < 1) throw IOException(u16(name + " is a damaged schedule store (no schema version)"));
      return version;
    }
    if (app != 0 || tables != 0) throw IOException(u16(name + " is not a schedule store (an SQLite database of another kind)"));
    return std::int64_t{0};
  };
  std::int64_t version = verify(false);
  foundVersion_ = version;
  schemaVersion_ = version;
  if (options_.readOnly) {
    if (version == 0) throw IOException(u16(name + " is not a schedule store (an empty database)"));
    hasCounts_ = version >= 2;
    hasKeyCopy_ = version >= 3;
    return;
  }
  if (!memory) {
    // The journal mode in force is the answer; a file system without shared memory keeps
    // another one, and the store's promise of readers beside a writer would not hold.
    std::string mode = connection_.queryText("PRAGMA journal_mode=WAL");
    std::transform(mode.begin(), mode.end(), mode.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    if (mode != "wal") {
      throw IOException(u16("schedule store " + name + " cannot run in WAL journal mode (SQLite keeps journal mode \"" + mode +
                            "\" for it); the store needs a local file system"));
    }
    connection_.exec("PRAGMA synchronous=NORMAL");
  }
  // Statement journals (a statement that fails part-way is undone from one) stay in memory
  // rather than in a temporary file that every later statement would write to.
  connection_.exec("PRAGMA temp_store=MEMORY");
  if (version == kSchemaVersion) return;
  if (version == 0) connection_.exec("PRAGMA encoding='UTF-16le'");
  // An upgrade is a write: a damaged store is not upgraded.
  if (version >= 1) checkBeforeWriting();
  endWalkSnapshot();
  control("BEGIN IMMEDIATE");
  try {
    // Another process may have created or upgraded the store since the check.
    std::int64_t now = verify(true);
    if (now == 0) {
      connection_.exec(createSchemaSql().c_str());
      connection_.exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    } else if (now < kSchemaVersion) {
      // One step per version, each from the one before.
      if (now < 2) connection_.exec(upgradeFromVersion1Sql().c_str());
      if (now < 3) connection_.exec(upgradeToRecordKeysSql().c_str());
      if (now < 4) connection_.exec(upgradeAddingSql(4).c_str());
      if (now < 5) connection_.exec(upgradeToExceptionsSql().c_str());
    }
    connection_.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    connection_.exec("COMMIT");
    schemaVersion_ = kSchemaVersion;
  } catch (...) {
    sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

const ZoneDatabase& Store::zones() {
  if (!zones_) {
    zones_ = ZoneDatabase::load(options_.zoneDirectory.empty() ? ZoneDatabase::defaultDirectory() : options_.zoneDirectory);
  }
  return *zones_;
}

Statement& Store::cached(const ElementSchema& s, const char* table, int form) {
  auto& slot = statements_[{&s, table, form}];
  if (!slot) {
    bool records = std::strcmp(table, "records") == 0;
    bool counts = hasCountsColumn(s) && hasCounts_;
    std::size_t n = storedColumns(s).size();
    std::string sql;
    if (form == kInsert) {
      sql = std::string("INSERT INTO ") + table + (records ? "(kind, container, " + std::string(kCopyColumn) : "(parent, position");
      if (hasCountsColumn(s)) sql += std::string(", ") + kCountsColumn;
      sql += columnList(s, schemaVersion_) + ") VALUES(" + placeholders(n + (records ? 3 : 2) + (hasCountsColumn(s) ? 1 : 0)) + ")";
    } else if (form == kSelectChildIds) {
      sql = std::string("SELECT id FROM ") + table + " WHERE parent = ?1";
    } else if (form == kDeleteChildren) {
      sql = std::string("DELETE FROM ") + table + (records ? " WHERE id = ?1" : " WHERE parent = ?1");
    } else if (form == kSelectRange) {
      sql = std::string("SELECT id, position, ") + (counts ? kCountsColumn : "NULL") + columnList(s, schemaVersion_) + ", parent FROM " +
            table + " WHERE parent BETWEEN ?1 AND ?2 ORDER BY parent, position";
    } else {
      // The rows below up to kBatchRecords parents; unused places stay NULL and match nothing.
      std::string in;
      for (int k = 1; k <= kBatchRecords; ++k) in += (k > 1 ? ", ?" : "?") + std::to_string(k);
      sql = std::string("SELECT id, position, ") + (counts ? kCountsColumn : "NULL") + columnList(s, schemaVersion_) + ", parent FROM " +
            table + " WHERE parent IN (" + in + ") ORDER BY parent, position";
    }
    slot = std::make_unique<Statement>(connection_, sql);
  }
  // An insert binds every place each time (and run() clears them after); a batch select
  // leaves its unused places NULL, so only it needs the bindings cleared.
  if (form == kInsert || form == kSelectChildIds || form == kDeleteChildren) {
    slot->restart();
  } else {
    slot->reset();
  }
  return *slot;
}

void Store::control(const char* sql) {
  // At each group's start and end: found without making a key string.
  auto found = controls_.find(std::string_view(sql));
  if (found == controls_.end()) found = controls_.emplace(sql, std::make_unique<Statement>(connection_, sql)).first;
  found->second->run();
}

void Store::checkWritable() {
  const std::string& name = connection_.name();
  if (options_.readOnly) throw IOException(u16("schedule store " + name + " is open for reading only"));
  if (connection_.damaged()) {
    std::int32_t lost = groupCount_;
    if (groupOpen_) {
      sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      groupOpen_ = false;
      groupCount_ = 0;
    }
    std::string msg = "schedule store " + name + " is damaged (" + connection_.damage() +
                      "); it takes no more writes in this session";
    if (lost) msg += "; the " + countText(static_cast<std::size_t>(lost), "records") + " of the open group are not stored";
    throw IOException(u16(msg));
  }
  if (!deferredError_.empty()) {
    std::string msg = std::move(deferredError_);
    deferredError_.clear();
    throw IOException(u16(msg));
  }
}

void Store::checkOnceBeforeWrite() {
  if (checkedForWrite_ || !options_.checkBeforeWrite || path_.empty() || options_.readOnly) return;
  checkedForWrite_ = true;
  (void)quickCheck();
}

void Store::checkBeforeWriting() {
  checkOnceBeforeWrite();
  checkWritable();
}

std::optional<RecordKey> Store::keyOf(RecordKind kind, const std::u16string& container, Element& record) {
  const ElementSchema& s = schemaOf(kind);
  const std::u16string* uid = record.raw(s.find(u"Uid")).get<std::u16string>();
  if (!uid) return std::nullopt;
  RecordKey key{kind, container, *uid, {}};
  // The recurrence id as its column holds it (UTC text), so that keys compare as stored.
  if (const DateTime* id = record.raw(s.find(u"RecurrenceId")).get<DateTime>()) key.recurrenceId = u16(formatDateTime(*id));
  return key;
}

StoredKey Store::findKey(const RecordKey& key) {
  StoredKey found;
  const bool exceptions = schemaVersion_ >= 5;
  // A store read as it is from before version 5 holds no exceptions of a series.
  if (!key.recurrenceId.empty() && !exceptions) return found;
  if (!findKey_) {
    // Served by the key index (records_by_key; before version 3 the index on kind,
    // container and uid), whose recurrence id is compared as the index holds it.
    std::string sql = std::string("SELECT id, owner_version, ") + (hasKeyCopy_ ? kCopyColumn : "0") +
                      " FROM records WHERE kind = ?1 AND container = ?2 AND uid = ?3" +
                      (exceptions ? " AND coalesce(recurrence_id, '') = ?4" : "") + " ORDER BY " +
                      (hasKeyCopy_ ? kCopyColumn : "id");
    findKey_ = std::make_unique<Statement>(connection_, sql);
  }
  Statement& st = *findKey_;
  st.restart();
  st.bindInt(1, static_cast<std::int32_t>(key.kind));
  st.bindText16(2, key.container);
  st.bindText16(3, key.uid);
  if (exceptions) st.bindText16(4, key.recurrenceId);
  std::int32_t lastCopy = -1;
  while (st.step()) {
    found.ids.push_back(st.columnInt64(0));
    if (!st.isNull(1)) found.sequence = std::max(found.sequence, st.columnInt(1));
    lastCopy = std::max(lastCopy, hasKeyCopy_ ? st.columnInt(2) : static_cast<std::int32_t>(found.ids.size() - 1));
  }
  st.restart();
  found.nextCopy = lastCopy + 1;
  return found;
}

InsertPlan Store::planInsert(RecordKind kind, const std::u16string& container, Element& record,
                             OnExisting policy, bool storedThisRun) {
  InsertPlan plan;
  std::optional<RecordKey> key = keyOf(kind, container, record);
  if (!key) return plan;  // without "Uid" a record has no key: always new
  StoredKey stored = findKey(*key);
  plan.storedSequence = stored.sequence;
  if (!stored.found()) return plan;
  // An empty "Uid" names nothing: such records are kept side by side.
  if (key->uid.empty() || storedThisRun || policy == OnExisting::KeepBoth) {
    plan.placement = Placement::Beside;
    plan.copy = stored.nextCopy;
    return plan;
  }
  if (policy == OnExisting::Skip) {
    plan.placement = Placement::SkipExisting;
    return plan;
  }
  // "OwnerVersion" is the invitation's sequence number (none: 0). The store keeps no other
  // stamp of the sender, so at an equal number the record imported last wins.
  const ElementSchema& s = schemaOf(kind);
  const std::int32_t* sequence = record.raw(s.find(u"OwnerVersion")).get<std::int32_t>();
  if ((sequence ? *sequence : 0) < stored.sequence) {
    plan.placement = Placement::SkipOlder;
    return plan;
  }
  plan.placement = Placement::Replace;
  plan.copy = stored.nextCopy;
  plan.replaced = std::move(stored.ids);
  return plan;
}

std::int64_t Store::insertRecord(RecordKind kind, const std::u16string& container, Element& record) {
  return putRecord(kind, container, record, OnExisting::KeepBoth, false).id;
}

void Store::beginGroup() {
  if (groupOpen_) return;
  endWalkSnapshot();
  control("BEGIN IMMEDIATE");
  groupOpen_ = true;
  groupCount_ = 0;
  groupStart_ = std::chrono::steady_clock::now();
}

void Store::endGroupWhenDue() {
  if (groupCount_ >= options_.groupRecords || std::chrono::steady_clock::now() - groupStart_ >= options_.groupTime) {
    commit();
  }
}

bool Store::storeRow(RecordKind kind, const std::u16string& container, Element& record, std::int32_t copy,
                     std::int64_t& id, bool unlessTaken) {
  const ElementSchema& s = schemaOf(kind);
  Statement& st = cached(s, "records", kInsert);
  st.bindInt(1, static_cast<std::int32_t>(kind));
  st.bindText16(2, container);
  st.bindInt(3, copy);
  bindCounts(st, 4, s, record);
  int at = 5;
  for (int i : storedColumns(s)) bindValue(st, at++, s.properties[static_cast<std::size_t>(i)].kind, record.raw(i));
  if (unlessTaken) {
    if (!st.runUnlessDuplicate()) {
      st.reset();
      return false;
    }
  } else {
    st.run();
  }
  id = sqlite3_last_insert_rowid(handle());
  for (std::size_t i = 0; i < s.properties.size(); ++i) insertChildren(s.properties[i], record, static_cast<int>(i), id);
  return true;
}

InsertPlan Store::putRecord(RecordKind kind, const std::u16string& container, Element& record, OnExisting policy,
                            bool storedThisRun) {
  checkBeforeWriting();
  const ElementSchema& s = schemaOf(kind);
  int lastModified = s.find(u"LastModified");
  if (!record.raw(lastModified).hasValue()) record.setRaw(lastModified, Any(nowUtc()));
  // Inside the group's write transaction no other writer stores a key between its look-up
  // and the insert.
  beginGroup();
  // Most records are new: the record goes in as the first of its key, and the key index
  // itself tells when the key is taken (the row is then refused and nothing written). Only
  // then is the key looked up and the record placed by the policy.
  InsertPlan plan;
  bool tryNew = !storedThisRun;
  if (!tryNew) {
    plan = planInsert(kind, container, record, policy, storedThisRun);
    if (!plan.stores()) {
      endGroupWhenDue();
      return plan;
    }
  }
  // A savepoint per record would make SQLite copy every page the record touches before it
  // writes it (a tenth of an import's time); a record that fails part-way, which is rare,
  // is deleted again instead. A replacement is stored first and takes the place of the
  // records it replaces only when it is whole.
  std::int64_t id = 0;
  bool othersChanged = false;
  try {
    if (!storeRow(kind, container, record, plan.copy, id, tryNew)) {
      plan = planInsert(kind, container, record, policy, storedThisRun);
      if (!plan.stores()) {
        endGroupWhenDue();
        return plan;
      }
      storeRow(kind, container, record, plan.copy, id, false);
    }
    if (plan.placement == Placement::Replace) {
      othersChanged = true;
      for (std::int64_t old : plan.replaced) removeRecordRows(s, old);
      if (!renumber_) {
        renumber_ = std::make_unique<Statement>(connection_, std::string("UPDATE records SET ") + kCopyColumn +
                                                                 " = 0 WHERE id = ?1");
      }
      renumber_->restart();
      renumber_->bindInt64(1, id);
      renumber_->run();
    }
  } catch (...) {
    // A statement that fails is undone by SQLite itself; the rows of this record that went
    // in before it are deleted here. The error raised is the one that matters.
    bool removed = sqlite3_get_autocommit(handle()) == 0 && !othersChanged;
    if (removed && id != 0) {
      try {
        removeRecordRows(s, id);
      } catch (...) {
        removed = false;
      }
    }
    if (removed) throw;
    // SQLite ended the whole transaction (a full disk, an I/O error), the record could not
    // be taken out again, or the records it replaces are half deleted: the group is gone.
    if (!sqlite3_get_autocommit(handle())) sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    std::int32_t lost = groupCount_;
    groupOpen_ = false;
    groupCount_ = 0;
    std::u16string why = u"the store failed";
    try {
      throw;
    } catch (const Exception& e) {
      why = e.Message;
    } catch (const std::exception& e) {
      why = fromUtf8(e.what());
    }
    if (othersChanged) {
      why += u16("; the records it replaces stay as they were");
      if (lost == 0) throw IOException(why);
    }
    if (lost == 0) throw;
    throw IOException(why + u16("; the " + countText(static_cast<std::size_t>(lost), "records") +
                                " of the open group are not stored"));
  }
  ++groupCount_;
  plan.id = id;
  endGroupWhenDue();
  return plan;
}

void Store::bindCounts(Statement& st, int at, const ElementSchema& s, Element& element) {
  // Once per stored row: the counts are gathered on the stack when the schema's collections fit.
  const std::vector<int>& collections = storedCollections(s);
  std::array<std::int32_t, 16> few{};
  std::vector<std::int32_t> many;
  if (collections.size() > few.size()) many.resize(collections.size());
  std::int32_t* counts = many.empty() ? few.data() : many.data();
  std::size_t n = 0;
  for (int i : collections) {
    if (s.properties[static_cast<std::size_t>(i)].kind == ValueKind::Participant) {
      Element* owner = element.participant(i);
      counts[n++] = owner && !owner->isEmpty() ? 1 : 0;
    } else {
      counts[n++] = element.collection(i).getCount();
    }
  }
  if (!many.empty()) {
    st.bindText(at, formatCounts(std::span<const std::int32_t>(counts, n)));
    return;
  }
  // formatCounts' text, written in the store's own UTF-16 on the stack: bound as UTF-8, it
  // would be converted by SQLite at every row.
  std::array<char16_t, 16 * 12> text;
  std::size_t length = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k) text[length++] = u',';
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, counts[k]).ptr;
    for (const char* c = digits; c != end; ++c) text[length++] = static_cast<char16_t>(*c);
  }
  st.bindText16(at, std::u16string_view(text.data(), length));
}

void Store::commit() {
  if (!deferredError_.empty()) {
    std::string msg = std::move(deferredError_);
    deferredError_.clear();
    throw IOException(u16(msg));
  }
  if (!groupOpen_) return;
  if (connection_.damaged()) checkWritable();  // rolls the group back and says so
  std::int32_t n = groupCount_;
  groupOpen_ = false;
  groupCount_ = 0;
  try {
    control("COMMIT");
  } catch (const Exception& e) {
    if (!sqlite3_get_autocommit(handle())) sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw IOException(e.Message + u16("; the " + countText(static_cast<std::size_t>(n), "records") +
                                      " of the last group are not stored"));
  }
  committedRecords_ += static_cast<std::uint64_t>(n);
}

void Store::commitQuietly() noexcept {
  if (!groupOpen_) return;
  std::string kept = std::move(deferredError_);
  deferredError_.clear();
  try {
    commit();
  } catch (const Exception& e) {
    if (kept.empty()) kept = toUtf8(e.Message);
  } catch (const std::exception& e) {
    if (kept.empty()) kept = e.what();
  }
  deferredError_ = std::move(kept);
}

void Store::removeRecordRows(const ElementSchema& s, std::int64_t id) {
  removeChildRows(s, id);
  Statement& st = cached(s, "records", kDeleteChildren);
  st.bindInt64(1, id);
  st.run();
}

void Store::removeChildRows(const ElementSchema& s, std::int64_t parent) {
  // Each collection has a table of its own at its depth (the owner shares the participants'),
  // so a parent id names the rows of one element.
  for (int i : storedCollections(s)) {
    const PropertyDef& d = s.properties[static_cast<std::size_t>(i)];
    if (!storedCollections(*d.element).empty()) {
      Statement& rows = cached(*d.element, d.column, kSelectChildIds);
      rows.bindInt64(1, parent);
      std::vector<std::int64_t> ids;
      while (rows.step()) ids.push_back(rows.columnInt64(0));
      rows.restart();
      for (std::int64_t child : ids) removeChildRows(*d.element, child);
    }
    Statement& st = cached(*d.element, d.column, kDeleteChildren);
    st.bindInt64(1, parent);
    st.run();
  }
}

void Store::removeChildRowsOf(const ElementSchema& s, const std::string& parents, int depth) {
  for (int i : storedCollections(s)) {
    const PropertyDef& d = s.properties[static_cast<std::size_t>(i)];
    const std::string below = std::string(" WHERE parent IN (SELECT id FROM ") + parents + ")";
    if (!storedCollections(*d.element).empty()) {
      const std::string children = "temp.doomed_" + std::to_string(depth + 1);
      connection_.exec(("CREATE TEMP TABLE IF NOT EXISTS " + children.substr(5) + "(id INTEGER PRIMARY KEY)").c_str());
      connection_.exec(("DELETE FROM " + children).c_str());
      connection_.exec(("INSERT INTO " + children + " SELECT id FROM " + d.column + below).c_str());
      removeChildRowsOf(*d.element, children, depth + 1);
    }
    connection_.exec((std::string("DELETE FROM ") + d.column + below).c_str());
  }
}

std::int64_t Store::deleteRecords(RecordKind kind, const std::u16string& container, const RecordSelection& selection) {
  if (!selection.all && selection.uids.empty() && !selection.from && !selection.to && !selection.match) {
    throw IllegalArgumentException(u"a delete names no records: give uids, a range, or all");
  }
  checkBeforeWriting();
  commit();
  const ElementSchema& s = schemaOf(kind);
  endWalkSnapshot();
  control("BEGIN IMMEDIATE");
  try {
    connection_.exec("CREATE TEMP TABLE IF NOT EXISTS doomed_0(id INTEGER PRIMARY KEY)");
    connection_.exec("DELETE FROM temp.doomed_0");
    std::string sql = "INSERT OR IGNORE INTO temp.doomed_0 SELECT id FROM records WHERE kind = ?1 AND container = ?2";
    if (!selection.uids.empty()) sql += " AND uid = ?3";
    const char* start = kind == RecordKind::Task ? "coalesce(start_date, due_date)" : "start_date";
    if (selection.from) sql += std::string(" AND ") + start + " >= ?4";
    if (selection.to) sql += std::string(" AND ") + start + " < ?5";
    Statement pick(connection_, sql);
    auto run = [&](const std::u16string* uid) {
      pick.restart();
      pick.bindInt(1, static_cast<std::int32_t>(kind));
      pick.bindText16(2, container);
      if (uid) pick.bindText16(3, *uid);
      if (selection.from) bindValue(pick, 4, ValueKind::Moment, Any(*selection.from));
      if (selection.to) bindValue(pick, 5, ValueKind::Moment, Any(*selection.to));
      pick.run();
    };
    if (selection.match) {
      // Each record is read as stored and judged; the chosen ones are listed by row.
      Statement add(connection_, "INSERT OR IGNORE INTO temp.doomed_0(id) VALUES(?1)");
      std::unique_ptr<RecordWalk> walk = walkRecords(kind, container, {}, {});
      Reference<Element> held = make<Element>(s);
      Element& record = *held;
      const int uidAt = s.find(u"Uid");
      while (walk->next(record)) {
        if (!selection.uids.empty()) {
          const std::u16string* uid = record.raw(uidAt).get<std::u16string>();
          if (!uid || std::find(selection.uids.begin(), selection.uids.end(), *uid) == selection.uids.end()) continue;
        }
        if (!selection.match(record)) continue;
        add.restart();
        add.bindInt64(1, record.rowId());
        add.run();
      }
    } else if (selection.uids.empty()) {
      run(nullptr);
    }
    for (const std::u16string& uid : selection.uids) {
      if (!selection.match) run(&uid);
    }
    removeChildRowsOf(s, "temp.doomed_0", 0);
    connection_.exec("DELETE FROM records WHERE id IN (SELECT id FROM temp.doomed_0)");
    const std::int64_t n = sqlite3_changes64(handle());
    control("COMMIT");
    return n;
  } catch (...) {
    if (!sqlite3_get_autocommit(handle())) sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Store::removeExceptionsOf(RecordKind kind, const std::u16string& container, const std::u16string& uid,
                               const std::vector<std::int64_t>& kept) {
  if (schemaVersion_ < 5 || uid.empty()) return;
  checkBeforeWriting();
  beginGroup();
  const ElementSchema& s = schemaOf(kind);
  std::vector<std::int64_t> stale;
  {
    Statement st(connection_,
                 "SELECT id FROM records WHERE kind = ?1 AND container = ?2 AND uid = ?3 AND recurrence_id IS NOT NULL");
    st.bindInt(1, static_cast<std::int32_t>(kind));
    st.bindText16(2, container);
    st.bindText16(3, uid);
    while (st.step()) {
      const std::int64_t id = st.columnInt64(0);
      if (std::find(kept.begin(), kept.end(), id) == kept.end()) stale.push_back(id);
    }
  }
  if (stale.empty()) return;
  control("SAVEPOINT stale_exceptions");
  try {
    for (std::int64_t id : stale) removeRecordRows(s, id);
    control("RELEASE stale_exceptions");
  } catch (...) {
    // The exceptions stay as they were; the group's records are not touched.
    if (!sqlite3_get_autocommit(handle())) {
      sqlite3_exec(handle(), "ROLLBACK TO stale_exceptions", nullptr, nullptr, nullptr);
      sqlite3_exec(handle(), "RELEASE stale_exceptions", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

std::map<std::u16string, std::vector<DateTime>> Store::recurrenceIds(RecordKind kind, const std::u16string& container) {
  std::map<std::u16string, std::vector<DateTime>> ids;
  if (schemaVersion_ < 5) return ids;
  Statement st(connection_,
               "SELECT uid, recurrence_id FROM records WHERE kind = ?1 AND container = ?2 AND recurrence_id IS NOT NULL "
               "AND uid IS NOT NULL");
  st.bindInt(1, static_cast<std::int32_t>(kind));
  st.bindText16(2, container);
  while (st.step()) {
    char buffer[64];
    if (auto at = parseDateTime(st.columnAscii(1, buffer))) ids[st.columnText16(0)].push_back(*at);
  }
  return ids;
}

void Store::insertChildren(const PropertyDef& def, Element& element, int index, std::int64_t parent) {
  if (!isStoredCollection(def)) return;
  if (def.kind == ValueKind::Participant) {
    Element* owner = element.participant(index);
    if (owner && !owner->isEmpty()) insertElement(def.column, *def.element, *owner, parent, -1);
    return;
  }
  auto& items = element.collection(index).elements();
  for (std::size_t k = 0; k < items.size(); ++k) {
    insertElement(def.column, *def.element, *items[k], parent, static_cast<std::int64_t>(k));
  }
}

void Store::insertElement(const char* table, const ElementSchema& s, Element& e, std::int64_t parent,
                          std::int64_t position) {
  Statement& st = cached(s, table, kInsert);
  st.bindInt64(1, parent);
  st.bindInt64(2, position);
  int at = 3;
  if (hasCountsColumn(s)) bindCounts(st, at++, s, e);
  for (int i : storedColumns(s)) bindValue(st, at++, s.properties[static_cast<std::size_t>(i)].kind, e.raw(i));
  st.run();
  std::int64_t id = sqlite3_last_insert_rowid(handle());
  for (std::size_t i = 0; i < s.properties.size(); ++i) {
    if (s.properties[i].kind == ValueKind::Collection) insertChildren(s.properties[i], e, static_cast<int>(i), id);
  }
}

std::unique_ptr<RecordWalk> Store::walkRecords(RecordKind kind, const std::u16string& container,
                                               const std::vector<Condition>& conditions,
                                               const std::vector<Ordering>& ordering) {
  const ElementSchema& s = schemaOf(kind);
  // Without conditions or an order the rows are read in storage order straight from the
  // table: no sort runs before the first row, so a damaged page stops the walk only there.
  bool plain = conditions.empty() && ordering.empty();
  std::string sql = std::string("SELECT id, 0, ") + (hasCounts_ ? kCountsColumn : "NULL") + columnList(s, schemaVersion_) +
                    " FROM records" + (plain ? " NOT INDEXED" : "") + " WHERE kind = ? AND container = ?";
  for (const Condition& c : conditions) {
    sql += std::string(" AND ") + s.properties[static_cast<std::size_t>(c.property)].column +
           (c.value.hasValue() ? " = ?" : " IS NULL");
  }
  sql += " ORDER BY ";
  for (const Ordering& o : ordering) {
    sql += s.properties[static_cast<std::size_t>(o.property)].column;
    sql += o.ascending ? " ASC, " : " DESC, ";
  }
  sql += "id";
  auto st = std::make_unique<Statement>(connection_, sql);
  st->bindInt(1, static_cast<std::int32_t>(kind));
  st->bindText16(2, container);
  int at = 3;
  for (const Condition& c : conditions) {
    if (c.value.hasValue()) bindValue(*st, at++, s.properties[static_cast<std::size_t>(c.property)].kind, c.value);
  }
  return std::make_unique<RecordWalk>(shared_from_this(), std::move(st), s);
}

std::int64_t Store::countRecords(RecordKind kind, const std::u16string& container) {
  Statement st(connection_, "SELECT count(*) FROM records WHERE kind = ?1 AND container = ?2");
  st.bindInt(1, static_cast<std::int32_t>(kind));
  st.bindText16(2, container);
  if (!st.step()) return 0;
  return st.columnInt64(0);
}

std::vector<std::string> Store::checkIntegrity() {
  std::vector<std::string> problems;
  try {
    Statement st(connection_, "PRAGMA integrity_check");
    while (st.step()) problems.push_back(withoutDatabaseName(st.columnText(0)));
  } catch (const Exception& e) {
    problems.push_back(toUtf8(e.Message));
  }
  if (problems.size() == 1 && problems.front() == "ok") problems.clear();
  return problems;
}

std::vector<std::string> Store::quickCheck() {
  std::vector<std::string> problems;
  try {
    Statement st(connection_, "PRAGMA quick_check(" + std::to_string(kQuickCheckProblems) + ")");
    while (st.step()) problems.push_back(withoutDatabaseName(st.columnText(0)));
  } catch (const Exception& e) {
    problems.push_back(toUtf8(e.Message));
  }
  if (problems.size() == 1 && problems.front() == "ok") problems.clear();
  // The quick check leaves index contents unchecked: an index that misses rows passes it,
  // and a query that runs through the index would miss those records without a word.
  // Counting both sides finds missing and surplus entries (not an entry that points at
  // the wrong row, which only the full check finds).
  // On a file that is not well formed the counts would only repeat what was found.
  const bool wellFormed = problems.empty();
  for (const StoredTable& t : storedTables()) {
    if (!wellFormed) break;
    if (t.since > schemaVersion_) continue;
    const std::string index = indexOf(t, schemaVersion_);
    try {
      Statement st(connection_, std::string("SELECT (SELECT count(*) FROM ") + t.name + " NOT INDEXED), (SELECT count(*) FROM " +
                                    t.name + " INDEXED BY " + index + ")");
      if (st.step() && st.columnInt64(0) != st.columnInt64(1)) {
        problems.push_back("index " + index + " holds " + std::to_string(st.columnInt64(1)) + " entries for " +
                           std::to_string(st.columnInt64(0)) + " rows of table " + t.name);
      }
    } catch (const Exception& e) {
      problems.push_back(toUtf8(e.Message));
    }
  }
  if (!problems.empty()) {
    std::string what = problems.front();
    if (problems.size() > 1) what += "; and " + countText(problems.size() - 1, problems.size() == 2 ? "more problem" : "more problems");
    connection_.markDamaged(what);
  }
  return problems;
}

// One stored row: its id, parent (0 for a record), position, counts and scalar values.
struct Store::Row {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::int64_t position = 0;
  bool countsKnown = false;
  bool countsReadable = true;
  std::vector<std::int32_t> counts;
  std::vector<Any> values;  // storedColumns order
};

// Where the elements of collections come from while they are filled.
class Store::RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows of the stored collection `def` below `parent`, in position order. The caller
  // takes their values once the collection is filled whole; ids, positions and counts stay.
  virtual std::vector<Row>& rowsOf(const PropertyDef& def, std::int64_t parent) = 0;
};

namespace {

// Statement column of the parent in a batch select: after id, position, counts and the values.
int parentColumn(const ElementSchema& s) { return kFirstValueColumn + static_cast<int>(storedColumns(s).size()); }

}  // namespace

Store::Row Store::readRowValues(const Statement& st, const ElementSchema& s) {
  Row row;
  row.id = st.columnInt64(0);
  row.position = st.columnInt64(1);
  if (!st.isNull(2)) {
    row.countsKnown = true;
    char buffer[64];
    auto parsed = parseCounts(st.columnAscii(2, buffer), storedCollections(s).size(), presentCollections(s));
    if (parsed) row.counts = std::move(*parsed);
    else row.countsReadable = false;
  }
  const auto& columns = storedColumns(s);
  row.values.reserve(columns.size());
  int at = kFirstValueColumn;
  for (int i : columns) appendColumnValue(row.values, st, at++, s.properties[static_cast<std::size_t>(i)].kind);
  return row;
}

void Store::applyRow(Row& row, Element& element, std::shared_ptr<ElementLoader> loader) {
  const ElementSchema& s = element.schema();
  if (!row.countsReadable) {
    connection_.failDamaged("the " + std::string(s.name) + " in row " + std::to_string(row.id) +
                            " has unreadable collection counts");
  }
  const auto& columns = storedColumns(s);
  for (std::size_t k = 0; k < columns.size(); ++k) element.setRaw(columns[k], std::move(row.values[k]));
  element.setLoader(std::move(loader), row.id, std::move(row.counts));
}

std::vector<Store::Row> Store::fetchRows(const ElementSchema& s, const char* table, std::span<const std::int64_t> parents) {
  std::vector<Row> rows;
  if (parents.empty()) return rows;
  std::vector<std::int64_t> sorted(parents.begin(), parents.end());
  std::sort(sorted.begin(), sorted.end());
  // Parents that lie close together (the records of a run in storage order, their reminders)
  // are read as one range of the parent index, which costs SQLite far less than a list of
  // values; the rows of the few parents between them are passed over.
  if (static_cast<std::uint64_t>(sorted.back() - sorted.front()) <= 2 * sorted.size()) {
    Statement& st = cached(s, table, kSelectRange);
    st.bindInt64(1, sorted.front());
    st.bindInt64(2, sorted.back());
    int parent = parentColumn(s);
    while (st.step()) {
      std::int64_t owner = st.columnInt64(parent);
      if (!std::binary_search(sorted.begin(), sorted.end(), owner)) continue;
      Row row = readRowValues(st, s);
      row.parent = owner;
      rows.push_back(std::move(row));
    }
    st.reset();
    return rows;
  }
  for (std::size_t from = 0; from < parents.size(); from += kBatchRecords) {
    Statement& st = cached(s, table, kSelectBatch);
    std::size_t n = std::min<std::size_t>(kBatchRecords, parents.size() - from);
    for (std::size_t k = 0; k < n; ++k) st.bindInt64(static_cast<int>(k + 1), parents[from + k]);
    int parent = parentColumn(s);
    while (st.step()) {
      Row row = readRowValues(st, s);
      row.parent = st.columnInt64(parent);
      rows.push_back(std::move(row));
    }
    st.reset();
  }
  return rows;
}

void Store::fillCollection(Element& element, int index, RowSource& source) {
  const ElementSchema& parentSchema = element.schema();
  const PropertyDef& def = parentSchema.properties[static_cast<std::size_t>(index)];
  const ElementSchema& s = *def.element;
  bool owner = def.kind == ValueKind::Participant;
  std::int64_t parent = element.rowId();
  auto damaged = [&](const std::string& what) {
    connection_.failDamaged("the " + std::string(parentSchema.name) + " in row " + std::to_string(parent) + " " + what);
  };
  std::vector<Reference<Element>> loaded;
  std::vector<Row*> taken;
  // A store of an older schema read as it is has no table for a newer collection.
  std::vector<Row> none;
  for (Row& r : def.since > schemaVersion_ ? none : source.rowsOf(def, parent)) {
    // The owner and the participants share a table: the owner stands at position -1.
    if ((r.position < 0) != owner) continue;
    // Elements come in position order; a position out of turn means rows are missing.
    if (r.position != (owner ? -1 : static_cast<std::int64_t>(loaded.size()))) {
      damaged("misses " + std::string(def.column) + " before position " + std::to_string(r.position));
    }
    if (!r.countsReadable) {
      connection_.failDamaged("the " + std::string(s.name) + " in row " + std::to_string(r.id) +
                              " has unreadable collection counts");
    }
    Reference<Element> e = make<Element>(s);
    e->setLoader(nullptr, r.id, r.counts);
    loaded.push_back(std::move(e));
    taken.push_back(&r);
  }
  const std::vector<std::int32_t>& expected = element.storedCounts();
  if (!expected.empty()) {
    const auto& collections = storedCollections(parentSchema);
    auto slot = static_cast<std::size_t>(std::find(collections.begin(), collections.end(), index) - collections.begin());
    if (slot < expected.size() && static_cast<std::size_t>(expected[slot]) != loaded.size()) {
      damaged("should have " + countText(static_cast<std::size_t>(expected[slot]), def.column) + ", the store gives " +
              std::to_string(loaded.size()));
    }
  }
  // Nested collections (the attachments of reminders) are filled right away.
  for (const Reference<Element>& e : loaded) {
    for (int i : storedCollections(s)) fillCollection(*e, i, source);
  }
  // Nothing raises from here on: the rows give up their values only to a collection that is
  // filled whole, so a load that failed finds them intact when it is tried again.
  const auto& columns = storedColumns(s);
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    std::vector<Any>& values = taken[k]->values;
    for (std::size_t c = 0; c < columns.size(); ++c) loaded[k]->setRaw(columns[c], std::move(values[c]));
  }
  if (owner) {
    element.setRaw(index, loaded.empty() ? Any() : Any(Reference<XPropertySet>(loaded.front().get())));
    return;
  }
  element.collection(index).elements() = std::move(loaded);
}

// Rows fetched for one parent at a time, for records read outside a walk's current run.
class Store::SingleSource final : public RowSource {
 public:
  explicit SingleSource(Store& store) : store_(store) {}
  std::vector<Row>& rowsOf(const PropertyDef& def, std::int64_t parent) override {
    std::int64_t one[] = {parent};
    kept_.push_back(store_.fetchRows(*def.element, def.column, one));
    return kept_.back();
  }

 private:
  Store& store_;
  std::vector<std::vector<Row>> kept_;
};

void Store::loadChildren(Element& element, int index) {
  if (!isStoredCollection(element.schema().properties[static_cast<std::size_t>(index)])) return;
  SingleSource source(*this);
  fillCollection(element, index, source);
}

// The records of a walk are read in runs of kBatchRecords rows; the collections of a run are
// fetched together, one query per table for the whole run, when the first of them is read.
class RecordWalk::Run final : public ElementLoader, public Store::RowSource {
 public:
  Run(std::weak_ptr<Store> store, std::string name, const ElementSchema& schema)
      : store_(std::move(store)), name_(std::move(name)), schema_(&schema) {}

  void load(Element& element, int index) override {
    std::shared_ptr<Store> store = store_.lock();
    if (!store) {
      throw IOException(fromUtf8("schedule store " + name_ + " is closed: the collections of this record cannot be read"));
    }
    if (!isStoredCollection(element.schema().properties[static_cast<std::size_t>(index)])) return;
    if (!std::binary_search(sortedIds_.begin(), sortedIds_.end(), element.rowId())) {
      store->loadChildren(element, index);  // a record of an earlier run
      return;
    }
    store->fillCollection(element, index, *this);
  }

  std::vector<Store::Row>& rowsOf(const PropertyDef& def, std::int64_t parent) override {
    Fetched& f = fetched_[def.column];
    if (!f.done) {
      std::shared_ptr<Store> store = store_.lock();
      // Top-level tables are fetched for every record of the run, nested ones for every
      // element of the run fetched so far (the reminders of all its records).
      std::vector<std::int64_t> parents;
      if (holds(*schema_, def)) {
        parents = ids_;
      } else {
        for (auto& [table, other] : fetched_) {
          if (!other.schema || !holds(*other.schema, def)) continue;
          for (const auto& [owner, rows] : other.byParent) {
            for (const Store::Row& r : rows) parents.push_back(r.id);
          }
        }
      }
      f.schema = def.element;
      for (Store::Row& r : store->fetchRows(*def.element, def.column, parents)) f.byParent[r.parent].push_back(std::move(r));
      f.done = true;
    }
    auto it = f.byParent.find(parent);
    return it == f.byParent.end() ? none_ : it->second;
  }

  void start(std::vector<std::int64_t> ids) {
    ids_ = std::move(ids);
    sortedIds_ = ids_;
    std::sort(sortedIds_.begin(), sortedIds_.end());
    fetched_.clear();
  }

 private:
  static bool holds(const ElementSchema& s, const PropertyDef& def) {
    return &def >= s.properties.data() && &def < s.properties.data() + s.properties.size();
  }

  struct Fetched {
    bool done = false;
    const ElementSchema* schema = nullptr;
    std::map<std::int64_t, std::vector<Store::Row>> byParent;
  };
  std::weak_ptr<Store> store_;
  std::string name_;
  const ElementSchema* schema_;
  std::vector<std::int64_t> ids_;
  std::vector<std::int64_t> sortedIds_;
  std::map<std::string_view, Fetched, std::less<>> fetched_;
  std::vector<Store::Row> none_;
};

RecordWalk::RecordWalk(std::shared_ptr<Store> store, std::unique_ptr<Statement> query, const ElementSchema& schema)
    : store_(std::move(store)), query_(std::move(query)), schema_(&schema),
      run_(std::make_shared<Run>(store_, store_->connection_.name(), schema)) {}

RecordWalk::~RecordWalk() { endSnapshot(); }

void RecordWalk::endSnapshot() noexcept {
  if (!snapshot_) return;
  snapshot_ = false;
  if (store_->snapshotWalk_ == this) store_->snapshotWalk_ = nullptr;
  // A read transaction has nothing to lose: a failed COMMIT is rolled back.
  if (sqlite3_get_autocommit(store_->handle()) == 0 &&
      sqlite3_exec(store_->handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK &&
      sqlite3_get_autocommit(store_->handle()) == 0) {
    sqlite3_exec(store_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Store::endWalkSnapshot() noexcept {
  if (snapshotWalk_) snapshotWalk_->endSnapshot();
}

void RecordWalk::rewind() noexcept {
  query_->restart();
  endSnapshot();
  rows_.clear();
  next_ = 0;
  failure_ = nullptr;
  ended_ = false;
}

void RecordWalk::fill() {
  const bool first = rows_.empty() && next_ == 0 && !snapshot_;
  rows_.clear();
  next_ = 0;
  std::vector<std::int64_t> ids;
  try {
    if (first && store_->snapshotWalk_ == nullptr && sqlite3_get_autocommit(store_->handle()) != 0) {
      store_->connection_.exec("BEGIN");
      snapshot_ = true;
      store_->snapshotWalk_ = this;
    }
    while (rows_.size() < static_cast<std::size_t>(kBatchRecords) && !ended_) {
      if (!query_->step()) {
        ended_ = true;
        break;
      }
      rows_.push_back(store_->readRowValues(*query_, *schema_));
      ids.push_back(rows_.back().id);
    }
  } catch (...) {
    // The rows before the failure are delivered first; the failure comes after them.
    failure_ = std::current_exception();
    ended_ = true;
  }
  run_->start(std::move(ids));
}

bool RecordWalk::next(Element& record) {
  if (next_ >= rows_.size()) {
    if (failure_) {
      std::exception_ptr e = failure_;
      failure_ = nullptr;
      rows_.clear();
      std::rethrow_exception(e);
    }
    if (ended_) {
      rewind();
      return false;
    }
    fill();
    if (rows_.empty()) return next(record);
  }
  record.clearValues();
  store_->applyRow(rows_[next_++], record, run_);
  return true;
}

}  // namespace si::host
