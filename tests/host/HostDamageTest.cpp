// The store's errors: every SQLite failure raises with SQLite's message, a damaged file keeps
// its intact records readable and takes no more writes, a read-only store writes nothing,
// and inserts commit in groups.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <iterator>

#include "HostTestSupport.h"
#include "../support/OlderStores.h"
#include "host/StoreSchema.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host::test {
namespace {

// Reads in binary so that two snapshots compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string message(const Exception& e) { return toUtf8(e.Message); }

// Writes the records numbered from `from` up to but not including `to`. Number 7 gets Uid "u7",
// Title "record 7" and the addresses "7/0" and "7/1"; wrongness() derives the same texts again
// from the Uid, so the two must change together. There is no explicit commit here: the open group
// ends when the cursor is released on return, or earlier at the store's own bounds.
void insertPeople(const Reference<XScheduleSession>& session, int from, int to) {
  auto c = updateCursor(session);
  auto r = c->getRecord();
  for (int n = from; n < to; ++n) {
    c->moveToNewRecord();
    r->setPropertyValue(u"Uid", Any(fromUtf8("u" + std::to_string(n))));
    r->setPropertyValue(u"Title", Any(fromUtf8("record " + std::to_string(n))));
    for (int k = 0; k < 2; ++k) {
      append(r, u"Participants")->setPropertyValue(u"Address", Any(fromUtf8(std::to_string(n) + "/" + std::to_string(k))));
    }
    c->insertRecord();
  }
}

// Empty when the record is one insertPeople wrote, whole.
std::string wrongness(const Reference<XPropertySet>& r) {
  // The Uid is the only value taken on trust: its number after the leading "u" says what the title
  // and addresses must be. A record without a Uid would dereference an empty result, so use this
  // only on records shaped like those of insertPeople. Storage errors are not caught here; they
  // pass through to walkAll.
  std::string uid = toUtf8(*r->getPropertyValue(u"Uid").get<std::u16string>());
  std::string n = uid.substr(1);
  if (toUtf8(*r->getPropertyValue(u"Title").get<std::u16string>()) != "record " + n) return uid + ": title";
  auto parts = collectionOf(r, u"Participants");
  if (parts->getCount() != 2) return uid + ": " + std::to_string(parts->getCount()) + " participants";
  for (int k = 0; k < 2; ++k) {
    if (toUtf8(*elementAt(parts, k)->getPropertyValue(u"Address").get<std::u16string>()) != n + "/" + std::to_string(k)) {
      return uid + ": participant";
    }
  }
  return {};
}

// Lists the leaf pages of one table or index, in page order, through SQLite's dbstat table, which
// exists only in a library built with it. It opens a connection of its own, so whoever wrote the
// file must have committed first. The numbers count from 1, as writePage and readPage expect.
std::vector<std::int64_t> leafPages(const std::string& path, const char* btree) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno", -1,
                               &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, btree, -1, SQLITE_STATIC);
  std::vector<std::int64_t> pages;
  while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return pages;
}

// Must equal the page size of the store's files: the page offsets are computed from it, and with
// another size the tests would damage parts of neighbouring pages. 4096 is SQLite's default.
constexpr std::size_t kPageSize = 4096;

