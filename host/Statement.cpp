#include "host/Statement.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

bool isDamage(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}


// A store read in a folder this process cannot write, whose last writer has closed it (no
// log beside it): SQLite cannot make the shared-memory file a WAL reader needs, and no
// process can be writing the store, so it is read as an immutable file.
bool readableOnlyAsImmutable(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string dir = folder.empty() ? std::string(".") : folder.string();
  return ::access(dir.c_str(), W_OK) != 0 && !std::filesystem::exists(path + "-wal", ec) &&
         !std::filesystem::exists(path + "-shm", ec);
}

}  // namespace

std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  for (char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

Connection::~Connection() {
  // Statements are finalized by their owners first; close_v2 defers the close until they are.
  if (db_) sqlite3_close_v2(db_);
}

void Connection::open(const std::string& path, bool readOnly, bool immutable, int busyTimeoutMs) {
  bool memory = path.empty();
  name_ = memory ? "(in memory)" : path;
  // A store serves one thread at a time: SQLite's own connection mutex would only cost.
  int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  std::string target = memory ? ":memory:" : path;
  if (readOnly && !memory && (immutable || readableOnlyAsImmutable(path))) {
    target = immutableUri(path);
    flags |= SQLITE_OPEN_URI;
  }
  int rc = sqlite3_open_v2(target.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    throw IOException(fromUtf8("cannot open the schedule store " + name_ + ": " + msg));
  }
  check(sqlite3_extended_result_codes(db_, 1), "setting up the connection");
  check(sqlite3_busy_timeout(db_, busyTimeoutMs), "setting up the connection");
}

void Connection::fail(int rc, std::string_view what) {
  std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
  // The connection's last message belongs to the last call only when that call failed.
  if (db_ && sqlite3_extended_errcode(db_) != rc) msg = sqlite3_errstr(rc);
  fail(rc, what, msg);
}

void Connection::fail(int rc, std::string_view what, const std::string& msg) {
  if (isDamage(rc) && !damaged_) {
    damaged_ = true;
    damage_ = msg;
  }
  throw IOException(fromUtf8("schedule store " + name_ + ": " + std::string(what) + ": " + msg));
}

void Connection::markDamaged(const std::string& what) {
  damaged_ = true;
  damage_ = what;
}

void Connection::failDamaged(const std::string& what) {
  if (!damaged_) markDamaged(what);
  throw IOException(fromUtf8("schedule store " + name_ + " is damaged: " + what));
}

void Connection::check(int rc, std::string_view what) {
  if (rc != SQLITE_OK) fail(rc, what);
}

void Connection::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) fail(rc, sql);
}

std::string Connection::queryText(const char* sql) {
  Statement st(*this, sql);
  if (!st.step()) return {};
  return std::string(st.columnText(0));
}

std::int64_t Connection::queryInt(const char* sql) {
  Statement st(*this, sql);
  if (!st.step()) return 0;
  return st.columnInt64(0);
}

Statement::Statement(Connection& connection, const std::string& sql) : connection_(&connection) {
  int rc = sqlite3_prepare_v3(connection.handle(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    connection.fail(rc, "preparing a statement");
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::checkBind(int rc, int at) {
  if (rc != SQLITE_OK) connection_->fail(rc, "binding value " + std::to_string(at));
}

void Statement::bindNull(int at) { checkBind(sqlite3_bind_null(stmt_, at), at); }
void Statement::bindInt(int at, std::int32_t value) { checkBind(sqlite3_bind_int(stmt_, at, value), at); }
void Statement::bindInt64(int at, std::int64_t value) { checkBind(sqlite3_bind_int64(stmt_, at, value), at); }

void Statement::bindText(int at, std::string_view utf8) {
  checkBind(sqlite3_bind_text64(stmt_, at, utf8.empty() ? "" : utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
            at);
}

void Statement::bindText16(int at, std::u16string_view text) {
  // Sizes beyond SQLite's limit come back as SQLITE_TOOBIG, which raises.
  checkBind(sqlite3_bind_text64(stmt_, at, text.empty() ? reinterpret_cast<const char*>(u"") :
                                                          reinterpret_cast<const char*>(text.data()),
                                text.size() * 2, SQLITE_TRANSIENT, SQLITE_UTF16LE),
            at);
}

void Statement::bindBlob(int at, const void* data, std::size_t size) {
  if (size == 0) {
    checkBind(sqlite3_bind_zeroblob(stmt_, at, 0), at);
  } else {
    checkBind(sqlite3_bind_blob64(stmt_, at, data, size, SQLITE_TRANSIENT), at);
  }
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is read before sqlite3_reset, which leaves the statement ready to run again.
  std::string msg = sqlite3_errmsg(connection_->handle());
  sqlite3_reset(stmt_);
  connection_->fail(rc, "running a statement", msg);
}

void Statement::run() {
  if (step()) {
    reset();
    connection_->fail(SQLITE_MISUSE, "a statement without results gave a row");
  }
  reset();
}

bool Statement::runUnlessDuplicate() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    reset();
    return true;
  }
  if (rc != SQLITE_ROW && sqlite3_extended_errcode(connection_->handle()) == SQLITE_CONSTRAINT_UNIQUE) {
    // SQLite has undone the statement; the bindings stay for another run.
    sqlite3_reset(stmt_);
    return false;
  }
  if (rc == SQLITE_ROW) {
    reset();
    connection_->fail(SQLITE_MISUSE, "a statement without results gave a row");
  }
  std::string msg = sqlite3_errmsg(connection_->handle());
  sqlite3_reset(stmt_);
  connection_->fail(rc, "running a statement", msg);
}

void Statement::reset() noexcept {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::restart() noexcept { sqlite3_reset(stmt_); }

bool Statement::isNull(int column) const noexcept { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int32_t Statement::columnInt(int column) const noexcept { return sqlite3_column_int(stmt_, column); }
std::int64_t Statement::columnInt64(int column) const noexcept { return sqlite3_column_int64(stmt_, column); }

// A null pointer for a value that is not NULL means SQLite ran out of memory converting it.
std::string_view Statement::columnText(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p && !isNull(column)) connection_->fail(SQLITE_NOMEM, "reading a value");
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

std::u16string Statement::columnText16(int column) const {
  const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, column));
  if (!p && !isNull(column)) connection_->fail(SQLITE_NOMEM, "reading a value");
  auto n = static_cast<std::size_t>(sqlite3_column_bytes16(stmt_, column)) / 2;
  return p ? std::u16string(p, n) : std::u16string();
}

std::string_view Statement::columnAscii(int column, std::span<char> buffer) const {
  const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, column));
  if (!p) return columnText(column);
  auto n = static_cast<std::size_t>(sqlite3_column_bytes16(stmt_, column)) / 2;
  if (n > buffer.size()) return columnText(column);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] > 0x7F) return columnText(column);
    buffer[i] = static_cast<char>(p[i]);
  }
  return std::string_view(buffer.data(), n);
}

std::string_view Statement::columnBlob(int column) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  // An empty blob is a null pointer too; only a null pointer with bytes is a failure.
  if (!p && sqlite3_column_bytes(stmt_, column) > 0) connection_->fail(SQLITE_NOMEM, "reading a value");
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

}  // namespace si::host
