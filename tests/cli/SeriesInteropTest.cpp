// Series with moved and cancelled instances, added dates and rules the host's fields cannot
// hold, as other programs write them: each file imported by calfilter (twice, as re-imports
// by UID run), exported, and both files read by libical. The export must hold the same
// events (UID, RECURRENCE-ID, summary, start instant) and every series the same first 20
// occurrences (its rule's, RDATE's, less EXDATE's, the instances its exceptions replace
// taken by theirs); and `calfilter list` must list exactly the occurrences libical finds in
// a range of the original file.
#include <sys/wait.h>
#include <unistd.h>

#include <libical/ical.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::kCorpus;
using si::test::readFile;

constexpr std::size_t kOccurrences = 20;
// libical expands the rules of a VTIMEZONE up to this year only.
constexpr int kLastYear = 2037;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// An instant as the judge compares it: "D:YYYYMMDD" for a date, else seconds since 1970
// (a floating time taken as UTC).
std::string instantOf(icaltimetype t) {
  if (icaltime_is_null_time(t)) return "-";
  if (t.is_date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d", t.year, t.month, t.day);
    return buf;
  }
  const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
  return std::to_string(static_cast<long long>(icaltime_as_timet_with_zone(t, zone)));
}

struct Component {
  icalcomponent* c;
  std::string uid;
  std::string recurrenceId;  // "" for a series or a single event
};

struct Reading {
  std::set<std::string> events;                                // UID|RECURRENCE-ID|SUMMARY|DTSTART
  std::map<std::string, std::vector<std::string>> occurrences;  // UID -> first kOccurrences starts
  std::map<std::string, std::set<std::string>> inRange;         // UID -> starts within the range
  std::set<std::string> starts;                                 // UID|DTSTART of each series
};

// One start of a series for the range check: "D:..." and floating times compare as written,
// the others as instants.
struct Collect {
  std::vector<std::string>* into;
  bool isDate;
};

std::string spanStart(time_t start, bool isDate) {
  if (!isDate) return std::to_string(static_cast<long long>(start));
  std::tm tm{};
  gmtime_r(&start, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "D:%Y%m%d", &tm);
  return buf;
}

