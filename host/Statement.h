// The SQLite connection of a store and its prepared statements, with every result checked.
//
// Every call into SQLite that can fail is checked; a failure raises IOException whose message
// names the store, what was being done and SQLite's own message. A result that reports a
// damaged database file (SQLITE_CORRUPT, SQLITE_NOTADB) also marks the connection damaged, so
// that the store can refuse further writes for the rest of the session.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace si::host {

// `path` as an SQLite file URI that opens it immutable: every byte that could end the path or
// start a query is percent-encoded.
[[nodiscard]] std::string immutableUri(const std::string& path);

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` (empty: an in-memory database); `immutable` (with `readOnly`) opens the
  // file as one nobody changes: no lock, no -wal or -shm file. Raises IOException.
  void open(const std::string& path, bool readOnly, bool immutable, int busyTimeoutMs);
  [[nodiscard]] sqlite3* handle() const noexcept { return db_; }
  // The store's name in messages: its path, or "(in memory)".
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] bool damaged() const noexcept { return damaged_; }
  // What SQLite said when the damage was first met.
  [[nodiscard]] const std::string& damage() const noexcept { return damage_; }

  // Raises IOException for a result code other than SQLITE_OK.
  void check(int rc, std::string_view what);
  [[noreturn]] void fail(int rc, std::string_view what);
  [[noreturn]] void fail(int rc, std::string_view what, const std::string& message);
  // Marks the connection damaged by what a reader found (a record that cannot be read whole)
  // and raises IOException with `what`.
  [[noreturn]] void failDamaged(const std::string& what);
  // Marks the connection damaged by what a check found, without raising; this replaces
  // what a failed call may have said before (SQLite's bare "malformed").
  void markDamaged(const std::string& what);
  // Runs SQL without results; raises IOException.
  void exec(const char* sql);
  // The first column of the first row of `sql` as text ("" for none); raises IOException.
  std::string queryText(const char* sql);
  std::int64_t queryInt(const char* sql);

 private:
  sqlite3* db_ = nullptr;
  std::string name_;
  bool damaged_ = false;
  std::string damage_;
};

// One prepared statement (finalized on destruction). Bind positions count from 1.
class Statement {
 public:
  Statement(Connection& connection, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bindNull(int at);
  void bindInt(int at, std::int32_t value);
  void bindInt64(int at, std::int64_t value);
  void bindText(int at, std::string_view utf8);
  // The text is copied: the caller's string may go away before the step.
  void bindText16(int at, std::u16string_view text);
  void bindBlob(int at, const void* data, std::size_t size);

  // True on a row, false when done; raises IOException (and resets) on an error.
  bool step();
  // Runs a statement that gives no rows, then resets it.
  void run();
  // run(), except that a row a UNIQUE index refuses answers false (nothing written, the
  // bindings kept) instead of raising.
  [[nodiscard]] bool runUnlessDuplicate();
  // Ends the current execution and clears the bindings.
  void reset() noexcept;
  // Ends the current execution; the bindings stay for the next run.
  void restart() noexcept;

  [[nodiscard]] bool isNull(int column) const noexcept;
  [[nodiscard]] std::int32_t columnInt(int column) const noexcept;
  [[nodiscard]] std::int64_t columnInt64(int column) const noexcept;
  // Raise IOException when SQLite cannot convert the value (out of memory).
  [[nodiscard]] std::string_view columnText(int column) const;
  [[nodiscard]] std::u16string columnText16(int column) const;
  // The text of a column that holds ASCII (dates, counts), read without converting the
  // store's UTF-16 into a UTF-8 copy: narrowed into `buffer` when it fits and is ASCII,
  // else columnText's answer. Raises as columnText does.
  [[nodiscard]] std::string_view columnAscii(int column, std::span<char> buffer) const;
  [[nodiscard]] std::string_view columnBlob(int column) const;

  [[nodiscard]] sqlite3_stmt* get() const noexcept { return stmt_; }
  [[nodiscard]] Connection& connection() const noexcept { return *connection_; }

 private:
  void checkBind(int rc, int at);

  Connection* connection_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace si::host
