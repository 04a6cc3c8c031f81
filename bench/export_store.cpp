// Export speed: stored events through the export mapping into iCalendar text, beside a bare
// SQLite read of the same rows with their collections plus the engine writing a tree of the
// same shape.
//
// The store (a file of the reference host's schema, made once per count in the directory
// and kept for later runs) holds COUNT events in UTC, each with two participants and a
// display reminder. The export side runs what a host's export does: a read cursor of the
// host, SiiCalendar building the VCALENDAR tree, the container writing it to a memory
// stream. The baseline reads the same columns with prepared statements, builds the same
// nodes with the same builders and writes them with the same writer. The two run in
// alternating rounds in one process; the figures are the medians. The peak resident memory
// of each side (VmHWM, reset before each) is printed too: the export may hold its one tree
// but no second copy of it.
//
// Usage: bench_export [COUNT [DIRECTORY [ROUNDS]]]   (defaults 100000, the temporary
// directory and 3). The last line is "export/(bare read + write) time ratio: R".
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/SiiCalendarContainer.h"
#include "host/ScheduleHost.h"
#include "host/StoredValues.h"
#include "engine/SiTextFormat.h"
#include "mapping/SiExportMapping.h"
#include "mapping/export/SiAddProperty.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

using namespace si;
using namespace si::host;
using Clock = std::chrono::steady_clock;

namespace {

// The process's peak resident memory in kB since the last reset.
long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

long residentKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * 4;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db, sql);
  return s;
}

void bindText(sqlite3_stmt* s, int at, const std::u16string& v) {
  sqlite3_bind_text16(s, at, v.empty() ? u"" : v.data(), static_cast<int>(v.size() * 2), SQLITE_TRANSIENT);
}