// What libical reads of `text`: its events, and per UID the occurrences of the series (the
// master's expansion, less the instances its exceptions replace, plus the exceptions).
// Occurrences within [from, to) (seconds, UTC; days compared by their date) are collected
// whole for the range check.
Reading judge(const std::string& calendarText, time_t from, time_t to) {
  Reading r;
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(calendarText.c_str()), icalcomponent_free);
  EXPECT_TRUE(root);
  if (!root) return r;
  std::vector<Component> components;
  auto take = [&](icalcomponent* calendar) {
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      Component c{e, icalcomponent_get_uid(e) ? icalcomponent_get_uid(e) : "", ""};
      if (icalproperty* id = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) {
        // In its TZID's zone, as libical reads DTSTART.
        const icaltimetype t = icalproperty_get_datetime_with_component(id, e);
        c.recurrenceId = instantOf(t);
        // Exchange names a moved instance of a series of days by a time of day in a zone
        // (00:00 of that day): it is the instance of that day.
        const icaltimetype start = icalcomponent_get_dtstart(e);
        if (start.is_date && !t.is_date) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "D:%04d%02d%02d", t.year, t.month, t.day);
          c.recurrenceId = buf;
        }
      }
      const char* summary = icalcomponent_get_summary(e);
      r.events.insert(c.uid + "|" + c.recurrenceId + "|" + (summary ? summary : "") + "|" +
                      instantOf(icalcomponent_get_dtstart(e)));
      components.push_back(c);
    }
  };
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    take(root.get());
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      take(c);
    }
  }
  std::map<std::string, std::set<std::string>> replaced;
  for (const Component& c : components) {
    if (!c.recurrenceId.empty()) replaced[c.uid].insert(c.recurrenceId);
  }
  std::map<std::string, std::vector<std::pair<time_t, std::string>>> all;
  for (const Component& c : components) {
    auto& into = all[c.uid];
    const icaltimetype start = icalcomponent_get_dtstart(c.c);
    if (icaltime_is_null_time(start)) continue;
    const bool isDate = start.is_date != 0;
    r.starts.insert(c.uid + "|" + instantOf(start));
    if (!c.recurrenceId.empty()) {
      const time_t at = icaltime_as_timet_with_zone(start, start.zone ? start.zone : icaltimezone_get_utc_timezone());
      into.emplace_back(at, instantOf(start));
      continue;
    }
    struct Found {
      std::vector<std::pair<time_t, std::string>>* into;
      const std::set<std::string>* replaced;
      bool isDate;
    } found{&into, &replaced[c.uid], isDate};
    icaltimetype begin = start;
    icaltime_adjust(&begin, -1, 0, 0, 0);
    icaltimetype end = icaltime_from_string("20371231T235959");
    end.zone = start.zone;
    // Workaround for libical 3.0's expansion, which takes the time of an RDATE with a TZID
    // for UTC: the RDATEs are taken out of a copy and placed here in their own zone, less
    // the EXDATEs that name them.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> copy(icalcomponent_new_clone(c.c), icalcomponent_free);
    std::set<std::string> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(c.c, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c.c, ICAL_EXDATE_PROPERTY)) {
      excluded.insert(instantOf(icalproperty_get_datetime_with_component(p, c.c)));
    }
    for (icalproperty* p = icalcomponent_get_first_property(c.c, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c.c, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
      icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
      if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER); tzid != nullptr && !t.is_date) {
        const char* name = icalparameter_get_tzid(tzid);
        icalcomponent* calendar = icalcomponent_get_parent(c.c);
        const icaltimezone* zone = calendar ? icalcomponent_get_timezone(calendar, name) : nullptr;
        t.zone = zone ? zone : icaltimezone_get_builtin_timezone(name);
      }
      const std::string text = instantOf(t);
      if (excluded.count(text) || replaced[c.uid].count(text)) continue;
      const time_t at = t.is_date ? icaltime_as_timet(t)
                                  : icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
      into.emplace_back(at, text);
    }
    for (icalproperty* p; (p = icalcomponent_get_first_property(copy.get(), ICAL_RDATE_PROPERTY)) != nullptr;) {
      icalcomponent_remove_property(copy.get(), p);
      icalproperty_free(p);
    }
    // The copy stands in the calendar beside the original, where its TZIDs are found.
    icalcomponent* parent = icalcomponent_get_parent(c.c);
    if (parent != nullptr) icalcomponent_add_component(parent, copy.get());
    icalcomponent_foreach_recurrence(
        copy.get(), begin, end,
        [](icalcomponent*, icaltime_span* span, void* data) {
          auto* f = static_cast<Found*>(data);
          const std::string text = spanStart(span->start, f->isDate);
          if (f->replaced->count(text) == 0) f->into->emplace_back(span->start, text);
        },
        &found);
    if (parent != nullptr) icalcomponent_remove_component(parent, copy.get());
  }
  for (auto& [uid, starts] : all) {
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (const auto& [at, text] : starts) {
      if (r.occurrences[uid].size() < kOccurrences) r.occurrences[uid].push_back(text);
      const bool day = text.rfind("D:", 0) == 0;
      if (day ? at + 86'400 > from && at < to : at >= from && at < to) r.inRange[uid].insert(text);
    }
  }
  return r;
}

