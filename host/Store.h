// The schedule store: one SQLite database holding event and task records with their
// collections, and the zone database the host computes with.
//
// Storage. A store is one database file in WAL journal mode with synchronous=NORMAL (a
// commit survives the kill of the process at any moment; the last commits before a power
// loss may be lost), or an in-memory database when no path is given. A file that cannot run
// in WAL mode is refused when it opens. The layout is in StoreSchema.h, the encoding of
// values in StoredValues.h.
//
// Commits. Inserted records are committed in groups: one transaction holds at most
// kGroupRecords records or kGroupTime of inserts, whichever comes first (checked at each
// insert), and commit() ends the group at once. The cursor that inserted commits when it is
// released, a session when it is released, the store when it closes. A record is stored
// whole or not at all: the rows of a record that fails part-way are deleted again, so that
// it leaves the group's earlier records in place (and when even that fails, the group is
// rolled back and the error says how many records went with it). Other connections see a group once it
// is committed; a process killed mid-group loses that group only.
//
// Errors. Every SQLite call is checked; a failure raises IOException naming the store and
// carrying SQLite's message. A store in which a read met damage (SQLite's corruption errors,
// or a record whose collections cannot be read whole) refuses every write for the rest of
// the session with a message naming the file; checkIntegrity() says what is damaged. A store
// opened read-only opens the file read-only and refuses writes.
//
// Opening a file that is not an SQLite database, an SQLite database of another program or a
// store of a newer schema raises IOException and writes nothing. Several processes may
// open one store: readers go on while one process writes; a second writer waits up to the
// busy timeout. A store object serves one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/Elements.h"
#include "host/Statement.h"
#include "host/StoredValues.h"
#include "host/TimeZones.h"
#include "platform/Exceptions.h"

struct sqlite3;

namespace si::host {

// Raised by Store::open when SQLite finds the file too damaged to open as a store.
SI_EXCEPTION(DamagedStoreException, IOException);

enum class RecordKind : std::int32_t { Event = 0, Task = 1 };

[[nodiscard]] const ElementSchema& schemaOf(RecordKind kind) noexcept;

inline constexpr std::int32_t kGroupRecords = 1000;
inline constexpr std::chrono::milliseconds kGroupTime{250};
// The quick check stops after this many problems.
inline constexpr int kQuickCheckProblems = 100;

struct StoreOptions {
  std::string zoneDirectory;  // empty: ZoneDatabase::defaultDirectory()
  int busyTimeoutMs = 10000;
  bool readOnly = false;  // open the file read-only; every write is refused
  // With readOnly: open the file as one that nobody changes (SQLite's "immutable"): no lock
  // is taken and no -wal or -shm file is made, so that a look at a store nobody has open
  // leaves no trace. What a -wal file holds is not seen.
  bool immutable = false;
  // Run quickCheck() before the first write of this store object (and before a schema
  // upgrade), and refuse every write when it finds damage.
  bool checkBeforeWrite = true;
  std::int32_t groupRecords = kGroupRecords;
  std::chrono::milliseconds groupTime = kGroupTime;
};

// What an import does with a record whose key the store already holds.
enum class OnExisting : std::uint8_t {
  Replace,   // the new record replaces the stored ones, unless its "OwnerVersion" is lower
  Skip,      // the stored records stay, the new one is not stored
  KeepBoth,  // the new record is stored beside them
};

// The key of a record: kind, calendar, "Uid" and recurrence id. The store does not keep a
// recurrence id yet: it is empty for every record, and a key that names one matches nothing.
struct RecordKey {
  RecordKind kind = RecordKind::Event;
  std::u16string container;
  std::u16string uid;
  std::u16string recurrenceId;
};

// What the store holds under a key.
struct StoredKey {
  std::vector<std::int64_t> ids;  // the records, in the order of their copy numbers
  std::int32_t nextCopy = 0;      // the copy number a record stored beside them takes
  std::int32_t sequence = 0;      // the highest "OwnerVersion" among them (none: 0)
  [[nodiscard]] bool found() const noexcept { return !ids.empty(); }
};

// Where an insert puts a record, decided before anything is written.
enum class Placement : std::uint8_t {
  New,           // no record has its key (or it has none): stored
  Beside,        // stored beside the records of its key (OnExisting::KeepBoth, or a key the
                 // same import stored before, as the components of a recurring event share a UID)
  Replace,       // stored in place of the records of its key, which are deleted
  SkipExisting,  // not stored: the key is stored (OnExisting::Skip)
  SkipOlder,     // not stored: a record of its key has a higher "OwnerVersion"
};
struct InsertPlan {
  Placement placement = Placement::New;
  std::int32_t copy = 0;               // the record's copy number
  std::vector<std::int64_t> replaced;  // Replace: the records it replaces
  std::int32_t storedSequence = 0;     // the highest "OwnerVersion" under the key
  std::int64_t id = 0;                 // putRecord: the stored row, 0 when not stored
  [[nodiscard]] bool stores() const noexcept {
    return placement != Placement::SkipExisting && placement != Placement::SkipOlder;
  }
};

// The records a delete selects, of one kind in one calendar.
struct RecordSelection {
  std::vector<std::u16string> uids = {};  // records with one of these "Uid"s (empty: any)
  // Records whose start ("StartDate"; for a task without one, "DueDate") lies in [from, to),
  // UTC; an empty end is open. Records without such a date are outside any range.
  std::optional<DateTime> from = {}, to = {};
  // Instead of the range: the records for which `match` answers true (it sees each record as
  // stored, moments in UTC; records of the uids only, when uids are given).
  std::function<bool(Element&)> match = {};
  bool all = false;  // every record; must be set when no uid, range or match is given
};

// One condition of a record query: column = value, or column IS NULL for an empty value.
struct Condition {
  int property;  // index into the kind's schema
  Any value;     // the stored form
};
struct Ordering {
  int property;
  bool ascending = true;
};

class Store;
class RecordWalk;

// Records whose collections are fetched together while a cursor walks.
inline constexpr int kBatchRecords = 64;

class Store : public std::enable_shared_from_this<Store> {
 public:
  static constexpr std::int32_t kApplicationId = 0x53494348;
  static constexpr std::int32_t kSchemaVersion = 5;

