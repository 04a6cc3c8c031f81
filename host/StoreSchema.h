// The tables of a store, made from the property tables of Schema.h (the only source of the
// SQL names the store uses; no name from outside ever reaches SQL text).
//
// Schema version 4 (PRAGMA application_id 0x53494348 "SICH", PRAGMA user_version 4):
//   records(id, kind 0 event / 1 task, container, key_copy, one column per scalar property
//           of events and tasks, collection_counts)
//   one table per collection (participants, links, attachments, reminders, recurrences,
//   reminder_attachments, extensions): id, parent -> id of the owning row, position (-1
//   holds the "Owner" participant), one column per scalar property[, collection_counts]
// Version 4 added the records' status, transparency, created and url columns and the table
// extensions (the properties of a record's component no host property holds); a version 3
// store is brought to version 4 when it is opened for writing (upgradeAddingSql), and read
// as it is the new properties have no value there.
// collection_counts keeps, for a row whose element has collections, the number of elements
// of each in schema order ("2,0,1,1,0,0"; the owner counts 0 or 1), so that a reader can
// tell a whole record from one whose elements a damaged index hides. Version 1 had no such
// column; a version 1 store is brought to version 2 when it is opened for writing (its
// records have no counts and are read unchecked).
//
// The key of a record is (kind, container, uid, recurrence id): the key columns are kind,
// container and kRecordKeyColumns, the recurrence id of a record that is no exception of a
// series (NULL) taken as '' so that the unique index compares it. The unique index
// records_by_key holds (key, key_copy): the record an
// import replaces or skips has key_copy 0, and records kept beside it under the same key
// (an import told to keep both, the several components of one file that share a UID, the
// duplicates an older store held) take 1, 2, ... A record without "Uid" (NULL) has no key.
// Version 2 had no key_copy and a plain index on (kind, container, uid); a version 1 or 2
// store is brought to version 3 when it is opened for writing, its duplicates numbered in
// the order they were stored.
//
// Version 5 adds the exceptions of a series and what a recurrence holds beyond its fields:
// records.recurrence_id (the instant of the series an exception replaces; part of the key),
// recurrences.recurrence_dates (RDATE instants) and recurrences.rules_as_text (rules kept
// as their text). A version 4 store gets the three columns, all NULL, and the key index
// over the recurrence id; its records keep their keys and copy numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Schema.h"

namespace si::host {

inline constexpr const char* kCountsColumn = "collection_counts";
inline constexpr const char* kCopyColumn = "key_copy";
// The stored columns of a record's key after kind and container, comma-separated (the
// expression the key index holds, and every look-up of a key compares).
inline constexpr const char* kRecordKeyColumns = "uid, coalesce(recurrence_id, '')";
// The key columns of a version 3 store, which the step to version 3 numbers duplicates by.
inline constexpr const char* kVersion3KeyColumns = "uid";

struct StoredTable {
  const char* name;
  const ElementSchema* schema;  // for "records": the event schema, extended by the task schema
  bool hasCounts;
  std::int32_t since = 1;  // the schema version that added the table
};

// Every table of the store, records first.
[[nodiscard]] const std::vector<StoredTable>& storedTables();
// The name of the table's index in a store of schema `version`: "records_by_key" on
// records(kind, container, uid, recurrence id, key_copy) (before version 3 "records_by_container" on
// records(kind, container, uid)), "<table>_by_parent" on (parent, position) for the others.
[[nodiscard]] std::string indexOf(const StoredTable& table, std::int64_t version = 3);
// The scalar columns of a table with their SQL types, in the order CREATE TABLE gives them.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> tableColumns(const StoredTable& table);
// The CREATE TABLE and CREATE INDEX statements of a new store.
[[nodiscard]] std::string createSchemaSql();
// The statements that bring a version 1 store to version 2.
[[nodiscard]] std::string upgradeFromVersion1Sql();
// The unique index of record keys, over `keyColumns`.
[[nodiscard]] std::string recordKeyIndexSql(const char* keyColumns = kRecordKeyColumns);
// The statements that bring a version 2 store to version 3: key_copy, the duplicates
// numbered, the key index (of version 3).
[[nodiscard]] std::string upgradeToRecordKeysSql();
// The statements that bring a store of version `version` - 1 to `version` where that step
// only adds what the schema tables mark `since` it: the columns (NULL in every row), the
// tables with their indexes, and a 0 in the counts of each row for each collection added
// (a step adds collections after the older ones of an element, so the counts of a row
// keep their order).
[[nodiscard]] std::string upgradeAddingSql(std::int32_t version);
// The statements that bring a version 4 store to version 5: the columns of exceptions,
// recurrence dates and rules kept as text, and the key index over the recurrence id.
[[nodiscard]] std::string upgradeToExceptionsSql();

}  // namespace si::host