// `text` without the VTIMEZONEs of zones libical has built in, so that their TZIDs are read
// with libical's own rules: the judge is of series, not of the zones a file describes (Apple
// iCal 1.5 writes a Europe/Paris without onsets, which libical takes for UTC).
std::string withBuiltinZones(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t begin = text.find("BEGIN:VTIMEZONE", at);
    if (begin == std::string::npos) {
      out += text.substr(at);
      break;
    }
    const std::size_t end = text.find("END:VTIMEZONE", begin);
    if (end == std::string::npos) {
      out += text.substr(at);
      break;
    }
    const std::size_t stop = text.find('\n', end);
    const std::size_t tzid = text.find("TZID:", begin);
    std::string name;
    if (tzid != std::string::npos && tzid < end) {
      name = text.substr(tzid + 5, text.find_first_of("\r\n", tzid) - tzid - 5);
    }
    const bool builtin = !name.empty() && icaltimezone_get_builtin_timezone(name.c_str()) != nullptr;
    out += text.substr(at, (builtin ? begin : stop + 1) - at);
    at = stop == std::string::npos ? text.size() : stop + 1;
  }
  return out;
}

// A listed start ("YYYY-MM-DD", or "YYYY-MM-DDTHH:MM:SS+HH:MM") as the judge writes it.
std::string judged(const std::string& listed) {
  if (listed.size() == 10) return "D:" + listed.substr(0, 4) + listed.substr(5, 2) + listed.substr(8, 2);
  std::tm tm{};
  strptime(listed.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  const long long local = static_cast<long long>(timegm(&tm));
  if (listed.size() < 25) return std::to_string(local);  // floating: as written
  const int sign = listed[19] == '-' ? -1 : 1;
  const int offset = sign * (std::stoi(listed.substr(20, 2)) * 3600 + std::stoi(listed.substr(23, 2)) * 60);
  return std::to_string(local - offset);
}

std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return "?";
  const std::size_t from = at + key.size() + 3;
  if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
  return line.substr(from + 1, line.find('"', from + 1) - from - 1);
}

// Without the instants of the run: DTSTAMP, and a LAST-MODIFIED of this day or the one before
// (the store's time of an insert, for a record the file gave none).
std::string withoutStamps(std::string text) {
  for (std::size_t at; (at = text.find("DTSTAMP:")) != std::string::npos;) text.erase(at, text.find('\n', at) - at + 1);
  auto day = [](std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d", &utc);
    return std::string(digits);
  };
  const std::time_t now = std::time(nullptr);
  for (const std::string& stamp : {"LAST-MODIFIED:" + day(now), "LAST-MODIFIED:" + day(now - 86400)}) {
    for (std::size_t at; (at = text.find(stamp)) != std::string::npos;) text.erase(at, text.find('\n', at) - at + 1);
  }
  return text;
}

class SeriesInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("calfilter-series-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result run(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("TZ", "UTC", 1);
      std::FILE* out = std::freopen((dir / "run.out").c_str(), "w", stdout);
      std::FILE* err = std::freopen((dir / "run.err").c_str(), "w", stderr);
      if (out == nullptr || err == nullptr) ::_exit(126);
      std::vector<char*> argv;
      std::string tool = SI_CALFILTER;
      argv.push_back(tool.data());
      std::vector<std::string> copies(args);
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(dir / "run.out");
    r.err = readFile(dir / "run.err");
    return r;
  }

  fs::path dir;
};

time_t utcOf(const char* day) {
  std::tm tm{};
  strptime(day, "%Y-%m-%d", &tm);
  return timegm(&tm);
}