  // Opens or creates the store at `path` (empty: in memory). Raises IOException, and
  // DamagedStoreException when SQLite reports the file damaged before it is open. A new file
  // is made whole beside `path` and linked into place, so that processes creating one store
  // at once all open the same whole store.
  static std::shared_ptr<Store> open(const std::string& path, const StoreOptions& options = {});
  // Commits the open group (an error here cannot be raised; commit() first to see it).
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The schema version the file held when it was opened: 0 for a new store, 1 for a store
  // that a writable open upgraded (or that a read-only one reads as it is), 2 for a store
  // without the key index, 3 for one without the extensions (upgraded alike), kSchemaVersion
  // for a current one.
  [[nodiscard]] std::int64_t foundVersion() const noexcept { return foundVersion_; }
  [[nodiscard]] bool readOnly() const noexcept { return options_.readOnly; }
  [[nodiscard]] const ZoneDatabase& zones();

  // Stores `record` as a new record of `kind` in `container` inside the open group (begun
  // when none is open); returns its row id. "LastModified" is set to now when it holds no
  // value. Raises IOException (nothing of the record stored) when the store refuses writes
  // or SQLite fails.
  // Any record with the same key stays: the new one is stored beside it.
  std::int64_t insertRecord(RecordKind kind, const std::u16string& container, Element& record);
  // The key of `record` (its "Uid"), or nothing when it has no "Uid".
  [[nodiscard]] static std::optional<RecordKey> keyOf(RecordKind kind, const std::u16string& container,
                                                      Element& record);
  // What the store holds under `key`; writes nothing, works on a read-only store. Raises
  // IOException.
  StoredKey findKey(const RecordKey& key);
  // Where inserting `record` would put it under `policy`; `storedThisRun` tells that the
  // same import stored a record of this key before (it is then kept beside, whatever the
  // policy). An empty "Uid" never matches. Writes nothing. Raises IOException.
  InsertPlan planInsert(RecordKind kind, const std::u16string& container, Element& record, OnExisting policy,
                        bool storedThisRun);
  // Plans the insert of `record` inside the open group (begun when none is open) and carries
  // the plan out: nothing for a skip, else the record is stored as insertRecord does, and
  // for Replace the records it replaces are deleted in the same group. The record and its
  // replacement go together: when any part fails the stored records stay as they were (or,
  // when SQLite lost the group, the error says so). Returns the plan with the new row id.
  InsertPlan putRecord(RecordKind kind, const std::u16string& container, Element& record, OnExisting policy,
                       bool storedThisRun);
  // Deletes, inside the open group, the exceptions of the series `uid` (its records with
  // "RecurrenceId") but for the rows `kept`: an import that replaced the series calls it
  // once its records are in, so that the series comes with the exceptions its file still
  // has. All or none of them go (a savepoint of its own). Raises IOException.
  void removeExceptionsOf(RecordKind kind, const std::u16string& container, const std::u16string& uid,
                          const std::vector<std::int64_t>& kept);
  // Deletes the records `selection` names with their collections, in one transaction of
  // its own (the open group is committed first); returns how many. Raises IOException
  // (nothing deleted) and IllegalArgumentException for a selection of nothing.
  std::int64_t deleteRecords(RecordKind kind, const std::u16string& container, const RecordSelection& selection);
  // The "RecurrenceId" of every exception of a series among the records of `kind` in
  // `container`, by the series' "Uid" (in UTC, in store order); empty for a store read as
  // it is from before version 5. Writes nothing. Raises IOException.
  [[nodiscard]] std::map<std::u16string, std::vector<DateTime>> recurrenceIds(RecordKind kind,
                                                                               const std::u16string& container);
  // Commits the open group now; nothing happens when none is open. Raises IOException
  // (the group is then lost) when the commit fails, or for an error of an earlier commit
  // that could not be raised.
  void commit();
  // Records in the open group (0 when none is open).
  [[nodiscard]] std::int32_t pendingRecords() const noexcept { return groupCount_; }
  // Records this store object has committed since it was opened (inserts and replacements,
  // counted when their group's COMMIT succeeds): what a failed import can say it stored.
  [[nodiscard]] std::uint64_t committedRecords() const noexcept { return committedRecords_; }
  // commit() for destructors: an error is kept and raised by the next write or commit().
  void commitQuietly() noexcept;

