// The schedule store: one SQLite database holding event and task records with their
// collections, and the zone database the host computes with.
//
// Storage. A store is one database file in WAL journal mode with synchronous=NORMAL (a
// commit survives the kill of the process at any moment; the last commits before a power
// loss may be lost), or an in-memory database when no path is given. Text is kept in
// UTF-16 so that every string (NUL, quotes, unpaired surrogates, non-BMP text) reads back
// exactly. Each insertRecord is one transaction: the record and all its collections are
// stored together or not at all. SQL takes values only through bound parameters; table and
// column names come from the tables of Schema.h.
//
// Schema (version 1, PRAGMA application_id 0x53494348 "SICH", PRAGMA user_version 1):
//   records(id, kind 0 event / 1 task, container, one column per scalar property)
//   participants(id, parent -> records.id, position, ...)   position -1 holds the "Owner"
//   links, attachments, reminders, recurrences(id, parent -> records.id, position, ...)
//   reminder_attachments(id, parent -> reminders.id, position, mime_type, data)
// A NULL column is a property without value. Date-times are text "YYYY-MM-DD HH:MM:SS.hh"
// in UTC, dates "YYYY-MM-DD", lists of numbers or dates comma-separated text, string lists
// a blob of length-prefixed UTF-16 strings, byte sequences a blob.
//
// Opening a file that is not an SQLite database, an SQLite database of another program or a
// store of a newer schema raises IOException and writes nothing. Several processes may
// open one store: readers go on while one process writes; a second writer waits up to the
// busy timeout. A store object serves one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/Elements.h"
#include "host/TimeZones.h"

struct sqlite3;
struct sqlite3_stmt;

namespace si::host {

enum class RecordKind : std::int32_t { Event = 0, Task = 1 };

[[nodiscard]] const ElementSchema& schemaOf(RecordKind kind) noexcept;

struct StoreOptions {
  std::string zoneDirectory;  // empty: ZoneDatabase::defaultDirectory()
  int busyTimeoutMs = 10000;
};

// One prepared statement (finalized on destruction).
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] sqlite3_stmt* get() const noexcept { return stmt_; }
  // Raises IOException with the database's message on an error.
  bool step();
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One condition of a record query: column = value, or column IS NULL for an empty value.
struct Condition {
  int property;  // index into the kind's schema
  Any value;     // the stored form
};
struct Ordering {
  int property;
  bool ascending = true;
};

class Store : public std::enable_shared_from_this<Store> {
 public:
  static constexpr std::int32_t kApplicationId = 0x53494348;
  static constexpr std::int32_t kSchemaVersion = 1;

  // Opens or creates the store at `path` (empty: in memory). Raises IOException.
  static std::shared_ptr<Store> open(const std::string& path, const StoreOptions& options = {});
  ~Store();

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] const ZoneDatabase& zones();

  // Stores `record` as a new record of `kind` in `container`, in one transaction; returns
  // its row id. "LastModified" is set to now when it holds no value.
  std::int64_t insertRecord(RecordKind kind, const std::u16string& container, Element& record);

  // A statement over the records selected; each row is read with readRecordRow.
  std::unique_ptr<Statement> queryRecords(RecordKind kind, const std::u16string& container,
                                          const std::vector<Condition>& conditions,
                                          const std::vector<Ordering>& ordering);
  // Fills `record` from the current row of a statement made by queryRecords; its
  // collections load on first use.
  void readRecordRow(const Statement& query, Element& record);
  // Number of records of `kind` in `container`.
  std::int64_t countRecords(RecordKind kind, const std::u16string& container);

  [[nodiscard]] sqlite3* handle() const noexcept { return db_; }

 private:
  class Loader;
  Store() = default;
  void checkAndPrepare(bool memory);
  void exec(const char* sql);
  Statement& cached(const void* key, const char* table, bool owner, bool insert);
  void insertChildren(const PropertyDef& def, Element& element, int index, std::int64_t parent);
  void insertElement(const char* table, const ElementSchema& schema, Element& element, std::int64_t parent,
                     std::int64_t position);
  void loadChildren(Element& element, int index);

  sqlite3* db_ = nullptr;
  std::string path_;
  StoreOptions options_;
  std::shared_ptr<const ZoneDatabase> zones_;
  std::shared_ptr<Loader> loader_;
  std::map<std::tuple<const void*, const char*, bool, bool>, std::unique_ptr<Statement>> statements_;
};

// The stored text of a date-time or a date, and back (nullopt for malformed text).
[[nodiscard]] std::string formatDateTime(const DateTime& v);
[[nodiscard]] std::optional<DateTime> parseDateTime(std::string_view text);
[[nodiscard]] std::string formatDate(const Date& v);
[[nodiscard]] std::optional<Date> parseDate(std::string_view text);

}  // namespace si::host
