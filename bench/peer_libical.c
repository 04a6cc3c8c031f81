/* The peer of bench_cli: the tool's three runs done in C on libical and SQLite, storing and
 * writing the fields the tool's import stores and its export writes.
 *
 *   peer_libical import FILE DB    parse FILE with libical; store every VEVENT (UID, summary,
 *                                  description, location, categories, zone, start and end in
 *                                  UTC, all-day, priority, class, transparency, sequence), its
 *                                  organizer and attendees (name, role, state), its alarms
 *                                  (offset, action), its rules (frequency, until) and exception
 *                                  dates, and the calendar's METHOD, into a new SQLite file
 *                                  (WAL, synchronous NORMAL, UTF-16 text as the host's store),
 *                                  one transaction per 1000 records, as the host commits
 *   peer_libical export DB FILE    read every stored event back and write a calendar: the
 *                                  zones used (libical's zone data), then each event built as
 *                                  a libical component, written and freed one at a time
 *   peer_libical convert IN OUT    libical's parse and serialize of the whole calendar
 *
 * Exits 0 on success, 1 with a message on standard error otherwise. */
#include <libical/ical.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Sets how many events share one transaction. The import counts up to it and commits, so 2500
   events go in as 1000, 1000 and 500. */
enum { kGroupRecords = 1000 };

/* Doesn't return: it ends the process with status 1, so callers carry on without checking results
   again. An import that stops here leaves its open transaction uncommitted, while the groups
   committed before it stay in the store. */
static void fail(const char* what, const char* detail) {
  fprintf(stderr, "peer_libical: %s: %s\n", what, detail ? detail : "");
  exit(1);
}

/* Reads the whole file into one heap block that the caller must free. The block always has one
   byte beyond cap, which leaves room for the terminating zero the parser needs even when the data
   fills cap exactly. */
static char* readFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) fail("cannot open", path);
  size_t cap = 1 << 20, n = 0;
  char* buf = malloc(cap + 1);
  if (!buf) fail("out of memory", path);
  for (;;) {
    /* The buffer doubles only when it is full. A file of exactly 1048576 bytes fills the first
       buffer, so the next pass grows it to 2097152 before fread reports the end. */
    if (n == cap) {
      cap *= 2;
      char* grown = realloc(buf, cap + 1);
      if (!grown) fail("out of memory", path);
      buf = grown;
    }
    size_t got = fread(buf + n, 1, cap - n, f);
    if (got == 0) break;
    n += got;
  }
  /* fread returns 0 both at the end of the file and on an error, and only ferror tells them apart. */
  if (ferror(f)) fail("cannot read", path);
  fclose(f);
  buf[n] = '\0';
  *size = n;
  return buf;
}

static sqlite3* openDb(const char* path) {
  sqlite3* db = NULL;
  if (sqlite3_open(path, &db) != SQLITE_OK) fail("cannot open store", path);
  return db;
}

/* Runs one or more statements whose rows, if any, are not needed. The import uses it for the
   schema and for opening and committing transactions. */
static void exec(sqlite3* db, const char* sql) {
  char* error = NULL;
  if (sqlite3_exec(db, sql, NULL, NULL, &error) != SQLITE_OK) fail(sql, error);
}

/* The persistent flag tells SQLite that the statement will be kept and run many times. The caller
   owns the result and must finalize it before the database is closed. */
static sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = NULL;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, NULL) != SQLITE_OK) fail(sql, sqlite3_errmsg(db));
  return s;
}

/* Runs a statement that returns no rows and makes it ready for the next one. Clearing the bindings
   matters because a reset keeps them, and the import binds optional fields only when they are
   present: after an event with PRIORITY 5, an event without one would otherwise be stored with 5
   as well. */
static void step(sqlite3* db, sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) fail("step", sqlite3_errmsg(db));
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

/* A null text binds nothing, and since step clears old bindings the column becomes NULL. SQLite
   takes its own copy, so the caller may reuse or free the buffer at once, as the import does with
   its categories buffer. */
