/*
 * Turns a cursor descriptor into a checked Query and walks the records or time zones it selects. A
 * cursor hands out a single buffer element and refills it at each move. Clones of a session get
 * their own zone state but share one ImportState, so inserts made through them add up in one
 * tally. An insert goes from the buffer through the store, which decides its placement, to
 * count(). Releasing a cursor that inserted, or a session, commits, so an import ends with the
 * release of its cursor. ImportPlanner makes the same tally without writing records.
 */
#include "host/Session.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::host {

namespace {

enum class Container { Events, Tasks, TimeZones };

// The import settings and tally a session shares with its clones and their cursors.
struct ImportState {
  // Read at each insert, so a change through setImportSettings() also reaches cursors that are
  // already open.
  ImportSettings settings;
  ImportTally tally;
};

// What a descriptor asks for, checked against the container's schema.
struct Query {
  Container container = Container::Events;
  std::u16string containerUid;
  // Null when the descriptor selects no properties; otherwise one flag per property of the schema,
  // by property index.
  std::shared_ptr<std::vector<bool>> visible;
  // Each condition holds a property index and a value already in stored form, so a Moment is in
  // UTC here.
  std::vector<Condition> conditions;
  std::vector<Ordering> ordering;
};

// The kinds a descriptor may filter, group or sort by. Lists, bytes, collections and the other
// kinds make evaluate() refuse the whole descriptor.
bool comparable(ValueKind k) {
  switch (k) {
    case ValueKind::Bool:
    case ValueKind::Int16:
    case ValueKind::Int32:
    case ValueKind::String:
    case ValueKind::Moment:
    case ValueKind::LocalDateTime:
    case ValueKind::Date: return true;
    default: return false;
  }
}

// A set that reports no such property gives an empty Any. A set without property information is
// asked directly, so an exception from getPropertyValue() then reaches the caller.
Any read(const Reference<XPropertySet>& set, const std::u16string& name) {
  Reference<XPropertySetInfo> info = set->getPropertySetInfo();
  if (info && !info->hasPropertyByName(name)) return Any();
  return set->getPropertyValue(name);
}

// A missing property and a value of another type both read as empty text; callers cannot tell them
// apart.
std::u16string readString(const Reference<XPropertySet>& set, const std::u16string& name) {
  Any v = read(set, name);
  const std::u16string* s = v.get<std::u16string>();
  return s ? *s : std::u16string();
}

// A value that is not a container gives an empty list, so an absent "Filter", "Grouping" or
// "Sorting" asks for nothing. Elements that are not property sets are skipped.
std::vector<Reference<XPropertySet>> elementsOf(const Any& collection) {
  std::vector<Reference<XPropertySet>> out;
  auto c = collection.queryInterface<XIndexFactoryContainer>();
  if (!c) return out;
  for (std::int32_t i = 0, n = c->getCount(); i < n; ++i) {
    if (auto e = c->getByIndex(i).queryInterface<XPropertySet>()) out.push_back(e);
  }
  return out;
}

// The value as the property kind takes it (integers widened), in the stored form.
std::optional<Any> filterValue(ValueKind kind, const Any& v, const ZoneView& zones) {
  // An empty value is accepted for every comparable kind and stays in the query as a condition.
  if (!v.hasValue()) return v;
  const Type& t = v.getValueType();
  if (kind == ValueKind::Int16 && v.get<std::int8_t>()) return Any(static_cast<std::int16_t>(*v.get<std::int8_t>()));
  if (kind == ValueKind::Int32) {
    // Only narrower integers are widened here; an Int32 value passes the exact type check below.
    if (auto a = anyToInt32(v); a && (t.getTypeClass() == TypeClass::Byte || t.getTypeClass() == TypeClass::Int16)) {
      return Any(*a);
    }
  }
  // Nothing is narrowed: an Int32 value of 5 given for an Int16 property is refused although it
  // would fit.
  if (!(t == declaredType(kind))) return std::nullopt;
  // Moment and LocalDateTime both hold a DateTime, but only a Moment is stored in UTC. In a
  // session zone one hour ahead of UTC, 10:00 becomes 09:00; a LocalDateTime stays 10:00.
  if (kind == ValueKind::Moment) return Any(zones.toUtc(*v.get<DateTime>()));
  return v;
}

// An unknown container, an unknown or incomparable property in a filter, grouping or sorting,
// another operator than equality, or a filter value of the wrong type gives nullopt, which
// createCursor() turns into an empty reference. Unknown names in "PropertyNames" are merely passed
// over.
std::optional<Query> evaluate(const Reference<XPropertySet>& descriptor, const ZoneView& zones) {
  Query q;
  std::u16string type = readString(descriptor, u"ContainerType");
  if (type == kEventContainer) q.container = Container::Events;
  else if (type == kTaskContainer) q.container = Container::Tasks;
  else if (type == kTimeZoneContainer) q.container = Container::TimeZones;
  else return std::nullopt;
  const ElementSchema& s = q.container == Container::Events  ? schema::kEvent
                           : q.container == Container::Tasks ? schema::kTask
                                                             : schema::kTimeZone;
  q.containerUid = readString(descriptor, u"ContainerUid");

  Any names = read(descriptor, u"PropertyNames");
  // An empty list counts as no selection and leaves `visible` null. A list holding only unknown
  // names differs: it gives a table with every flag false.
  if (auto* list = names.get<Sequence<std::u16string>>(); list && list->hasElements()) {
    q.visible = std::make_shared<std::vector<bool>>(s.properties.size(), false);
    for (const std::u16string& n : *list) {
      if (int i = s.find(n); i >= 0) (*q.visible)[static_cast<std::size_t>(i)] = true;
    }
  }
  for (const auto& f : elementsOf(read(descriptor, u"Filter"))) {
    int i = s.find(readString(f, u"PropertyName"));
    Any op = read(f, u"Operator");
    auto code = anyToInt32(op);
    if (i < 0 || !code || *code != kOperatorEqual) return std::nullopt;
    ValueKind k = s.properties[static_cast<std::size_t>(i)].kind;
    if (!comparable(k)) return std::nullopt;
    auto v = filterValue(k, read(f, u"Value"), zones);
    if (!v) return std::nullopt;
    q.conditions.push_back({i, *v});
  }
  auto addOrdering = [&](const Reference<XPropertySet>& e, bool grouping) {
    int i = s.find(readString(e, u"PropertyName"));
    if (i < 0 || !comparable(s.properties[static_cast<std::size_t>(i)].kind)) return false;
    // Grouping elements are not asked for a direction; they, and sort elements without a boolean
    // "Ascending", order ascending.
    Any asc = grouping ? Any() : read(e, u"Ascending");
    q.ordering.push_back({i, asc.get<bool>() ? *asc.get<bool>() : true});
    return true;
  };
  // Groupings go in before sortings because earlier entries are the more significant keys:
  // grouping by A and sorting by B orders by A, then by B among equal A.
  for (const auto& g : elementsOf(read(descriptor, u"Grouping"))) {
    if (!addOrdering(g, true)) return std::nullopt;
  }
  for (const auto& o : elementsOf(read(descriptor, u"Sorting"))) {
    if (!addOrdering(o, false)) return std::nullopt;
  }
  return q;
}

// Sunday moves from 0 to 7; Monday to Saturday keep 1 to 6.
std::int16_t weekdayNumber(int posixWeekday) { return static_cast<std::int16_t>(posixWeekday == 0 ? 7 : posixWeekday); }

// The local time at which `change` first happens from the instant `from` on (the rule's own
// first onset when the zone has no history).
DateTime firstOnset(const ZoneChange& change, std::int32_t offsetBefore, std::int64_t from) {
  if (from == std::numeric_limits<std::int64_t>::min()) return DateTime::fromSeconds(change.localSeconds(1970));
  // The year is that of the local time, which can differ from the UTC year: 31 December 23:30 UTC
  // with an offset of 3600 is already 00:30 of the next year.
  const int year = DateTime::fromSeconds(from + offsetBefore).date.Year;
  std::int64_t local = change.localSeconds(year);
  // Compared as instants. For a rule that starts in June with a change in March, this year's onset
  // is too early and next year's is taken; an onset exactly at `from` still counts.
  if (local - offsetBefore < from) local = change.localSeconds(year + 1);
  return DateTime::fromSeconds(local);
}

// One observance of a zone's rule as a time-zone info with its yearly start recurrence,
// starting at its first onset under the rule.
void addInfo(Collection& infos, std::int32_t offset, std::int32_t offsetBefore, const ZoneChange* change,
             std::int64_t ruleFrom, bool daylight, const std::string& name) {
  Element& info = infos.append();
  const ElementSchema& is = schema::kTimeZoneInfo;
  // Stays in use when the zone has neither a change nor a history before its rule.
  DateTime start(Date(1, 1, 1970), Time());
  if (change) {
    start = firstOnset(*change, offsetBefore, ruleFrom);
  } else if (ruleFrom != std::numeric_limits<std::int64_t>::min()) {
    // A rule without changes starts at the instant it takes over, written as local time in the
    // offset that held until then.
    start = DateTime::fromSeconds(ruleFrom + offsetBefore);
  }
  info.setRaw(is.find(u"StartDate"), Any(start));
  info.setRaw(is.find(u"Offset"), Any(offset));
  info.setRaw(is.find(u"Daylight"), Any(daylight));
  if (!name.empty()) info.setRaw(is.find(u"Name"), Any(fromUtf8(name)));
  Collection& recurrences = info.collection(is.find(u"StartRecurrences"));
  Element& r = recurrences.append();
  const ElementSchema& rs = schema::kRecurrence;
  auto set16 = [&](const char16_t* n, int v) { r.setRaw(rs.find(n), Any(static_cast<std::int16_t>(v))); };
  if (!change) {
    set16(u"Type", 0);
  } else {
    set16(u"Type", 4);
    set16(u"Frequency", 1);
    if (change->form == ZoneChange::Form::MonthWeekDay) {
      r.setRaw(rs.find(u"ByWeekDay"), Any(true));
      set16(u"Month", change->month);
      set16(u"WeekNumber", change->week);
      set16(u"WeekDay", weekdayNumber(change->weekday));
    } else {
      // A change in another form carries no week and weekday to copy, so the month and day are
      // those of the first onset computed above.
      r.setRaw(rs.find(u"ByWeekDay"), Any(false));
      set16(u"Month", start.date.Month);
      set16(u"DayOfMonth", start.date.Day);
    }
  }
  r.setReadOnly(true);
  recurrences.setReadOnly(true);
  info.setReadOnly(true);
}

// The zone's history before its rule: its first observance (without "StartDate"), then one
// info per transition, "StartDate" being the local time of the change in the offset before
// it, without start recurrences.
void addHistory(Collection& history, const ZoneHistory& h) {
  const ElementSchema& is = schema::kTimeZoneInfo;
  auto add = [&](const ZoneObservance& o, const DateTime* start) {
    Element& info = history.append();
    if (start) info.setRaw(is.find(u"StartDate"), Any(*start));
    info.setRaw(is.find(u"Offset"), Any(o.offset));
    info.setRaw(is.find(u"Daylight"), Any(o.daylight));
    if (!o.abbreviation.empty()) info.setRaw(is.find(u"Name"), Any(fromUtf8(o.abbreviation)));
    // Fetched only to be locked: the recurrences of a history entry stay empty and callers cannot
    // add to them.
    info.collection(is.find(u"StartRecurrences")).setReadOnly(true);
    info.setReadOnly(true);
  };
  const auto& t = h.transitions();
  // A zone without transitions has an empty history; its single observance is described by the
  // rule alone.
  if (t.empty()) return;
  add(h.type(0), nullptr);
  // The transition that enters a rule of yearly changes is history too when the rule does not
  // make it (Chile began summer time on 11 September 2022, a week after its rule's day): the
  // rule's own changes begin after it. A rule without changes begins with that transition.
  std::size_t end = h.ruleStart();
  // Compares what the rule gives one second before the transition with what was really in force.
  // In the Chilean case the rule already gives -3 hours there while history still has -4, so the
  // transition is kept as history. The bounds come first because both t[end] and t[end - 1] are
  // read.
  if (h.rule().hasDaylight && end > 0 && end < t.size() &&
      h.rule().offsetAt(t[end].at - 1) != h.type(t[end - 1].type).offset) {
    ++end;
  }
  for (std::size_t i = 0; i < end; ++i) {
    // The wall clock shows the old offset at the moment of change: a transition at 01:00 UTC from
    // 3600 to 7200 is written as 02:00, not 03:00.
    const std::int32_t before = i == 0 ? h.type(0).offset : h.type(t[i - 1].type).offset;
    const DateTime start = DateTime::fromSeconds(t[i].at + before);
    add(h.type(t[i].type), &start);
  }
}

// Fills a time-zone record from a zone: its rule's observances (standard time first, then
// daylight time) and, when the cursor offers it, its history before the rule.
void fillZoneRecord(Element& record, const Zone& z) {
  const ElementSchema& s = schema::kTimeZone;
  // A cursor fills the same element for zone after zone, so the previous zone's values must go
  // first.
  record.reset();
  record.setRaw(s.find(u"Uid"), Any(z.uid));
  record.setRaw(s.find(u"Description"), Any(z.description));
  Collection& infos = record.collection(s.find(u"TimeZoneInfos"));
  const ZoneRule& rule = z.history.rule();
  const std::int64_t from = z.history.ruleFrom();
  // The abbreviations come from observances looked up shortly after the changes of 2100. With
  // offsets 3600 and 7200 and daylight time ending at 03:00 local time (01:00 UTC), this asks for
  // 02:01 UTC, which is in standard time. A rule without changes is asked at its start.
  const ZoneObservance standard = z.history.observanceAt(
      rule.hasDaylight ? rule.daylightEnd.localSeconds(2100) - rule.standardOffset + 60 : from);
  const ZoneObservance daylight =
      rule.hasDaylight ? z.history.observanceAt(rule.daylightStart.localSeconds(2100) - rule.standardOffset + 60) : standard;
  if (rule.hasDaylight) {
    // Each observance is paired with the change that begins it and the offset in force before that
    // change, so standard time goes with daylightEnd and the daylight offset.
    addInfo(infos, rule.standardOffset, rule.daylightOffset, &rule.daylightEnd, from, false, standard.abbreviation);
    addInfo(infos, rule.daylightOffset, rule.standardOffset, &rule.daylightStart, from,
            rule.daylightOffset != rule.standardOffset && daylight.daylight, daylight.abbreviation);
  } else {
    const auto& t = z.history.transitions();
    // The offset left by the last transition before the rule. Without such a transition nothing
    // changes at the start, and the rule's own offset serves.
    const std::int32_t before =
        t.empty() || z.history.ruleStart() == 0 ? rule.standardOffset : z.history.type(t[z.history.ruleStart() - 1].type).offset;
    addInfo(infos, rule.standardOffset, before, nullptr, from, false, standard.abbreviation);
  }
  infos.setReadOnly(true);
  const int historyIndex = s.find(u"TimeZoneHistory");
  Collection& history = record.collection(historyIndex);
  // Built only when the descriptor made it visible; otherwise the collection stays empty, but it
  // is locked all the same.
  if (record.visible(historyIndex)) addHistory(history, z.history);
  history.setReadOnly(true);
}

// The recurrence id and uid of a key as one text, for the keys an import has stored: the
// recurrence id (digits and separators, or empty) ends at the first NUL, the uid (which may
// hold any character) is the rest.
std::u16string keyText(const RecordKey& key) {
  std::u16string text = key.recurrenceId;
  text += u'\0';
  text += key.uid;
  return text;
}

// Counts one planned insert; `again`: its key was stored by the same import before.
void count(ImportTally& tally, const InsertPlan& plan, bool again) {
  switch (plan.placement) {
    case Placement::New: ++tally.stored; break;
    case Placement::Beside:
      ++tally.stored;
      // A repeated key counts as stored each time but as beside only once.
      if (!again) ++tally.beside;
      break;
    case Placement::Replace:
      ++tally.updated;
      // One insert can replace several rows, so `replaced` may exceed `updated`.
      tally.replaced += plan.replaced.size();
      break;
    case Placement::SkipExisting: ++tally.skippedExisting; break;
    case Placement::SkipOlder: ++tally.skippedOlder; break;
  }
}

// Keeps the result within 16 bits: position 70000 reads as 65534, as does every position from
// 65534 on, so large positions are not distinct.
std::uint16_t directPosition(bool onRecord, std::int64_t position) {
  if (!onRecord) return XScheduleDirectCursor::kNoPosition;
  return static_cast<std::uint16_t>(std::min<std::int64_t>(position, 0xFFFE));
}

// Moves lazily: the query runs at the first access, not at construction. getRecord() hands out the
// buffer itself, so a record a caller still holds changes with the next move or moveToNewRecord().
class RecordCursor final : public ImplHelper<XScheduleUpdateCursor, XScheduleDirectCursor> {
 public:
  RecordCursor(std::shared_ptr<SessionZone> zone, std::shared_ptr<ImportState> import, RecordKind kind, Query q,
               bool updatable)
      : zone_(std::move(zone)), import_(std::move(import)), kind_(kind), query_(std::move(q)), updatable_(updatable),
        buffer_(make<Element>(schemaOf(kind), zone_)) {
    buffer_->setVisible(query_.visible);
  }
  // Releasing the cursor commits the records it inserted.
  ~RecordCursor() override {
    // The exceptions of replaced series that their files no longer hold. A failure leaves
    // them as they were (nothing of the import is lost); the commit below reports a store
    // that failed.
    for (const std::u16string& uid : replacedSeries_) {
      try {
        // The row list names the exceptions to keep. A series that was replaced without storing
        // any gets an empty list from operator[].
        zone_->store()->removeExceptionsOf(kind_, query_.containerUid, uid, exceptionsStored_[uid]);
      } catch (...) {
        // No exception may leave a destructor. The remaining series are not tried after a failure.
        break;
      }
    }
    // Comes after the removals so that they are part of the commit. A cursor that only planned has
    // nothing to commit.
    if (inserted_) zone_->store()->commitQuietly();
  }

