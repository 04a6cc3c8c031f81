/*
 * Converts property values between their C++ form and the columns of a store row. Writers go
 * through bindValue, which formats by kind, and readers through columnValue or appendColumnValue,
 * which parse the same text or bytes back; a change to one side needs the matching change on the
 * other. The cached lists behind storedColumns and storedCollections fix the order in which
 * columns are listed. Text that fails to parse becomes an empty value instead of an error.
 */
#include "host/StoredValues.h"

#include <charconv>
#include <cstdio>
#include <cstdint>

#include "platform/Sequence.h"

namespace si::host {

namespace {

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

// An empty text gives a list without entries, not a missing value. Entries `parse` refuses are
// dropped, so "1,x,3" read as numbers gives 1 and 3.
template <class T, class Parse>
Any splitList(std::string_view text, Parse parse) {
  Sequence<T> out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    if (auto v = parse(text.substr(0, comma))) out.vector().push_back(*v);
    // Without this exit the last entry would be read forever: npos + 1 wraps to 0 and removes
    // nothing.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return Any(std::move(out));
}

template <class T>
std::optional<T> parseWhole(std::string_view s) {
  T v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used: "12a" stops at the letter and is refused, as is a number too
  // large for T.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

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
    // from_chars accepts a minus sign, so "2024--3-01" would otherwise pass with month -3. Only
    // the first field, the year, may be negative.
    if (i > 0 && out[i] < 0) return false;
  }
  return p == end;
}

// Each string is its length in code units as four bytes, low byte first, then two bytes per unit:
// "A" becomes 01 00 00 00 41 00. An empty list gives an empty blob.
std::string stringListBlob(const Sequence<std::u16string>& list) {
  std::string blob;
  for (const std::u16string& s : list) {
    auto n = static_cast<std::uint32_t>(s.size());
    for (int b = 0; b < 4; ++b) blob += static_cast<char>((n >> (8 * b)) & 0xFF);
    for (char16_t c : s) {
      blob += static_cast<char>(c & 0xFF);
      blob += static_cast<char>(c >> 8);
    }
  }
  return blob;
}

Sequence<std::u16string> stringListOf(std::string_view blob) {
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  std::size_t n = blob.size();
  Sequence<std::u16string> out;
  std::size_t i = 0;
  while (i + 4 <= n) {
    std::uint32_t len = std::uint32_t{p[i]} | std::uint32_t{p[i + 1]} << 8 | std::uint32_t{p[i + 2]} << 16 |
                        std::uint32_t{p[i + 3]} << 24;
    i += 4;
    // Dividing the bytes left, rather than doubling `len`, avoids a wrap in 32-bit arithmetic and
    // bounds the allocation below. A damaged length ends the reading; the strings before it are
    // kept.
    if (len > (n - i) / 2) break;
    std::u16string s(len, u'\0');
    for (std::uint32_t k = 0; k < len; ++k, i += 2) s[k] = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    out.vector().push_back(std::move(s));
  }
  return out;
}

}  // namespace

// Dates: the year may be negative or above 9999 and the fields out of range; the text keeps
// them as they are.
std::string formatDate(const Date& v) {
  char buf[32];
  // %04d counts the sign in its width, so year -44 gives "-044"; readFields takes it back as -44.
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

std::optional<Date> parseDate(std::string_view text) {
  long f[3];
  if (!readFields(text, "--", f, 3)) return std::nullopt;
  return Date(static_cast<std::uint16_t>(f[2]), static_cast<std::uint16_t>(f[1]), static_cast<std::int16_t>(f[0]));
}

std::optional<DateTime> parseDateTime(std::string_view text) {
  long f[7];
  // Six separators for seven fields; all are required, so a text without hundredths such as
  // "2024-03-10 08:30:00" gives nullopt.
  if (!readFields(text, "-- ::.", f, 7)) return std::nullopt;
  return DateTime(Date(static_cast<std::uint16_t>(f[2]), static_cast<std::uint16_t>(f[1]), static_cast<std::int16_t>(f[0])),
                  Time(static_cast<std::uint16_t>(f[3]), static_cast<std::uint16_t>(f[4]), static_cast<std::uint16_t>(f[5]),
                       static_cast<std::uint16_t>(f[6])));
}

// AnyValue is neither scalar nor a stored collection, so such a property gets no column and no
// table.
bool isScalar(ValueKind k) noexcept {
  return k != ValueKind::Collection && k != ValueKind::Participant && k != ValueKind::AnyValue;
}

bool isStoredCollection(const PropertyDef& def) noexcept {
  return def.column && (def.kind == ValueKind::Collection || def.kind == ValueKind::Participant);
}

const char* sqlType(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Bool:
    case ValueKind::Int16:
    case ValueKind::Int32: return "INTEGER";
    case ValueKind::StringList:
    case ValueKind::Bytes: return "BLOB";
    default: return "TEXT";
  }
}

