// cde_corpus_judge ORIGINAL.ics BACK.ics: how many events of ORIGINAL survive, by libical's
// reading of both files, a way through CDE appointment blocks that gave BACK. Judged only on
// what a block can hold: the title (one line), the start and the end to the minute (an end
// more than a day on, or a day event of several days, is not held), and the first 20
// occurrences of a repetition a repeat phrase can express; floating times are wall-clock
// times of the user's zone (TZ). Prints "events N survived M" and
// one line per event that did not survive; events are matched by title. Used by
// tests/cde/corpus_goal.py, by hand.
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kOccurrences = 20;

struct Event {
  std::string title;
  long long start = 0, end = 0;
  bool isDate = false;
  bool endHeld = true;
  bool repeatHeld = false;  // a rule a phrase expresses
  std::string rule;
  std::vector<long long> occurrences;
};

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A floating time is a wall clock of the user's zone (TZ), as a block holds it.
long long secondsOf(icaltimetype t) {
  if (t.is_date) {
    t.is_date = 0;
    t.hour = t.minute = t.second = 0;
    return static_cast<long long>(icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone()));
  }
  if (t.zone == nullptr && !icaltime_is_utc(t)) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) / 60 * 60;
  }
  const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
  return static_cast<long long>(icaltime_as_timet_with_zone(t, zone)) / 60 * 60;
}

struct Expansion {
  bool floating = false;  // spans of floating times come in UTC: they are wall clocks
  std::vector<long long> starts;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
  auto* found = static_cast<Expansion*>(data);
  if (found->starts.size() >= kOccurrences) return;
  long long start = static_cast<long long>(span->start);
  if (found->floating) {
    const std::time_t at = span->start;
    std::tm tm{};
    gmtime_r(&at, &tm);
    tm.tm_isdst = -1;
    start = static_cast<long long>(std::mktime(&tm));
  }
  found->starts.push_back(start / 60 * 60);
}

// A rule one of the repeat phrases means: daily, weekly on the start's day (every week or
// every second), Monday to Friday, Monday-Wednesday-Friday or Tuesday-Thursday ending with a
// whole week, monthly on the start's day or on its weekday in its week of the month (the last
// one from the 29th), yearly on the start's day; no exceptions or added dates.
bool phraseHolds(icalcomponent* c, const icalrecurrencetype& r, icaltimetype start) {
  if (icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY) || icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY)) {
    return false;
  }
  if (r.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
      r.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
      r.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    return false;
  }
  const int weekday = icaltime_day_of_week(start);  // 1 Sunday ... 7 Saturday
  std::vector<int> days;
  std::vector<int> ordinals;
  for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    days.push_back(icalrecurrencetype_day_day_of_week(r.by_day[i]));
    ordinals.push_back(icalrecurrencetype_day_position(r.by_day[i]));
  }
  const bool monthDayIsStart = r.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX ||
                               (r.by_month_day[0] == start.day && r.by_month_day[1] == ICAL_RECURRENCE_ARRAY_MAX);
  const bool monthIsStart = r.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX ||
                            (r.by_month[0] == start.month && r.by_month[1] == ICAL_RECURRENCE_ARRAY_MAX);
  const int interval = r.interval < 1 ? 1 : r.interval;
  switch (r.freq) {
    case ICAL_DAILY_RECURRENCE:
      return interval == 1 && days.empty() && monthDayIsStart && r.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX;
    case ICAL_WEEKLY_RECURRENCE: {
      if (r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX) return false;
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      if (days.empty() || (days.size() == 1 && days[0] == weekday)) return interval <= 2;
      // Weekdays of a week, Monday 2 ... Friday 6.
      const bool listed = days == std::vector<int>{2, 3, 4, 5, 6} || days == std::vector<int>{2, 4, 6} ||
                          days == std::vector<int>{3, 5};
      if (!listed || interval != 1) return false;
      if (r.count == 0 && icaltime_is_null_time(r.until)) return true;
      // The phrase counts whole weeks: the last occurrence is the week's last listed day.
      std::vector<long long> all;
      icalrecur_iterator* it = icalrecur_iterator_new(r, start);
      if (it == nullptr) return false;
      icaltimetype last = icaltime_null_time();
      for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) last = t;
      icalrecur_iterator_free(it);
      return !icaltime_is_null_time(last) && icaltime_day_of_week(last) == days.back();
    }
    case ICAL_MONTHLY_RECURRENCE:
      if (interval != 1 || r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX) return false;
      if (days.empty()) return monthDayIsStart;
      if (days.size() != 1 || days[0] != weekday || r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX) return false;
      return ordinals[0] == (start.day >= 29 ? -1 : (start.day - 1) / 7 + 1) ||
             (start.day >= 29 && ordinals[0] == 5);
    case ICAL_YEARLY_RECURRENCE:
      return interval == 1 && days.empty() && monthDayIsStart && monthIsStart;
    default:
      return false;
  }
}

