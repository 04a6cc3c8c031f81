#include "host/Store.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE records(
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  container TEXT NOT NULL,
  uid TEXT, title TEXT, description TEXT, location TEXT, categories TEXT, time_zone_uid TEXT,
  start_date TEXT, end_date TEXT, due_date TEXT, completion_date TEXT, close_date TEXT,
  last_modified TEXT,
  day_event INTEGER, busy_type INTEGER, owner_version INTEGER, type INTEGER, priority INTEGER,
  access_level INTEGER, archived INTEGER, method INTEGER, task_state INTEGER,
  completion_percentage INTEGER,
  related_objects BLOB, reference_list BLOB);
CREATE INDEX records_by_container ON records(kind, container, uid);
CREATE TABLE participants(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  address TEXT, name TEXT, role INTEGER, state INTEGER, notes TEXT, resource_uid TEXT,
  update_calendar INTEGER);
CREATE INDEX participants_by_parent ON participants(parent, position);
CREATE TABLE links(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  name TEXT, url TEXT);
CREATE INDEX links_by_parent ON links(parent, position);
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  mime_type TEXT, data BLOB);
CREATE INDEX attachments_by_parent ON attachments(parent, position);
CREATE TABLE reminders(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  type INTEGER, offset_seconds INTEGER, action TEXT, summary TEXT, description TEXT);
CREATE INDEX reminders_by_parent ON reminders(parent, position);
CREATE TABLE reminder_attachments(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  mime_type TEXT, data BLOB);
CREATE INDEX reminder_attachments_by_parent ON reminder_attachments(parent, position);
CREATE TABLE recurrences(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,
  type INTEGER, frequency INTEGER, only_week_days INTEGER, week_days TEXT, by_week_day INTEGER,
  day_of_month INTEGER, week_number INTEGER, week_day INTEGER, month INTEGER, end_date TEXT,
  exceptions TEXT);
CREATE INDEX recurrences_by_parent ON recurrences(parent, position);
)sql";

std::u16string u16(std::string_view s) { return fromUtf8(s); }

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw IOException(u16(what) + u": " + u16(db ? sqlite3_errmsg(db) : "out of memory"));
}

bool isScalar(ValueKind k) {
  return k != ValueKind::Collection && k != ValueKind::Participant && k != ValueKind::AnyValue;
}

// The scalar, stored properties of a schema, in schema order.
std::vector<int> storedColumns(const ElementSchema& s) {
  std::vector<int> out;
  for (std::size_t i = 0; i < s.properties.size(); ++i) {
    if (s.properties[i].column && isScalar(s.properties[i].kind)) out.push_back(static_cast<int>(i));
  }
  return out;
}