namespace {

// Both lists hold indices into schema->properties, in ascending order; a property without a column
// name is in neither.
struct SchemaColumns {
  const ElementSchema* schema;
  std::vector<int> columns;
  std::vector<int> collections;
};

SchemaColumns columnsOf(const ElementSchema& s) {
  SchemaColumns out{&s, {}, {}};
  for (std::size_t i = 0; i < s.properties.size(); ++i) {
    if (s.properties[i].column && isScalar(s.properties[i].kind)) out.columns.push_back(static_cast<int>(i));
    if (isStoredCollection(s.properties[i])) out.collections.push_back(static_cast<int>(i));
  }
  return out;
}

// The stored schemas' lists, made once: they are asked for at every row.
const SchemaColumns& cachedColumns(const ElementSchema& s) {
  static const std::vector<SchemaColumns> known = [] {
    std::vector<SchemaColumns> out;
    for (const ElementSchema* k : {&schema::kEvent, &schema::kTask, &schema::kParticipant, &schema::kLink, &schema::kReminder,
                                   &schema::kAttachment, &schema::kRecurrence, &schema::kExtension}) {
      out.push_back(columnsOf(*k));
    }
    return out;
  }();
  // Schemas are recognised by address, so a copy of one of them takes the slower path below.
  for (const SchemaColumns& c : known) {
    if (c.schema == &s) return c;
  }
  // One slot per thread, overwritten by each call for a foreign schema: two such lists cannot be
  // held by reference at once.
  thread_local SchemaColumns other;
  other = columnsOf(s);
  return other;
}

}  // namespace

const std::vector<int>& storedColumns(const ElementSchema& s) { return cachedColumns(s).columns; }

const std::vector<int>& storedCollections(const ElementSchema& s) { return cachedColumns(s).collections; }