static void bindText(sqlite3_stmt* s, int at, const char* text) {
  if (text) sqlite3_bind_text(s, at, text, -1, SQLITE_TRANSIENT);
}

/* A time in UTC as the host stores it ("2024-01-31 09:30:00.00"), or nothing for a null time. */
static void bindUtc(sqlite3_stmt* s, int at, struct icaltimetype t) {
  /* All-day dates are not shifted to UTC, because a conversion could move them to another day. 31
     January 2024 as a date is stored as "2024-01-31 00:00:00.00". */
  if (icaltime_is_null_time(t)) return;
  char text[32];
  if (!t.is_date) t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.00", t.year, t.month, t.day, t.hour, t.minute, t.second);
  sqlite3_bind_text(s, at, text, -1, SQLITE_TRANSIENT);
}

/* The reverse of bindUtc. It returns the null time for a NULL column or for text without a full
   date, and callers take that as "no value". The scan stops at whole seconds, so the ".00" at the
   end is ignored. With isDate set, the time of day is dropped and no zone is attached. */
static struct icaltimetype parseUtc(const char* text, int isDate) {
  struct icaltimetype t = icaltime_null_time();
  if (!text) return t;
  int y, mo, d, h = 0, mi = 0, sec = 0;
  if (sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) < 3) return t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.is_date = isDate;
  if (!isDate) {
    t.hour = h;
    t.minute = mi;
    t.second = sec;
    t.zone = icaltimezone_get_utc_timezone();
  }
  return t;
}

/* Gives the first parameter of the kind, or null when the property has none. CN and TZID, the two
   kinds asked for here, come back as the bare value, whereas the default branch gives the
   parameter's full iCalendar text, name included. */
static const char* parameterText(icalproperty* p, icalparameter_kind kind) {
  icalparameter* param = icalproperty_get_first_parameter(p, kind);
  if (!param) return NULL;
  switch (kind) {
    case ICAL_CN_PARAMETER: return icalparameter_get_cn(param);
    case ICAL_TZID_PARAMETER: return icalparameter_get_tzid(param);
    default: return icalparameter_as_ical_string(param);
  }
}

/* The encoding has to be set before the first table exists, since SQLite fixes it when the
   database is created. The tables are created without IF NOT EXISTS, so an import into a store
   that already has them fails here. The unique index stops the import at a second event with the
   same UID, but admits several events without one, because SQLite treats NULLs as distinct. */
static const char* kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA encoding='UTF-16le';"
    "CREATE TABLE calendar(method TEXT);"
    "CREATE TABLE records(id INTEGER PRIMARY KEY, uid TEXT, title TEXT, description TEXT, location TEXT,"
    " categories TEXT, time_zone_uid TEXT, start_date TEXT, end_date TEXT, day_event INTEGER, priority INTEGER,"
    " access_level INTEGER, busy_type INTEGER, owner_version INTEGER, last_modified TEXT);"
    "CREATE UNIQUE INDEX records_by_uid ON records(uid);"
    "CREATE TABLE participants(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,"
    " address TEXT, name TEXT, role INTEGER, state INTEGER);"
    "CREATE INDEX participants_by_parent ON participants(parent, position);"
    "CREATE TABLE reminders(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,"
    " offset_seconds INTEGER, action TEXT);"
    "CREATE INDEX reminders_by_parent ON reminders(parent, position);"
    "CREATE TABLE recurrences(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, position INTEGER NOT NULL,"
    " frequency INTEGER, interval INTEGER, end_date TEXT, exceptions TEXT);"
    "CREATE INDEX recurrences_by_parent ON recurrences(parent, position);";

/* Parses the whole calendar into memory first, then walks its events once. Each event's record is
   inserted before its participants, alarms and rules, since those rows carry the record's id as
   their parent. */
