// Sessions and cursors of the reference host.
//
// A session works on one store in one time zone: moments ("StartDate", "EndDate", "DueDate",
// "CompletionDate", "CloseDate", "LastModified") are stored in UTC and read and written in
// the session's zone. Clones share the store and start in the zone of their original.
//
// Cursor descriptors (createCursorDescriptor) are property sets with
//   "ContainerType"  "Rights.Events", "Rights.Tasks" or "Rights.TimeZones" (kEventContainer ...)
//   "ContainerUid"   the calendar within the store; "" is the default calendar (ignored for
//                    time zones)
//   "PropertyNames"  the properties the records offer (unknown names are skipped; an empty
//                    list offers all)
//   "Sorting"        elements "PropertyName", "Ascending" (default true)
//   "Grouping"       elements "PropertyName": records of a group come together, groups
//                    in ascending order, before the sorting applies
//   "Filter"         elements "PropertyName", "Operator", "Value", all of which must hold;
//                    operator 2 (kOperatorEqual) selects records whose property equals the
//                    value (an empty value: records without a value). For time zones a
//                    "Uid" condition is met by the zone's uid or its description.
// createCursor(descriptor, mode) serves mode 0 (a read cursor) and mode 1 (a cursor that
// also offers XScheduleUpdateCursor, except over the read-only time zones), and answers null for
// another mode, an unknown container type, an operator other than 2, or a filter, sorting
// or grouping on a property the container cannot compare (a collection, a list).
//
// Cursors stand on their first record when created (the query runs on first use), follow
// records in the order asked for and then by insertion, and read one record at a time, so
// memory does not grow with the number of records walked. getDirectPosition gives the
// index of the current record (capped at 0xFFFE), 0xFFFF when the cursor stands on none.
// moveToNewRecord makes the record buffer an empty record; insertRecord stores the buffer
// (whatever it holds) in the store's open commit group (Store.h) and leaves the buffer
// showing it. Releasing an update cursor, or its session, commits the group.
//
// Records with a key. insertRecord places the buffer by its key (kind, calendar, "Uid"; see
// Store.h) as the session's ImportSettings say: by default it replaces the records stored
// under its key unless one of them has a higher "OwnerVersion" (the record is then not
// stored); OnExisting::Skip keeps what is stored, OnExisting::KeepBoth stores the record
// beside them. A key the same cursor stored before is kept beside whatever the setting (the
// components of a recurring event share their UID), so an import run twice, or run again
// after it was interrupted, leaves the records of the file once. The settings and the tally
// of what the cursors did belong to the session and are shared with its clones (an import
// works on a clone of the session it is given).
#pragma once

#include <memory>
#include <string>

#include "host/Store.h"
#include "platform/Services.h"
#include "platform/schedule/Schedule.h"

namespace si::host {

inline constexpr char16_t kEventContainer[] = u"Rights.Events";
inline constexpr char16_t kTaskContainer[] = u"Rights.Tasks";
inline constexpr char16_t kTimeZoneContainer[] = u"Rights.TimeZones";
inline constexpr std::int16_t kOperatorEqual = 2;
inline constexpr std::int32_t kReadCursor = 0;
inline constexpr std::int32_t kUpdateCursor = 1;

// The zone state a session shares with its cursors and records.
class SessionZone final : public ZoneView {
 public:
  SessionZone(std::shared_ptr<Store> store, const Zone* zone, std::u16string name)
      : store_(std::move(store)), zone_(zone), name_(std::move(name)) {}
  DateTime toLocal(const DateTime& utc) const override;
  DateTime toUtc(const DateTime& local) const override;
  [[nodiscard]] const std::shared_ptr<Store>& store() const noexcept { return store_; }
  [[nodiscard]] const std::u16string& name() const noexcept { return name_; }
  [[nodiscard]] const Zone* zone() const noexcept { return zone_; }
  void set(const Zone* zone, std::u16string name) {
    zone_ = zone;
    name_ = std::move(name);
  }

 private:
  std::shared_ptr<Store> store_;
  const Zone* zone_;  // null: UTC
  std::u16string name_;
};

// What the update cursors of a session do with a record whose key is stored.
struct ImportSettings {
  OnExisting onExisting = OnExisting::Replace;
  // Every insert is planned and counted, nothing is stored (a dry run): the tally then says
  // what an import would do.
  bool planOnly = false;
};

// What the update cursors of a session and its clones did with the records they were given.
struct ImportTally {
  std::uint64_t stored = 0;           // stored as new records (beside included)
  std::uint64_t beside = 0;           // of those, stored beside records of their key stored before
  std::uint64_t updated = 0;          // stored in place of the records of their key
  std::uint64_t replaced = 0;         // records those replaced (several where a key had copies)
  std::uint64_t skippedExisting = 0;  // not stored: the key was stored (OnExisting::Skip)
  std::uint64_t skippedOlder = 0;     // not stored: a stored record of the key has a higher "OwnerVersion"
};

// Sets the import settings of a session made by this library (and of its clones, made
// before or after); false for another session.
bool setImportSettings(const Reference<XScheduleSession>& session, const ImportSettings& settings);
// The tally of a session made by this library (zero for another).
ImportTally importTally(const Reference<XScheduleSession>& session);

// Plans records as an update cursor of `session` would insert them, for an import that stops
// short of the insert (a dry run): each record counts in the session's tally as insertRecord
// would count it (a key planned before by this planner is kept beside, as one cursor keeps
// the components that share a UID), and nothing is written. Works on a read-only store.
class ImportPlanner {
 public:
  ImportPlanner(Reference<XScheduleSession> session, std::u16string container);
  ~ImportPlanner();
  ImportPlanner(const ImportPlanner&) = delete;
  ImportPlanner& operator=(const ImportPlanner&) = delete;
  // Plans `record`, a record of a cursor of this host; false (nothing counted) for another.
  // Raises IOException when the store cannot be read.
  bool plan(const Reference<XPropertySet>& record);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A session on `store` in zone `zone` (a uid or description; "" or "UTC" for UTC). Raises
// IllegalArgumentException for an unknown zone.
Reference<XScheduleSession> createSession(const std::shared_ptr<Store>& store, const std::u16string& zone);

// The store behind a session made by this library, else null.
std::shared_ptr<Store> storeOf(const Reference<XScheduleSession>& session);

// The zone named `name` in `zones` (null for UTC); raises IllegalArgumentException when the
// name is unknown.
const Zone* resolveZone(const ZoneDatabase& zones, const std::u16string& name);

}  // namespace si::host
