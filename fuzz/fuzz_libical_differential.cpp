// Our reader against libical's: any bytes are read by both. Every VEVENT and VTODO that
// libical reads without an error of its own (no X-LIC-ERROR in it), with a SUMMARY and a
// DTSTART, must be in our tree with the same summary and the same start (date and time as
// written, date or UTC or floating or zoned, the TZID; eight digits without VALUE=DATE are that
// day's midnight, the default DATE-TIME our reader keeps), unless our reader reported something
// about the input: nothing that libical takes is dropped silently. libical stops at the first
// NUL byte, so both read the bytes before it. Input that is not UTF-8 is left out: libical
// keeps such bytes as they are, ours decodes them, so their texts cannot be compared.
#include <libical/ical.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/SiTextFormat.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "tests/support/RecordingServiceContext.h"

namespace {

// "VEVENT|summary|20240108T093000|zoned America/New_York": what is compared of a component.
std::string key(const char* component, const std::string& summary, int y, int mo, int d, int h, int mi, int s,
                const char* kind, const std::string& zone) {
  char when[64];
  std::snprintf(when, sizeof when, "%04d%02d%02dT%02d%02d%02d", y, mo, d, h, mi, s);
  return std::string(component) + "|" + summary + "|" + when + "|" + kind + " " + zone;
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool wellFormedUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    std::uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      v = v << 6 | (b & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Also notes, for each key, the DTSTART value text libical read.
void collectLibical(icalcomponent* c, std::map<std::string, int>& out, std::map<std::string, std::string>& values) {
  for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child != nullptr;
       child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
    collectLibical(child, out, values);
  }
  const icalcomponent_kind kind = icalcomponent_isa(c);
  if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT) return;
  // Only components directly inside a VCALENDAR are events and tasks.
  icalcomponent* parent = icalcomponent_get_parent(c);
  if (parent == nullptr || icalcomponent_isa(parent) != ICAL_VCALENDAR_COMPONENT) return;
  if (icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY) != nullptr) return;
  icalproperty* summary = icalcomponent_get_first_property(c, ICAL_SUMMARY_PROPERTY);
  icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
  if (summary == nullptr || start == nullptr) return;
  // A second SUMMARY or DTSTART: which one counts is a matter of taste.
  if (icalcomponent_get_next_property(c, ICAL_SUMMARY_PROPERTY) != nullptr) return;
  if (icalcomponent_get_next_property(c, ICAL_DTSTART_PROPERTY) != nullptr) return;
  const char* text = icalproperty_get_summary(summary);
  const icaltimetype t = icalproperty_get_dtstart(start);
  if (text == nullptr || icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return;
  icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
  const char* zone = tzid != nullptr ? icalparameter_get_tzid(tzid) : nullptr;
  // libical takes eight digits without VALUE=DATE as a date; our reader keeps DTSTART's
  // default type, DATE-TIME, and reads the missing time as midnight: the same start.
  const bool dateAsDateTime = t.is_date && icalproperty_get_first_parameter(start, ICAL_VALUE_PARAMETER) == nullptr;
  const bool timed = !t.is_date || dateAsDateTime;
  const char* what = !timed ? "date" : icaltime_is_utc(t) ? "utc" : zone != nullptr ? "zoned" : "floating";
  const std::string name = kind == ICAL_VEVENT_COMPONENT ? "VEVENT" : "VTODO";
  const std::string found = key(name.c_str(), text, t.year, t.month, t.day, t.is_date ? 0 : t.hour,
                                t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second, what,
                                zone != nullptr && timed && !icaltime_is_utc(t) ? zone : "");
  ++out[found];
  if (const char* value = icalproperty_get_value_as_string(start)) values[found] = value;
}

// Also notes, for each summary, the DTSTART value texts our reader kept.
void collectOurs(const si::SiPropertySequence& tree, std::map<std::string, int>& out,
                 std::multimap<std::string, std::string>& values) {
  for (const si::SiiCalendarProperty& calendar : tree) {
    if (calendar.Name != u"BEGIN" || calendar.ValueText != u"VCALENDAR" || !calendar.children()) continue;
    for (const si::SiiCalendarProperty& component : *calendar.children()) {
      if (component.Name != u"BEGIN" || !component.children()) continue;
      const bool event = component.ValueText == u"VEVENT";
      if (!event && component.ValueText != u"VTODO") continue;
      for (const si::SiiCalendarProperty& summary : *component.children()) {
        if (summary.Name != u"SUMMARY") continue;
        for (const si::SiiCalendarProperty& start : *component.children()) {
          if (start.Name != u"DTSTART") continue;
          values.emplace(si::toUtf8(summary.ValueText.view()), si::toUtf8(start.ValueText.view()));
          const si::SiTimeValue* t = start.Value.get<si::SiTimeValue>();
          if (t == nullptr) continue;
          const char* what = t->isDate() ? "date" : t->isUtc() ? "utc" : t->Kind == si::SiTimeKind::Zoned ? "zoned" : "floating";
          const si::DateTime& v = t->Value;
          ++out[key(event ? "VEVENT" : "VTODO", si::toUtf8(summary.ValueText.view()), v.date.Year, v.date.Month,
                    v.date.Day, v.time.Hours, v.time.Minutes, v.time.Seconds, what,
                    t->Kind == si::SiTimeKind::Zoned ? si::toUtf8(t->Zone.view()) : "")];
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static si::SiTypeRegistration types;
  // Errors in the input are libical's to mark in the components, not to end the process with.
  static const bool quiet = (icalerror_set_errors_are_fatal(0), true);
  (void)quiet;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
  if (!wellFormedUtf8(bytes)) return 0;

  std::map<std::string, int> theirs;
  std::map<std::string, std::string> theirValues;
  if (icalcomponent* root = icalparser_parse_string(bytes.c_str())) {
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT || icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
      collectLibical(root, theirs, theirValues);
    }
    icalcomponent_free(root);
  }
  icalmemory_free_ring();
  if (theirs.empty()) return 0;

  si::test::RecordingServiceContext context;
  si::SiTextFormat text;
  si::SiPropertySequence tree;
  text.ReadItemsFrom(si::createMemoryInputStream(bytes), tree, &context);
  if (!context.diagnostics.entries.empty()) return 0;
  std::map<std::string, int> ours;
  std::multimap<std::string, std::string> ourValues;
  collectOurs(tree, ours, ourValues);
  // libical reads a text of the form NAME=VALUE between the parameters' closing ':' and a
  // later ':' as one more parameter and drops it, so that the value starts after the later
  // colon. The value is everything after the first ':' outside quotes, which our reader keeps
  // (and reads as a start of its own): a different line, not a dropped component.
  auto laterColon = [&](const std::string& what) {
    const auto value = theirValues.find(what);
    if (value == theirValues.end()) return false;
    const std::string summary = what.substr(what.find('|') + 1, what.rfind('|', what.rfind('|') - 1) - what.find('|') - 1);
    const std::string tail = ":" + value->second;
    for (auto [at, end] = ourValues.equal_range(summary); at != end; ++at) {
      const std::string& ourValue = at->second;
      if (ourValue.size() > tail.size() && ourValue.compare(ourValue.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  };
  for (const auto& [what, n] : theirs) {
    auto found = ours.find(what);
    if ((found == ours.end() || found->second < n) && !laterColon(what)) {
      std::fprintf(stderr, "libical reads %d of %s, our reader %d, with no report\n", n, what.c_str(),
                   found == ours.end() ? 0 : found->second);
      std::abort();
    }
  }
  return 0;
}
