#include "cli/ListCommand.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cli/TerminalText.h"
#include "host/Occurrences.h"
#include "host/ScheduleHost.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/ScheduleZones.h"

namespace si::cli {
namespace {

constexpr std::array<const char*, 8> kWeekdays = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 13> kMonths = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <class T>
const T* valueOf(const Any& a) {
  return a.get<T>();
}

std::int32_t number(const Reference<XPropertySet>& set, const char16_t* name) {
  Any a = set->getPropertyValue(name);
  if (auto v = anyToInt32(a)) return *v;
  return 0;
}

std::string ordinal(std::int32_t n) {
  if (n == -1 || n == 5) return "last";
  static constexpr const char* kOrdinals[] = {"", "1st", "2nd", "3rd", "4th"};
  return n >= 1 && n <= 4 ? kOrdinals[n] : std::to_string(n) + "th";
}

const char* weekday(std::int32_t d) { return d >= 1 && d <= 7 ? kWeekdays[static_cast<std::size_t>(d)] : "?"; }
const char* month(std::int32_t m) { return m >= 1 && m <= 12 ? kMonths[static_cast<std::size_t>(m)] : "?"; }

Reference<XPropertySet> firstElement(const Reference<XPropertySet>& record, const char16_t* name) {
  Any a = record->getPropertyValue(name);
  const auto* container = valueOf<Reference<XIndexFactoryContainer>>(a);
  if (container == nullptr || !*container || (*container)->getCount() == 0) return {};
  Any element = (*container)->getByIndex(0);
  const auto* set = valueOf<Reference<XPropertySet>>(element);
  return set ? *set : Reference<XPropertySet>();
}

}  // namespace

std::string dateText(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.Year, d.Month, d.Day);
  return text;
}

std::string recurrenceInWords(const Reference<XPropertySet>& r) {
  if (!r) return "";
  const std::int32_t type = number(r, u"Type");
  const std::int32_t interval = std::max<std::int32_t>(1, number(r, u"Frequency"));
  static constexpr const char* kUnits[] = {"", "day", "week", "month", "year"};
  static constexpr const char* kEvery[] = {"", "daily", "weekly", "monthly", "yearly"};
  const host::Recurrence rule = host::recurrenceOf(r);
  if ((type < 1 || type > 4) && rule.dates.empty() && rule.expandedWhole()) return "";
  std::string words;
  if (type >= 1 && type <= 4) words = interval == 1 ? kEvery[type]
                                    : "every " + std::to_string(interval) + " " + kUnits[type] + "s";
  const Any byWeekDayValue = r->getPropertyValue(u"ByWeekDay");
  const bool byWeekDay = valueOf<bool>(byWeekDayValue) && *valueOf<bool>(byWeekDayValue);
  if (type == 1 && rule.onlyWeekDays) {
    words += " on weekdays";
  } else if (type == 2) {
    Any days = r->getPropertyValue(u"WeekDays");
    if (const auto* list = valueOf<Sequence<std::int16_t>>(days); list && list->getLength() > 0) {
      words += " on";
      for (std::int32_t i = 0; i < list->getLength(); ++i) words += std::string(i ? ", " : " ") + weekday((*list)[i]);
    }
  } else if (type == 3) {
    words += byWeekDay ? " on the " + ordinal(number(r, u"WeekNumber")) + " " + weekday(number(r, u"WeekDay"))
                       : " on day " + std::to_string(number(r, u"DayOfMonth"));
  } else if (type == 4) {
    words += byWeekDay ? " on the " + ordinal(number(r, u"WeekNumber")) + " " + weekday(number(r, u"WeekDay")) +
                             " of " + month(number(r, u"Month"))
                       : " on " + std::to_string(number(r, u"DayOfMonth")) + " " + month(number(r, u"Month"));
  }
  Any end = r->getPropertyValue(u"EndDate");
  if (const Date* d = valueOf<Date>(end)) words += " until " + dateText(*d);
  Any exceptions = r->getPropertyValue(u"Exceptions");
  if (const auto* list = valueOf<Sequence<Date>>(exceptions); list && list->getLength() > 0) {
    words += (words.empty() ? "" : ", ") + std::to_string(list->getLength()) + (list->getLength() == 1 ? " exception" : " exceptions");
  }
  if (!rule.dates.empty()) {
    words += (words.empty() ? "" : ", ") + std::to_string(rule.dates.size()) + (rule.dates.size() == 1 ? " added date" : " added dates");
  }
  if (!rule.expandedWhole()) {
    // The rules kept as their text are shown as they are, and said not to be listed.
    const Any kept = r->getPropertyValue(u"RulesAsText");
    if (const auto* list = valueOf<Sequence<std::u16string>>(kept)) {
      for (const std::u16string& text : *list) words += (words.empty() ? "" : "; ") + toUtf8(text);
    }
    words += " (not expanded)";
  }
  return words;
}