  bool queryInterface(std::string_view id, void** out) override {
    // The class implements the update interface in either mode; a read cursor hides it here.
    if (!updatable_ && id == XScheduleUpdateCursor::kInterfaceName) return false;
    return ImplHelper::queryInterface(id, out);
  }

  Reference<XPropertySet> getRecord() override {
    if (!started_) first();
    return Reference<XPropertySet>(buffer_.get());
  }

  bool first() override {
    started_ = true;
    // Created once and kept; a later first() rewinds the same walk.
    if (!walk_) walk_ = zone_->store()->walkRecords(kind_, query_.containerUid, query_.conditions, query_.ordering);
    walk_->rewind();
    position_ = -1;
    return advance();
  }

  // On a cursor not yet started this first goes to the first record and then advances, so next(1)
  // lands on the second. It stops at the end, and a count of 0 or less only tells whether there is
  // a current record.
  bool next(std::int32_t count) override {
    if (!started_) first();
    for (std::int32_t i = 0; i < count && onRecord_; ++i) advance();
    return onRecord_;
  }

  void prepareDirectAccess() override {
    if (!started_) first();
  }

  std::uint16_t getDirectPosition() override { return directPosition(onRecord_, position_); }

  void moveToNewRecord() override {
    // Keeps a following getRecord() from calling first(), which would overwrite the blank record
    // the caller is about to fill.
    started_ = true;
    // Ends the read of the query, so that inserting does not hold an old snapshot.
    if (walk_) walk_->rewind();
    onRecord_ = false;
    buffer_->reset();
  }