std::string columnList(const ElementSchema& s) {
  std::string out;
  for (int i : storedColumns(s)) {
    out += ", ";
    out += s.properties[static_cast<std::size_t>(i)].column;
  }
  return out;
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

template <class T>
std::string joinNumbers(const Sequence<T>& s, std::string (*format)(const T&)) {
  std::string out;
  for (std::int32_t i = 0; i < s.getLength(); ++i) {
    if (i) out += ',';
    out += format(s[i]);
  }
  return out;
}

std::string formatInt16(const std::int16_t& v) { return std::to_string(v); }

void bindText(sqlite3_stmt* st, int at, const std::string& text) {
  sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindValue(sqlite3_stmt* st, int at, ValueKind kind, const Any& v) {
  if (!v.hasValue()) {
    sqlite3_bind_null(st, at);
    return;
  }
  switch (kind) {
    case ValueKind::Bool: sqlite3_bind_int(st, at, *v.get<bool>() ? 1 : 0); break;
    case ValueKind::Int16: sqlite3_bind_int(st, at, *v.get<std::int16_t>()); break;
    case ValueKind::Int32: sqlite3_bind_int(st, at, *v.get<std::int32_t>()); break;
    case ValueKind::String: {
      const std::u16string& s = *v.get<std::u16string>();
      sqlite3_bind_text16(st, at, s.empty() ? u"" : s.data(), static_cast<int>(s.size() * 2), SQLITE_STATIC);
      break;
    }
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: bindText(st, at, formatDateTime(*v.get<DateTime>())); break;
    case ValueKind::Date: bindText(st, at, formatDate(*v.get<Date>())); break;
    case ValueKind::Int16List: bindText(st, at, joinNumbers(*v.get<Sequence<std::int16_t>>(), &formatInt16)); break;
    case ValueKind::DateList: bindText(st, at, joinNumbers(*v.get<Sequence<Date>>(), &formatDate)); break;
    case ValueKind::StringList: {
      std::string blob;
      for (const std::u16string& s : *v.get<Sequence<std::u16string>>()) {
        auto n = static_cast<std::uint32_t>(s.size());
        for (int b = 0; b < 4; ++b) blob += static_cast<char>((n >> (8 * b)) & 0xFF);
        for (char16_t c : s) {
          blob += static_cast<char>(c & 0xFF);
          blob += static_cast<char>(c >> 8);
        }
      }
      sqlite3_bind_blob(st, at, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      break;
    }
    case ValueKind::Bytes: {
      const auto& b = *v.get<Sequence<std::int8_t>>();
      if (b.getLength() == 0) {
        sqlite3_bind_zeroblob(st, at, 0);
      } else {
        sqlite3_bind_blob(st, at, b.getConstArray(), b.getLength(), SQLITE_STATIC);
      }
      break;
    }
    case ValueKind::AnyValue:
    case ValueKind::Collection:
    case ValueKind::Participant: sqlite3_bind_null(st, at); break;
  }
}

std::string_view columnText(sqlite3_stmt* st, int at) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, at));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, at))) : std::string_view();
}

template <class T, class Parse>
Any splitList(std::string_view text, Parse parse) {
  Sequence<T> out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    if (auto v = parse(text.substr(0, comma))) out.vector().push_back(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return Any(std::move(out));
}

std::optional<std::int16_t> parseInt16(std::string_view s) {
  std::int16_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

Any columnValue(sqlite3_stmt* st, int at, ValueKind kind) {
  if (sqlite3_column_type(st, at) == SQLITE_NULL) return Any();
  switch (kind) {
    case ValueKind::Bool: return Any(sqlite3_column_int(st, at) != 0);
    case ValueKind::Int16: return Any(static_cast<std::int16_t>(sqlite3_column_int(st, at)));
    case ValueKind::Int32: return Any(static_cast<std::int32_t>(sqlite3_column_int(st, at)));
    case ValueKind::String: {
      const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(st, at));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes16(st, at)) / 2;
      return Any(p ? std::u16string(p, n) : std::u16string());
    }
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: {
      auto v = parseDateTime(columnText(st, at));
      return v ? Any(*v) : Any();
    }
    case ValueKind::Date: {
      auto v = parseDate(columnText(st, at));
      return v ? Any(*v) : Any();
    }
    case ValueKind::Int16List: return splitList<std::int16_t>(columnText(st, at), &parseInt16);
    case ValueKind::DateList: return splitList<Date>(columnText(st, at), &parseDate);
    case ValueKind::StringList: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, at));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, at));
      Sequence<std::u16string> out;
      std::size_t i = 0;
      while (p && i + 4 <= n) {
        std::uint32_t len = std::uint32_t{p[i]} | std::uint32_t{p[i + 1]} << 8 | std::uint32_t{p[i + 2]} << 16 |
                            std::uint32_t{p[i + 3]} << 24;
        i += 4;
        if (len > (n - i) / 2) break;
        std::u16string s(len, u'\0');
        for (std::uint32_t k = 0; k < len; ++k, i += 2) s[k] = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        out.vector().push_back(std::move(s));
      }
      return Any(std::move(out));
    }
    case ValueKind::Bytes: {
      const auto* p = static_cast<const std::int8_t*>(sqlite3_column_blob(st, at));
      int n = sqlite3_column_bytes(st, at);
      return Any(p ? Sequence<std::int8_t>(p, n) : Sequence<std::int8_t>());
    }
    case ValueKind::AnyValue:
    case ValueKind::Collection:
    case ValueKind::Participant: break;
  }
  return Any();
}