  // A walk over the records selected.
  std::unique_ptr<RecordWalk> walkRecords(RecordKind kind, const std::u16string& container,
                                          const std::vector<Condition>& conditions,
                                          const std::vector<Ordering>& ordering);
  // Number of records of `kind` in `container`.
  std::int64_t countRecords(RecordKind kind, const std::u16string& container);

  // SQLite's full integrity check: empty when the file is sound, else one line per problem.
  std::vector<std::string> checkIntegrity();
  // The check made before the first write: SQLite's quick check (every page readable, every
  // b-tree well formed, at most kQuickCheckProblems problems) and, for every index of the
  // schema, its number of entries against its table's rows, which the quick check does not
  // compare ("index records_by_container holds 3000 entries for 3003 rows"). Empty when
  // sound. Reads the whole file once; a problem found marks the store damaged.
  std::vector<std::string> quickCheck();
  // Makes the check of the first write now (once per store object) and raises IOException
  // naming the file when the store takes no writes (read-only, or damaged: what damage()
  // says then). The first insert does the same by itself.
  void checkBeforeWriting();
  // True once a read or a check in this session met damage; writes are then refused.
  [[nodiscard]] bool damaged() const noexcept { return connection_.damaged(); }
  // What was found first when the store was marked damaged ("" when it is not).
  [[nodiscard]] const std::string& damage() const noexcept { return connection_.damage(); }

  // The raw connection, for benchmarks and tests that look at the file itself.
  [[nodiscard]] sqlite3* handle() const noexcept { return connection_.handle(); }

 private:
  friend class RecordWalk;
  class Loader;
  class SingleSource;
 public:
  // The parts of the collection reader (public for the walk's loader inside Store.cpp).
  struct Row;
  class RowSource;
  Row readRowValues(const Statement& st, const ElementSchema& schema);
  [[nodiscard]] std::size_t presentCollections(const ElementSchema& schema) const;
  void applyRow(Row& row, Element& element, std::shared_ptr<ElementLoader> loader);
  std::vector<Row> fetchRows(const ElementSchema& schema, const char* table, std::span<const std::int64_t> parents);
  void fillCollection(Element& element, int index, RowSource& source);