void writePage(const std::string& path, std::int64_t page, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing content; for writing alone the stream
  // would truncate the file to nothing.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // SQLite counts pages from 1, so page 3 starts at byte 8192.
  f.seekp(static_cast<std::streamoff>((page - 1) * static_cast<std::int64_t>(kPageSize)));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readPage(const std::string& path, std::int64_t page) {
  return slurp(path).substr(static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
}

// Tally of one walk. Each record reached lands in exactly one of whole, wrong or errors, but a
// failure to move the cursor also counts in errors, so the sum can exceed the records reached by
// one.
struct Walk {
  int whole = 0;
  int wrong = 0;
  int errors = 0;
  std::string firstError;
};

// Walks every record, reading its participants; a record that raises is counted and skipped.
Walk walkAll(const Reference<XScheduleSession>& session) {
  Walk w;
  auto c = readCursor(session);
  bool on = false;
  // If the walk cannot even reach a first record, there is no position to go on from, so it ends
  // with that one error.
  try {
    on = c->first();
  } catch (const IOException& e) {
    ++w.errors;
    w.firstError = message(e);
    return w;
  }
  while (on) {
    try {
      // Reading the properties and participants happens inside this call, so damage in a record's
      // own data raises here and the walk can still move on to the next record.
      std::string bad = wrongness(c->getRecord());
      bad.empty() ? ++w.whole : ++w.wrong;
    } catch (const IOException& e) {
      if (w.firstError.empty()) w.firstError = message(e);
      ++w.errors;
    }
    try {
      on = c->next(1);
    } catch (const IOException& e) {
      if (w.firstError.empty()) w.firstError = message(e);
      ++w.errors;
      // A failed step leaves no known position. Without the break, `on` would stay true and the
      // loop could repeat the same failure for ever.
      break;
    }
  }
  return w;
}

// Large enough to spread the tables and indexes over many leaf pages, so that a middle page has
// records before it. The message "holds 3000 entries for 3003 rows" expected further down spells
// this number out and must change with it.
constexpr int kRecords = 3000;

// Stored date texts and collection counts as another program may have left them: what
// parses reads as its value, anything else (stray characters, text beyond ASCII, a text too
// long to be a date) reads as no value or, for counts, as a damaged record.
TEST(HostDamage, StoredDateAndCountTextsReadOnlyWhenTheyParse) {
  struct Case {
    const char* name;
    std::u16string start;
    std::u16string counts;
    std::optional<DateTime> expected;
    bool damaged;
  };
  // The last argument is hundredths of a second: 25 matches the ".25" at the end of the stored
  // text.
  const DateTime when(Date(15, 3, 2000), Time(9, 30, 0, 25));
  // Each case bends one of the two texts and leaves the other valid. A bad date alone leaves the
  // record readable with no StartDate, while bad counts make it unreadable even though its date
  // parses. The padded texts are 102 and 93 characters long.
  const Case cases[] = {
      {"a date and counts", u"2000-03-15 09:30:00.25", u"0,0,0,0,0,0,0", when, false},
      {"a stray letter", u"2000-03-15 09:30:00.2x", u"0,0,0,0,0,0,0", std::nullopt, false},
      {"a wide digit", u"\uFF12000-03-15 09:30:00.25", u"0,0,0,0,0,0,0", std::nullopt, false},
      {"a long text", u"2000-03-15 09:30:00.25" + std::u16string(80, u'0'), u"0,0,0,0,0,0,0", std::nullopt, false},
      {"counts beyond ASCII", u"2000-03-15 09:30:00.25", u"0,0,0,0,0,0,\u0660", when, true},
      {"counts too long", u"2000-03-15 09:30:00.25", u"0,0,0,0,0,0,0" + std::u16string(80, u' '), when, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = openSchedule("");
    auto store = storeOf(session);
    insertPeople(session, 0, 1);
    store->commit();
    sqlite3_stmt* st = nullptr;
    // Goes around the cursor and writes the raw texts over the store's own connection. No WHERE is
    // needed, as each case has a store with a single record. All seven counts are set to zero, but
    // only the cases marked damaged are expected to raise.
    ASSERT_EQ(sqlite3_prepare_v2(store->handle(), "UPDATE records SET start_date = ?1, collection_counts = ?2", -1, &st,
                                 nullptr),
              SQLITE_OK);
    // sqlite3_bind_text16 takes its length in bytes, hence two for each UTF-16 unit.
    sqlite3_bind_text16(st, 1, c.start.data(), static_cast<int>(c.start.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 2, c.counts.data(), static_cast<int>(c.counts.size() * 2), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    auto walk = readCursor(session);
    if (c.damaged) {
      EXPECT_THROW(walk->first(), IOException);
      EXPECT_TRUE(store->damaged());
      // The record cannot be read at all, so `expected` is not consulted for a damaged case.
      continue;
    }
    ASSERT_TRUE(walk->first());
    Any start = walk->getRecord()->getPropertyValue(u"StartDate");
    if (c.expected) {
      ASSERT_TRUE(start.get<DateTime>());
      EXPECT_EQ(*start.get<DateTime>(), *c.expected);
    } else {
      EXPECT_FALSE(start.hasValue());
    }
  }
}

TEST(HostDamage, ADamagedRecordPageLeavesTheRecordsBeforeItReadableAndStopsWrites) {
  TempDir dir;
  std::string path = dir.file("damaged.db");
  // The session is a temporary that ends with this statement, so the file is closed before its
  // pages are looked up and overwritten.
  insertPeople(openSchedule(path), 0, kRecords);
  auto pages = leafPages(path, "records");
  ASSERT_GT(pages.size(), 10U);
  // A zeroed page has no valid page header, so SQLite itself reports it when the walk gets there.
  // Taking the middle leaf leaves well over a quarter of the records in front of it, which the
  // bounds below rely on.
  writePage(path, pages[pages.size() / 2], std::string(kPageSize, '\0'));

  auto session = openSchedule(path);
  Walk w = walkAll(session);
  // Damage may cost records, but none may come back with altered content.
  EXPECT_EQ(w.wrong, 0);
  EXPECT_GT(w.whole, kRecords / 4) << "the records before the damaged page are readable";
  EXPECT_LT(w.whole, kRecords);
  EXPECT_GE(w.errors, 1);
  EXPECT_NE(w.firstError.find(path), std::string::npos) << w.firstError;
  EXPECT_NE(w.firstError.find("malformed"), std::string::npos) << w.firstError;

  auto store = storeOf(session);
  EXPECT_TRUE(store->damaged());
  // Taken after the walk has marked the store damaged, and compared once everything is closed. The
  // comparison therefore covers the refused insert, the integrity check and the closing.
  std::string before = slurp(path);
  try {
    insertPeople(session, kRecords, kRecords + 1);
    ADD_FAILURE() << "the damaged store took a record";
  } catch (const IOException& e) {
    EXPECT_NE(message(e).find("damaged"), std::string::npos) << message(e);
    EXPECT_NE(message(e).find(path), std::string::npos) << message(e);
  }
  EXPECT_FALSE(store->checkIntegrity().empty());
  // Both references have to go before the file is read again, so that anything written on closing
  // would show in the comparison.
  session.clear();
  store.reset();
  EXPECT_EQ(slurp(path), before) << "the damaged file was written";
}

TEST(HostDamage, ADamagedIndexNeverDeliversARecordWithoutItsParticipants) {
  TempDir dir;
  std::string path = dir.file("index.db");
  insertPeople(openSchedule(path), 0, kRecords);
  auto pages = leafPages(path, "participants_by_parent");
  // Ensures that the middle page and page index 1 differ; were they the same page, the copy below
  // would damage nothing.
  ASSERT_GT(pages.size(), 4U);
  // A page of the index overwritten by another of its pages: a valid page, wrong entries.
  writePage(path, pages[pages.size() / 2], readPage(path, pages[1]));

  auto session = openSchedule(path);
  Walk w = walkAll(session);
  EXPECT_EQ(w.wrong, 0) << "a record was delivered incomplete";
  EXPECT_GE(w.errors, 1);
  // Unlike a broken page of the records table, a wrong index page does not stop the walk: all 3000
  // records are reached, and each is either whole or raises. A record whose participants cannot be
  // found must not pass as one that has none.
  EXPECT_EQ(w.whole + w.errors, kRecords) << w.firstError;
  EXPECT_NE(w.firstError.find("participants"), std::string::npos) << w.firstError;
  EXPECT_TRUE(storeOf(session)->damaged());
  EXPECT_THROW(insertPeople(session, kRecords, kRecords + 1), IOException);
  EXPECT_FALSE(storeOf(session)->checkIntegrity().empty());
}

// Rows added to `table` while its index is declared to hold none: they are missing from it,
// which SQLite's quick check does not see ("row N missing from index" of the full check).
void addRowsMissingFromIndex(const std::string& path, const std::string& table, const std::string& index, int rows) {
  // Works in three steps: redeclare the index as a partial one that matches no row, insert copies
  // of existing rows, then put the original declaration back. The index's pages are not rebuilt,
  // so with 3000 records and `rows` at 3 the table ends with 3003 rows and the index with 3000
  // entries.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Captures `db` by reference because declare() replaces the connection; a copy of the pointer
  // would be left on the closed one.
  auto exec = [&](const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name = ?1", -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_text(st, 1, index.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Copied into a string at once, since the text SQLite returns is valid only until the statement
  // is finalized.
  const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  // Rewrites only the stored text of the declaration in sqlite_schema, which SQLite allows while
  // writable_schema is on. No index entry is added or removed by this.
  auto declare = [&](const std::string& text) {
    exec("PRAGMA writable_schema=ON");
    // The index text holds quotes of its own (the key's coalesce(recurrence_id, '')).
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    exec("UPDATE sqlite_schema SET sql = '" + quoted + "' WHERE name = '" + index + "'");
    exec("PRAGMA writable_schema=OFF");
    // A new connection reads the schema as declared now.
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  };
  // With the condition 0 no row belongs to the index, so the INSERT below leaves it alone.
  // Appending it like this requires an index declaration that has no WHERE clause of its own.
  declare(sql + " WHERE 0");
  // Copies of whole rows without collections, so that the records they make read whole.
  std::string columns;
  std::string values;
  sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string column = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    // Left out so that SQLite gives each copy a new id; copying the id would clash with the row it
    // came from.
    if (column == "id") continue;
    columns += (columns.empty() ? "" : ", ") + column;
    // The copies have no participants under their new ids. With the original's counts they would
    // be damaged in a second way, and the test could not tell which damage was found.
    values += (values.empty() ? "" : ", ") + (column == kCountsColumn ? "'0,0,0,0,0,0,0'" : column);
  }
  sqlite3_finalize(st);
  exec("INSERT INTO " + table + "(" + columns + ") SELECT " + values + " FROM " + table + " LIMIT " + std::to_string(rows));
  declare(sql);
  sqlite3_close(db);
}

// A damaged store takes no record from the first write on: the check before it finds the
// damage that no read met yet, and the file keeps every byte.
TEST(HostDamage, TheFirstWriteChecksTheStoreAndADamagedOneKeepsEveryByte) {
  // `found` is null for the intact store, which serves as the control: the same steps must then
  // succeed. For the others it is the part of the message that names the damage.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* found;  // in the message
  };
  const Case cases[] = {
      {"intact", [](const std::string&) {}, nullptr},
      {"zeroed record page",
       [](const std::string& path) {
         auto pages = leafPages(path, "records");
         writePage(path, pages[pages.size() / 2], std::string(kPageSize, '\0'));
       },
       "Page "},
      {"zeroed participants page",
       [](const std::string& path) {
         auto pages = leafPages(path, "participants");
         writePage(path, pages[pages.size() / 2], std::string(kPageSize, '\0'));
       },
       "Page "},
      {"index missing rows",
       [](const std::string& path) { addRowsMissingFromIndex(path, "records", "records_by_key", 3); },
       "index records_by_key holds 3000 entries for 3003 rows"},
  };
  // Each case builds its own file, damages it while no session is open, and takes the snapshot
  // before the store opens it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.db");
    insertPeople(openSchedule(path), 0, kRecords);
    c.damage(path);
    const std::string before = slurp(path);
    {
      auto session = openSchedule(path);
      auto store = storeOf(session);
      // The store's own check must already tell the damaged files from the intact one, including
      // the index case where all pages are well formed.
      EXPECT_EQ(store->quickCheck().empty(), c.found == nullptr);
      // The old store already knows of the damage from quickCheck. It is let go so that the insert
      // below has to find the damage by itself.
      store.reset();
      session = openSchedule(path);  // a fresh store object, checked at its first write
      try {
        insertPeople(session, kRecords, kRecords + 1);
        storeOf(session)->commit();
        EXPECT_EQ(c.found, nullptr) << "the damaged store took a record";
      } catch (const IOException& e) {
        ASSERT_NE(c.found, nullptr) << message(e);
        EXPECT_NE(message(e).find(path), std::string::npos) << message(e);
        EXPECT_NE(message(e).find("damaged"), std::string::npos) << message(e);
        EXPECT_NE(message(e).find(c.found), std::string::npos) << message(e);
        // The store keeps the finding as well, so it can be asked for after the exception has
        // passed.
        EXPECT_NE(storeOf(session)->damage().find(c.found), std::string::npos) << storeOf(session)->damage();
      }
    }
    if (c.found) {
      // The block above has closed the session, so bytes written while closing would be caught
      // here too.
      EXPECT_EQ(slurp(path), before) << "the damaged file was written";
    } else {
      EXPECT_EQ(storeOf(openSchedule(path))->countRecords(RecordKind::Event, u""), kRecords + 1);
    }
  }
}

TEST(HostDamage, AReadOnlyStoreReadsAndWritesNothing) {
  TempDir dir;
  std::string path = dir.file("ro.db");
  insertPeople(openSchedule(path), 0, 3);
  std::string before = slurp(path);
  // Root may write whatever the file mode says, so the chmod would prove nothing there; for others
  // it adds the file system's refusal to that of the store.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  StoreOptions options;
  options.readOnly = true;
  auto session = openSchedule(path, u"UTC", options);
  Walk w = walkAll(session);
  EXPECT_EQ(w.whole, 3);
  EXPECT_EQ(w.errors, 0) << w.firstError;
  try {
    insertPeople(session, 3, 4);
    ADD_FAILURE() << "a read-only store took a record";
  } catch (const IOException& e) {
    EXPECT_NE(message(e).find("reading only"), std::string::npos) << message(e);
    // SQLite's own refusal reads "attempt to write a readonly database". Its absence shows that
    // the store turned the record away before SQLite was asked to write.
    EXPECT_EQ(message(e).find("attempt to write"), std::string::npos) << message(e);
  }
  session.clear();
  EXPECT_EQ(slurp(path), before);
  EXPECT_THROW(openSchedule(dir.file("missing.db"), u"UTC", options), IOException) << "read-only never creates";
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
}

// A value beyond SQLite's length limit in the record's own row, in one of its collections
// (after the record's row went in) or in a collection of a collection: the record leaves no
// row anywhere, and the group's records before and after it are stored whole.
TEST(HostDamage, EveryStorageFailureRaisesWithSQLitesMessage) {
  // Twice the limit of 1000 set on the connection below, so SQLite refuses the value as too big
  // while the other texts stay far under it.
  constexpr std::size_t kTooLong = 2000;
  auto session = openSchedule("");
  auto store = storeOf(session);
  sqlite3_limit(store->handle(), SQLITE_LIMIT_LENGTH, 1000);
  auto c = updateCursor(session);
  auto r = c->getRecord();
  struct Lengths {
    std::size_t title = 10, participant = 1, attachment = 1;
  };
  // Stores one record with two participants and one reminder holding one attachment. Each length
  // can be pushed over the limit separately, which decides how many rows are already in when the
  // failure comes.
  auto insert = [&](Lengths n) {
    c->moveToNewRecord();
    r->setPropertyValue(u"Title", Any(std::u16string(n.title, u't')));
    append(r, u"Participants")->setPropertyValue(u"Name", Any(std::u16string(n.participant, u'p')));
    append(r, u"Participants")->setPropertyValue(u"Name", Any(u"second"));
    auto reminder = append(r, u"Reminders");
    reminder->setPropertyValue(u"Offset", Any(std::int32_t{-600}));
    append(reminder, u"Attachments")->setPropertyValue(u"MimeType", Any(std::u16string(n.attachment, u'm')));
    c->insertRecord();
  };
  const struct {
    const char* where;
    Lengths lengths;
  } failures[] = {
      {"the record's row", {kTooLong, 1, 1}},
      {"a participant", {10, kTooLong, 1}},
      {"a reminder's attachment", {10, 1, kTooLong}},
  };
  // One good record comes first and another after each of the three failures, giving the four that
  // are expected at the end. All go through the same cursor, which must stay usable after a
  // failure.
  insert({});
  for (const auto& f : failures) {
    SCOPED_TRACE(f.where);
    try {
      insert(f.lengths);
      ADD_FAILURE() << "a value beyond the length limit was stored";
    } catch (const IOException& e) {
      EXPECT_NE(message(e).find("too big"), std::string::npos) << message(e);
      // "not stored" belongs to the message for a group that was rolled back, which the next test
      // provokes. Here the other records of the group must survive.
      EXPECT_EQ(message(e).find("not stored"), std::string::npos) << "only the record goes: " << message(e);
    }
    insert({});
  }
  store->commit();
  auto read = readCursor(session);
  int n = 0;
  for (bool on = read->first(); on; on = read->next(1)) {
    // Good titles have 10 characters and the refused one 2000, so this would expose a record that
    // should have been taken out.
    EXPECT_LT(read->getRecord()->getPropertyValue(u"Title").get<std::u16string>()->size(), 100U);
    EXPECT_EQ(collectionOf(read->getRecord(), u"Participants")->getCount(), 2);
    EXPECT_EQ(collectionOf(read->getRecord(), u"Reminders")->getCount(), 1);
    ++n;
  }
  EXPECT_EQ(n, 4) << "the failed records left nothing, the others of their group stayed";
  // Counts the rows directly, because rows left behind without their record would not show through
  // the cursor. Four records make 4 x 2 = 8 participants, 4 reminders and 4 attachments.
  const struct {
    const char* table;
    int rows;
  } tables[] = {{"records", 4}, {"participants", 8}, {"reminders", 4}, {"reminder_attachments", 4}};
  for (const auto& t : tables) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM ") + t.table;
    ASSERT_EQ(sqlite3_prepare_v2(store->handle(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), t.rows) << t.table;
    sqlite3_finalize(st);
  }
}

// A record that fails part-way and cannot be deleted again (here every DELETE is refused)
// would stay half-stored: its group is rolled back instead, and the error says so.
TEST(HostDamage, ARecordThatCannotBeTakenOutAgainTakesItsGroup) {
  auto session = openSchedule("");
  auto store = storeOf(session);
  sqlite3_limit(store->handle(), SQLITE_LIMIT_LENGTH, 1000);
  auto c = updateCursor(session);
  auto r = c->getRecord();
  auto insert = [&](std::size_t nameLength) {
    c->moveToNewRecord();
    r->setPropertyValue(u"Title", Any(u"t"));
    append(r, u"Participants")->setPropertyValue(u"Name", Any(std::u16string(nameLength, u'p')));
    c->insertRecord();
  };
  // Sets up one committed record and two in the open group, so the rollback can be seen to take
  // the two and spare the one.
  insert(1);
  store->commit();
  insert(1);
  insert(1);
  // SQLite asks the authorizer while it compiles a statement, and SQLITE_DENY makes that fail. The
  // lambda captures nothing, as it must to convert to the plain function pointer SQLite takes.
  auto refuseDeletes = [](void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_DELETE ? SQLITE_DENY : SQLITE_OK;
  };
  ASSERT_EQ(sqlite3_set_authorizer(store->handle(), refuseDeletes, nullptr), SQLITE_OK);
  try {
    insert(2000);
    ADD_FAILURE() << "a value beyond the length limit was stored";
  } catch (const IOException& e) {
    EXPECT_NE(message(e).find("too big"), std::string::npos) << message(e);
    // Both causes have to appear: SQLite's reason for the failure and the loss of the group. The
    // number covers the two earlier records, not the one that failed.
    EXPECT_NE(message(e).find("the 2 records of the open group are not stored"), std::string::npos) << message(e);
  }
  // The store must accept records again after the rollback, even with deletes still refused.
  insert(1);
  store->commit();
  int n = 0;
  auto read = readCursor(session);
  for (bool on = read->first(); on; on = read->next(1)) {
    EXPECT_EQ(collectionOf(read->getRecord(), u"Participants")->getCount(), 1);
    ++n;
  }
  EXPECT_EQ(n, 2) << "the committed group's record and the one after the failure";
}

// A file system without shared memory cannot run WAL: files whose methods are of version 1
// have no xShmMap.
sqlite3_vfs* gRealVfs = nullptr;
// Static because each file opened through openWithoutShm points at this table for as long as it is
// open.
sqlite3_io_methods gNoShmMethods;

// Lets the real VFS open the file, then swaps in the reduced method table. It calls through
// gRealVfs, which must be set before the VFS is registered.
int openWithoutShm(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  int rc = gRealVfs->xOpen(gRealVfs, name, file, flags, outFlags);
  // A failed open may leave pMethods null, and then there is nothing to copy.
  if (rc == SQLITE_OK && file->pMethods) {
    gNoShmMethods = *file->pMethods;
    gNoShmMethods.iVersion = 1;
    file->pMethods = &gNoShmMethods;
  }
  return rc;
}

TEST(HostDamage, AStoreThatCannotRunInWalSaysSoWhenItOpens) {
  TempDir dir;
  gRealVfs = sqlite3_vfs_find(nullptr);
  ASSERT_TRUE(gRealVfs);
  // A shallow copy that differs only in its name and xOpen. It lives on the test's stack, so it
  // must be unregistered before the test returns.
  sqlite3_vfs noShm = *gRealVfs;
  noShm.zName = "si-test-no-shm";
  noShm.xOpen = &openWithoutShm;
  // The 1 makes it the default VFS, which is how openSchedule comes to use it without being told.
  ASSERT_EQ(sqlite3_vfs_register(&noShm, 1), SQLITE_OK);
  try {
    openSchedule(dir.file("nowal.db"));
    ADD_FAILURE() << "the store opened without WAL";
  } catch (const IOException& e) {
    EXPECT_NE(message(e).find("WAL"), std::string::npos) << message(e);
  }
  sqlite3_vfs_unregister(&noShm);
  // Makes the real VFS the default again, so that later tests in this process open their files
  // normally.
  ASSERT_EQ(sqlite3_vfs_register(gRealVfs, 1), SQLITE_OK);
}

TEST(HostCommitGroups, GroupsEndAtTheirBoundsAndOnRelease) {
  TempDir dir;
  std::string path = dir.file("groups.db");
  StoreOptions options;
  options.groupRecords = 3;
  // Far longer than the test runs, so that only the bound of three records can end a group.
  options.groupTime = std::chrono::hours(1);
  auto writer = openSchedule(path, u"UTC", options);
  // A second connection to the same file sees only what the writer has committed, so its count
  // shows where each group ended.
  auto reader = storeOf(openSchedule(path));
  auto seen = [&] { return reader->countRecords(RecordKind::Event, u""); };
  auto c = updateCursor(writer);
  auto r = c->getRecord();
  std::vector<std::int64_t> visible;
  for (int n = 0; n < 7; ++n) {
    c->moveToNewRecord();
    r->setPropertyValue(u"Title", Any(u"t"));
    c->insertRecord();
    visible.push_back(seen());
  }
  // The third and sixth inserts fill a group and commit it; the seventh record is still pending,
  // hence 6 and not 7 at the end.
  EXPECT_EQ(visible, (std::vector<std::int64_t>{0, 0, 3, 3, 3, 6, 6}));
  EXPECT_EQ(storeOf(writer)->pendingRecords(), 1);
  c.clear();
  EXPECT_EQ(seen(), 7) << "releasing the cursor commits";

  // A time bound of zero commits at every insert.
  options.groupTime = std::chrono::milliseconds(0);
  // The record bound is now out of reach, leaving the time bound alone to cause the commit.
  options.groupRecords = 1000;
  auto eager = openSchedule(path, u"UTC", options);
  auto e = updateCursor(eager);
  e->moveToNewRecord();
  e->insertRecord();
  EXPECT_EQ(seen(), 8);
  e.clear();
  eager.clear();
  // Closing the session commits what its store holds, while its cursor still lives.
  options.groupTime = std::chrono::hours(1);
  auto lazy = openSchedule(path, u"UTC", options);
  auto l = updateCursor(lazy);
  l->moveToNewRecord();
  l->insertRecord();
  // Still 8: neither bound is reached, so the ninth record is held in the open group until the
  // session is closed below.
  EXPECT_EQ(seen(), 8);
  lazy.clear();
  EXPECT_EQ(seen(), 9);
}

// A store of schema version 3 (no status, transparency, created, url or extensions) reads
// read-only as it is, the new properties without value; opened for writing it is brought to
// the current version, its old records whole and their new collections empty, and new
// records keep what the new properties hold.
TEST(HostSchema, VersionThreeStoresAreReadAndUpgraded) {
  TempDir dir;
  std::string path = dir.file("v3.db");
  insertPeople(openSchedule(path), 0, 2);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file is created at the current version and then taken back to version 3 by these
    // statements, so no old store file has to be kept with the tests.
    for (const char* sql : si::test::kToVersion3Sql) ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  }
  StoreOptions readOnly;
  readOnly.readOnly = true;
  {
    auto session = openSchedule(path, u"UTC", readOnly);
    Walk w = walkAll(session);
    EXPECT_EQ(w.whole, 2) << w.firstError;
    auto c = readCursor(session);
    ASSERT_TRUE(c->first());
    EXPECT_FALSE(c->getRecord()->getPropertyValue(u"Status").hasValue());
    EXPECT_EQ(collectionOf(c->getRecord(), u"Extensions")->getCount(), 0);
    EXPECT_EQ(storeOf(session)->quickCheck(), std::vector<std::string>{});
  }
  auto session = openSchedule(path);
  // Reports the version the file had when it was opened, not the one it was brought to.
  EXPECT_EQ(storeOf(session)->foundVersion(), 3);
  {
    auto c = updateCursor(session);
    auto r = c->getRecord();
    c->moveToNewRecord();
    // Uid, title and addresses follow the pattern of insertPeople, so that walkAll can count this
    // record as whole alongside the two old ones.
    r->setPropertyValue(u"Uid", Any(std::u16string(u"u2")));
    r->setPropertyValue(u"Title", Any(std::u16string(u"record 2")));
    for (int k = 0; k < 2; ++k) append(r, u"Participants")->setPropertyValue(u"Address", Any(fromUtf8("2/" + std::to_string(k))));
    r->setPropertyValue(u"Status", Any(std::int16_t{3}));
    r->setPropertyValue(u"URL", Any(std::u16string(u"https://example.com/e")));
    auto x = append(r, u"Extensions");
    x->setPropertyValue(u"Name", Any(std::u16string(u"X-A")));
    x->setPropertyValue(u"Parameters", Any(Sequence<std::u16string>{u"X-P=1", u"=2"}));
    // Four characters: a, a backslash, a comma and b. The backslash must come back as it went in,
    // neither resolved nor doubled.
    x->setPropertyValue(u"Value", Any(std::u16string(u"a\\,b")));
    c->insertRecord();
  }
  storeOf(session)->commit();
  EXPECT_EQ(storeOf(session)->quickCheck(), std::vector<std::string>{});
  Walk w = walkAll(session);
  EXPECT_EQ(w.whole, 3);
  EXPECT_EQ(w.errors, 0) << w.firstError;
  auto c = readCursor(session);
  bool on = c->first();
  int withExtension = 0;
  while (on) {
    auto r = c->getRecord();
    auto x = collectionOf(r, u"Extensions");
    // The two upgraded records have no extensions, so only the new one may enter this branch; the
    // count after the loop confirms it.
    if (x->getCount() == 1) {
      ++withExtension;
      EXPECT_EQ(*r->getPropertyValue(u"Status").get<std::int16_t>(), 3);
      EXPECT_EQ(*elementAt(x, 0)->getPropertyValue(u"Value").get<std::u16string>(), u"a\\,b");
      EXPECT_EQ(elementAt(x, 0)->getPropertyValue(u"Parameters").get<Sequence<std::u16string>>()->getLength(), 2);
    }
    on = c->next(1);
  }
  EXPECT_EQ(withExtension, 1);
}

// A store of schema version 1 (no collection counts) reads read-only as it is, and is brought
// to version 2 when opened for writing; its old records read unchecked, new ones checked.
TEST(HostSchema, VersionOneStoresAreReadAndUpgraded) {
  TempDir dir;
  std::string path = dir.file("v1.db");
  insertPeople(openSchedule(path), 0, 2);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const char* sql : si::test::kToVersion3Sql) ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // Continues from version 3 down to version 1. The order matters: SQLite refuses to drop a
    // column that an index still uses, so the index goes before the column.
    for (const char* sql : {"DROP INDEX records_by_key", "ALTER TABLE records DROP COLUMN key_copy",
                            "CREATE INDEX records_by_container ON records(kind, container, uid)",
                            "ALTER TABLE records DROP COLUMN collection_counts",
                            "ALTER TABLE reminders DROP COLUMN collection_counts", "PRAGMA user_version=1"}) {
      ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    sqlite3_close(db);
  }
  StoreOptions readOnly;
  readOnly.readOnly = true;
  EXPECT_EQ(walkAll(openSchedule(path, u"UTC", readOnly)).whole, 2);
  // Reads the version from the file over a connection of its own, independent of what the store
  // reports. It gives -1 when no row comes back.
  auto version = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  };
  EXPECT_EQ(version(), 1) << "a read-only open changes nothing";
  auto session = openSchedule(path);
  // Opening for writing is enough to upgrade the file, before any record is inserted.
  EXPECT_EQ(version(), Store::kSchemaVersion);
  insertPeople(session, 2, 3);
  storeOf(session)->commit();
  Walk w = walkAll(session);
  EXPECT_EQ(w.whole, 3);
  EXPECT_EQ(w.errors, 0) << w.firstError;
}