DateTime nowUtc() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  DateTime t = DateTime::fromSeconds(ms / 1000);
  t.time.HundredthSeconds = static_cast<std::uint16_t>(ms % 1000 / 10);
  return t;
}

}  // namespace

const ElementSchema& schemaOf(RecordKind kind) noexcept {
  return kind == RecordKind::Task ? schema::kTask : schema::kEvent;
}

// Dates: the year may be negative or above 9999 and the fields out of range; the text keeps
// them as they are.
std::string formatDate(const Date& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", v.Year, static_cast<unsigned>(v.Month), static_cast<unsigned>(v.Day));
  return buf;
}

std::string formatDateTime(const DateTime& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02u:%02u:%02u.%02u", formatDate(v.date).c_str(), static_cast<unsigned>(v.time.Hours),
                static_cast<unsigned>(v.time.Minutes), static_cast<unsigned>(v.time.Seconds),
                static_cast<unsigned>(v.time.HundredthSeconds));
  return buf;
}

namespace {
// Reads `count` numbers separated by the characters of `seps`; the first may be negative.
bool readFields(std::string_view text, const char* seps, long* out, int count) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < count; ++i) {
    auto r = std::from_chars(p, end, out[i]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    if (i + 1 < count) {
      if (p == end || *p != seps[i]) return false;
      ++p;
    }
    if (i > 0 && out[i] < 0) return false;
  }
  return p == end;
}
}  // namespace

std::optional<Date> parseDate(std::string_view text) {
  long f[3];
  if (!readFields(text, "--", f, 3)) return std::nullopt;
  return Date(static_cast<std::uint16_t>(f[2]), static_cast<std::uint16_t>(f[1]), static_cast<std::int16_t>(f[0]));
}

std::optional<DateTime> parseDateTime(std::string_view text) {
  long f[7];
  if (!readFields(text, "-- ::.", f, 7)) return std::nullopt;
  return DateTime(Date(static_cast<std::uint16_t>(f[2]), static_cast<std::uint16_t>(f[1]), static_cast<std::int16_t>(f[0])),
                  Time(static_cast<std::uint16_t>(f[3]), static_cast<std::uint16_t>(f[4]), static_cast<std::uint16_t>(f[5]),
                       static_cast<std::uint16_t>(f[6])));
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
      SQLITE_OK) {
    fail(db, "cannot prepare a statement of the schedule store");
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw IOException(u"schedule store: " + u16(msg));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

class Store::Loader final : public ElementLoader {
 public:
  explicit Loader(Store* store) : store_(store) {}
  void load(Element& element, int index) override {
    if (store_) store_->loadChildren(element, index);
  }
  void detach() { store_ = nullptr; }

 private:
  Store* store_;
};

std::shared_ptr<Store> Store::open(const std::string& path, const StoreOptions& options) {
  std::shared_ptr<Store> s(new Store());
  s->path_ = path;
  s->options_ = options;
  s->loader_ = std::make_shared<Loader>(s.get());
  bool memory = path.empty();
  int rc = sqlite3_open_v2(memory ? ":memory:" : path.c_str(), &s->db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) fail(s->db_, "cannot open the schedule store " + path);
  sqlite3_extended_result_codes(s->db_, 1);
  sqlite3_busy_timeout(s->db_, options.busyTimeoutMs);
  s->checkAndPrepare(memory);
  return s;
}

Store::~Store() {
  loader_->detach();
  statements_.clear();
  sqlite3_close_v2(db_);
}

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw IOException(u"schedule store " + u16(path_) + u": " + u16(msg));
  }
}