 private:
  Store() = default;
  static void createWhole(const std::string& path, const StoreOptions& options);
  void checkAndPrepare();
  void checkWritable();
  // Runs quickCheck() once when options_.checkBeforeWrite asks for it.
  void checkOnceBeforeWrite();
  // Runs one of the transaction statements, prepared once.
  void control(const char* sql);
  Statement& cached(const ElementSchema& schema, const char* table, int form);
  void insertChildren(const PropertyDef& def, Element& element, int index, std::int64_t parent);
  void insertElement(const char* table, const ElementSchema& schema, Element& element, std::int64_t parent,
                     std::int64_t position);
  void bindCounts(Statement& st, int at, const ElementSchema& schema, Element& element);
  // Deletes what a failed insert left of record `id`: the rows of its collections, deepest
  // first, then its own row. Raises IOException.
  void removeRecordRows(const ElementSchema& schema, std::int64_t id);
  void removeChildRows(const ElementSchema& schema, std::int64_t parent);
  // Deletes the rows of the collections of every parent listed in the temporary table
  // `parents`, deepest first.
  void removeChildRowsOf(const ElementSchema& schema, const std::string& parents, int depth);
  // Writes the rows of `record` with copy number `copy`; `id` is set as soon as its row is in.
  // With `unlessTaken`, a key and copy number that are stored already answer false, and
  // nothing is written.
  bool storeRow(RecordKind kind, const std::u16string& container, Element& record, std::int32_t copy,
                std::int64_t& id, bool unlessTaken);
  void beginGroup();
  // Commits the group when it holds groupRecords records or is groupTime old.
  void endGroupWhenDue();
  void loadChildren(Element& element, int index);

  Connection connection_;
  std::string path_;
  StoreOptions options_;
  bool hasCounts_ = true;  // false for a read-only store of schema version 1
  bool hasKeyCopy_ = true;  // false for a read-only store of schema version 1 or 2
  std::int64_t schemaVersion_ = kSchemaVersion;  // the schema the file holds now
  std::unique_ptr<Statement> findKey_;
  std::unique_ptr<Statement> renumber_;
  std::int64_t foundVersion_ = 0;
  std::shared_ptr<const ZoneDatabase> zones_;
  std::shared_ptr<Loader> loader_;
  std::map<std::tuple<const ElementSchema*, const char*, int>, std::unique_ptr<Statement>> statements_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> controls_;
  std::int32_t groupCount_ = 0;
  std::uint64_t committedRecords_ = 0;
  bool groupOpen_ = false;
  bool checkedForWrite_ = false;
  std::chrono::steady_clock::time_point groupStart_;
  std::string deferredError_;
  RecordWalk* snapshotWalk_ = nullptr;  // the walk whose read transaction is open, if any
  // Ends the read transaction of a walk before this connection writes.
  void endWalkSnapshot() noexcept;
};

// A walk over the records a query selected, one record at a time. Where no order is asked
// for the rows come in storage order (no sort before the first), so the records before a
// damaged page are still delivered.
//
// Rows are read in runs of kBatchRecords; the collections of a run's records are fetched
// together (one query per table for the run) when the first of them is read, so memory
// holds one run at a time. A failure while reading the run comes after the rows before it.
//
// A walk reads one moment of the store: when no transaction is open on the connection, it
// begins a read transaction before its first row and ends it when it rewinds or ends, so that
// each record and its collections come from the same snapshot while other processes write
// (the collections of the last run are fetched after the query has stepped past its last row,
// which would otherwise end SQLite's implicit read transaction). A write of this connection
// (a group begun, a delete) ends the walk's read transaction first; the walk then goes on
// without one, as a walk that began inside a write group does.
class RecordWalk {
 public:
  RecordWalk(std::shared_ptr<Store> store, std::unique_ptr<Statement> query, const ElementSchema& schema);
  ~RecordWalk();
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  // Starts again before the first record (and ends the walk's read transaction).
  void rewind() noexcept;
  // Ends the walk's read transaction, if it holds one; the walk goes on without it.
  void endSnapshot() noexcept;
  // Fills `record` with the next record (its collections load on first use); false at the
  // end. Raises IOException when the row cannot be read.
  bool next(Element& record);

 private:
  class Run;
  void fill();

  std::shared_ptr<Store> store_;
  std::unique_ptr<Statement> query_;
  const ElementSchema* schema_;
  std::shared_ptr<Run> run_;
  std::vector<Store::Row> rows_;
  std::size_t next_ = 0;
  bool ended_ = false;
  bool snapshot_ = false;  // this walk began the connection's read transaction
  std::exception_ptr failure_;
};

}  // namespace si::host
