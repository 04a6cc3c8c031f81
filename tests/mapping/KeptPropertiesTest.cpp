// Properties the host keeps for other programs: STATUS, TRANSP, CREATED, LAST-MODIFIED and URL
// in host properties, every property the grammar does not name verbatim in the record's
// extensions, attendees in their order with their PARTSTAT. Real files of Outlook, Apple,
// Google and Mozilla go .ics -> store -> .ics, and two independent readers (libical and
// python3-icalendar) must find in the export the same properties, values and parameters as
// in the file.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ExportSupport.h"
#include "InteropSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiTextFormat.h"
#include "mapping/SiImportMapping.h"
#include "platform/TextEncoding.h"
#include "../support/TestFiles.h"

namespace si::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScheduleImportType;

// One property as a reader gives it.
struct Read {
  std::string key;  // "UID#n": the component's UID and its number among those of that UID
  std::string name;
  std::vector<std::string> parameters;  // NAME=value
  std::string value;
};

bool upperEquals(const std::string& a, const char* b) { return a == b; }

// The properties this test holds the round trip to: the five mapped ones, the attendees (by
// address and PARTSTAT, in order) and every one the grammar does not name for the component.
bool compared(const std::string& name, Kind kind) {
  if (name == "X-LIC-ERROR") return false;  // libical's own note of what it could not read
  for (const char* kept : {"STATUS", "TRANSP", "CREATED", "LAST-MODIFIED", "URL", "ATTENDEE"}) {
    if (upperEquals(name, kept)) return true;
  }
  bool found = false;
  (void)SiFindRow(kind == Kind::Tasks ? aSiVTodoList : aSiVEventList, fromUtf8(name), found);
  return !found;
}

// The readings of one file as comparable lines, component by component, sorted by name. The attendees keep
// only PARTSTAT (the mapping rewrites the other parameters of an address) and their address
// in lower case without "mailto:" (the import writes the address as the URL parser does, a
// bare one with the scheme), PARTSTAT=NEEDS-ACTION where none is given. A LAST-MODIFIED the file
// did not give is the store's own time of the insert, and not compared.
std::map<std::string, std::vector<std::string>> lines(const std::vector<Read>& reads, Kind kind,
                                                      const std::map<std::string, std::vector<std::string>>* original) {
  std::map<std::string, std::vector<std::string>> out;
  for (const Read& r : reads) {
    if (!compared(r.name, kind)) continue;
    std::vector<std::string> parameters = r.parameters;
    std::string value = r.value;
    if (r.name == "ATTENDEE") {
      std::erase_if(parameters, [](const std::string& p) { return p.rfind("PARTSTAT=", 0) != 0; });
      if (parameters.empty()) parameters.emplace_back("PARTSTAT=NEEDS-ACTION");  // RFC 5545 3.2.12: the default
      std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
      if (value.rfind("mailto:", 0) == 0) value.erase(0, 7);  // the import writes "mailto:" before a bare address
    }
    // RFC 5545 3.8.4.6: URI is the type of a URL; VALUE=URI says nothing more.
    if (r.name == "URL") std::erase(parameters, std::string("VALUE=URI"));
    if (r.name == "LAST-MODIFIED" && original != nullptr) {
      auto it = original->find(r.key);
      const bool given = it != original->end() && std::any_of(it->second.begin(), it->second.end(), [](const std::string& l) {
                           return l.rfind("LAST-MODIFIED|", 0) == 0;
                         });
      if (!given) continue;
    }
    std::sort(parameters.begin(), parameters.end());
    std::string joined;
    for (const std::string& p : parameters) joined += (joined.empty() ? "" : ";") + p;
    out[r.key].push_back(r.name + "|" + joined + "|" + value);
  }
  // RFC 5545 3.6: the order of properties is insignificant, but for properties of one name
  // (the attendees) this test holds their order too.
  for (auto& [key, component] : out) {
    std::stable_sort(component.begin(), component.end(), [](const std::string& a, const std::string& b) {
      return a.substr(0, a.find('|')) < b.substr(0, b.find('|'));
    });
  }
  return out;
}