std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned control = 0x100;  // none
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) {
      control = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next < 0xA0) {
        control = next;
        ++i;
      }
    }
    if (control == 0x100) {
      out += static_cast<char>(c);
      continue;
    }
    char buf[12];
    std::snprintf(buf, sizeof buf, "\\u{%X}", control);
    out += buf;
  }
  return out;
}

std::optional<Date> parseDay(std::string_view text, const Date& today) {
  if (text == "today") return today;
  if (text == "tomorrow") return Date::fromDays(today.toDays() + 1);
  if (text == "yesterday") return Date::fromDays(today.toDays() - 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 6 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // +7d, -2w, 3d
  if (text.size() >= 2 && (text.back() == 'd' || text.back() == 'w')) {
    std::string_view number = text.substr(0, text.size() - 1);
    int sign = 1;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
      sign = number[0] == '-' ? -1 : 1;
      number.remove_prefix(1);
    }
    if (!digits(number)) return std::nullopt;
    const std::int64_t n = std::stoll(std::string(number)) * (text.back() == 'w' ? 7 : 1);
    const Date d = Date::fromDays(today.toDays() + sign * n);
    if (d.Year < 1 || d.Year > 9999) return std::nullopt;
    return d;
  }
  // YYYY-MM-DD
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && digits(text.substr(0, 4)) && digits(text.substr(5, 2)) &&
      digits(text.substr(8, 2))) {
    const Date d(static_cast<std::uint16_t>(std::stoi(std::string(text.substr(8, 2)))),
                 static_cast<std::uint16_t>(std::stoi(std::string(text.substr(5, 2)))),
                 static_cast<std::int16_t>(std::stoi(std::string(text.substr(0, 4)))));
    if (d.isValid() && d.Year >= 1) return d;
  }
  return std::nullopt;
}

TableWidths fitTable(std::size_t width, const TableWidths& natural) {
  if (width == 0) return natural;
  // START and END and the blanks after them.
  constexpr std::size_t kFixed = 16 + 2 + 16 + 2;
  constexpr TableWidths kLeast = {12, 8, 10};
  const std::size_t room = width > kFixed ? width - kFixed : 0;
  // With all three columns, else without the repeats, else the summary alone.
  for (int shown = 3; shown >= 1; --shown) {
    TableWidths w = natural;
    if (shown < 3) w.repeats = 0;
    if (shown < 2) w.location = 0;
    auto total = [&] {
      return w.summary + (w.location > 0 ? 2 + w.location : 0) + (w.repeats > 0 ? 2 + w.repeats : 0);
    };
    // Narrow the column with the most to give until the row fits.
    while (total() > room) {
      std::size_t* widest = nullptr;
      std::size_t give = 0;
      for (auto [column, least] : {std::pair{&w.summary, kLeast.summary}, std::pair{&w.location, kLeast.location},
                                   std::pair{&w.repeats, kLeast.repeats}}) {
        if (*column > least && *column - least > give) {
          widest = column;
          give = *column - least;
        }
      }
      if (widest == nullptr) break;
      --*widest;
    }
    if (total() <= room) return w;
  }
  return {std::min(natural.summary, room), 0, 0};
}