  // The buffer is not cleared afterwards; the caller starts the next blank record with
  // moveToNewRecord().
  void insertRecord() override {
    const std::shared_ptr<Store>& store = zone_->store();
    const ImportSettings& settings = import_->settings;
    // A record without a key is never taken for a repeat, nor remembered for later ones.
    std::optional<RecordKey> key = Store::keyOf(kind_, query_.containerUid, *buffer_);
    std::u16string stored = key ? keyText(*key) : std::u16string();
    const bool again = key && storedKeys_.count(stored) > 0;
    InsertPlan plan;
    if (settings.planOnly) {
      // Nothing is written, yet the key is still remembered below, so a repeat later in the input
      // is planned as a repeat.
      plan = store->planInsert(kind_, query_.containerUid, *buffer_, settings.onExisting, again);
    } else {
      // Set before the write, so that releasing the cursor still commits the earlier inserts if
      // this one throws.
      inserted_ = true;
      plan = store->putRecord(kind_, query_.containerUid, *buffer_, settings.onExisting, again);
      // A series replaced keeps the exceptions this cursor stores with it, and only those
      // (the others go when the cursor is done).
      if (key && key->recurrenceId.empty() && plan.placement == Placement::Replace) replacedSeries_.insert(key->uid);
      // Collected whether or not the series has been replaced yet: the two sets are matched only
      // in the destructor, so exceptions may arrive before their series.
      if (key && !key->recurrenceId.empty() && plan.id != 0) exceptionsStored_[key->uid].push_back(plan.id);
    }
    count(import_->tally, plan, again);
    if (key && plan.stores()) storedKeys_.insert(std::move(stored));
  }