std::vector<Read> libicalRead(const std::string& text, Kind kind) {
  std::vector<Read> reads;
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.c_str()),
                                                                 icalcomponent_free);
  if (!root) return reads;
  const icalcomponent_kind wanted = kind == Kind::Tasks ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT;
  std::map<std::string, int> seen;
  auto visit = [&](icalcomponent* c) {
    const char* uid = icalcomponent_get_uid(c);
    const std::string key = std::string(uid ? uid : "") + "#" + std::to_string(seen[uid ? uid : ""]++);
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
      Read r;
      r.key = key;
      r.name = icalproperty_get_property_name(p);
      for (icalparameter* q = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); q != nullptr;
           q = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        r.parameters.emplace_back(icalparameter_as_ical_string(q));
      }
      const char* value = icalproperty_get_value_as_string(p);
      r.value = value ? value : "";
      reads.push_back(std::move(r));
    }
  };
  // One calendar, or several under libical's XROOT.
  std::vector<icalcomponent*> calendars;
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    calendars.push_back(root.get());
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      calendars.push_back(c);
    }
  }
  for (icalcomponent* calendar : calendars) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, wanted); c != nullptr;
         c = icalcomponent_get_next_component(calendar, wanted)) {
      visit(c);
    }
  }
  return reads;
}

// python3-icalendar's reading (tests/mapping/property_dump.py); empty with `failed` set when
// the script fails.
std::vector<Read> pythonRead(const std::string& text, Kind kind, bool& failed) {
  const std::string path = ::testing::TempDir() + "kept-" + std::to_string(::getpid()) + ".ics";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const std::string command = "/usr/bin/python3 '" SI_SOURCE_DIR "/tests/mapping/property_dump.py' '" + path + "' " +
                              (kind == Kind::Tasks ? "VTODO" : "VEVENT") + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<Read> reads;
  failed = !pipe;
  if (!pipe) return reads;
  std::string all;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr) all += buffer.data();
  failed = pclose(pipe.release()) != 0;
  std::remove(path.c_str());
  for (std::size_t from = 0; from < all.size();) {
    std::size_t end = all.find('\n', from);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(from, end - from);
    from = end + 1;
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t bar = line.find('|', at);
      fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    if (fields.size() != 4) continue;
    Read r{fields[0], fields[1], {}, fields[3]};
    for (std::size_t at = 0; !fields[2].empty();) {
      const std::size_t semi = fields[2].find(';', at);
      r.parameters.push_back(fields[2].substr(at, semi == std::string::npos ? std::string::npos : semi - at));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
    reads.push_back(std::move(r));
  }
  return reads;
}

// The file imported into a store of its own and exported again, as text.
std::string roundTrip(const std::string& text, Kind kind) {
  SiTextFormat format;
  SiPropertySequence tree;
  EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
  ExportHost host(kind == Kind::Tasks ? host::kTaskContainer : host::kEventContainer);
  SiImportMapping import;
  auto cursor = host::test::updateCursor(host.session, kind == Kind::Tasks ? host::kTaskContainer : host::kEventContainer);
  import.WriteICalendarTo(host.session, cursor, tree, kind);
  return writeText(exportTree(host, kind));
}

std::string describe(const std::map<std::string, std::vector<std::string>>& a,
                     const std::map<std::string, std::vector<std::string>>& b) {
  for (const auto& [key, lines] : a) {
    auto it = b.find(key);
    if (it == b.end()) return key + ": missing in the export";
    if (it->second != lines) {
      for (std::size_t i = 0; i < std::max(lines.size(), it->second.size()); ++i) {
        const std::string x = i < lines.size() ? lines[i] : "(none)";
        const std::string y = i < it->second.size() ? it->second[i] : "(none)";
        if (x != y) return key + ":\n  file:   " + x + "\n  export: " + y;
      }
    }
  }
  return b.size() == a.size() ? "" : "the export holds other components";
}

struct Case {
  const char* producer;
  const char* file;
  Kind kind;
  std::vector<const char*> carried;  // properties the case must hold, so that it tests them
  bool pythonReads = true;            // python3-icalendar 4.0.3 reads the file itself
};