namespace {

enum class TimeKind { Day, Floating, Zoned };

// A start or end as the listing shows it: a day, a floating wall clock, or a wall clock of
// the listing's zone with that zone's offset at the instant.
struct Moment {
  bool set = false;
  DateTime local;
  std::int32_t offset = 0;  // seconds east of UTC (zoned only)
};

// The texts of one record, shared by the rows of its occurrences.
struct RecordTexts {
  std::u16string uid, title, location, description, categories;
  std::u16string zone;  // the record's own zone: a zone uid, "UTC", or empty
  std::string repeats;
  // The JSON before and after the start and end, made for the first row that is printed.
  mutable std::string json;
  mutable std::string jsonTail;
  // The table's cells (escaped), made once.
  mutable bool cellsMade = false;
  mutable std::string summaryCell, fourthCell, repeatsCell;
};

struct Row {
  // The start as the listing shows it, in hundredths of seconds since 1970, for sorting.
  std::int64_t key = 0;
  TimeKind kind = TimeKind::Floating;
  Moment start;
  Moment end;
  std::shared_ptr<RecordTexts> texts;
  bool recurring = false;
  std::int32_t percent = 0;
};

std::u16string stringOf(const Reference<XPropertySet>& record, const char16_t* name) {
  const Any a = record->getPropertyValue(name);
  const std::u16string* s = a.get<std::u16string>();
  return s != nullptr ? *s : std::u16string();
}

std::optional<DateTime> dateTimeOf(const Reference<XPropertySet>& record, const char16_t* name) {
  const Any a = record->getPropertyValue(name);
  if (const DateTime* d = a.get<DateTime>()) return *d;
  return std::nullopt;
}


DateTime plusSeconds(DateTime value, std::int64_t seconds) {
  value.addSeconds(seconds);
  return value;
}

DateTime dayStart(const Date& d) { return DateTime(d, Time()); }

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool contains(std::u16string_view text, std::u16string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && lowerAscii(text[i + j]) == lowerAscii(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// The zones of one listing: the records' own zones, checked once each, and the listing's
// zone, with the host's one conversion between UTC and a zone.
class ListingZones {
 public:
  ListingZones(Reference<XScheduleSession> session, const host::ZoneDatabase* database, const host::Zone* listing)
      : convert_(std::move(session)), database_(database), listing_(listing ? listing->uid : std::u16string(kUtc)) {}
  // `name`, or UTC for an empty name and a zone this machine does not know.
  std::u16string_view of(const std::u16string& name) {
    if (name.empty() || name == kUtc || database_ == nullptr) return kUtc;
    auto known = known_.find(name);
    if (known == known_.end()) known = known_.emplace(name, database_->find(name) != nullptr).first;
    return known->second ? std::u16string_view(name) : kUtc;
  }
  [[nodiscard]] DateTime toZone(const DateTime& utc, std::u16string_view zone) const { return convert_.toZone(utc, zone); }
  [[nodiscard]] DateTime toUtc(const DateTime& local, std::u16string_view zone) const { return convert_.toUtc(local, zone); }
  [[nodiscard]] std::u16string_view listing() const noexcept { return listing_; }

 private:
  static constexpr std::u16string_view kUtc = ScheduleZones::kUtcZone;
  ScheduleZones convert_;
  const host::ZoneDatabase* database_;
  std::u16string listing_;
  std::map<std::u16string, bool> known_;
};

// Copies every property of `source` into the new record of `cursor` and inserts it.
void copyRecord(const Reference<XPropertySet>& source, const Reference<XScheduleUpdateCursor>& cursor) {
  cursor->moveToNewRecord();
  Reference<XPropertySet> target = cursor->getRecord();
  Reference<XPropertySetInfo> info = source->getPropertySetInfo();
  const Sequence<Property> properties = info->getProperties();
  for (std::int32_t i = 0; i < properties.getLength(); ++i) {
    const std::u16string& name = properties[i].Name;
    target->setPropertyValue(name, source->getPropertyValue(name));
  }
  cursor->insertRecord();
}

// ---- output ----

std::string clockText(const DateTime& t, bool seconds) {
  char text[48];
  if (seconds) {
    std::snprintf(text, sizeof text, "T%02u:%02u:%02u", t.time.Hours, t.time.Minutes, t.time.Seconds);
  } else {
    std::snprintf(text, sizeof text, " %02u:%02u", t.time.Hours, t.time.Minutes);
  }
  return dateText(t.date) + text;
}

// The table's text of a start or end; an all-day end shows its last day.
std::string tableText(const Row& row, const Moment& m, bool isEnd) {
  if (!m.set) return "";
  if (row.kind != TimeKind::Day) return clockText(m.local, false);
  if (!isEnd) return dateText(m.local.date);
  const std::int64_t last = std::max(m.local.date.toDays() - 1, row.start.local.date.toDays());
  return dateText(Date::fromDays(last));
}

// ISO 8601: 2026-03-15, 2026-03-15T09:30:00 (floating), 2026-03-15T09:30:00+01:00.
std::string isoText(const Row& row, const Moment& m) {
  if (!m.set) return "";
  if (row.kind == TimeKind::Day) return dateText(m.local.date);
  std::string text = clockText(m.local, true);
  if (row.kind == TimeKind::Zoned) {
    const std::int32_t minutes = (m.offset < 0 ? -m.offset : m.offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", m.offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    text += zone;
  }
  return text;
}

std::string escaped(std::u16string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

bool needsJsonEscape(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'\\' || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000);
}

void appendJsonString(std::string& out, std::u16string_view text) {
  if (std::none_of(text.begin(), text.end(), needsJsonEscape)) {
    out += '"';
    out += toUtf8(text);
    out += '"';
    return;
  }
  out += '"';
  std::u16string plain;
  auto flush = [&] {
    out += toUtf8(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) {
      plain += c;
      plain += text[++i];
      continue;
    }
    // Controls (C0, DEL, C1) and lone surrogates as \u escapes, so that nothing reaches a
    // terminal raw and the output stays valid UTF-8.
    if (!needsJsonEscape(c)) {
      plain += c;
      continue;
    }
    flush();
    switch (c) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
        out += buf;
      }
    }
  }
  flush();
  out += '"';
}

void jsonKey(std::string& out, const char* key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}
void jsonText(std::string& out, const char* key, std::u16string_view value) {
  jsonKey(out, key);
  appendJsonString(out, value);
}
void jsonTextOrNull(std::string& out, const char* key, const std::string& value) {
  jsonKey(out, key);
  if (value.empty()) {
    out += "null";
  } else {
    appendJsonString(out, fromUtf8(value));
  }
}
void jsonBool(std::string& out, const char* key, bool value) {
  jsonKey(out, key);
  out += value ? "true" : "false";
}

// Only the start and the end differ between the rows of one record: what comes before and
// after them is made once per record.
std::string jsonLine(const Row& row, bool tasks) {
  const RecordTexts& t = *row.texts;
  if (t.json.empty()) {
    std::string head = "{";
    jsonText(head, "uid", t.uid);
    jsonText(head, "summary", t.title);
    if (!tasks) jsonText(head, "location", t.location);
    jsonText(head, "description", t.description);
    jsonText(head, "categories", t.categories);
    std::string tail = "{";  // taken off again below
    if (tasks) {
      jsonKey(tail, "percentComplete");
      tail += std::to_string(row.percent);
    } else {
      jsonBool(tail, "allDay", row.kind == TimeKind::Day);
    }
    jsonBool(tail, "floating", row.kind == TimeKind::Floating);
    jsonTextOrNull(tail, "timeZone", toUtf8(t.zone));
    if (!tasks) {
      jsonBool(tail, "recurring", row.recurring);
      jsonTextOrNull(tail, "repeats", t.repeats);
    }
    t.json = std::move(head);
    t.jsonTail = "," + tail.substr(1) + "}";
  }
  std::string out = t.json;
  jsonTextOrNull(out, "start", isoText(row, row.start));
  jsonTextOrNull(out, tasks ? "due" : "end", isoText(row, row.end));
  return out + t.jsonTail;
}

void appendCsvField(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csvText(std::u16string_view text, bool terminal) { return terminal ? escaped(text) : toUtf8(text); }

std::string csvLine(const Row& row, bool tasks, bool terminal) {
  const RecordTexts& t = *row.texts;
  std::vector<std::string> fields = {csvText(t.uid, terminal), csvText(t.title, terminal)};
  if (!tasks) fields.push_back(csvText(t.location, terminal));
  fields.push_back(csvText(t.description, terminal));
  fields.push_back(csvText(t.categories, terminal));
  fields.push_back(isoText(row, row.start));
  fields.push_back(isoText(row, row.end));
  if (tasks) {
    fields.push_back(std::to_string(row.percent));
  } else {
    fields.push_back(row.kind == TimeKind::Day ? "true" : "false");
  }
  fields.push_back(row.kind == TimeKind::Floating ? "true" : "false");
  fields.push_back(toUtf8(t.zone));
  if (!tasks) {
    fields.push_back(row.recurring ? "true" : "false");
    fields.push_back(t.repeats);
  }
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendCsvField(out, fields[i]);
  }
  return out;
}

const char* csvHeader(bool tasks) {
  return tasks ? "uid,summary,description,categories,start,due,percentComplete,floating,timeZone"
               : "uid,summary,location,description,categories,start,end,allDay,floating,timeZone,recurring,repeats";
}

// The terminal columns `text` (UTF-8) takes.
std::size_t columnsOf(const std::string& text) {
  const std::u16string wide = fromUtf8(text);
  std::size_t n = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    n += static_cast<std::size_t>(std::max(0, terminalColumns(c)));
  }
  return n;
}

// The table's cells of a record's texts (made once, kept with them), widening `natural` to
// hold them.
void tableCells(const RecordTexts& t, const Row& base, bool tasks, TableWidths& natural) {
  if (!t.cellsMade) {
    t.summaryCell = escaped(t.title);
    t.fourthCell = tasks ? std::to_string(base.percent) + "%" : escaped(t.location);
    t.repeatsCell = tasks ? std::string() : t.repeats;
    t.cellsMade = true;
  }
  natural.summary = std::max(natural.summary, columnsOf(t.summaryCell));
  natural.location = std::max(natural.location, columnsOf(t.fourthCell));
  natural.repeats = std::max(natural.repeats, columnsOf(t.repeatsCell));
}

constexpr std::size_t kStamp = 16;

void printTableLine(const std::string& start, const std::string& end, const std::string& summary,
                    const std::string& fourth, const std::string& repeats, const TableWidths& w, std::size_t width,
                    std::FILE* out) {
  std::string line = fitColumns(start, kStamp) + "  " + fitColumns(end, kStamp) + "  " + fitColumns(summary, w.summary);
  if (w.location > 0) line += "  " + fitColumns(fourth, w.location);
  if (w.repeats > 0) line += "  " + fitColumns(repeats, w.repeats);
  if (width > 0 && columnsOf(line) > width) line = fitColumns(line, width);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(out, "%s\n", line.c_str());
}

// Prints the header of a table whose cells have the `natural` widths; the widths it has.
TableWidths printTableHeader(const ListOptions& o, TableWidths natural, std::FILE* out) {
  const char* fourth = o.tasks ? "DONE" : "LOCATION";
  const char* repeats = o.tasks ? "" : "REPEATS";
  natural.summary = std::max<std::size_t>(natural.summary, 7);
  natural.location = std::max(natural.location, std::strlen(fourth));
  natural.repeats = std::max(natural.repeats, std::strlen(repeats));
  const TableWidths w = fitTable(o.width, natural);
  printTableLine("START", o.tasks ? "DUE" : "END", "SUMMARY", fourth, repeats, w, o.width, out);
  return w;
}

void printTableRow(const Row& r, const TableWidths& w, std::size_t width, std::FILE* out) {
  const RecordTexts& t = *r.texts;
  printTableLine(tableText(r, r.start, false), tableText(r, r.end, true), t.summaryCell, t.fourthCell, t.repeatsCell, w,
                 width, out);
}

// The rows of one record, made one at a time in the order of their starts, so that a listing
// holds one pending row per record however many occurrences a range has.
struct RecordRows {
  Row base;
  std::u16string_view own;  // the record's zone (in its texts), UTC for none
  // Occurrences: their starts as stored (UTC; floating: as written), in order: the days of
  // the rule in the record's own zone with the start's wall clock on each, and the added
  // dates; the instances that exceptions of the series replace are left out.
  bool expanding = false;
  std::vector<DateTime> starts;
  std::size_t nextStart = 0;
  DateTime localStart;
  std::int64_t length = 0;
  bool hasEnd = false;
  // Otherwise the one row, while it is not yet taken.
  std::optional<DateTime> start, end;
  bool taken = false;
  Row current;  // the next row to print
};

// What the listing takes of one record.
class RecordReader {
 public:
  // `replaced`: the recurrence ids of the exceptions of each series, by "Uid".
  RecordReader(const ListOptions& o, ListingZones& zones, std::map<std::u16string, std::vector<DateTime>> replaced)
      : o_(o), zones_(zones), replaced_(std::move(replaced)) {
    if (o.from || o.to) {
      rangeStart_ = dayStart(*o.from);
      rangeEnd_ = dayStart(Date::fromDays(o.to->toDays() + 1));
    }
  }

