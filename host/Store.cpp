#include "host/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/StoreSchema.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

// The statements a store keeps per element schema and table.
enum Form : int { kInsert = 0, kSelectOwner = 1, kSelectItems = 2 };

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

std::string countText(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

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

std::shared_ptr<Store> Store::open(const std::string& path, const StoreOptions& options) {
  std::shared_ptr<Store> s(new Store());
  s->path_ = path;
  s->options_ = options;
  s->connection_.open(path, options.readOnly, options.busyTimeoutMs);
  s->loader_ = std::make_shared<Loader>(s, s->connection_.name());
  s->checkAndPrepare();
  return s;
}

Store::~Store() {
  commitQuietly();
  statements_.clear();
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
  // Answers whether the file holds a store (of a version this program reads).
  auto verify = [&]() {
    std::int64_t app = pragma("PRAGMA application_id");
    std::int64_t version = pragma("PRAGMA user_version");
    std::int64_t tables = pragma("SELECT count(*) FROM sqlite_schema");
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
  std::int64_t version = verify();
  if (options_.readOnly) {
    if (version == 0) throw IOException(u16(name + " is not a schedule store (an empty database)"));
    hasCounts_ = version >= 2;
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
  if (version == kSchemaVersion) return;
  if (version == 0) connection_.exec("PRAGMA encoding='UTF-16le'");
  control("BEGIN IMMEDIATE");
  try {
    // Another process may have created or upgraded the store since the check.
    std::int64_t now = verify();
    if (now == 0) {
      connection_.exec(createSchemaSql().c_str());
      connection_.exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    } else if (now == 1) {
      connection_.exec(upgradeFromVersion1Sql().c_str());
    }
    connection_.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    connection_.exec("COMMIT");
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
      sql = std::string("INSERT INTO ") + table + (records ? "(kind, container" : "(parent, position");
      if (hasCountsColumn(s)) sql += std::string(", ") + kCountsColumn;
      sql += columnList(s) + ") VALUES(" + placeholders(n + 2 + (hasCountsColumn(s) ? 1 : 0)) + ")";
    } else {
      sql = std::string("SELECT id, position, ") + (counts ? kCountsColumn : "NULL") + columnList(s) + " FROM " + table +
            " WHERE parent = ?1 AND " + (form == kSelectOwner ? "position = -1" : "position >= 0 ORDER BY position");
    }
    slot = std::make_unique<Statement>(connection_, sql);
  }
  slot->reset();
  return *slot;
}

void Store::control(const char* sql) {
  auto& slot = controls_[sql];
  if (!slot) slot = std::make_unique<Statement>(connection_, sql);
  slot->run();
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

std::int64_t Store::insertRecord(RecordKind kind, const std::u16string& container, Element& record) {
  checkWritable();
  const ElementSchema& s = schemaOf(kind);
  int lastModified = s.find(u"LastModified");
  if (!record.raw(lastModified).hasValue()) record.setRaw(lastModified, Any(nowUtc()));
  if (!groupOpen_) {
    control("BEGIN IMMEDIATE");
    groupOpen_ = true;
    groupCount_ = 0;
    groupStart_ = std::chrono::steady_clock::now();
  }
  std::int64_t id = 0;
  try {
    control("SAVEPOINT record");
    Statement& st = cached(s, "records", kInsert);
    st.bindInt(1, static_cast<std::int32_t>(kind));
    st.bindText16(2, container);
    bindCounts(st, 3, s, record);
    int at = 4;
    for (int i : storedColumns(s)) bindValue(st, at++, s.properties[static_cast<std::size_t>(i)].kind, record.raw(i));
    st.run();
    id = sqlite3_last_insert_rowid(handle());
    for (std::size_t i = 0; i < s.properties.size(); ++i) insertChildren(s.properties[i], record, static_cast<int>(i), id);
    control("RELEASE record");
  } catch (const Exception& e) {
    if (!sqlite3_get_autocommit(handle())) {
      // The group is still open: only this record goes. The error raised is the one that
      // matters; a rollback that fails too leaves SQLite's transaction state to say so.
      sqlite3_exec(handle(), "ROLLBACK TO record; RELEASE record", nullptr, nullptr, nullptr);
      throw;
    }
    // SQLite ended the whole transaction (a full disk, an I/O error): the group is gone.
    std::int32_t lost = groupCount_;
    groupOpen_ = false;
    groupCount_ = 0;
    if (lost == 0) throw;
    throw IOException(e.Message + u16("; the " + countText(static_cast<std::size_t>(lost), "records") +
                                      " of the open group are not stored"));
  }
  ++groupCount_;
  if (groupCount_ >= options_.groupRecords || std::chrono::steady_clock::now() - groupStart_ >= options_.groupTime) {
    commit();
  }
  return id;
}

void Store::bindCounts(Statement& st, int at, const ElementSchema& s, Element& element) {
  std::vector<std::int32_t> counts;
  for (int i : storedCollections(s)) {
    if (s.properties[static_cast<std::size_t>(i)].kind == ValueKind::Participant) {
      Element* owner = element.participant(i);
      counts.push_back(owner && !owner->isEmpty() ? 1 : 0);
    } else {
      counts.push_back(element.collection(i).getCount());
    }
  }
  st.bindText(at, formatCounts(counts));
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
  std::string sql = std::string("SELECT id, 0, ") + (hasCounts_ ? kCountsColumn : "NULL") + columnList(s) +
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
  return std::make_unique<RecordWalk>(shared_from_this(), std::move(st));
}

void Store::readRow(const Statement& query, Element& record) {
  const ElementSchema& s = record.schema();
  record.reset();
  int at = kFirstValueColumn;
  for (int i : storedColumns(s)) record.setRaw(i, columnValue(query, at++, s.properties[static_cast<std::size_t>(i)].kind));
  std::int64_t id = query.columnInt64(0);
  std::vector<std::int32_t> counts;
  if (!query.isNull(2)) {
    auto parsed = parseCounts(query.columnText(2), storedCollections(s).size());
    if (!parsed) {
      connection_.failDamaged("the " + std::string(s.name) + " in row " + std::to_string(id) +
                              " has unreadable collection counts");
    }
    counts = std::move(*parsed);
  }
  record.setLoader(loader_, id, std::move(counts));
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
    while (st.step()) problems.emplace_back(st.columnText(0));
  } catch (const Exception& e) {
    problems.push_back(toUtf8(e.Message));
  }
  if (problems.size() == 1 && problems.front() == "ok") problems.clear();
  return problems;
}

void Store::loadChildren(Element& element, int index) {
  const ElementSchema& parentSchema = element.schema();
  const PropertyDef& def = parentSchema.properties[static_cast<std::size_t>(index)];
  if (!isStoredCollection(def)) return;
  const ElementSchema& s = *def.element;
  bool owner = def.kind == ValueKind::Participant;
  std::int64_t parent = element.rowId();
  Statement& st = cached(s, def.column, owner ? kSelectOwner : kSelectItems);
  st.bindInt64(1, parent);
  std::vector<Reference<Element>> loaded;
  std::vector<std::int64_t> ids;
  std::vector<std::vector<std::int32_t>> nestedCounts;
  auto damaged = [&](const std::string& what) {
    st.reset();
    connection_.failDamaged("the " + std::string(parentSchema.name) + " in row " + std::to_string(parent) + " " + what);
  };
  while (st.step()) {
    // Elements come in position order; a position out of turn means rows are missing.
    std::int64_t position = st.columnInt64(1);
    if (position != (owner ? -1 : static_cast<std::int64_t>(loaded.size()))) {
      damaged("misses " + std::string(def.column) + " before position " + std::to_string(position));
    }
    Reference<Element> e = make<Element>(s);
    int at = kFirstValueColumn;
    for (int i : storedColumns(s)) e->setRaw(i, columnValue(st, at++, s.properties[static_cast<std::size_t>(i)].kind));
    std::vector<std::int32_t> counts;
    if (!st.isNull(2)) {
      auto parsed = parseCounts(st.columnText(2), storedCollections(s).size());
      if (!parsed) damaged("has " + std::string(def.column) + " with unreadable collection counts");
      counts = std::move(*parsed);
    }
    ids.push_back(st.columnInt64(0));
    nestedCounts.push_back(std::move(counts));
    loaded.push_back(e);
  }
  st.reset();
  const std::vector<std::int32_t>& expected = element.storedCounts();
  if (!expected.empty()) {
    auto collections = storedCollections(parentSchema);
    auto slot = static_cast<std::size_t>(std::find(collections.begin(), collections.end(), index) - collections.begin());
    if (slot < expected.size() && static_cast<std::size_t>(expected[slot]) != loaded.size()) {
      damaged("should have " + countText(static_cast<std::size_t>(expected[slot]), def.column) + ", the store gives " +
              std::to_string(loaded.size()));
    }
  }
  // Nested collections (the attachments of reminders) are read right away.
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    for (std::size_t i = 0; i < s.properties.size(); ++i) {
      if (s.properties[i].kind == ValueKind::Collection && s.properties[i].column) {
        loaded[k]->setLoader(loader_, ids[k], nestedCounts[k]);
        (void)loaded[k]->raw(static_cast<int>(i));
      }
    }
    loaded[k]->setLoader(nullptr, ids[k]);
  }
  if (owner) {
    if (!loaded.empty()) element.setRaw(index, Any(Reference<XPropertySet>(loaded.front().get())));
    else element.setRaw(index, Any());
    return;
  }
  element.collection(index).elements() = std::move(loaded);
}

RecordWalk::RecordWalk(std::shared_ptr<Store> store, std::unique_ptr<Statement> query)
    : store_(std::move(store)), query_(std::move(query)) {}

RecordWalk::~RecordWalk() = default;

void RecordWalk::rewind() noexcept { query_->restart(); }

bool RecordWalk::next(Element& record) {
  if (!query_->step()) {
    rewind();
    return false;
  }
  store_->readRow(*query_, record);
  return true;
}

}  // namespace si::host
