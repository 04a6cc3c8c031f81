#include "cli/ListCommand.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "host/ScheduleHost.h"
#include "cli/TerminalText.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

constexpr std::array<const char*, 8> kWeekdays = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 13> kMonths = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Columns wider than this are cut with an ellipsis.
constexpr std::size_t kSummaryWidth = 40;
constexpr std::size_t kLocationWidth = 24;
// The start and end columns: "2025-03-10 09:30".
constexpr std::size_t kStampWidth = 16;

template <class T>
const T* valueOf(const Any& a) {
  return a.get<T>();
}

std::int32_t number(const Reference<XPropertySet>& set, const char16_t* name) {
  Any a = set->getPropertyValue(name);
  if (auto v = anyToInt32(a)) return *v;
  return 0;
}

std::string dateText(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.Year, d.Month, d.Day);
  return text;
}

std::string dateTimeText(const Any& value, bool dayOnly) {
  const DateTime* dt = valueOf<DateTime>(value);
  if (dt == nullptr) return "";
  if (dayOnly) return dateText(dt->date);
  char text[24];
  std::snprintf(text, sizeof text, " %02u:%02u", dt->time.Hours, dt->time.Minutes);
  return dateText(dt->date) + text;
}

std::string ordinal(std::int32_t n) {
  if (n == -1 || n == 5) return "last";
  static constexpr const char* kOrdinals[] = {"", "1st", "2nd", "3rd", "4th"};
  return n >= 1 && n <= 4 ? kOrdinals[n] : std::to_string(n) + "th";
}

const char* weekday(std::int32_t d) { return d >= 1 && d <= 7 ? kWeekdays[static_cast<std::size_t>(d)] : "?"; }
const char* month(std::int32_t m) { return m >= 1 && m <= 12 ? kMonths[static_cast<std::size_t>(m)] : "?"; }

std::string text(const Reference<XPropertySet>& record, const char16_t* name) {
  Any a = record->getPropertyValue(name);
  const std::u16string* s = valueOf<std::u16string>(a);
  return s ? toUtf8(*s) : std::string();
}

Reference<XPropertySet> firstElement(const Reference<XPropertySet>& record, const char16_t* name) {
  Any a = record->getPropertyValue(name);
  const auto* container = valueOf<Reference<XIndexFactoryContainer>>(a);
  if (container == nullptr || !*container || (*container)->getCount() == 0) return {};
  Any element = (*container)->getByIndex(0);
  const auto* set = valueOf<Reference<XPropertySet>>(element);
  return set ? *set : Reference<XPropertySet>();
}

}  // namespace

std::string recurrenceInWords(const Reference<XPropertySet>& r) {
  if (!r) return "";
  const std::int32_t type = number(r, u"Type");
  const std::int32_t interval = std::max<std::int32_t>(1, number(r, u"Frequency"));
  static constexpr const char* kUnits[] = {"", "day", "week", "month", "year"};
  static constexpr const char* kEvery[] = {"", "daily", "weekly", "monthly", "yearly"};
  if (type < 1 || type > 4) return "";
  std::string words = interval == 1 ? kEvery[type]
                                    : "every " + std::to_string(interval) + " " + kUnits[type] + "s";
  const Any byWeekDayValue = r->getPropertyValue(u"ByWeekDay");
  const bool byWeekDay = valueOf<bool>(byWeekDayValue) && *valueOf<bool>(byWeekDayValue);
  if (type == 2) {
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
    words += ", " + std::to_string(list->getLength()) + (list->getLength() == 1 ? " exception" : " exceptions");
  }
  return words;
}

namespace {

// The line of one record; raises IOException when the store cannot give it whole.
std::string recordLine(const Reference<XPropertySet>& record, bool tasks) {
  const std::size_t stamp = kStampWidth;
  Any dayValue = tasks ? Any() : record->getPropertyValue(u"DayEvent");
  const bool day = valueOf<bool>(dayValue) && *valueOf<bool>(dayValue);
  std::string start = dateTimeText(record->getPropertyValue(u"StartDate"), day);
  std::string end = dateTimeText(record->getPropertyValue(tasks ? u"DueDate" : u"EndDate"), day);
  std::string fourth = tasks ? std::to_string(number(record, u"CompletionPercentage")) + "%" : text(record, u"Location");
  std::string line = fitColumns(start, stamp) + "  " + fitColumns(end, stamp) + "  " +
                     fitColumns(text(record, u"Title"), kSummaryWidth) + "  " + fitColumns(fourth, tasks ? 5 : kLocationWidth) + "  " +
                     (tasks ? std::string() : recurrenceInWords(firstElement(record, u"Recurrences")));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

ListedRecords printRecords(const Reference<XScheduleSession>& session, bool tasks, std::FILE* out) {
  Reference<XPropertySet> descriptor =
      host::createContainerDescriptor(session, tasks ? host::kTaskContainer : host::kEventContainer);
  Any sortingValue = descriptor->getPropertyValue(u"Sorting");
  if (const auto* sorting = valueOf<Reference<XIndexFactoryContainer>>(sortingValue); sorting && *sorting) {
    Any element = (*sorting)->createByIndex(0);
    if (const auto* key = valueOf<Reference<XPropertySet>>(element)) {
      (*key)->setPropertyValue(u"PropertyName", Any(u"StartDate"));
    }
  }
  auto cursors = Reference<XScheduleCursorFactory>::query(session);
  Reference<XScheduleCursor> cursor = cursors ? cursors->createCursor(descriptor, host::kReadCursor) : nullptr;
  ListedRecords listed;
  if (!cursor) return listed;
  const std::size_t stamp = kStampWidth;
  std::string header = fitColumns("START", stamp) + "  " + fitColumns(tasks ? "DUE" : "END", stamp) + "  " +
                       fitColumns("SUMMARY", kSummaryWidth) + "  " +
                       (tasks ? "DONE" : fitColumns("LOCATION", kLocationWidth) + "  REPEATS");
  std::fprintf(out, "%s\n", header.c_str());
  // A damaged store raises IOException where a record or the walk cannot be read.
  auto step = [&](bool first) {
    try {
      return first ? cursor->first() : cursor->next(1);
    } catch (const IOException& e) {
      listed.stopped = toUtf8(e.Message);
      return false;
    }
  };
  for (bool on = step(true); on; on = step(false)) {
    std::string line;
    try {
      line = recordLine(cursor->getRecord(), tasks);
    } catch (const IOException&) {
      ++listed.unreadable;
      continue;
    }
    std::fprintf(out, "%s\n", line.c_str());
    ++listed.printed;
  }
  return listed;
}

}  // namespace si::cli