  // Prepares the rows of `record` with the first in `rows.current`; false when it has none
  // (out of range or not matched). `cut` tells that its occurrences reached the limit.
  bool read(const Reference<XPropertySet>& record, RecordRows& rows, bool& cut) {
    Row& base = rows.base;
    base.texts = std::make_shared<RecordTexts>();
    RecordTexts& t = *base.texts;
    t.title = stringOf(record, u"Title");
    t.description = stringOf(record, u"Description");
    t.categories = stringOf(record, u"Categories");
    if (!o_.tasks) t.location = stringOf(record, u"Location");
    if (!o_.search.empty()) {
      const std::u16string needle = fromUtf8(o_.search);
      if (!contains(t.title, needle) && !contains(t.location, needle) && !contains(t.description, needle) &&
          !contains(t.categories, needle)) {
        return false;
      }
    }
    t.uid = stringOf(record, u"Uid");
    t.zone = stringOf(record, u"TimeZoneUid");
    const Any dayValue = o_.tasks ? Any() : record->getPropertyValue(u"DayEvent");
    const bool day = dayValue.get<bool>() != nullptr && *dayValue.get<bool>();
    base.kind = day ? TimeKind::Day : t.zone.empty() ? TimeKind::Floating : TimeKind::Zoned;
    if (o_.tasks) {
      const Any percent = record->getPropertyValue(u"CompletionPercentage");
      base.percent = anyToInt32(percent).value_or(0);
    }
    rows.own = zones_.of(t.zone);
    rows.start = dateTimeOf(record, u"StartDate");
    rows.end = dateTimeOf(record, o_.tasks ? u"DueDate" : u"EndDate");

    Reference<XPropertySet> recurrence = o_.tasks ? nullptr : firstElement(record, u"Recurrences");
    const host::Recurrence rule = host::recurrenceOf(recurrence);
    t.repeats = recurrenceInWords(recurrence);
    base.recurring = (rule.repeats() || !rule.dates.empty()) && rows.start.has_value();
    rows.expanding = ranged() && base.recurring;
    if (rows.expanding) {
      const DateTime& start = *rows.start;
      rows.localStart = base.kind == TimeKind::Floating ? start : zones_.toZone(start, rows.own);
      rows.hasEnd = rows.end.has_value();
      rows.length = rows.end ? std::max<std::int64_t>(0, rows.end->toSeconds() - start.toSeconds()) : 0;
      // An occurrence that begins before the range may still reach into it; zones differ by
      // less than two days.
      const std::int64_t reach = rows.length / 86'400 + 2;
      const Date first = Date::fromDays(rangeStart_.date.toDays() - reach);
      const Date last = Date::fromDays(rangeEnd_.date.toDays() + 2);
      host::OccurrenceDays days = host::occurrenceDays(rule, rows.localStart.date, first, last, kMaxOccurrencesPerRecord);
      const bool floating = base.kind == TimeKind::Floating;
      auto stored = [&](const DateTime& local) { return floating ? local : zones_.toUtc(local, rows.own); };
      std::vector<DateTime>& starts = rows.starts;
      for (const Date& d : days.days) starts.push_back(stored(DateTime(d, rows.localStart.time)));
      // Added dates, unless an exception rule the host does not expand may remove them; an
      // exception date removes an added one on its day, as it removes the rule's.
      for (const DateTime& at : rule.exceptionRule ? std::vector<DateTime>{} : rule.dates) {
        const DateTime local = floating ? at : zones_.toZone(at, rows.own);
        if (local.date < first || local.date > last) continue;
        if (std::find(rule.exceptions.begin(), rule.exceptions.end(), local.date) != rule.exceptions.end()) continue;
        starts.push_back(base.kind == TimeKind::Day ? stored(DateTime(local.date, rows.localStart.time)) : at);
      }
      const auto seconds = [](const DateTime& at) { return at.toSeconds(); };
      std::sort(starts.begin(), starts.end(), [&](const DateTime& a, const DateTime& b) { return seconds(a) < seconds(b); });
      starts.erase(std::unique(starts.begin(), starts.end(),
                               [&](const DateTime& a, const DateTime& b) { return seconds(a) == seconds(b); }),
                   starts.end());
      // The instances that exceptions replace (the series' own records with a recurrence id).
      if (!dateTimeOf(record, u"RecurrenceId")) {
        if (auto found = replaced_.find(t.uid); found != replaced_.end()) {
          std::erase_if(starts, [&](const DateTime& at) {
            return std::any_of(found->second.begin(), found->second.end(),
                               [&](const DateTime& id) { return seconds(id) == seconds(at); });
          });
        }
      }
      // Cut where the rule's days were cut, so that no later added date stands in for them.
      if (days.cut && !days.days.empty()) {
        const std::int64_t end = seconds(stored(DateTime(days.days.back(), rows.localStart.time)));
        std::erase_if(starts, [&](const DateTime& at) { return seconds(at) > end; });
      }
      cut = days.cut || starts.size() > kMaxOccurrencesPerRecord;
      if (starts.size() > kMaxOccurrencesPerRecord) starts.resize(kMaxOccurrencesPerRecord);
    }
    return next(rows);
  }