// Writing NULL for a newer column keeps the positions the same for every store version, so readers
// need no second layout. With columns a (since 1) and b (since 4), version 3 gives ", a, NULL".
std::string columnList(const ElementSchema& s, std::int64_t version) {
  std::string out;
  for (int i : storedColumns(s)) {
    const PropertyDef& d = s.properties[static_cast<std::size_t>(i)];
    out += ", ";
    out += d.since <= version ? d.column : "NULL";
  }
  return out;
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

// The stored type is dereferenced unchecked: `v` must be empty or hold exactly the type that
// belongs to `kind`.
void bindValue(Statement& st, int at, ValueKind kind, const Any& v) {
  if (!v.hasValue()) {
    st.bindNull(at);
    return;
  }
  switch (kind) {
    case ValueKind::Bool: st.bindInt(at, *v.get<bool>() ? 1 : 0); break;
    case ValueKind::Int16: st.bindInt(at, *v.get<std::int16_t>()); break;
    case ValueKind::Int32: st.bindInt(at, *v.get<std::int32_t>()); break;
    case ValueKind::String: st.bindText16(at, *v.get<std::u16string>()); break;
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: st.bindText(at, formatDateTime(*v.get<DateTime>())); break;
    case ValueKind::Date: st.bindText(at, formatDate(*v.get<Date>())); break;
    case ValueKind::Int16List: st.bindText(at, joinNumbers(*v.get<Sequence<std::int16_t>>(), &formatInt16)); break;
    case ValueKind::DateList: st.bindText(at, joinNumbers(*v.get<Sequence<Date>>(), &formatDate)); break;
    case ValueKind::MomentList: st.bindText(at, joinNumbers(*v.get<Sequence<DateTime>>(), &formatDateTime)); break;
    case ValueKind::StringList: {
      std::string blob = stringListBlob(*v.get<Sequence<std::u16string>>());
      st.bindBlob(at, blob.data(), blob.size());
      break;
    }
    case ValueKind::Bytes: {
      const auto& b = *v.get<Sequence<std::int8_t>>();
      st.bindBlob(at, b.getConstArray(), static_cast<std::size_t>(b.getLength()));
      break;
    }
    case ValueKind::AnyValue:
    case ValueKind::Collection:
    // These kinds have no column of their own; NULL keeps the position bound.
    case ValueKind::Participant: st.bindNull(at); break;
  }
}

Any columnValue(const Statement& st, int at, ValueKind kind) {
  if (st.isNull(at)) return Any();
  switch (kind) {
    case ValueKind::Bool: return Any(st.columnInt(at) != 0);
    case ValueKind::Int16: return Any(static_cast<std::int16_t>(st.columnInt(at)));
    case ValueKind::Int32: return Any(st.columnInt(at));
    case ValueKind::String: return Any(st.columnText16(at));
    case ValueKind::Moment:
    case ValueKind::LocalDateTime: {
      char buffer[64];
      auto v = parseDateTime(st.columnAscii(at, buffer));
      return v ? Any(*v) : Any();
    }
    case ValueKind::Date: {
      char buffer[64];
      auto v = parseDate(st.columnAscii(at, buffer));
      return v ? Any(*v) : Any();
    }
    case ValueKind::Int16List: return splitList<std::int16_t>(st.columnText(at), &parseWhole<std::int16_t>);
    case ValueKind::DateList: return splitList<Date>(st.columnText(at), &parseDate);
    case ValueKind::MomentList: return splitList<DateTime>(st.columnText(at), &parseDateTime);
    case ValueKind::StringList: return Any(stringListOf(st.columnBlob(at)));
    case ValueKind::Bytes: {
      std::string_view b = st.columnBlob(at);
      return Any(Sequence<std::int8_t>(reinterpret_cast<const std::int8_t*>(b.data()), static_cast<std::int32_t>(b.size())));
    }
    case ValueKind::AnyValue:
    case ValueKind::Collection:
    case ValueKind::Participant: break;
  }
  return Any();
}

// The cases here repeat those of columnValue and must stay in step with it; the other kinds are
// handed over to it.
void appendColumnValue(std::vector<Any>& out, const Statement& st, int at, ValueKind kind) {
  if (st.isNull(at)) {
    out.emplace_back();
    return;
  }
  switch (kind) {
    case ValueKind::Bool: out.emplace_back(st.columnInt(at) != 0); return;
    case ValueKind::Int16: out.emplace_back(static_cast<std::int16_t>(st.columnInt(at))); return;
    case ValueKind::Int32: out.emplace_back(st.columnInt(at)); return;
    case ValueKind::String: out.emplace_back(st.columnText16(at)); return;
    default: out.push_back(columnValue(st, at, kind)); return;
  }
}

std::string formatCounts(std::span<const std::int32_t> counts) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(counts[i]);
  }
  return out;
}

// `present` counts must use up the text exactly: with 3 present and 6 expected, "2,0,1" gives
// 2,0,1,0,0,0, while "2,0" and "2,0,1,4" are refused. `expected` must not be below `present`, or
// resize would drop counts.
std::optional<std::vector<std::int32_t>> parseCounts(std::string_view text, std::size_t expected, std::size_t present) {
  std::vector<std::int32_t> out;
  while (out.size() < present) {
    std::size_t comma = text.find(',');
    auto v = parseWhole<std::int32_t>(text.substr(0, comma));
    if (!v || *v < 0) return std::nullopt;
    out.push_back(*v);
    // Clearing the text here lets the check after the loop tell a list that ended from one with
    // entries left.
    if (comma == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(comma + 1);
  }
  if (out.size() != present || !text.empty()) return std::nullopt;
  out.resize(expected, 0);
  return out;
}

}  // namespace si::host