TEST_F(SeriesInterop, MovedInstancesAddedDatesAndKeptRulesReadTheSameInLibical) {
  struct Case {
    const char* file;  // in the corpus
    const char* from;  // the range listed
    const char* to;
    // False where a rule is kept as text: the host lists only occurrences it is sure of (the
    // start), never one libical does not find.
    bool expandedWhole = true;
    // False where the file holds components without UID or several of one UID and no
    // RECURRENCE-ID, which a second import keeps beside the first ones.
    bool reimportsAlike = true;
  } cases[] = {
      // Apple iCal: two moved instances of weekly series in Paris.
      {"KDE+kcalendarcore/autotests/data/Compat/AppleICal_1.5.ics", "2004-03-01", "2004-05-31"},
      // Exchange: moved instances of a dozen series, one all-day series moved by a day.
      {"jazzband+icalevents/test/test_data/recurring_override.ics", "2020-11-01", "2021-03-31"},
      {"jens-maus+node-ical/test/fixtures/exchange_whole_day_moved_recurrence.ics", "2020-01-01", "2022-12-31"},
      // Google: an all-day series with UNTIL and a moved instance. (Google's holiday
      // calendars write their days as "DTSTART;TZID=...:20050606", which is read as a day
      // elsewhere; they are judged where days in zones are.)
      {"jazzband+icalevents/test/test_data/rrule_until_all_day_google.ics", "2021-01-01", "2021-12-31"},
      // Mozilla (ical.js): RDATE lists and instances moved from the rule and from an RDATE.
      {"kewisch+ical.js/samples/recur_instances.ics", "2012-09-01", "2013-06-30"},
      // A monthly rule of Fridays less an EXRULE of the 13th: kept as text, not expanded.
      {"ical4j+ical4j/src/test/resources/samples/valid/friday13-NOT.ics", "1997-01-01", "1997-12-31", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path input = kCorpus / c.file;
    if (!fs::exists(input)) GTEST_SKIP() << "the corpus is not beside the repository: " << input;
    const std::string db = (dir / (fs::path(c.file).stem().string() + ".db")).string();
    const std::string out = (dir / (fs::path(c.file).stem().string() + ".ics")).string();
    const std::string again = (dir / (fs::path(c.file).stem().string() + "-again.ics")).string();
    Result imported = run({"import", "--db", db, input.string()});
    ASSERT_LE(imported.status, 1) << imported.err;
    ASSERT_EQ(run({"export", "--db", db, out}).status, 0);
    if (c.reimportsAlike) {
      // The same file imported again: every record replaces itself, the store is the same.
      Result reimported = run({"import", "--db", db, input.string()});
      EXPECT_NE(reimported.err.find(": stored 0 events, updated "), std::string::npos) << reimported.err;
      ASSERT_EQ(run({"export", "--db", db, again}).status, 0);
      EXPECT_EQ(withoutStamps(readFile(again)), withoutStamps(readFile(out)));
    }

    const time_t from = utcOf(c.from), to = utcOf(c.to) + 86'400;
    const Reading original = judge(withBuiltinZones(readFile(input)), from, to);
    const Reading exported = judge(withBuiltinZones(readFile(out)), from, to);
    EXPECT_EQ(exported.events, original.events);
    for (const auto& [uid, starts] : original.occurrences) {
      SCOPED_TRACE(uid);
      const auto found = exported.occurrences.find(uid);
      ASSERT_NE(found, exported.occurrences.end());
      EXPECT_EQ(found->second, starts);
    }

    // The host's own expansion, as `list` shows it, against libical's of the original.
    Result listed = run({"list", "--db", db, "--zone", "UTC", "--from", c.from, "--to", c.to, "--format", "json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::set<std::string>> shown;
    for (std::size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = listed.out.substr(at, end - at);
      shown[field(line, "uid")].insert(judged(field(line, "start")));
    }
    for (const auto& [uid, starts] : original.inRange) {
      SCOPED_TRACE("listed " + uid);
      if (starts.empty()) continue;
      if (c.expandedWhole) {
        EXPECT_EQ(shown[uid], starts);
      } else {
        // The start counts as the first occurrence even where the rule does not name its
        // day (RFC 5545 3.8.5.3), which libical leaves out.
        EXPECT_FALSE(shown[uid].empty());
        for (const std::string& at : shown[uid]) EXPECT_TRUE(starts.count(at) || original.starts.count(uid + "|" + at)) << at;
      }
    }
    for (const auto& [uid, starts] : shown) {
      EXPECT_TRUE(original.inRange.count(uid) > 0 && !original.inRange.at(uid).empty()) << uid << " listed, not in libical's";
    }
  }
}

}  // namespace