  // The next row of `rows` into `rows.current`; false when there is none.
  bool next(RecordRows& rows) const {
    if (!rows.expanding) {
      if (rows.taken) return false;
      rows.taken = true;
      // Without a start only the end can place the record (a task with a due date).
      return place(rows.base, rows.start, rows.end, rows.own, rows.current);
    }
    while (rows.nextStart < rows.starts.size()) {
      const DateTime utc = rows.starts[rows.nextStart++];
      const std::optional<DateTime> end =
          rows.hasEnd ? std::optional<DateTime>(plusSeconds(utc, rows.length)) : std::nullopt;
      if (place(rows.base, utc, end, rows.own, rows.current)) return true;
    }
    return false;
  }

 private:
  [[nodiscard]] bool ranged() const noexcept { return o_.from.has_value(); }

  // A moment as stored (UTC; floating: as written) as the listing shows it.
  Moment shown(TimeKind kind, const DateTime& stored, std::u16string_view own) const {
    Moment m;
    m.set = true;
    switch (kind) {
      case TimeKind::Day: m.local = dayStart(zones_.toZone(stored, own).date); break;
      case TimeKind::Floating: m.local = stored; break;
      case TimeKind::Zoned:
        m.local = zones_.toZone(stored, zones_.listing());
        m.offset = static_cast<std::int32_t>(m.local.toSeconds() - stored.toSeconds());
        break;
    }
    return m;
  }