 private:
  // If reading throws, the cursor is left off any record with an empty buffer, not with a
  // half-read one.
  bool advance() {
    onRecord_ = false;
    try {
      onRecord_ = walk_->next(*buffer_);
    } catch (...) {
      buffer_->reset();
      throw;
    }
    if (onRecord_) {
      ++position_;
    } else {
      buffer_->reset();
    }
    return onRecord_;
  }

  // Must stay declared before buffer_: members are initialized in this order, and buffer_ is built
  // from zone_ because the constructor parameter has been moved from.
  std::shared_ptr<SessionZone> zone_;
  std::shared_ptr<ImportState> import_;
  RecordKind kind_;
  Query query_;
  std::unordered_set<std::u16string> storedKeys_;  // the keys this cursor stored
  // The series ("Uid") this cursor replaced, and the rows of the exceptions it stored.
  std::unordered_set<std::u16string> replacedSeries_;
  std::unordered_map<std::u16string, std::vector<std::int64_t>> exceptionsStored_;
  bool updatable_;
  Reference<Element> buffer_;
  std::unique_ptr<RecordWalk> walk_;
  // Zero-based; -1 until advance() has reached a record.
  std::int64_t position_ = -1;
  bool started_ = false;
  bool onRecord_ = false;
  bool inserted_ = false;
};

// Collects the matching zones at construction and stands on the first at once, unlike
// RecordCursor. It holds pointers into the store's zone list, which must therefore stay unchanged
// while the cursor lives.
class TimeZoneCursor final : public ImplHelper<XScheduleCursor, XScheduleDirectCursor> {
 public:
  TimeZoneCursor(std::shared_ptr<SessionZone> zone, const Query& q)
      : zone_(std::move(zone)), buffer_(make<Element>(schema::kTimeZone)) {
    buffer_->setVisible(q.visible);
    // Set before show(0) fills the buffer, so filling relies on reset() and setRaw() working on a
    // read-only element.
    buffer_->setReadOnly(true);
    const ZoneDatabase& db = zone_->store()->zones();
    const ElementSchema& s = schema::kTimeZone;
    for (const Zone& z : db.zones()) {
      // All conditions must hold, and no conditions select every zone. An empty or non-text value,
      // or a condition on a property other than these two, matches nothing.
      bool match = std::all_of(q.conditions.begin(), q.conditions.end(), [&](const Condition& c) {
        const std::u16string* v = c.value.get<std::u16string>();
        if (!v) return false;
        // A "Uid" condition accepts the description as well, so a zone can be found by either
        // text.
        if (c.property == s.find(u"Uid")) return z.uid == *v || z.description == *v;
        if (c.property == s.find(u"Description")) return z.description == *v;
        return false;
      });
      if (match) zones_.push_back(&z);
    }
    // Sorts by the least significant key first; the stable sort keeps that order among equals. For
    // Description then Uid, the Uid pass runs first and the Description pass leaves zones of equal
    // description in Uid order.
    for (auto it = q.ordering.rbegin(); it != q.ordering.rend(); ++it) {
      bool byUid = it->property == s.find(u"Uid");
      bool asc = it->ascending;
      std::stable_sort(zones_.begin(), zones_.end(), [&](const Zone* a, const Zone* b) {
        const std::u16string& x = byUid ? a->uid : a->description;
        const std::u16string& y = byUid ? b->uid : b->description;
        // Swapping the operands keeps the comparison strict; negating x < y would call equal texts
        // ordered both ways, which std::stable_sort does not allow.
        return asc ? x < y : y < x;
      });
    }
    show(0);
  }

