/*
 * Turns the property tables into SQL text: the statements of a new store and those of each step
 * from an older schema version. storedTables walks the event and task schemas once and keeps the
 * result; creation and upgrade both loop over that list, so a property added to a schema reaches
 * both. Nothing runs here, the functions only return text. The steps build on each other, and each
 * fits only a store at the version just before it.
 */
#include "host/StoreSchema.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "host/StoredValues.h"

namespace si::host {

namespace {

// Walks depth first, so an owning table precedes the tables nested in it. A name already listed is
// skipped together with its nested collections: the first property that names a table decides its
// schema and version.
void addTables(const ElementSchema& s, std::vector<StoredTable>& out) {
  for (const PropertyDef& d : s.properties) {
    if (!isStoredCollection(d)) continue;
    bool known = std::any_of(out.begin(), out.end(), [&](const StoredTable& t) { return std::strcmp(t.name, d.column) == 0; });
    if (known) continue;
    out.push_back({d.column, d.element, !storedCollections(*d.element).empty(), d.since});
    addTables(*d.element, out);
  }
}

// Columns are merged by name: when events and tasks share one, it is listed once with the SQL type
// of the first definition.
void addColumns(const ElementSchema& s, std::vector<std::pair<std::string, std::string>>& out) {
  for (int i : storedColumns(s)) {
    const PropertyDef& d = s.properties[static_cast<std::size_t>(i)];
    bool known = std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.first == d.column; });
    if (!known) out.emplace_back(d.column, sqlType(d.kind));
  }
}

}  // namespace

const std::vector<StoredTable>& storedTables() {
  static const std::vector<StoredTable> tables = [] {
    // The records entry keeps the default `since` of 1, so no later step tries to create it again.
    std::vector<StoredTable> out{{"records", &schema::kEvent, true}};
    addTables(schema::kEvent, out);
    addTables(schema::kTask, out);
    return out;
  }();
  return tables;
}

std::string indexOf(const StoredTable& table, std::int64_t version) {
  if (std::strcmp(table.name, "records") != 0) return std::string(table.name) + "_by_parent";
  return version >= 3 ? "records_by_key" : "records_by_container";
}

std::vector<std::pair<std::string, std::string>> tableColumns(const StoredTable& table) {
  std::vector<std::pair<std::string, std::string>> out;
  addColumns(*table.schema, out);
  if (std::strcmp(table.name, "records") == 0) addColumns(schema::kTask, out);
  return out;
}

namespace {

std::string createTableSql(const StoredTable& t) {
  bool records = std::strcmp(t.name, "records") == 0;
  std::string sql = std::string("CREATE TABLE ") + t.name + "(\n  id INTEGER PRIMARY KEY,\n";
  sql += records ? std::string("  kind INTEGER NOT NULL,\n  container TEXT NOT NULL,\n  ") + kCopyColumn + " INTEGER NOT NULL DEFAULT 0"
                 : std::string("  parent INTEGER NOT NULL,\n  position INTEGER NOT NULL");
  for (const auto& [column, type] : tableColumns(t)) sql += ",\n  " + column + " " + type;
  if (t.hasCounts) sql += std::string(",\n  ") + kCountsColumn + " TEXT";
  sql += ");\n";
  sql += records ? recordKeyIndexSql() : "CREATE INDEX " + indexOf(t) + " ON " + t.name + "(parent, position);\n";
  return sql;
}

// The columns a schema gained at `version`, not yet in `out`.
void addColumnsSince(const ElementSchema& s, std::int32_t version, std::vector<std::pair<std::string, std::string>>& out) {
  for (int i : storedColumns(s)) {
    const PropertyDef& d = s.properties[static_cast<std::size_t>(i)];
    // A property that events and tasks share must yield one ALTER TABLE; SQLite refuses a second
    // column of the same name.
    bool known = std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.first == d.column; });
    if (d.since == version && !known) out.emplace_back(d.column, sqlType(d.kind));
  }
}

// ",0" for each collection `s` gained at `version`.
std::string zeroCountsSince(const ElementSchema& s, std::int32_t version) {
  std::string zeros;
  bool added = false;
  for (int i : storedCollections(s)) {
    const bool now = s.properties[static_cast<std::size_t>(i)].since == version;
    // Counts are matched by position, so appending zeros is right only when the new collections
    // come last: "2,0,1" with one collection added becomes "2,0,1,0".
    assert((now || !added) && "a schema step adds collections after the older ones");
    added = added || now;
    if (now) zeros += ",0";
  }
  return zeros;
}

}  // namespace

