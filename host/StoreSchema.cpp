#include "host/StoreSchema.h"

#include <algorithm>
#include <cstring>

#include "host/StoredValues.h"

namespace si::host {

namespace {

void addTables(const ElementSchema& s, std::vector<StoredTable>& out) {
  for (const PropertyDef& d : s.properties) {
    if (!isStoredCollection(d)) continue;
    bool known = std::any_of(out.begin(), out.end(), [&](const StoredTable& t) { return std::strcmp(t.name, d.column) == 0; });
    if (known) continue;
    out.push_back({d.column, d.element, !storedCollections(*d.element).empty()});
    addTables(*d.element, out);
  }
}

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
    std::vector<StoredTable> out{{"records", &schema::kEvent, true}};
    addTables(schema::kEvent, out);
    addTables(schema::kTask, out);
    return out;
  }();
  return tables;
}

std::string indexOf(const StoredTable& table) {
  return std::strcmp(table.name, "records") == 0 ? std::string("records_by_container") : std::string(table.name) + "_by_parent";
}

std::vector<std::pair<std::string, std::string>> tableColumns(const StoredTable& table) {
  std::vector<std::pair<std::string, std::string>> out;
  addColumns(*table.schema, out);
  if (std::strcmp(table.name, "records") == 0) addColumns(schema::kTask, out);
  return out;
}

std::string createSchemaSql() {
  std::string sql;
  for (const StoredTable& t : storedTables()) {
    bool records = std::strcmp(t.name, "records") == 0;
    sql += std::string("CREATE TABLE ") + t.name + "(\n  id INTEGER PRIMARY KEY,\n";
    sql += records ? "  kind INTEGER NOT NULL,\n  container TEXT NOT NULL" : "  parent INTEGER NOT NULL,\n  position INTEGER NOT NULL";
    for (const auto& [column, type] : tableColumns(t)) sql += ",\n  " + column + " " + type;
    if (t.hasCounts) sql += std::string(",\n  ") + kCountsColumn + " TEXT";
    sql += ");\n";
    sql += "CREATE INDEX " + indexOf(t) + " ON " + t.name + (records ? "(kind, container, uid);\n" : "(parent, position);\n");
  }
  return sql;
}

std::string upgradeFromVersion1Sql() {
  std::string sql;
  for (const StoredTable& t : storedTables()) {
    if (t.hasCounts) sql += std::string("ALTER TABLE ") + t.name + " ADD COLUMN " + kCountsColumn + " TEXT;\n";
  }
  return sql;
}

}  // namespace si::host