  Reference<XPropertySet> getRecord() override { return Reference<XPropertySet>(buffer_.get()); }
  bool first() override { return show(0); }
  bool next(std::int32_t count) override {
    if (position_ >= zones_.size()) return false;
    // show() caps the position at the list size, which marks the end; from there only first()
    // leads back to a record.
    return count <= 0 ? true : show(position_ + static_cast<std::size_t>(count));
  }
  void prepareDirectAccess() override {}
  std::uint16_t getDirectPosition() override {
    return directPosition(position_ < zones_.size(), static_cast<std::int64_t>(position_));
  }

 private:
  bool show(std::size_t at) {
    position_ = std::min(at, zones_.size());
    if (position_ < zones_.size()) {
      fillZoneRecord(*buffer_, *zones_[position_]);
      return true;
    }
    buffer_->reset();
    return false;
  }

  std::shared_ptr<SessionZone> zone_;
  Reference<Element> buffer_;
  std::vector<const Zone*> zones_;
  std::size_t position_ = 0;
};

// Creates descriptors and cursors for one store. Its cursors share zone_, so a later
// setTimeZoneUid() also affects open ones, though their filter values were already converted in
// the zone set at creation.
class Session final
    : public ImplHelper<XScheduleSession, XCloneable, XScheduleCursorFactory, XScheduleCursorDescriptorFactory> {
 public:
  Session(std::shared_ptr<SessionZone> zone, std::shared_ptr<ImportState> import)
      : zone_(std::move(zone)), import_(std::move(import)) {}
  // Closing the session commits what its store holds.
  ~Session() override { zone_->store()->commitQuietly(); }

  void setTimeZoneUid(const std::u16string& zone) override {
    // resolveZone() throws for an unknown name before set() runs, so the session then keeps its
    // zone.
    zone_->set(resolveZone(zone_->store()->zones(), zone), zone);
  }
  std::u16string getTimeZoneUid() override { return zone_->name(); }
  DateTime convertDateTime(const DateTime& value, const std::u16string& from, const std::u16string& to) override {
    const Zone* a = zoneNamed(from);
    const Zone* b = zoneNamed(to);
    // Equal pointers mean the same zone, or UTC on both sides where both are null.
    if (a == b) return value;
    static const ZoneHistory kUtc;
    return convertBetween(value, a ? a->history : kUtc, b ? b->history : kUtc, fromCache_, toCache_);
  }

  Reference<XCloneable> createClone() override {
    // A separate SessionZone lets the clone change its zone without affecting this session, while
    // import_ stays common to both.
    auto copy = std::make_shared<SessionZone>(zone_->store(), zone_->zone(), zone_->name());
    return Reference<XCloneable>(make<Session>(std::move(copy), import_));
  }

  Reference<XScheduleCursor> createCursor(const Reference<XPropertySet>& descriptor, std::int32_t mode) override {
    // Unusable arguments give an empty reference, not an exception; callers must test the result.
    if (!descriptor || (mode != kReadCursor && mode != kUpdateCursor)) return {};
    auto q = evaluate(descriptor, *zone_);
    if (!q) return {};
    if (q->container == Container::TimeZones) {
      // Time zones are read-only: mode 1 gives a cursor without XScheduleUpdateCursor.
      return Reference<XScheduleCursor>(make<TimeZoneCursor>(zone_, *q));
    }
    RecordKind kind = q->container == Container::Tasks ? RecordKind::Task : RecordKind::Event;
    auto c = make<RecordCursor>(zone_, import_, kind, std::move(*q), mode == kUpdateCursor);
    return Reference<XScheduleCursor>(static_cast<XScheduleCursor*>(c.get()));
  }

  Reference<XPropertySet> createCursorDescriptor() override {
    return Reference<XPropertySet>(make<Element>(schema::kDescriptor));
  }

  [[nodiscard]] const std::shared_ptr<SessionZone>& zone() const noexcept { return zone_; }
  [[nodiscard]] ImportState& import() const noexcept { return *import_; }

 private:
  // An import converts every value from the same few zones: the last one found is kept (the
  // zones of a store do not change while it is open).
  const Zone* zoneNamed(const std::u16string& name) {
    // UTC returns before the cache is touched, so converting between UTC and one zone keeps
    // finding that zone in it.
    if (name.empty() || name == u"UTC") return nullptr;
    if (lastZone_ && name == lastZoneName_) return lastZone_;
    // May throw; the name and pointer are updated only afterwards and so stay a matching pair.
    const Zone* z = resolveZone(zone_->store()->zones(), name);
    lastZoneName_ = name;
    lastZone_ = z;
    return z;
  }

  std::shared_ptr<SessionZone> zone_;
  std::shared_ptr<ImportState> import_;
  std::u16string lastZoneName_;
  const Zone* lastZone_ = nullptr;
  ZoneCache fromCache_;
  ZoneCache toCache_;
};

}  // namespace

