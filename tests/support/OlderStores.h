// The statements that take a current store back to the schema of an older version, so that
// tests can make the stores older versions of the program left behind.
#pragma once

namespace si::test {

// Version 5 to 4: the recurrence id (and the key index over it), the recurrence dates and
// the rules kept as text.
#define SI_TO_VERSION_4_SQL                                                                                  \
  "DROP INDEX records_by_key", "ALTER TABLE records DROP COLUMN recurrence_id",                              \
      "ALTER TABLE recurrences DROP COLUMN recurrence_dates", "ALTER TABLE recurrences DROP COLUMN rules_as_text", \
      "CREATE UNIQUE INDEX records_by_key ON records(kind, container, uid, key_copy)"

inline constexpr const char* kToVersion4Sql[] = {SI_TO_VERSION_4_SQL, "PRAGMA user_version=4"};

// Version 5 to 3: the steps to 4, then the extensions table, the status, transparency,
// created and url columns, and the last count (the extensions') of every record's
// collection counts.
inline constexpr const char* kToVersion3Sql[] = {
    SI_TO_VERSION_4_SQL,
    "DROP TABLE extensions",
    "ALTER TABLE records DROP COLUMN status",
    "ALTER TABLE records DROP COLUMN transparency",
    "ALTER TABLE records DROP COLUMN created",
    "ALTER TABLE records DROP COLUMN url",
    "UPDATE records SET collection_counts = rtrim(rtrim(collection_counts, '0123456789'), ',') "
    "WHERE collection_counts IS NOT NULL",
    "PRAGMA user_version=3",
};

}  // namespace si::test