const Case kCases[] = {
    {"Outlook 2007", "ical-org+ical.net/Ical.Net.Tests/Calendars/Serialization/Outlook2007LineFolds.ics", Kind::Events,
     {"X-ALT-DESC", "X-MICROSOFT-CDO-BUSYSTATUS", "X-MS-OLK-CONFTYPE", "TRANSP", "CREATED", "LAST-MODIFIED"}},
    {"Exchange", "jens-maus+node-ical/test/fixtures/exchange_whole_day_moved_recurrence.ics", Kind::Events,
     {"X-MICROSOFT-CDO-BUSYSTATUS", "STATUS"}},
    {"Outlook, non-ASCII UID", "jazzband+icalevents/test/test_data/non_ascii_uid.ics", Kind::Events,
     {"X-MICROSOFT-CDO-IMPORTANCE"}},
    {"Apple iCloud", "jazzband+icalevents/test/test_data/icloud.ics", Kind::Events,
     {"X-APPLE-STRUCTURED-LOCATION", "URL"}, false},
    {"Apple iCal 1.5", "KDE+kcalendarcore/autotests/data/Compat/AppleICal_1.5.ics", Kind::Tasks, {"STATUS"}},
    {"Google", "ical4j+ical4j/src/test/resources/samples/valid/google_aus_holidays.ics", Kind::Events,
     {"STATUS", "TRANSP", "CREATED", "LAST-MODIFIED"}},
    {"Mozilla", "ical-org+ical.net/Ical.Net.Tests/Calendars/Serialization/Language2.ics", Kind::Events,
     {"X-MOZILLA-RECUR-DEFAULT-INTERVAL"}, false},  // a byte-order mark python does not take
    {"Apple Calendar", "jazzband+icalevents/test/test_data/basic.ics", Kind::Events, {"X-APPLE-TRAVEL-ADVISORY-BEHAVIOR"}},
    {"libical's RFC examples", "libical+libical/test-data/2446.ics", Kind::Events,
     {"REQUEST-STATUS", "COMMENT", "ATTENDEE", "STATUS"}, false},  // python reads one calendar a file
    {"libical's RFC examples, tasks", "libical+libical/test-data/2446.ics", Kind::Tasks, {"STATUS", "ATTENDEE"}, false},
};

TEST(KeptProperties, EachReaderFindsInTheExportWhatTheFileHeld) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no interop corpus at " << kCorpus.string();
  const bool python = pythonAvailable();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.producer) + ": " + c.file);
    const std::string text = readFile(kCorpus / c.file);
    ASSERT_FALSE(text.empty());
    const std::string exported = roundTrip(text, c.kind);

    const auto fromFile = lines(libicalRead(text, c.kind), c.kind, nullptr);
    const auto fromExport = lines(libicalRead(exported, c.kind), c.kind, &fromFile);
    ASSERT_FALSE(fromFile.empty());
    for (const char* name : c.carried) {
      const bool held = std::any_of(fromFile.begin(), fromFile.end(), [&](const auto& component) {
        return std::any_of(component.second.begin(), component.second.end(),
                           [&](const std::string& l) { return l.rfind(std::string(name) + "|", 0) == 0; });
      });
      EXPECT_TRUE(held) << "the case holds no " << name;
    }
    EXPECT_EQ(describe(fromFile, fromExport), "") << "libical";

    if (!python || !c.pythonReads) continue;
    bool failedFile = false;
    bool failedExport = false;
    const auto pyFile = lines(pythonRead(text, c.kind, failedFile), c.kind, nullptr);
    const auto pyExport = lines(pythonRead(exported, c.kind, failedExport), c.kind, &pyFile);
    ASSERT_FALSE(failedFile) << "python3-icalendar reads the file";
    EXPECT_FALSE(failedExport) << "python3-icalendar reads the export";
    EXPECT_EQ(describe(pyFile, pyExport), "") << "python3-icalendar";
  }
}

}  // namespace
}  // namespace si::test