// COUNT events written straight into a store of the host's schema (with the collection
// counts the host checks its reads against), in one transaction.
void fill(const std::string& path, int count) {
  auto store = Store::open(path);
  sqlite3* db = store->handle();
  sqlite3_stmt* record = prepare(db,
                                 "INSERT INTO records(kind, container, uid, title, description, location, "
                                 "time_zone_uid, start_date, end_date, day_event, priority, last_modified, collection_counts) "
                                 "VALUES(0, '', ?, ?, ?, ?, 'UTC', ?, ?, 0, 3, ?, ?)");
  sqlite3_stmt* participant =
      prepare(db, "INSERT INTO participants(parent, position, address, name, role, state) VALUES(?, ?, ?, ?, 1, 2)");
  sqlite3_stmt* reminder =
      prepare(db, "INSERT INTO reminders(parent, position, type, offset_seconds, action, collection_counts) "
                  "VALUES(?, 0, 1, 900, '', '0')");
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  for (int i = 0; i < count; ++i) {
    const std::u16string id = fromUtf8(std::to_string(i));
    bindText(record, 1, u"bench-" + id + u"@example.org");
    bindText(record, 2, u"Meeting number " + id);
    bindText(record, 3, u"Agenda for meeting " + id + u": budget, planning; any other business");
    bindText(record, 4, u"Room " + fromUtf8(std::to_string(i % 50)));
    const std::string start = formatDateTime(DateTime::fromSeconds(1700000000LL + i * 3600LL));
    const std::string end = formatDateTime(DateTime::fromSeconds(1700000000LL + i * 3600LL + 1800));
    const std::string modified = formatDateTime(DateTime::fromSeconds(1700000000LL));
    sqlite3_bind_text(record, 5, start.data(), static_cast<int>(start.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(record, 6, end.data(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(record, 7, modified.data(), static_cast<int>(modified.size()), SQLITE_TRANSIENT);
    // The host's check of whole records: reminders, recurrences, owner, participants,
    // attachments, links.
    sqlite3_bind_text(record, 8, "1,0,0,2,0,0", -1, SQLITE_STATIC);
    check(sqlite3_step(record), db, "record");
    sqlite3_reset(record);
    const sqlite3_int64 parent = sqlite3_last_insert_rowid(db);
    const std::u16string people[2][2] = {{u"mailto:alice" + id + u"@example.org", u"Alice"},
                                         {u"mailto:bob" + id + u"@example.org", u"Bob"}};
    for (int k = 0; k < 2; ++k) {
      sqlite3_bind_int64(participant, 1, parent);
      sqlite3_bind_int(participant, 2, k);
      bindText(participant, 3, people[k][0]);
      bindText(participant, 4, people[k][1]);
      check(sqlite3_step(participant), db, "participant");
      sqlite3_reset(participant);
    }
    sqlite3_bind_int64(reminder, 1, parent);
    check(sqlite3_step(reminder), db, "reminder");
    sqlite3_reset(reminder);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  for (sqlite3_stmt* s : {record, participant, reminder}) sqlite3_finalize(s);
}

std::u16string columnText(sqlite3_stmt* s, int column) {
  const void* text = sqlite3_column_text16(s, column);
  if (text == nullptr) return {};
  return std::u16string(static_cast<const char16_t*>(text), static_cast<std::size_t>(sqlite3_column_bytes16(s, column)) / 2);
}

// The baseline: the rows read with prepared statements, the tree built with the export's
// builders in the export's shape, written by the engine's writer.
std::size_t bareExport(const std::string& path) {
  auto store = Store::open(path);
  sqlite3* db = store->handle();
  sqlite3_stmt* records = prepare(db,
                                  "SELECT id, uid, title, description, location, time_zone_uid, start_date, end_date, "
                                  "priority FROM records WHERE kind = 0 AND container = ''");
  sqlite3_stmt* parts =
      prepare(db, "SELECT address, name, role, state FROM participants WHERE parent = ? AND position >= 0 ORDER BY position");
  sqlite3_stmt* rems = prepare(db, "SELECT type, offset_seconds FROM reminders WHERE parent = ? ORDER BY position");
  SiAddProperty add;
  std::vector<SiiCalendarProperty> calendar;
  add.AddProp_UString(calendar, u"PRODID", SiExportMapping::kProductId);
  add.AddProp_UString(calendar, u"VERSION", u"2.0");
  add.AddProp_UString(calendar, u"METHOD", u"PUBLISH");
  const std::u16string stamp = u"20250101T000000Z";
  while (sqlite3_step(records) == SQLITE_ROW) {
    std::vector<SiiCalendarProperty> event;
    add.AddProp_UString(event, u"UID", columnText(records, 1));
    add.AddProp_UString(event, u"SUMMARY", columnText(records, 2));
    add.AddProp_UString(event, u"DESCRIPTION", columnText(records, 3));
    add.AddProp_UString(event, u"PRIORITY", fromUtf8(std::to_string(sqlite3_column_int(records, 8))));
    sqlite3_bind_int64(parts, 1, sqlite3_column_int64(records, 0));
    std::vector<std::vector<std::u16string>> people;
    while (sqlite3_step(parts) == SQLITE_ROW) {
      people.push_back({columnText(parts, 0), columnText(parts, 1)});
    }
    sqlite3_reset(parts);
    for (auto p = people.rbegin(); p != people.rend(); ++p) {
      add.SetParameter(u"CN", (*p)[1]);
      add.SetParameter(u"ROLE", u"REQ-PARTICIPANT");
      add.SetParameter(u"PARTSTAT", u"ACCEPTED");
      add.AddProp_UString(event, u"ATTENDEE", (*p)[0]);
    }
    add.AddProp_UString(event, u"DTSTAMP", stamp);
    const std::u16string zone = columnText(records, 5);
    const auto start = parseDateTime(reinterpret_cast<const char*>(sqlite3_column_text(records, 6)));
    const auto end = parseDateTime(reinterpret_cast<const char*>(sqlite3_column_text(records, 7)));
    if (start) add.AddProp_DateTime(event, u"DTSTART", *start, zone, false);
    if (end) add.AddProp_DateTime(event, u"DTEND", *end, zone, false);
    add.AddProp_UString(event, u"LOCATION", columnText(records, 4));
    sqlite3_bind_int64(rems, 1, sqlite3_column_int64(records, 0));
    while (sqlite3_step(rems) == SQLITE_ROW) {
      std::vector<SiiCalendarProperty> alarm;
      add.AddProp_UString(alarm, u"ACTION", u"DISPLAY");
      add.AddProp_UString(alarm, u"TRIGGER", fromUtf8("-" + SiAddProperty::SecondsToDuration(sqlite3_column_int(rems, 1))));
      SiiCalendarProperty& node = event.emplace_back();
      node.Name = u"BEGIN";
      node.ValueText = u"VALARM";
      node.Value = Any(SiPropertySequence(std::move(alarm)));
    }
    sqlite3_reset(rems);
    SiiCalendarProperty& node = calendar.emplace_back();
    node.Name = u"BEGIN";
    node.ValueText = u"VEVENT";
    node.Value = Any(SiPropertySequence(std::move(event)));
  }
  for (sqlite3_stmt* s : {records, parts, rems}) sqlite3_finalize(s);
  SiPropertySequence tree(1);
  tree.vector()[0].Name = u"BEGIN";
  tree.vector()[0].ValueText = u"VCALENDAR";
  tree.vector()[0].Value = Any(SiPropertySequence(std::move(calendar)));
  SiiCalendarContainer container;
  Reference<XOutputStream> out = createMemoryOutputStream();
  container.Write(out, tree);
  return memoryStreamBytes(out).size();
}

// The export as a host runs it: a read cursor of a session in UTC, the export mapping
// building the tree and the text format writing it.
std::size_t mappedExport(const std::string& path) {
  Reference<XScheduleSession> session = openSchedule(path);
  auto cursor = Reference<XScheduleCursorFactory>::query(session)->createCursor(
      createContainerDescriptor(session, kEventContainer), kReadCursor);
  SiExportMapping mapping;
  SiPropertySequence tree;
  mapping.ReadItemsFrom(session, cursor, tree, ScheduleImportType::Events);
  Reference<XOutputStream> out = createMemoryOutputStream();
  SiTextFormat text;
  text.WriteICalendarTo(out, tree, nullptr);
  return memoryStreamBytes(out).size();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::filesystem::path dir = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::filesystem::path file = dir / ("bench-export-" + std::to_string(count) + ".db");
  if (!std::filesystem::exists(file)) {
    std::printf("making %s with %d events...\n", file.c_str(), count);
    fill(file.string(), count);
  }
  SiTypeRegistration types;
  std::vector<double> exportTimes, bareTimes;
  long exportPeak = 0, barePeak = 0;
  std::size_t exportBytes = 0, bareBytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const long before = residentKb();
    resetPeak();
    Clock::time_point t0 = Clock::now();
    exportBytes = mappedExport(file.string());
    Clock::time_point t1 = Clock::now();
    exportPeak = std::max(exportPeak, peakKb() - before);
    resetPeak();
    Clock::time_point t2 = Clock::now();
    bareBytes = bareExport(file.string());
    Clock::time_point t3 = Clock::now();
    barePeak = std::max(barePeak, peakKb() - before);
    exportTimes.push_back(seconds(t1 - t0));
    bareTimes.push_back(seconds(t3 - t2));
    std::printf("round %d: export %.2f s, bare read + write %.2f s\n", round + 1, exportTimes.back(), bareTimes.back());
  }
  const double exportTime = median(exportTimes), bareTime = median(bareTimes);
  std::printf("export              : %8.0f records/s (%.2f s, %zu bytes, peak memory +%.1f MB)\n", count / exportTime,
              exportTime, exportBytes, static_cast<double>(exportPeak) / 1024.0);
  std::printf("bare read + write   : %8.0f records/s (%.2f s, %zu bytes, peak memory +%.1f MB)\n", count / bareTime,
              bareTime, bareBytes, static_cast<double>(barePeak) / 1024.0);
  std::printf("export/(bare read + write) time ratio: %.2f\n", exportTime / bareTime);
  return 0;
}
