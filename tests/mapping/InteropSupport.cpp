/*
 * Reduces calendar data to plain text lines that can be compared as strings. On the libical side,
 * libicalDump parses the text and passes the calendars to dumpCalendar, which asks lineOf for one
 * line per component; lineOf joins fields that the helpers above it render as text. On the Python
 * side, pythonDump runs a script on a file and collects what it prints. No state is kept between
 * calls.
 */
#include "InteropSupport.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

namespace si::test {
namespace {

constexpr int kOccurrences = 10;
constexpr int kYearsSearched = 30;
// libical expands the rules of a VTIMEZONE up to this year only.
constexpr int kLastYear = 2037;

std::string instantOf(icaltimetype t) {
  if (icaltime_is_null_time(t)) return "-";
  // A date stays a calendar day and never passes through a zone, which could shift it to the day
  // before or after.
  if (t.is_date) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d", t.year, t.month, t.day);
    return buf;
  }
  // A floating time carries no zone, so 19700101T010000 gives 3600 wherever the test runs.
  const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
  return std::to_string(static_cast<long long>(icaltime_as_timet_with_zone(t, zone)));
}

// A span holds only seconds, so the caller has to say whether they stand for a date. gmtime_r
// keeps the local zone out of it: 86400 becomes "D:19700102".
std::string spanStart(const icaltime_span& span, bool isDate) {
  if (!isDate) return std::to_string(static_cast<long long>(span.start));
  std::tm tm{};
  const std::time_t start = span.start;
  gmtime_r(&start, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "D:%Y%m%d", &tm);
  return buf;
}

struct Occurrences {
  bool isDate = false;
  std::vector<std::string> starts;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
  auto* found = static_cast<Occurrences*>(data);
  // libical calls this for each occurrence in the range and cannot be stopped from here, so those
  // after the tenth are dropped.
  if (found->starts.size() < static_cast<std::size_t>(kOccurrences)) found->starts.push_back(spanStart(*span, found->isDate));
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::string alarmsOf(icalcomponent* component) {
  std::vector<int> offsets;
  for (icalcomponent* alarm = icalcomponent_get_first_component(component, ICAL_VALARM_COMPONENT); alarm != nullptr;
       alarm = icalcomponent_get_next_component(component, ICAL_VALARM_COMPONENT)) {
    icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (trigger == nullptr) continue;
    offsets.push_back(icaldurationtype_as_int(icalproperty_get_trigger(trigger).duration));
  }
  // Sorted as numbers, before the conversion to text: -900 comes before -60, while as strings
  // "-60" would come first.
  std::sort(offsets.begin(), offsets.end());
  std::vector<std::string> text;
  for (int o : offsets) text.push_back(std::to_string(o));
  return join(text);
}

std::string occurrencesOf(icalcomponent* component) {
  // Without an RRULE the field stays empty, even if the component has RDATEs.
  if (icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY) == nullptr) return "";
  const icaltimetype start = icalcomponent_get_dtstart(component);
  Occurrences found;
  found.isDate = start.is_date != 0;
  // The range is compared as if its times were in UTC: begin a day early so that a first
  // occurrence east of Greenwich is not cut off.
  icaltimetype from = start;
  icaltime_adjust(&from, -1, 0, 0, 0);
  icaltimetype end = start;
  end.year += kYearsSearched;
  // A start in 2007 ends the search in 2037, unchanged; one in 2010 would reach 2040 and is cut to
  // the last second of 2037. The parsed string has no zone, so it takes that of the start.
  if (end.year > kLastYear) {
    end = icaltime_from_string("20371231T235959");
    end.zone = start.zone;
  }
  icalcomponent_foreach_recurrence(component, from, end, collect, &found);
  return join(found.starts);
}

std::string lineOf(icalcomponent* component, bool event) {
  auto textOf = [](const char* s) { return dumpText(s != nullptr ? s : ""); };
  // Asked for explicitly because libical computes an end from DURATION when the property is
  // absent; such a component must show "-".
  const bool hasEnd = icalcomponent_get_first_property(component, event ? ICAL_DTEND_PROPERTY : ICAL_DUE_PROPERTY);
  const bool hasStart = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
  std::string line = event ? "VEVENT" : "VTODO";
  line += "|" + textOf(icalcomponent_get_uid(component));
  line += "|" + textOf(icalcomponent_get_summary(component));
  line += "|" + textOf(icalcomponent_get_description(component));
  line += "|" + (hasStart ? instantOf(icalcomponent_get_dtstart(component)) : std::string("-"));
  line += "|" + (hasEnd ? instantOf(event ? icalcomponent_get_dtend(component) : icalcomponent_get_due(component))
                        : std::string("-"));
  line += "|" + alarmsOf(component);
  line += "|" + occurrencesOf(component);
  return line;
}

void dumpCalendar(icalcomponent* calendar, std::vector<std::string>& lines) {
  for (auto kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    // libical keeps the position of this walk inside the calendar, so the loop body must not start
    // another walk over the calendar's children.
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c != nullptr;
         c = icalcomponent_get_next_component(calendar, kind)) {
      lines.push_back(lineOf(c, kind == ICAL_VEVENT_COMPONENT));
    }
  }
}

}  // namespace

std::string dumpText(const std::string& text) {
  std::string out;
  // Only trailing spaces are cut. For an empty or all-space text the search gives npos, and npos +
  // 1 wraps to 0, leaving an empty string. "a|b  " becomes "a\pb", so a bar in a text cannot pass
  // for a field separator.
  for (char c : text.substr(0, text.find_last_not_of(' ') + 1)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '|') {
      out += "\\p";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> libicalDump(const std::string& text) {
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()),
                                                                 icalcomponent_free);
  if (!root) return {"ERROR libical parsed nothing"};
  std::vector<std::string> lines;
  // A lone calendar is itself the root; otherwise the calendars are children of the root.
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    dumpCalendar(root.get(), lines);
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      dumpCalendar(c, lines);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool pythonAvailable() {
  // The exit status is 0 only if both modules import, dateutil included.
  return std::system("/usr/bin/python3 -c 'import icalendar, dateutil' >/dev/null 2>&1") == 0;
}

std::vector<std::string> pythonDump(const std::string& path) {
  const std::string command = "/usr/bin/python3 '" SI_SOURCE_DIR "/tests/mapping/interop_dump.py' '" + path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {"ERROR cannot run python"};
  std::vector<std::string> lines;
  std::string line;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr) {
    // fgets returns at most 4095 characters at a time, so a longer line arrives in pieces and is
    // complete only at its newline.
    line += buffer.data();
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  // Closed by hand to get the script's exit status; release() keeps the deleter from closing the
  // pipe a second time. The output stays behind the ERROR line, with Python's messages, since
  // stderr is redirected into the pipe.
  if (pclose(pipe.release()) != 0) lines.insert(lines.begin(), "ERROR python failed");
  return lines;
}

}  // namespace si::test