// No zone means UTC, and the value comes back unchanged. An empty ZoneHistory plays the part of
// UTC in the conversion.
DateTime SessionZone::toLocal(const DateTime& utc) const {
  if (!zone_) return utc;
  return convertBetween(utc, ZoneHistory{}, zone_->history);
}

DateTime SessionZone::toUtc(const DateTime& local) const {
  if (!zone_) return local;
  return convertBetween(local, zone_->history, ZoneHistory{});
}

// Null means UTC and not a failed search; an unknown name throws.
const Zone* resolveZone(const ZoneDatabase& zones, const std::u16string& name) {
  if (name.empty() || name == u"UTC") return nullptr;
  const Zone* z = zones.find(name);
  if (!z) throw IllegalArgumentException(u"unknown time zone: " + name);
  return z;
}

// Each call makes a fresh ImportState, so only clones share settings and tally. An unknown zone
// throws before a session exists.
Reference<XScheduleSession> createSession(const std::shared_ptr<Store>& store, const std::u16string& zone) {
  auto state = std::make_shared<SessionZone>(store, resolveZone(store->zones(), zone), zone);
  return Reference<XScheduleSession>(make<Session>(std::move(state), std::make_shared<ImportState>()));
}

// Null for an empty reference or for a session of another implementation.
std::shared_ptr<Store> storeOf(const Reference<XScheduleSession>& session) {
  auto* s = dynamic_cast<Session*>(session.get());
  return s ? s->zone()->store() : nullptr;
}