static int importFile(const char* file, const char* dbPath) {
  size_t size = 0;
  char* text = readFile(file, &size);
  icalcomponent* calendar = icalparser_parse_string(text);
  /* The parsed tree holds its own copies of the values, so the file's text can go before the store
     is filled. */
  free(text);
  if (!calendar) fail("not a calendar", file);
  sqlite3* db = openDb(dbPath);
  exec(db, kSchema);
  /* Statements can be prepared only after the schema has run, because SQLite resolves table and
     column names at that point. */
  sqlite3_stmt* record = prepare(db,
                                 "INSERT INTO records(uid, title, description, location, categories, time_zone_uid,"
                                 " start_date, end_date, day_event, priority, access_level, busy_type, owner_version,"
                                 " last_modified) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* participant =
      prepare(db, "INSERT INTO participants(parent, position, address, name, role, state) VALUES(?,?,?,?,?,?)");
  sqlite3_stmt* reminder =
      prepare(db, "INSERT INTO reminders(parent, position, offset_seconds, action) VALUES(?,?,?,?)");
  sqlite3_stmt* recurrence =
      prepare(db, "INSERT INTO recurrences(parent, position, frequency, interval, end_date, exceptions) VALUES(?,?,?,?,?,?)");
  sqlite3_stmt* method = prepare(db, "INSERT INTO calendar(method) VALUES(?)");
  icalproperty* m = icalcomponent_get_first_property(calendar, ICAL_METHOD_PROPERTY);
  bindText(method, 1, m ? icalproperty_get_value_as_string(m) : NULL);
  step(db, method);

  /* One UTC time is taken for the whole run, and every record gets it as last_modified. */
  char now[32];
  time_t clock = time(NULL);
  strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S.00", gmtime(&clock));
  int inGroup = 0, stored = 0;
  char* categories = NULL;
  size_t categoriesCap = 0;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    /* A transaction opens only when there is an event to put in it, so a calendar without events
       never begins one. */
    if (inGroup == 0) exec(db, "BEGIN IMMEDIATE");
    bindText(record, 1, icalcomponent_get_uid(event));
    bindText(record, 2, icalcomponent_get_summary(event));
    bindText(record, 3, icalcomponent_get_description(event));
    bindText(record, 4, icalcomponent_get_location(event));
    /* Joins the values of the event's CATEGORIES properties with commas. The buffer is kept from
       event to event and only its used length restarts. */
    size_t used = 0;
    for (icalproperty* c = icalcomponent_get_first_property(event, ICAL_CATEGORIES_PROPERTY); c;
         c = icalcomponent_get_next_property(event, ICAL_CATEGORIES_PROPERTY)) {
      const char* v = icalproperty_get_categories(c);
      size_t n = v ? strlen(v) : 0;
      /* The 2 covers a comma and the terminating zero. For "Work" and then "Home", the first needs
         6 bytes and gets 12; the second needs 4 + 4 + 2 = 10, which fits, and the result is
         "Work,Home". */
      if (used + n + 2 > categoriesCap) {
        categoriesCap = (used + n + 2) * 2;
        categories = realloc(categories, categoriesCap);
        if (!categories) fail("out of memory", "categories");
      }
      if (used) categories[used++] = ',';
      memcpy(categories + used, v, n);
      used += n;
      categories[used] = '\0';
    }
    if (used) bindText(record, 5, categories);
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    /* The zone's name is kept beside the UTC times because they no longer show it; the export
       needs it to write local times again. A start without TZID leaves the column NULL. */
    bindText(record, 6, start ? parameterText(start, ICAL_TZID_PARAMETER) : NULL);
    struct icaltimetype dtstart = icalcomponent_get_dtstart(event);
    bindUtc(record, 7, dtstart);
    bindUtc(record, 8, icalcomponent_get_dtend(event));
    sqlite3_bind_int(record, 9, dtstart.is_date);
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_PRIORITY_PROPERTY);
    /* Optional numbers are bound only when the property exists, so NULL means absent and stays
       distinct from a stored 0. The export tests for NULL before it writes them. */
    if (p) sqlite3_bind_int(record, 10, icalproperty_get_priority(p));
    p = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY);
    /* Class, transparency, role, participation state and frequency are stored as libical's own
       enum numbers. The export casts them straight back, so a store makes sense only to a reader
       with the same numbering. */
    if (p) sqlite3_bind_int(record, 11, (int)icalproperty_get_class(p));
    p = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY);
    if (p) sqlite3_bind_int(record, 12, (int)icalproperty_get_transp(p));
    p = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY);
    if (p) sqlite3_bind_int(record, 13, icalproperty_get_sequence(p));
    /* Unlike the other texts, this one need not be copied: the buffer outlives the statement's use
       and does not change during the run. */
    sqlite3_bind_text(record, 14, now, -1, SQLITE_STATIC);
    step(db, record);
    /* Must be read before any participant, alarm or rule is inserted, since each of those inserts
       changes the last row id. */
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);

    int position = 0;
    /* One walk over all properties picks out attendees and the organizer alike. Attendees get
       positions 0, 1, 2 in file order and the organizer gets -1, which sorts it first on export
       and is also the only mark that it is the organizer. */
    for (icalproperty* a = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); a;
         a = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
      const icalproperty_kind kind = icalproperty_isa(a);
      if (kind != ICAL_ATTENDEE_PROPERTY && kind != ICAL_ORGANIZER_PROPERTY) continue;
      sqlite3_bind_int64(participant, 1, id);
      sqlite3_bind_int(participant, 2, kind == ICAL_ORGANIZER_PROPERTY ? -1 : position++);
      bindText(participant, 3, icalproperty_get_value_as_string(a));
      bindText(participant, 4, parameterText(a, ICAL_CN_PARAMETER));
      icalparameter* role = icalproperty_get_first_parameter(a, ICAL_ROLE_PARAMETER);
      if (role) sqlite3_bind_int(participant, 5, (int)icalparameter_get_role(role));
      icalparameter* state = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER);
      if (state) sqlite3_bind_int(participant, 6, (int)icalparameter_get_partstat(state));
      step(db, participant);
    }
    position = 0;
    for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
      sqlite3_bind_int64(reminder, 1, id);
      sqlite3_bind_int(reminder, 2, position++);
      icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
      if (trigger) {
        struct icaltriggertype t = icalproperty_get_trigger(trigger);
        /* The sign is turned round, so the column holds seconds before the event: a trigger of
           -PT15M is -900 seconds and is stored as 900. The export negates it again. */
        sqlite3_bind_int(reminder, 3, -icaldurationtype_as_int(t.duration));
      }
      icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
      bindText(reminder, 4, action ? icalproperty_get_value_as_string(action) : NULL);
      step(db, reminder);
    }
    position = 0;
    for (icalproperty* r = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); r;
         r = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      struct icalrecurrencetype rule = icalproperty_get_rrule(r);
      sqlite3_bind_int64(recurrence, 1, id);
      sqlite3_bind_int(recurrence, 2, position++);
      sqlite3_bind_int(recurrence, 3, (int)rule.freq);
      sqlite3_bind_int(recurrence, 4, rule.interval);
      /* A rule without an end gives a null time, which binds nothing; the NULL column then becomes
         a rule without UNTIL on export. */
      bindUtc(recurrence, 5, rule.until);
      char exceptions[4096];
      size_t at = 0;
      exceptions[0] = '\0';
      for (icalproperty* x = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); x;
           x = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const char* v = icaltime_as_ical_string(icalproperty_get_exdate(x));
        int wrote = snprintf(exceptions + at, sizeof exceptions - at, "%s%s", at ? "," : "", v);
        if (wrote > 0 && (size_t)wrote < sizeof exceptions - at) at += (size_t)wrote;
      }
      /* Without exception dates the column stays NULL, and the export's loop over the list does
         not start. */
      if (at) bindText(recurrence, 6, exceptions);
      step(db, recurrence);
    }
    ++stored;
    if (++inGroup == kGroupRecords) {
      exec(db, "COMMIT");
      inGroup = 0;
    }
  }
  /* Commits the last, partly filled group. After exactly 2000 events the count is 0 and no
     transaction is open, so a COMMIT here would be an error. */
  if (inGroup) exec(db, "COMMIT");
  free(categories);
  sqlite3_stmt* all[] = {record, participant, reminder, recurrence, method};
  /* sqlite3_close refuses to close while prepared statements remain, so they are finalized first. */
  for (size_t i = 0; i < sizeof all / sizeof *all; ++i) sqlite3_finalize(all[i]);
  if (sqlite3_close(db) != SQLITE_OK) fail("cannot close store", dbPath);
  icalcomponent_free(calendar);
  fprintf(stderr, "peer_libical: stored %d events\n", stored);
  return 0;
}