  // The row of one occurrence into `row`; false when it does not overlap the range.
  bool place(const Row& base, const std::optional<DateTime>& start, const std::optional<DateTime>& end,
             std::u16string_view own, Row& row) const {
    row = base;
    if (start) row.start = shown(row.kind, *start, own);
    if (end) row.end = shown(row.kind, *end, own);
    // An all-day event covers at least its first day.
    if (row.kind == TimeKind::Day && row.start.set && (!row.end.set || row.end.local <= row.start.local)) {
      row.end.set = true;
      row.end.local = dayStart(Date::fromDays(row.start.local.date.toDays() + 1));
    }
    const Moment& first = row.start.set ? row.start : row.end;
    const Moment& last = row.end.set ? row.end : row.start;
    if (ranged()) {
      if (!first.set) return false;
      const bool instant = last.local <= first.local;
      if (first.local >= rangeEnd_) return false;
      if (instant ? first.local < rangeStart_ : last.local <= rangeStart_) return false;
    }
    row.key = first.set ? first.local.toSeconds() * 100 + first.local.time.HundredthSeconds
                        : std::numeric_limits<std::int64_t>::min();
    return true;
  }

  const ListOptions& o_;
  ListingZones& zones_;
  std::map<std::u16string, std::vector<DateTime>> replaced_;
  DateTime rangeStart_;
  DateTime rangeEnd_;
};

// The rows of every record in the order of their starts (records in store order where
// starts are equal), each handed to `print` as it comes.
template <class Print>
std::size_t mergeRows(std::vector<RecordRows>& records, const RecordReader& reader, Print print) {
  // A heap of record indexes whose top is the earliest pending row.
  auto later = [&](std::size_t a, std::size_t b) {
    const std::int64_t x = records[a].current.key;
    const std::int64_t y = records[b].current.key;
    return y < x || (x == y && b < a);
  };
  std::vector<std::size_t> heap(records.size());
  for (std::size_t i = 0; i < heap.size(); ++i) heap[i] = i;
  std::make_heap(heap.begin(), heap.end(), later);
  std::size_t printed = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::size_t i = heap.back();
    print(records[i].current);
    ++printed;
    if (reader.next(records[i])) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
      records[i] = RecordRows();  // its memory is not needed any more
    }
  }
  return printed;
}

}  // namespace