bool setImportSettings(const Reference<XScheduleSession>& session, const ImportSettings& settings) {
  auto* s = dynamic_cast<Session*>(session.get());
  if (!s) return false;
  // Takes effect for the clones too; the tally so far is kept.
  s->import().settings = settings;
  return true;
}

ImportTally importTally(const Reference<XScheduleSession>& session) {
  auto* s = dynamic_cast<Session*>(session.get());
  return s ? s->import().tally : ImportTally{};
}

struct ImportPlanner::State {
  Reference<XScheduleSession> session;
  std::u16string container;
  // The keys planned as stored. The store does not hold them, so repeats within the input can be
  // recognized only here.
  std::unordered_set<std::u16string> planned;
};

ImportPlanner::ImportPlanner(Reference<XScheduleSession> session, std::u16string container)
    : state_(std::make_unique<State>(State{std::move(session), std::move(container), {}})) {}

ImportPlanner::~ImportPlanner() = default;

// Plans one record as insertRecord() would and adds it to the session's tally, whatever planOnly
// says. It returns false, counting nothing, for a foreign session or for anything but an event or
// task element.
bool ImportPlanner::plan(const Reference<XPropertySet>& record) {
  auto* s = dynamic_cast<Session*>(state_->session.get());
  auto* element = dynamic_cast<Element*>(record.get());
  if (!s || !element) return false;
  // Schemas are told apart by address, as each is a single object; the next line turns away
  // elements of any other schema.
  const RecordKind kind = &element->schema() == &schema::kTask ? RecordKind::Task : RecordKind::Event;
  if (kind == RecordKind::Event && &element->schema() != &schema::kEvent) return false;
  ImportState& import = s->import();
  std::optional<RecordKey> key = Store::keyOf(kind, state_->container, *element);
  std::u16string planned = key ? keyText(*key) : std::u16string();
  const bool again = key && state_->planned.count(planned) > 0;
  InsertPlan plan = s->zone()->store()->planInsert(kind, state_->container, *element, import.settings.onExisting, again);
  count(import.tally, plan, again);
  if (key && plan.stores()) state_->planned.insert(std::move(planned));
  return true;
}

}  // namespace si::host