/* Gives null for a NULL column. The text belongs to SQLite and lasts only until the statement is
   stepped, reset or finalized, so it must be used or copied before then. */
static const char* columnText(sqlite3_stmt* s, int at) { return (const char*)sqlite3_column_text(s, at); }

static void writeText(FILE* out, const char* text) {
  size_t n = strlen(text);
  if (fwrite(text, 1, n, out) != n) fail("cannot write", "output");
}

/* Writes the calendar's frame by hand and lets libical format what goes inside. Records are read
   in id order, and for each one the three child statements are bound to its id, read to the end
   and reset. */
static int exportFile(const char* dbPath, const char* file) {
  sqlite3* db = openDb(dbPath);
  FILE* out = fopen(file, "wb");
  if (!out) fail("cannot create", file);
  writeText(out, "BEGIN:VCALENDAR\r\nPRODID:-//bench//peer_libical//EN\r\nVERSION:2.0\r\n");
  sqlite3_stmt* method = prepare(db, "SELECT method FROM calendar");
  if (sqlite3_step(method) == SQLITE_ROW && columnText(method, 0)) {
    writeText(out, "METHOD:");
    writeText(out, columnText(method, 0));
    writeText(out, "\r\n");
  }
  sqlite3_finalize(method);
  sqlite3_stmt* zones = prepare(db, "SELECT DISTINCT time_zone_uid FROM records WHERE time_zone_uid IS NOT NULL");
  while (sqlite3_step(zones) == SQLITE_ROW) {
    icaltimezone* zone = icaltimezone_get_builtin_timezone(columnText(zones, 0));
    /* A zone libical has no data for gets no definition. The event loop fails to find it too and
       writes such an event's times in UTC without a TZID. */
    if (!zone) continue;
    /* The component still belongs to the zone and must not be freed; the string is the caller's
       and must be. */
    char* z = icalcomponent_as_ical_string_r(icaltimezone_get_component(zone));
    writeText(out, z);
    free(z);
  }
  sqlite3_finalize(zones);

  sqlite3_stmt* records = prepare(db,
                                  "SELECT id, uid, title, description, location, categories, time_zone_uid, start_date,"
                                  " end_date, day_event, priority, access_level, busy_type, owner_version FROM records"
                                  " ORDER BY id");
  sqlite3_stmt* participants =
      prepare(db, "SELECT position, address, name, role, state FROM participants WHERE parent = ? ORDER BY position");
  sqlite3_stmt* reminders =
      prepare(db, "SELECT offset_seconds, action FROM reminders WHERE parent = ? ORDER BY position");
  sqlite3_stmt* recurrences =
      prepare(db, "SELECT frequency, interval, end_date, exceptions FROM recurrences WHERE parent = ? ORDER BY position");
  const struct icaltimetype stamp = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  int written = 0;
  /* Remembers the last zone looked up, so a run of events in the same zone costs one lookup. The
     lookup itself takes the full name, so a name too long for this buffer only loses the saving. */
  char zoneName[128] = "";
  icaltimezone* zone = NULL;
  while (sqlite3_step(records) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(records, 0);
    icalcomponent* event = icalcomponent_new_vevent();
    if (columnText(records, 1)) icalcomponent_set_uid(event, columnText(records, 1));
    if (columnText(records, 2)) icalcomponent_set_summary(event, columnText(records, 2));
    if (columnText(records, 3)) icalcomponent_set_description(event, columnText(records, 3));
    if (columnText(records, 5)) icalcomponent_add_property(event, icalproperty_new_categories(columnText(records, 5)));
    if (sqlite3_column_type(records, 10) != SQLITE_NULL)
      icalcomponent_add_property(event, icalproperty_new_priority(sqlite3_column_int(records, 10)));
    if (sqlite3_column_type(records, 11) != SQLITE_NULL)
      icalcomponent_add_property(event, icalproperty_new_class((enum icalproperty_class)sqlite3_column_int(records, 11)));

    sqlite3_bind_int64(participants, 1, id);
    while (sqlite3_step(participants) == SQLITE_ROW) {
      const int position = sqlite3_column_int(participants, 0);
      const char* address = columnText(participants, 1) ? columnText(participants, 1) : "";
      icalproperty* p = position < 0 ? icalproperty_new_organizer(address) : icalproperty_new_attendee(address);
      if (columnText(participants, 2)) icalproperty_add_parameter(p, icalparameter_new_cn(columnText(participants, 2)));
      if (sqlite3_column_type(participants, 3) != SQLITE_NULL)
        icalproperty_add_parameter(p, icalparameter_new_role((icalparameter_role)sqlite3_column_int(participants, 3)));
      if (sqlite3_column_type(participants, 4) != SQLITE_NULL)
        icalproperty_add_parameter(p,
                                   icalparameter_new_partstat((icalparameter_partstat)sqlite3_column_int(participants, 4)));
      icalcomponent_add_property(event, p);
    }
    /* SQLite refuses new bindings on a statement that has been stepped and not reset, so without
       this the next event's id could not be bound. */
    sqlite3_reset(participants);
    icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
    if (sqlite3_column_type(records, 13) != SQLITE_NULL)
      icalcomponent_add_property(event, icalproperty_new_sequence(sqlite3_column_int(records, 13)));

    const int isDate = sqlite3_column_int(records, 9);
    const char* tzid = columnText(records, 6);
    if (tzid && strcmp(tzid, zoneName) != 0) {
      snprintf(zoneName, sizeof zoneName, "%s", tzid);
      zone = icaltimezone_get_builtin_timezone(tzid);
    }
    /* Runs once for the start, column 7, and once for the end, column 8. Both use the all-day flag
       that was stored from the start. */
    for (int which = 0; which < 2; ++which) {
      struct icaltimetype t = parseUtc(columnText(records, 7 + which), isDate);
      if (icaltime_is_null_time(t)) continue;
      icalproperty* p;
      /* tzid is tested as well as zone because zone may still hold the value from an earlier event
         when this one has no zone name. For Europe/Berlin, a stored "2024-01-31 09:30:00.00" is
         written as 10:30 with that TZID. */
      if (!isDate && tzid && zone) {
        t = icaltime_convert_to_zone(t, zone);
        p = which == 0 ? icalproperty_new_dtstart(t) : icalproperty_new_dtend(t);
        icalproperty_add_parameter(p, icalparameter_new_tzid(tzid));
      } else {
        p = which == 0 ? icalproperty_new_dtstart(t) : icalproperty_new_dtend(t);
      }
      icalcomponent_add_property(event, p);
    }
    if (columnText(records, 4)) icalcomponent_set_location(event, columnText(records, 4));
    if (sqlite3_column_type(records, 12) != SQLITE_NULL)
      icalcomponent_add_property(event, icalproperty_new_transp((enum icalproperty_transp)sqlite3_column_int(records, 12)));

    sqlite3_bind_int64(recurrences, 1, id);
    while (sqlite3_step(recurrences) == SQLITE_ROW) {
      struct icalrecurrencetype rule;
      /* Marks the rule's BY lists as unused. The struct is an uninitialised local, and only the
         frequency, interval and end are set afterwards. */
      icalrecurrencetype_clear(&rule);
      rule.freq = (icalrecurrencetype_frequency)sqlite3_column_int(recurrences, 0);
      rule.interval = (short)sqlite3_column_int(recurrences, 1);
      rule.until = parseUtc(columnText(recurrences, 2), 0);
      icalcomponent_add_property(event, icalproperty_new_rrule(rule));
      const char* exceptions = columnText(recurrences, 3);
      /* Splits the list at its commas. "20240105T090000Z,20240112T090000Z" gives two pieces of 16
         characters; after the second there is no comma, so the pointer becomes null and the loop
         ends. A piece of 32 characters or more is passed over. */
      while (exceptions && *exceptions) {
        const char* end = strchr(exceptions, ',');
        char one[32];
        size_t n = end ? (size_t)(end - exceptions) : strlen(exceptions);
        if (n < sizeof one) {
          memcpy(one, exceptions, n);
          one[n] = '\0';
          icalcomponent_add_property(event, icalproperty_new_exdate(icaltime_from_string(one)));
        }
        exceptions = end ? end + 1 : NULL;
      }
    }
    sqlite3_reset(recurrences);
    sqlite3_bind_int64(reminders, 1, id);
    while (sqlite3_step(reminders) == SQLITE_ROW) {
      icalcomponent* alarm = icalcomponent_new_valarm();
      struct icaltriggertype trigger;
      memset(&trigger, 0, sizeof trigger);
      /* A null time makes libical write the trigger as a duration relative to the event rather
         than as a fixed moment. */
      trigger.time = icaltime_null_time();
      trigger.duration = icaldurationtype_from_int(-sqlite3_column_int(reminders, 0));
      icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
      icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
      icalcomponent_add_component(event, alarm);
    }
    sqlite3_reset(reminders);

    char* text = icalcomponent_as_ical_string_r(event);
    writeText(out, text);
    free(text);
    /* The event owns the properties and alarms added to it, so this one call releases them all. */
    icalcomponent_free(event);
    ++written;
  }
  writeText(out, "END:VCALENDAR\r\n");
  sqlite3_stmt* all[] = {records, participants, reminders, recurrences};
  for (size_t i = 0; i < sizeof all / sizeof *all; ++i) sqlite3_finalize(all[i]);
  sqlite3_close(db);
  /* Output is buffered, so a full disk may show only when the file is closed. */
  if (fclose(out) != 0) fail("cannot write", file);
  fprintf(stderr, "peer_libical: wrote %d events\n", written);
  return 0;
}

/* Parses and writes back without a store, holding the whole calendar and then its whole output
   text in memory. */
static int convertFile(const char* in, const char* file) {
  size_t size = 0;
  char* text = readFile(in, &size);
  icalcomponent* calendar = icalparser_parse_string(text);
  free(text);
  if (!calendar) fail("not a calendar", in);
  FILE* out = fopen(file, "wb");
  if (!out) fail("cannot create", file);
  char* written = icalcomponent_as_ical_string_r(calendar);
  writeText(out, written);
  free(written);
  icalcomponent_free(calendar);
  if (fclose(out) != 0) fail("cannot write", file);
  return 0;
}

/* Each run takes exactly two paths after its name; an unknown name or another number of arguments
   falls through to the usage line. */
int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "import") == 0) return importFile(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "export") == 0) return exportFile(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "convert") == 0) return convertFile(argv[2], argv[3]);
  fprintf(stderr, "usage: peer_libical import FILE DB | export DB FILE | convert IN OUT\n");
  return 2;
}