// The tables made from the property tables hold every stored property under its column with
// the type its value kind asks for.
TEST(HostSchema, TablesAgreeWithThePropertyTables) {
  auto store = storeOf(openSchedule(""));
  for (const StoredTable& t : storedTables()) {
    SCOPED_TRACE(t.name);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(store->handle(), (std::string("PRAGMA table_info(") + t.name + ")").c_str(), -1, &st, nullptr),
              SQLITE_OK);
    std::vector<std::pair<std::string, std::string>> columns;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // In the rows of table_info, column 1 is the column's name and column 2 its declared type.
      columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                           reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    }
    sqlite3_finalize(st);
    // The records table is checked against its own schema and that of tasks as well, since it has
    // to hold the properties of both. For the other tables the second entry merely repeats the
    // first.
    for (const ElementSchema* s : {t.schema, std::string_view(t.name) == "records" ? &schema::kTask : t.schema}) {
      for (const PropertyDef& d : s->properties) {
        // Properties without a column, and those whose kind is not scalar, have no column to
        // compare here.
        if (!d.column || !isScalar(d.kind)) continue;
        auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.first == d.column; });
        ASSERT_NE(it, columns.end()) << d.column;
        EXPECT_EQ(it->second, sqlType(d.kind)) << d.column;
      }
    }
  }
}

}  // namespace
}  // namespace si::host::test