ListResult listRecords(const Reference<XScheduleSession>& session, const host::Zone* zone, const ListOptions& o,
                       std::FILE* out, const Reference<XScheduleSession>& copies) {
  ListResult result;
  // The stored values as they are: instants in UTC, floating times as written.
  Reference<XScheduleSession> raw = session;
  if (auto clone = Reference<XCloneable>::query(session)) raw = Reference<XScheduleSession>::query(clone->createClone());
  if (!raw) return result;
  raw->setTimeZoneUid(u"UTC");
  auto store = host::storeOf(raw);
  ListingZones zones(raw, store ? &store->zones() : nullptr, zone);

  Reference<XPropertySet> descriptor =
      host::createContainerDescriptor(raw, o.tasks ? host::kTaskContainer : host::kEventContainer);
  auto cursors = Reference<XScheduleCursorFactory>::query(raw);
  Reference<XScheduleCursor> cursor = cursors ? cursors->createCursor(descriptor, host::kReadCursor) : nullptr;
  if (!cursor) return result;
  Reference<XScheduleUpdateCursor> copyCursor;
  if (copies) {
    auto copyCursors = Reference<XScheduleCursorFactory>::query(copies);
    copyCursor = Reference<XScheduleUpdateCursor>::query(
        copyCursors ? copyCursors->createCursor(
                          host::createContainerDescriptor(copies, o.tasks ? host::kTaskContainer : host::kEventContainer),
                          host::kUpdateCursor)
                    : nullptr);
  }

  // The instances exceptions replace; a damaged store that cannot give them is read as far
  // as it goes, and said to be damaged.
  std::map<std::u16string, std::vector<DateTime>> replaced;
  std::string unreadReplacements;
  try {
    // Only a listing of a range expands series (a scan of the records, 0.2 s for 100 000).
    if (store && o.from) replaced = store->recurrenceIds(o.tasks ? host::RecordKind::Task : host::RecordKind::Event, u"");
  } catch (const IOException& e) {
    unreadReplacements = toUtf8(e.Message);
  }
  RecordReader reader(o, zones, std::move(replaced));
  std::vector<RecordRows> records;
  // A damaged store raises IOException where a record or the walk cannot be read.
  auto step = [&](bool first) {
    try {
      return first ? cursor->first() : cursor->next(1);
    } catch (const IOException& e) {
      result.stopped = toUtf8(e.Message);
      return false;
    }
  };
  for (bool on = step(true); on; on = step(false)) {
    Reference<XPropertySet> record = cursor->getRecord();
    bool cut = false;
    RecordRows rows;
    try {
      if (!reader.read(record, rows, cut)) continue;
      if (copyCursor) copyRecord(record, copyCursor);
    } catch (const IOException&) {
      ++result.unreadable;
      continue;
    }
    records.push_back(std::move(rows));
    ++result.records;
    if (cut) ++result.cutRecords;
  }
  if (result.stopped.empty()) result.stopped = unreadReplacements;
  switch (o.format) {
    case ListFormat::Table: {
      TableWidths natural;
      for (const RecordRows& r : records) tableCells(*r.base.texts, r.base, o.tasks, natural);
      const TableWidths w = printTableHeader(o, natural, out);
      result.rows = mergeRows(records, reader, [&](const Row& row) { printTableRow(row, w, o.width, out); });
      break;
    }
    case ListFormat::Json:
      result.rows = mergeRows(records, reader, [&](const Row& row) { std::fprintf(out, "%s\n", jsonLine(row, o.tasks).c_str()); });
      break;
    case ListFormat::Csv:
      std::fprintf(out, "%s\r\n", csvHeader(o.tasks));
      result.rows = mergeRows(records, reader, [&](const Row& row) {
        std::fprintf(out, "%s\r\n", csvLine(row, o.tasks, o.terminal).c_str());
      });
      break;
    case ListFormat::Ics: break;
  }
  return result;
}

}  // namespace si::cli
