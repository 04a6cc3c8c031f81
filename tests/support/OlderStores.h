// The statements that take a current store back to the schema of an older version, so that
// tests can make the stores older versions of the program left behind.
#pragma once

namespace si::test {

// Version 4 to 3: the extensions table, the status, transparency, created and url columns,
// and the last count (the extensions') of every record's collection counts.
inline constexpr const char* kToVersion3Sql[] = {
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