std::string createSchemaSql() {
  std::string sql;
  for (const StoredTable& t : storedTables()) sql += createTableSql(t);
  return sql;
}

std::string upgradeAddingSql(std::int32_t version) {
  std::string sql;
  for (const StoredTable& t : storedTables()) {
    // A table new in this step is created whole, index included, and has no rows whose counts need
    // extending.
    if (t.since == version) {
      sql += createTableSql(t);
      continue;
    }
    const bool records = std::strcmp(t.name, "records") == 0;
    std::vector<std::pair<std::string, std::string>> added;
    addColumnsSince(*t.schema, version, added);
    if (records) addColumnsSince(schema::kTask, version, added);
    for (const auto& [column, type] : added) sql += std::string("ALTER TABLE ") + t.name + " ADD COLUMN " + column + " " + type + ";\n";
    if (!t.hasCounts) continue;
    // A row stored before the step holds no element of a collection added by it.
    const std::string counts = kCountsColumn;
    auto zeroCounts = [&](const ElementSchema& s, const char* where) {
      const std::string zeros = zeroCountsSince(s, version);
      if (zeros.empty()) return;
      sql += std::string("UPDATE ") + t.name + " SET " + counts + " = " + counts + " || '" + zeros + "' WHERE " + counts +
             " IS NOT NULL" + where + ";\n";
    };
    // Events and tasks share the table but not the list of collections, so each kind gets the
    // zeros of its own schema.
    if (records) {
      zeroCounts(schema::kEvent, " AND kind = 0");
      zeroCounts(schema::kTask, " AND kind = 1");
    } else {
      zeroCounts(*t.schema, "");
    }
  }
  return sql;
}

std::string recordKeyIndexSql(const char* keyColumns) {
  // SQLite treats NULLs in a unique index as distinct, so records without a uid never collide; the
  // copy number goes last and separates records that share a key.
  return std::string("CREATE UNIQUE INDEX records_by_key ON records(kind, container, ") + keyColumns + ", " +
         kCopyColumn + ");\n";
}

std::string upgradeToExceptionsSql() {
  // The columns of version 5 as any step adds them, then the key index over the recurrence id.
  return upgradeAddingSql(5) + "DROP INDEX IF EXISTS records_by_key;\n" + recordKeyIndexSql();
}

std::string upgradeToRecordKeysSql() {
  // The records that share a key are numbered in the order they were stored: the first
  // keeps 0, so that an import replaces or skips it as it would a record stored once, and
  // the others stay beside it; nothing is lost. A record without a "Uid" has no key.
  std::string same = "earlier.kind = records.kind AND earlier.container = records.container";
  // Cuts the list at each ", ", which suits plain column names only: a call such as the coalesce
  // in kRecordKeyColumns would be cut in two.
  for (std::string_view rest = kVersion3KeyColumns; !rest.empty();) {
    std::size_t comma = rest.find(", ");
    std::string column(rest.substr(0, comma));
    same += " AND earlier." + column + " IS records." + column;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  // Numbering must precede the unique index, which would fail on duplicates still all at 0. Each
  // row counts the rows of its key with a smaller id: ids 4, 7 and 9 under one key get 0, 1 and 2.
  return std::string("ALTER TABLE records ADD COLUMN ") + kCopyColumn + " INTEGER NOT NULL DEFAULT 0;\n" +
         "UPDATE records SET " + kCopyColumn + " = (SELECT count(*) FROM records AS earlier WHERE " + same +
         " AND earlier.id < records.id) WHERE uid IS NOT NULL;\n"
         "DROP INDEX IF EXISTS records_by_container;\n" +
         recordKeyIndexSql(kVersion3KeyColumns);
}

std::string upgradeFromVersion1Sql() {
  std::string sql;
  for (const StoredTable& t : storedTables()) {
    if (t.hasCounts) sql += std::string("ALTER TABLE ") + t.name + " ADD COLUMN " + kCountsColumn + " TEXT;\n";
  }
  return sql;
}

}  // namespace si::host