void Store::checkAndPrepare(bool memory) {
  const std::u16string name = memory ? u"(in memory)" : u16(path_);
  auto pragmaInt = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::int64_t v = 0;
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) v = sqlite3_column_int64(st, 0), rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      if ((rc & 0xFF) == SQLITE_NOTADB) throw IOException(name + u" is not a schedule store (not an SQLite database)");
      throw IOException(u"cannot read the schedule store " + name + u": " + u16(sqlite3_errmsg(db_)));
    }
    return v;
  };
  auto verify = [&]() {
    std::int64_t app = pragmaInt("PRAGMA application_id");
    std::int64_t version = pragmaInt("PRAGMA user_version");
    std::int64_t tables = pragmaInt("SELECT count(*) FROM sqlite_schema");
    if (app == kApplicationId) {
      if (version > kSchemaVersion) {
        throw IOException(name + u" is a schedule store of a newer schema (version " + u16(std::to_string(version)) +
                          u"); this program reads schema version " + u16(std::to_string(kSchemaVersion)));
      }
      if (version < 1) throw IOException(name + u" is a damaged schedule store (no schema version)");
      return true;
    }
    if (app != 0 || tables != 0) throw IOException(name + u" is not a schedule store (an SQLite database of another kind)");
    return false;
  };
  bool exists = verify();
  if (!memory) {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
  }
  if (exists) return;
  exec("PRAGMA encoding='UTF-16le'");
  exec("BEGIN IMMEDIATE");
  try {
    // Another process may have created the store since the check.
    if (!verify()) {
      exec(kCreateSchema);
      exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
      exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

const ZoneDatabase& Store::zones() {
  if (!zones_) {
    zones_ = ZoneDatabase::load(options_.zoneDirectory.empty() ? ZoneDatabase::defaultDirectory() : options_.zoneDirectory);
  }
  return *zones_;
}

Statement& Store::cached(const void* key, const char* table, bool owner, bool insert) {
  auto& slot = statements_[{key, table, owner, insert}];
  if (!slot) {
    const auto& s = *static_cast<const ElementSchema*>(key);
    std::string sql;
    std::size_t n = storedColumns(s).size();
    if (insert && std::strcmp(table, "records") == 0) {
      sql = "INSERT INTO records(kind, container" + columnList(s) + ") VALUES(" + placeholders(n + 2) + ")";
    } else if (insert) {
      sql = std::string("INSERT INTO ") + table + "(parent, position" + columnList(s) + ") VALUES(" +
            placeholders(n + 2) + ")";
    } else {
      sql = "SELECT id" + columnList(s) + " FROM " + table + " WHERE parent = ?1 AND " +
            (owner ? "position = -1" : "position >= 0 ORDER BY position");
    }
    slot = std::make_unique<Statement>(db_, sql);
  }
  slot->reset();
  return *slot;
}

std::int64_t Store::insertRecord(RecordKind kind, const std::u16string& container, Element& record) {
  const ElementSchema& s = schemaOf(kind);
  int lastModified = s.find(u"LastModified");
  if (!record.raw(lastModified).hasValue()) record.setRaw(lastModified, Any(nowUtc()));
  exec("BEGIN IMMEDIATE");
  try {
    Statement& st = cached(&s, "records", false, true);
    sqlite3_bind_int(st.get(), 1, static_cast<int>(kind));
    sqlite3_bind_text16(st.get(), 2, container.empty() ? u"" : container.data(), static_cast<int>(container.size() * 2),
                        SQLITE_STATIC);
    int at = 3;
    for (int i : storedColumns(s)) bindValue(st.get(), at++, s.properties[static_cast<std::size_t>(i)].kind, record.raw(i));
    st.step();
    st.reset();
    std::int64_t id = sqlite3_last_insert_rowid(db_);
    for (std::size_t i = 0; i < s.properties.size(); ++i) insertChildren(s.properties[i], record, static_cast<int>(i), id);
    exec("COMMIT");
    return id;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Store::insertChildren(const PropertyDef& def, Element& element, int index, std::int64_t parent) {
  if (!def.column) return;
  if (def.kind == ValueKind::Participant) {
    Element* owner = element.participant(index);
    if (owner && !owner->isEmpty()) insertElement(def.column, *def.element, *owner, parent, -1);
  } else if (def.kind == ValueKind::Collection) {
    auto& items = element.collection(index).elements();
    for (std::size_t k = 0; k < items.size(); ++k) {
      insertElement(def.column, *def.element, *items[k], parent, static_cast<std::int64_t>(k));
    }
  }
}

void Store::insertElement(const char* table, const ElementSchema& s, Element& e, std::int64_t parent,
                          std::int64_t position) {
  Statement& st = cached(&s, table, false, true);
  sqlite3_bind_int64(st.get(), 1, parent);
  sqlite3_bind_int64(st.get(), 2, position);
  int at = 3;
  for (int i : storedColumns(s)) bindValue(st.get(), at++, s.properties[static_cast<std::size_t>(i)].kind, e.raw(i));
  st.step();
  st.reset();
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  for (std::size_t i = 0; i < s.properties.size(); ++i) {
    if (s.properties[i].kind == ValueKind::Collection) insertChildren(s.properties[i], e, static_cast<int>(i), id);
  }
}

std::unique_ptr<Statement> Store::queryRecords(RecordKind kind, const std::u16string& container,
                                               const std::vector<Condition>& conditions,
                                               const std::vector<Ordering>& ordering) {
  const ElementSchema& s = schemaOf(kind);
  std::string sql = "SELECT id" + columnList(s) + " FROM records WHERE kind = ? AND container = ?";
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
  auto st = std::make_unique<Statement>(db_, sql);
  sqlite3_bind_int(st->get(), 1, static_cast<int>(kind));
  sqlite3_bind_text16(st->get(), 2, container.empty() ? u"" : container.data(), static_cast<int>(container.size() * 2),
                      SQLITE_TRANSIENT);
  int at = 3;
  for (const Condition& c : conditions) {
    if (!c.value.hasValue()) continue;
    ValueKind k = s.properties[static_cast<std::size_t>(c.property)].kind;
    if (k == ValueKind::String) {
      const std::u16string& v = *c.value.get<std::u16string>();
      sqlite3_bind_text16(st->get(), at++, v.empty() ? u"" : v.data(), static_cast<int>(v.size() * 2), SQLITE_TRANSIENT);
    } else {
      bindValue(st->get(), at++, k, c.value);
    }
  }
  return st;
}

void Store::readRecordRow(const Statement& query, Element& record) {
  const ElementSchema& s = record.schema();
  sqlite3_stmt* st = query.get();
  record.reset();
  int at = 1;
  for (int i : storedColumns(s)) record.setRaw(i, columnValue(st, at++, s.properties[static_cast<std::size_t>(i)].kind));
  record.setLoader(loader_, sqlite3_column_int64(st, 0));
}

std::int64_t Store::countRecords(RecordKind kind, const std::u16string& container) {
  Statement st(db_, "SELECT count(*) FROM records WHERE kind = ?1 AND container = ?2");
  sqlite3_bind_int(st.get(), 1, static_cast<int>(kind));
  sqlite3_bind_text16(st.get(), 2, container.empty() ? u"" : container.data(), static_cast<int>(container.size() * 2),
                      SQLITE_STATIC);
  st.step();
  return sqlite3_column_int64(st.get(), 0);
}

void Store::loadChildren(Element& element, int index) {
  const PropertyDef& def = element.schema().properties[static_cast<std::size_t>(index)];
  if (!def.column) return;
  const ElementSchema& s = *def.element;
  bool owner = def.kind == ValueKind::Participant;
  Statement& st = cached(&s, def.column, owner, false);
  sqlite3_bind_int64(st.get(), 1, element.rowId());
  std::vector<Reference<Element>> loaded;
  std::vector<std::int64_t> ids;
  while (st.step()) {
    Reference<Element> e = make<Element>(s);
    int at = 1;
    for (int i : storedColumns(s)) e->setRaw(i, columnValue(st.get(), at++, s.properties[static_cast<std::size_t>(i)].kind));
    ids.push_back(sqlite3_column_int64(st.get(), 0));
    loaded.push_back(e);
  }
  st.reset();
  // Nested collections (the attachments of reminders) are read right away.
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    for (std::size_t i = 0; i < s.properties.size(); ++i) {
      if (s.properties[i].kind == ValueKind::Collection && s.properties[i].column) {
        loaded[k]->setLoader(loader_, ids[k]);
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
  auto& items = element.collection(index).elements();
  items = std::move(loaded);
}

}  // namespace si::host
