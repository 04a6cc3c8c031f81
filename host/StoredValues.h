// How property values are kept in the store's columns, and back.
//
// A NULL column is a property without value. Booleans and integers are INTEGER; strings are
// UTF-16 TEXT (every string reads back exactly: NUL, unpaired surrogates, non-BMP text);
// date-times are TEXT "YYYY-MM-DD HH:MM:SS.hh" (UTC for moments), dates "YYYY-MM-DD"; lists
// of numbers or dates are comma-separated TEXT; string lists a BLOB of length-prefixed
// UTF-16LE strings; byte sequences a BLOB. A stored text that does not parse reads as no
// value, an entry of a list that does not parse is left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Schema.h"
#include "host/Statement.h"
#include "platform/Any.h"
#include "platform/DateTime.h"

namespace si::host {

[[nodiscard]] std::string formatDateTime(const DateTime& v);
[[nodiscard]] std::optional<DateTime> parseDateTime(std::string_view text);
[[nodiscard]] std::string formatDate(const Date& v);
[[nodiscard]] std::optional<Date> parseDate(std::string_view text);

// True for the kinds kept in a column of their element's own row.
[[nodiscard]] bool isScalar(ValueKind kind) noexcept;
// True for the kinds kept as rows of another table (collections and the owner participant).
[[nodiscard]] bool isStoredCollection(const PropertyDef& def) noexcept;
// The SQL type of a scalar kind's column.
[[nodiscard]] const char* sqlType(ValueKind kind) noexcept;

// The scalar properties of a schema that have a column, in schema order.
// (The lists of the store's own schemas are made once; the reference stays valid. For any
// other schema it stays valid until the next call on the same thread.)
[[nodiscard]] const std::vector<int>& storedColumns(const ElementSchema& schema);
// The stored collections of a schema (collections and the owner participant), in schema order.
[[nodiscard]] const std::vector<int>& storedCollections(const ElementSchema& schema);
// ", col1, col2, ..." of storedColumns, with NULL in place of a column newer than a store of
// schema `version` holds.
[[nodiscard]] std::string columnList(const ElementSchema& schema, std::int64_t version);
// "?, ?, ..." with `n` placeholders.
[[nodiscard]] std::string placeholders(std::size_t n);

// Binds `value` (the stored form of a property of `kind`) at position `at`.
void bindValue(Statement& st, int at, ValueKind kind, const Any& value);
// The value of column `at` of the current row as a property of `kind` takes it.
[[nodiscard]] Any columnValue(const Statement& st, int at, ValueKind kind);
// columnValue appended to `out`, the common kinds made in place.
void appendColumnValue(std::vector<Any>& out, const Statement& st, int at, ValueKind kind);

// The numbers of elements of each stored collection, as kept beside a row ("2,0,1").
[[nodiscard]] std::string formatCounts(std::span<const std::int32_t> counts);
// nullopt when the text is not `present` comma-separated counts; the counts of the
// collections after them (up to `expected`, the ones a store of an older schema has no
// table for) are 0.
[[nodiscard]] std::optional<std::vector<std::int32_t>> parseCounts(std::string_view text, std::size_t expected,
                                                                   std::size_t present);

}  // namespace si::host