std::string oneLine(const char* text) {
  std::string s = text != nullptr ? text : "";
  std::replace_if(s.begin(), s.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
  return s;
}

std::vector<Event> eventsOf(const std::string& text, bool original) {
  std::vector<Event> out;
  std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> calendar(icalparser_parse_string(text.c_str()),
                                                                          &icalcomponent_free);
  if (!calendar) return out;
  icalcomponent* root = calendar.get();
  std::vector<icalcomponent*> components;
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) components.push_back(root);
  for (icalcomponent* v = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); v != nullptr;
       v = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
    for (icalcomponent* c = icalcomponent_get_first_component(v, ICAL_VEVENT_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(v, ICAL_VEVENT_COMPONENT)) {
      components.push_back(c);
    }
  }
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    components.push_back(c);
  }
  for (icalcomponent* c : components) {
    if (icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY) == nullptr) continue;
    const icaltimetype start = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) continue;
    Event e;
    e.title = oneLine(icalcomponent_get_summary(c));
    e.isDate = start.is_date != 0;
    e.start = secondsOf(start);
    const bool hasEnd = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY) != nullptr ||
                        icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY) != nullptr;
    e.end = hasEnd ? secondsOf(icalcomponent_get_dtend(c)) : e.start + (e.isDate ? 86400 : 0);
    if (e.end < e.start) e.end = e.start;
    e.endHeld = e.isDate ? e.end - e.start <= 86400 : e.end - e.start < 86400;
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
      const icalrecurrencetype r = icalproperty_get_rrule(p);
      e.rule = icalrecurrencetype_as_string(const_cast<icalrecurrencetype*>(&r));
      e.repeatHeld = !original || phraseHolds(c, r, start);
      icaltimetype from = start;
      icaltime_adjust(&from, -1, 0, 0, 0);
      icaltimetype until = icaltime_from_string("20371231T235959");
      until.zone = start.zone;
      Expansion found;
      found.floating = !start.is_date && start.zone == nullptr && !icaltime_is_utc(start);
      icalcomponent_foreach_recurrence(c, from, until, collect, &found);
      e.occurrences = std::move(found.starts);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Why `back` is not `event` as far as a block holds it; empty when it is.
std::string differs(const Event& event, const Event& back) {
  if (back.start != event.start) return "start";
  if (event.endHeld && back.end != event.end) return "end";
  if (event.repeatHeld && event.rule.empty() != back.rule.empty()) return "repetition";
  if (event.repeatHeld && !event.rule.empty() && back.occurrences != event.occurrences) return "occurrences";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cde_corpus_judge ORIGINAL.ics BACK.ics\n");
    return 2;
  }
  const std::vector<Event> before = eventsOf(readFile(argv[1]), true);
  std::vector<Event> after = eventsOf(readFile(argv[2]), false);
  std::multimap<std::string, std::size_t> byTitle;
  for (std::size_t i = 0; i < after.size(); ++i) byTitle.emplace(after[i].title, i);
  std::vector<bool> used(after.size(), false);
  std::size_t survived = 0;
  std::vector<std::string> lost;
  for (const Event& e : before) {
    auto [first, last] = byTitle.equal_range(e.title);
    std::string why = "missing";
    for (auto it = first; it != last; ++it) {
      if (used[it->second]) continue;
      const std::string d = differs(e, after[it->second]);
      if (d.empty()) {
        used[it->second] = true;
        why.clear();
        break;
      }
      if (why == "missing" || (why == "start" && d != "start")) why = d;
    }
    if (why.empty()) {
      ++survived;
    } else {
      lost.push_back(why + "\t" + e.title.substr(0, 60) + "\t" + std::to_string(e.start) + "\t" + e.rule);
    }
  }
  std::printf("events %zu survived %zu\n", before.size(), survived);
  for (const std::string& l : lost) std::printf("lost\t%s\n", l.c_str());
  return 0;
}
