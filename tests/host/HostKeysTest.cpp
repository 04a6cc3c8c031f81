// Record keys: an import replaces, skips or keeps beside the records stored under a record's
// key, plans without writing, converges when run again, and old stores gain the key index
// without losing their duplicates. Deletes by uid, range and all.
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "../support/OlderStores.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host::test {
namespace {

// An unset sequence leaves OwnerVersion unwritten, which is a different input from 0 even though
// the import is expected to treat the two alike. The title tells records of one key apart in the
// results.
struct Event {
  std::u16string uid;  // empty: no "Uid" at all
  std::optional<std::int32_t> sequence;
  std::u16string title;
};

// One call opens one cursor and so stands for one import. Events of the same key within a call are
// stored together, while those of a later call meet the earlier ones as already stored. Tests that
// need a second import therefore call this twice.
void insertAll(const Reference<XScheduleSession>& session, const std::vector<Event>& events,
               const std::u16string& container = kEventContainer) {
  auto c = updateCursor(session, container);
  // Fetched once and reused: after each moveToNewRecord the same object stands for the new record.
  auto r = c->getRecord();
  for (const Event& e : events) {
    c->moveToNewRecord();
    if (!e.uid.empty()) r->setPropertyValue(u"Uid", Any(e.uid));
    if (e.sequence) r->setPropertyValue(u"OwnerVersion", Any(*e.sequence));
    r->setPropertyValue(u"Title", Any(e.title));
    // One participant per event makes the number of participant rows equal the number of records,
    // which shows whether child rows went with a replaced record.
    append(r, u"Participants")->setPropertyValue(u"Name", Any(e.title));
    c->insertRecord();
  }
}

// "uid=title" of every stored event, in storage order.
std::vector<std::string> stored(const Reference<XScheduleSession>& session) {
  std::vector<std::string> out;
  auto c = readCursor(session);
  for (bool on = c->first(); on; on = c->next(1)) {
    auto r = c->getRecord();
    const Any value = r->getPropertyValue(u"Uid");
    // get hands back a pointer, null when the value holds no string, so the Any stays in a named
    // variable while the pointer is in use. A record without a Uid is shown as "-".
    const std::u16string* uid = value.get<std::u16string>();
    const Any title = r->getPropertyValue(u"Title");
    const std::u16string* t = title.get<std::u16string>();
    out.push_back((uid ? toUtf8(*uid) : "-") + "=" + (t ? toUtf8(*t) : ""));
  }
  return out;
}

// Returns the first column of the first row, or -1 when there is none, which no count can equal. A
// failed prepare leaves st null; step then yields no row and finalize does nothing, so the result
// is -1 there too.
std::int64_t rows(Store& store, const char* sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(store.handle(), sql, -1, &st, nullptr), SQLITE_OK) << sql;
  std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

// A counter added to ImportTally has to be added here and in text(), or a difference in it would
// pass unnoticed.
bool sameTally(const ImportTally& a, const ImportTally& b) {
  return a.stored == b.stored && a.beside == b.beside && a.updated == b.updated && a.replaced == b.replaced &&
         a.skippedExisting == b.skippedExisting && a.skippedOlder == b.skippedOlder;
}

std::string text(const ImportTally& t) {
  return "stored " + std::to_string(t.stored) + " beside " + std::to_string(t.beside) + " updated " +
         std::to_string(t.updated) + " replaced " + std::to_string(t.replaced) + " skipped " +
         std::to_string(t.skippedExisting) + " older " + std::to_string(t.skippedOlder);
}

// Each case runs two imports in a fresh schedule: `before` under the settings a new session starts
// with, then `import` under the case's policy. In the tallies, beside counts records that are also
// in stored, updated counts incoming records that took the place of stored ones, and replaced
// counts the stored ones that went. One new record over two copies of its key thus gives updated 1
// and replaced 2.
TEST(HostKeys, AnImportPlacesEachRecordByItsKey) {
  struct Case {
    const char* name;
    OnExisting policy;
    std::vector<Event> before;  // stored by an earlier import
    std::vector<Event> import;
    std::vector<std::string> after;
    ImportTally tally;
  } cases[] = {
      {"a new key is stored", OnExisting::Replace, {{u"a", 1, u"old"}}, {{u"b", 1, u"new"}}, {"a=old", "b=new"},
       {.stored = 1}},
      {"the same sequence replaces", OnExisting::Replace, {{u"a", 1, u"old"}}, {{u"a", 1, u"new"}}, {"a=new"},
       {.updated = 1, .replaced = 1}},
      {"a higher sequence replaces", OnExisting::Replace, {{u"a", 1, u"old"}}, {{u"a", 2, u"new"}}, {"a=new"},
       {.updated = 1, .replaced = 1}},
      {"a lower sequence is skipped", OnExisting::Replace, {{u"a", 3, u"old"}}, {{u"a", 2, u"new"}}, {"a=old"},
       {.skippedOlder = 1}},
      {"no sequence counts as 0", OnExisting::Replace, {{u"a", 1, u"old"}}, {{u"a", std::nullopt, u"new"}}, {"a=old"},
       {.skippedOlder = 1}},
      {"skip keeps the stored one", OnExisting::Skip, {{u"a", 1, u"old"}}, {{u"a", 5, u"new"}}, {"a=old"},
       {.skippedExisting = 1}},
      {"keep-both stores beside", OnExisting::KeepBoth, {{u"a", 1, u"old"}}, {{u"a", 1, u"new"}}, {"a=old", "a=new"},
       {.stored = 1, .beside = 1}},
      {"components sharing a UID stay together", OnExisting::Replace, {{u"a", 0, u"old"}},
       {{u"a", 0, u"master"}, {u"a", 0, u"override"}}, {"a=master", "a=override"},
       {.stored = 1, .updated = 1, .replaced = 1}},
      {"all copies of a key are replaced", OnExisting::Replace, {{u"a", 0, u"one"}, {u"a", 0, u"two"}},
       {{u"a", 0, u"new"}}, {"a=new"}, {.updated = 1, .replaced = 2}},
      {"records without UID are always new", OnExisting::Replace, {{u"", 0, u"old"}}, {{u"", 0, u"new"}},
       {"-=old", "-=new"}, {.stored = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = openSchedule("");
    insertAll(session, c.before);
    // The tally runs on through the session, so the counts of the first import are taken off
    // below. With "components sharing a UID" the first import stores 1 and the second brings the
    // total to 2, which leaves the expected 1.
    const ImportTally base = importTally(session);
    ASSERT_TRUE(setImportSettings(session, {.onExisting = c.policy}));
    insertAll(session, c.import);
    ImportTally t = importTally(session);
    t.stored -= base.stored;
    t.beside -= base.beside;
    t.updated -= base.updated;
    t.replaced -= base.replaced;
    EXPECT_TRUE(sameTally(t, c.tally)) << text(t);
    std::vector<std::string> now = stored(session);
    // Both lists are sorted, so a case fixes which records remain but not their storage order.
    std::sort(now.begin(), now.end());
    std::vector<std::string> want = c.after;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want);
    auto store = storeOf(session);
    // Had the participants of replaced records stayed behind, the case with two copies of a key
    // would count 3 rows here instead of 1.
    EXPECT_EQ(rows(*store, "SELECT count(*) FROM participants"), static_cast<std::int64_t>(want.size()))
        << "the rows of replaced records go with them";
  }
}

TEST(HostKeys, AnEmptyUidNeverMatchesAndKeysAreKeptApartByKindAndCalendar) {
  auto session = openSchedule("");
  auto c = updateCursor(session);
  for (int i = 0; i < 2; ++i) {
    c->moveToNewRecord();
    c->getRecord()->setPropertyValue(u"Uid", Any(std::u16string()));
    c->insertRecord();
  }
  // Letting the cursor go ends this import, so the next insert comes from a new one.
  c.clear();
  insertAll(session, {{u"", 0, u"x"}});
  // The third empty Uid needs a later cursor. Equal keys within one import are stored together
  // anyway, so the two records above could not show whether an empty Uid matches one already
  // stored.
  auto once = updateCursor(session);
  once->moveToNewRecord();
  once->getRecord()->setPropertyValue(u"Uid", Any(std::u16string()));
  once->insertRecord();
  once.clear();
  EXPECT_EQ(stored(session).size(), 4U) << "three records with an empty Uid and one without";

  auto store = storeOf(session);
  // The same Uid goes in under three keys: an event and a task in the unnamed calendar, and an
  // event in "work". If kind or calendar were left out of the key, one of these would replace
  // another.
  insertAll(session, {{u"k", 0, u"event"}});
  insertAll(session, {{u"k", 0, u"task"}}, kTaskContainer);
  // Built by hand because insertAll takes a container but no calendar name.
  auto other = createContainerDescriptor(session, kEventContainer, u"work");
  auto cursor = Reference<XScheduleUpdateCursor>::query(
      Reference<XScheduleCursorFactory>::query(session)->createCursor(other, kUpdateCursor));
  cursor->moveToNewRecord();
  cursor->getRecord()->setPropertyValue(u"Uid", Any(std::u16string(u"k")));
  cursor->insertRecord();
  cursor.clear();
  // A key is made of kind, calendar, Uid and recurrence id, in that order; the empty last part
  // asks for records that have no recurrence id.
  EXPECT_EQ(store->findKey({RecordKind::Event, u"", u"k", {}}).ids.size(), 1U);
  EXPECT_EQ(store->findKey({RecordKind::Task, u"", u"k", {}}).ids.size(), 1U);
  EXPECT_EQ(store->findKey({RecordKind::Event, u"work", u"k", {}}).ids.size(), 1U);
  EXPECT_FALSE(store->findKey({RecordKind::Event, u"", u"k", u"20240101T000000Z"}).found())
      << "no stored record has a recurrence id";
  // Zero over the whole session: neither the empty Uids nor the three uses of "k" replaced
  // anything.
  EXPECT_EQ(importTally(session).updated, 0U);
}

TEST(HostKeys, FindKeyAnswersWithoutWriting) {
  auto session = openSchedule("");
  insertAll(session, {{u"a", 4, u"one"}});
  // Keep-both lets a second import add a copy with a lower sequence, which the replace policy
  // would have skipped as older.
  setImportSettings(session, {.onExisting = OnExisting::KeepBoth});
  insertAll(session, {{u"a", 2, u"two"}});
  auto store = storeOf(session);
  StoredKey k = store->findKey({RecordKind::Event, u"", u"a", {}});
  EXPECT_EQ(k.ids.size(), 2U);
  // The answer is 4 although the copy with sequence 2 was stored later. Copies are numbered from
  // 0, so with 0 and 1 taken the next is 2.
  EXPECT_EQ(k.sequence, 4);
  EXPECT_EQ(k.nextCopy, 2);
  EXPECT_FALSE(store->findKey({RecordKind::Event, u"", u"b", {}}).found());
  // Checked after the lookups, since they are what must not leave a record waiting to be written.
  EXPECT_EQ(store->pendingRecords(), 0);
}

TEST(HostKeys, APlanOnlyImportCountsWhatItWouldDoAndStoresNothing) {
  auto session = openSchedule("");
  insertAll(session, {{u"a", 1, u"old"}, {u"b", 5, u"old"}});
  ImportTally before = importTally(session);
  setImportSettings(session, {.onExisting = OnExisting::Replace, .planOnly = true});
  // Against the stored records, a goes from sequence 1 to 2 and counts as updated, while b drops
  // from 5 to 1 and counts as older. Both c records count as stored: the second belongs to the
  // same import as the first and does not replace it.
  insertAll(session, {{u"a", 2, u"new"}, {u"b", 1, u"new"}, {u"c", 0, u"new"}, {u"c", 0, u"again"}});
  ImportTally t = importTally(session);
  EXPECT_EQ(t.updated, 1U);
  EXPECT_EQ(t.skippedOlder, 1U);
  // The two records of the first import are already in the session's tally, so they are taken off.
  EXPECT_EQ(t.stored - before.stored, 2U);
  std::vector<std::string> now = stored(session);
  EXPECT_EQ(now, (std::vector<std::string>{"a=old", "b=old"}));
}

// An import that stops short of the insert asks the planner with the cursor's record.
TEST(HostKeys, APlannerPlansRecordsOfTheHostsCursors) {
  auto session = openSchedule("");
  insertAll(session, {{u"a", 1, u"old"}});
  const ImportTally before = importTally(session);
  // The planner counts into the session's own tally, which is why the results are read as
  // differences from `before`.
  ImportPlanner planner(session, u"");
  auto c = updateCursor(session);
  auto r = c->getRecord();
  // The first a would replace the stored one. The second shares its key with a record of the same
  // import and so goes beside it, and b is new.
  for (const char16_t* uid : {u"a", u"a", u"b"}) {
    c->moveToNewRecord();
    r->setPropertyValue(u"Uid", Any(std::u16string(uid)));
    r->setPropertyValue(u"OwnerVersion", Any(std::int32_t{1}));
    EXPECT_TRUE(planner.plan(r));
  }
  // A container descriptor is a property set too, but not a record of a cursor, so the planner
  // declines it and the tally stays as it was.
  EXPECT_FALSE(planner.plan(Reference<XPropertySet>(createContainerDescriptor(session, kEventContainer))));
  const ImportTally t = importTally(session);
  EXPECT_EQ(t.updated - before.updated, 1U);
  EXPECT_EQ(t.stored - before.stored, 2U) << "the second a beside the first, and b";
  // insertRecord was never called, so dropping the cursor leaves just the old record.
  c.clear();
  EXPECT_EQ(stored(session), (std::vector<std::string>{"a=old"}));
}

// A clone shares the settings and the tally: the filters import through a clone.
TEST(HostKeys, ClonesShareSettingsAndTally) {
  auto session = openSchedule("");
  // Set on the original before cloning and obeyed by the clone; the skip counted by the clone is
  // then read back through the original.
  setImportSettings(session, {.onExisting = OnExisting::Skip});
  auto clone = Reference<XScheduleSession>::query(Reference<XCloneable>::query(session)->createClone());
  insertAll(clone, {{u"a", 0, u"one"}});
  insertAll(clone, {{u"a", 0, u"two"}});
  EXPECT_EQ(importTally(session).skippedExisting, 1U);
  EXPECT_EQ(stored(session), (std::vector<std::string>{"a=one"}));
}

// An import stopped part-way and run again leaves each key once.
TEST(HostKeys, AnInterruptedImportRunAgainConverges) {
  TempDir dir;
  const std::string path = dir.file("again.db");
  std::vector<Event> file;
  for (int i = 0; i < 50; ++i) file.push_back({fromUtf8("u" + std::to_string(i)), 0, u"t"});
  {
    auto session = openSchedule(path);
    // Stands for the interrupted run: 30 of the 50 records are stored and the session is closed at
    // the end of the block.
    insertAll(session, std::vector<Event>(file.begin(), file.begin() + 30));
  }
  for (int run = 0; run < 2; ++run) {
    auto session = openSchedule(path);
    insertAll(session, file);
    // The first full run finds 30 records and adds 20; the second finds all 50. Each run opens its
    // own session, so its tally starts from zero and the second gives 50, not 80.
    EXPECT_EQ(importTally(session).updated, run == 0 ? 30U : 50U);
    EXPECT_EQ(stored(session).size(), 50U);
  }
}

// A version 2 store: the key index and key_copy taken away again, duplicates in place.
void makeVersion2(const std::string& path) {
  // Works on the file through its own connection, after the caller has closed its session. The
  // function returns void because gtest's ASSERT macros need that.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (const char* sql : si::test::kToVersion3Sql) ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  // Order matters: SQLite refuses to drop a column that an index still uses, so the index goes
  // before key_copy.
  for (const char* sql : {"DROP INDEX records_by_key", "ALTER TABLE records DROP COLUMN key_copy",
                          "CREATE INDEX records_by_container ON records(kind, container, uid)",
                          "PRAGMA user_version=2"}) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(db);
}

TEST(HostKeys, AnOlderStoreWithDuplicatesIsUpgradedWithoutLoss) {
  TempDir dir;
  const std::string path = dir.file("v2.db");
  {
    auto session = openSchedule(path);
    // Keep-both is what lets the three imports below leave three copies of a. The store ends up
    // with six records: a1, b1, n1, a2, n2 and a3.
    setImportSettings(session, {.onExisting = OnExisting::KeepBoth});
    insertAll(session, {{u"a", 0, u"a1"}, {u"b", 0, u"b1"}, {u"", 0, u"n1"}});
    insertAll(session, {{u"a", 0, u"a2"}, {u"", 0, u"n2"}});
    insertAll(session, {{u"a", 0, u"a3"}});
  }
  makeVersion2(path);
  // A read-only store cannot be upgraded on opening, so findKey has to answer without key_copy or
  // its index. Three copies still give 3 as the next number.
  StoreOptions readOnly;
  readOnly.readOnly = true;
  {
    auto reader = storeOf(openSchedule(path, u"UTC", readOnly));
    StoredKey k = reader->findKey({RecordKind::Event, u"", u"a", {}});
    EXPECT_EQ(k.ids.size(), 3U) << "a read-only store of version 2 answers too";
    EXPECT_EQ(k.nextCopy, 3);
  }
  // Opened for writing this time, which brings the store up to the current schema version.
  auto session = openSchedule(path);
  auto store = storeOf(session);
  EXPECT_EQ(rows(*store, "PRAGMA user_version"), Store::kSchemaVersion);
  EXPECT_EQ(rows(*store, "SELECT count(*) FROM sqlite_schema WHERE name = 'records_by_key'"), 1);
  EXPECT_EQ(stored(session).size(), 6U);
  sqlite3_stmt* st = nullptr;
  // The inner query orders by id before the numbers are joined, so "0,1,2" ties a1, a2 and a3 to
  // their copy numbers.
  ASSERT_EQ(sqlite3_prepare_v2(store->handle(),
                               "SELECT group_concat(key_copy, ',') FROM (SELECT key_copy FROM records WHERE uid = 'a' ORDER BY id)",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The text belongs to the statement and is gone once it is finalized, so the comparison comes
  // first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "0,1,2") << "numbered in the order stored";
  sqlite3_finalize(st);
  // This session has the default policy again, so the one new record replaces all three copies of
  // a. Six records become four; b and the two without a Uid are untouched.
  insertAll(session, {{u"a", 0, u"new"}});
  std::vector<std::string> now = stored(session);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, (std::vector<std::string>{"-=n1", "-=n2", "a=new", "b=b1"}));
}

TEST(HostKeys, AReplacementThatFailsLeavesTheStoredRecords) {
  auto session = openSchedule("");
  insertAll(session, {{u"a", 0, u"old"}});
  auto store = storeOf(session);
  // SQLite asks the authorizer while it compiles a statement, and SQLITE_DENY makes the
  // compilation fail. Inserts still pass, so the import fails just where it removes the stored
  // record.
  auto refuseDeletes = [](void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_DELETE ? SQLITE_DENY : SQLITE_OK;
  };
  ASSERT_EQ(sqlite3_set_authorizer(store->handle(), refuseDeletes, nullptr), SQLITE_OK);
  try {
    // Sequence 1 over 0 makes this a replacement, which needs the delete that is refused.
    insertAll(session, {{u"a", 1, u"new"}});
    ADD_FAILURE() << "the replacement went through";
  } catch (const IOException& e) {
    EXPECT_NE(toUtf8(e.Message).find("stay as they were"), std::string::npos) << toUtf8(e.Message);
  }
  // Lifted before the check, so that the store is read in its normal state.
  ASSERT_EQ(sqlite3_set_authorizer(store->handle(), nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(stored(session), (std::vector<std::string>{"a=old"}));
}

// Events d1 to d6 start at 9:00 on 1 to 6 March 2024, except that d6 has no start. A range
// includes its start and excludes its end: from 2 March 0:00 to 4 March 9:00 takes d2 and d3, but
// not d4, which starts exactly at the end. Uids and a range together must both match, and an
// unknown uid is passed over.
TEST(HostKeys, DeletesSelectByUidRangeOrAll) {
  auto fill = [] {
    auto session = openSchedule("");
    auto c = updateCursor(session);
    auto r = c->getRecord();
    for (int day = 1; day <= 6; ++day) {
      c->moveToNewRecord();
      r->setPropertyValue(u"Uid", Any(fromUtf8("d" + std::to_string(day))));
      r->setPropertyValue(u"Title", Any(u"t"));
      // Without a StartDate d6 lies in no range, so "from a day" deletes 3 records and not 4.
      if (day != 6) r->setPropertyValue(u"StartDate", Any(DateTime(Date(static_cast<std::uint16_t>(day), 3, 2024), Time(9, 0, 0))));
      // One reminder holding one attachment puts rows two levels below the record, and both tables
      // must shrink by as many rows as records are deleted.
      auto reminder = append(r, u"Reminders");
      append(reminder, u"Attachments")->setPropertyValue(u"MimeType", Any(u"text/plain"));
      c->insertRecord();
    }
    return session;
  };
  struct Case {
    const char* name;
    RecordSelection selection;
    std::int64_t deleted;
  } cases[] = {
      {"by uid", {.uids = {u"d2", u"d4", u"nope"}}, 2},
      {"from a day", {.from = DateTime(Date(3, 3, 2024), Time())}, 3},
      {"before a day", {.to = DateTime(Date(3, 3, 2024), Time())}, 2},
      {"a range", {.from = DateTime(Date(2, 3, 2024), Time()), .to = DateTime(Date(4, 3, 2024), Time(9, 0, 0))}, 2},
      {"uid within a range", {.uids = {u"d1", u"d2"}, .from = DateTime(Date(2, 3, 2024), Time())}, 1},
      {"all", {.all = true}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = fill();
    auto store = storeOf(session);
    EXPECT_EQ(store->deleteRecords(RecordKind::Event, u"", c.selection), c.deleted);
    EXPECT_EQ(static_cast<std::int64_t>(stored(session).size()), 6 - c.deleted);
    EXPECT_EQ(rows(*store, "SELECT count(*) FROM reminders"), 6 - c.deleted);
    EXPECT_EQ(rows(*store, "SELECT count(*) FROM reminder_attachments"), 6 - c.deleted);
    EXPECT_EQ(store->deleteRecords(RecordKind::Task, u"", {.all = true}), 0) << "tasks are another kind";
  }
  auto session = fill();
  // An empty selection is refused instead of being read as everything; deleting all has to be
  // asked for with `all`.
  EXPECT_THROW(storeOf(session)->deleteRecords(RecordKind::Event, u"", {}), IllegalArgumentException);
}

}  // namespace
}  // namespace si::host::test
