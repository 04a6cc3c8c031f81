#include "cli/ShowTree.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "cli/DiagnosticsReport.h"
#include "cli/TerminalText.h"
#include "engine/SiDateTime.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// The show output leaves in blocks of about this size, as the tree is walked.
constexpr std::size_t kOutputBlock = 1 << 16;

std::string typeName(std::uint16_t type) {
  for (const SiValueTypeName* row = aSiValueTypeNames; row->name != nullptr; ++row) {
    if (row->code == type) return row->name;
  }
  return "no type";
}

std::string dateText(const Date& date) {
  const std::string s = SiDateTime::Date2String(date);
  std::string out = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
  if (!date.isValid()) out += " (not a valid date)";
  return out;
}

std::string timeText(const Time& time) {
  const std::string s = SiDateTime::Time2String(time);
  return s.substr(0, 2) + ":" + s.substr(2, 2) + ":" + s.substr(4, 2);
}

std::string dateTimeText(const DateTime& dt) { return dateText(dt.date) + " " + timeText(dt.time); }

void appendList(std::string& out, const char* name, std::span<const std::int16_t> values) {
  if (values.empty()) return;
  out += std::string(" ") + name + "=";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
}

std::string recurText(const SiRecurrence& r) {
  static constexpr const char* kFreq[] = {"none", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  std::string out = "FREQ=";
  out += r.Freq >= 0 && r.Freq <= 4 ? kFreq[r.Freq] : std::to_string(r.Freq);
  if (r.Interval != 0) out += " INTERVAL=" + std::to_string(r.Interval);
  if (r.Count != 0) out += " COUNT=" + std::to_string(r.Count);
  if (r.HasUntil) out += " UNTIL=" + dateTimeText(r.Until);
  if (r.Wkst != 0) out += " WKST=" + std::to_string(r.Wkst);
  if (!r.ByDayWeekday.empty()) {
    out += " BYDAY=";
    for (std::size_t i = 0; i < r.ByDayWeekday.size(); ++i) {
      out += (i ? "," : "") + std::to_string(r.ByDayOrdinal[i]) + "/" + std::to_string(r.ByDayWeekday[i]);
    }
  }
  appendList(out, "BYMONTH", r.ByMonth);
  appendList(out, "BYMONTHDAY", r.ByMonthDay);
  appendList(out, "BYYEARDAY", r.ByYearDay);
  appendList(out, "BYWEEKNO", r.ByWeekNo);
  appendList(out, "BYSETPOS", r.BySetPos);
  appendList(out, "BYHOUR", r.ByHour);
  appendList(out, "BYMINUTE", r.ByMinute);
  appendList(out, "BYSECOND", r.BySecond);
  return out;
}

// The typed value of a property whose value type is `type`.
std::string valueText(const Any& value, std::uint16_t type) {
  std::string out = typeName(type) + " ";
  if (!value.hasValue()) return out + (SiValueDataType::isTextType(type) ? "string (the value text)" : "(not converted)");
  if (const bool* b = value.get<bool>()) return out + (*b ? "true" : "false");
  if (const std::int32_t* i = value.get<std::int32_t>()) {
    out += std::to_string(*i);
    if (type == SiValueType::Duration) out += " s (" + SiValueFormat::SecondsToDuration(*i) + ")";
    if (type == SiValueType::UtcOffset) out += " s (" + toUtf8(SiValueFormat::UTCOffset(*i)) + ")";
    return out;
  }
  if (const double* d = value.get<double>()) return out + std::to_string(*d);
  if (const Date* date = value.get<Date>()) return out + dateText(*date);
  if (const Time* time = value.get<Time>()) return out + timeText(*time);
  if (const DateTime* dt = value.get<DateTime>()) return out + dateTimeText(*dt);
  if (const auto* list = value.get<Sequence<DateTime>>()) {
    out += "list of " + std::to_string(list->getLength()) + ":";
    for (const DateTime& dt : *list) out += " " + dateTimeText(dt);
    return out;
  }
  if (const auto* r = value.get<SiRecurrence>()) return out + recurText(*r);
  return out + "(" + value.getValueType().getName() + ")";
}

struct Walker {
  SiValueDataType types;
  std::string out;
  // Where the text goes as it is made (null: it stays in `out`), and whether a write failed.
  std::FILE* sink = nullptr;
  bool failed = false;

  void flush(std::size_t threshold) {
    if (sink == nullptr || out.size() < threshold) return;
    if (!failed && std::fwrite(out.data(), 1, out.size(), sink) != out.size()) failed = true;
    out.clear();
  }

  void component(const SiiCalendarProperty& node, const SiPropertySequence& children, const SiDataTypeList* row,
                 int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    const std::u16string_view name = node.Name == u"BEGIN" ? node.ValueText : node.Name;
    appendEscaped(out, name);
    out += "  (" + std::to_string(children.getLength()) + (children.getLength() == 1 ? " child)\n" : " children)\n");
    flush(kOutputBlock);
    level(children, row, depth + 1);
  }

  void property(const SiiCalendarProperty& node, const SiDataTypeList* list, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    appendEscaped(out, node.Name);
    appendParameters(out, node.Parameters);
    out += "  value ";
    appendQuoted(out, node.ValueText);
    const SiContentLine line{node.Name.str(), node.ValueText.str(), {node.Parameters.begin(), node.Parameters.end()}};
    out += "  = " + valueText(node.Value, types.GetDataType(list, line)) + "\n";
    flush(kOutputBlock);
  }

  void level(const SiPropertySequence& nodes, const SiDataTypeList* list, int depth) {
    for (const SiiCalendarProperty& node : nodes) {
      if (const SiPropertySequence* children = node.children()) {
        bool found = false;
        const SiDataTypeList& row = SiFindRow(list, node.Name == u"BEGIN" ? node.ValueText : node.Name, found);
        component(node, *children, row.children, depth);
      } else {
        property(node, list, depth);
      }
    }
  }
};

void count(const SiPropertySequence& nodes, std::size_t& components, std::size_t& properties) {
  for (const SiiCalendarProperty& node : nodes) {
    if (const SiPropertySequence* children = node.children()) {
      ++components;
      count(*children, components, properties);
    } else {
      ++properties;
    }
  }
}

}  // namespace

std::string describeTree(const SiPropertySequence& tree) {
  Walker walker;
  walker.level(tree, aSiStartList, 0);
  return walker.out;
}

int runShowTree(const std::string& path, bool warnings, std::FILE* out, std::FILE* err) {
  const std::string name = path == "-" ? "standard input" : path;
  SiTypeRegistration types;
  SiPropertySequence tree;
  SiDiagnosticList diagnostics;
  try {
    SiiCalendarContainer container;
    container.setDiagnostics(&diagnostics);
    container.Read(path == "-" ? createStdInputStream() : createFileInputStream(path), tree, nullptr);
    std::size_t components = 0;
    std::size_t properties = 0;
    count(tree, components, properties);
    Walker walker;
    walker.sink = out;
    walker.level(tree, aSiStartList, 0);
    walker.out += "(" + std::to_string(components) + " components and " + std::to_string(properties) +
                  " properties kept; " + std::to_string(diagnostics.entries.size()) +
                  " lines or blocks dropped or repaired, see standard error; show --lines lists every line)\n";
    walker.flush(0);
    if (walker.failed || std::fflush(out) != 0 || std::ferror(out)) {
      std::fprintf(err, "calfilter: cannot write the output\n");
      return 1;
    }
  } catch (const Exception& e) {
    std::string message = toUtf8(e.Message);
    if (message.find(name) == std::string::npos) message = name + ": " + message;
    std::fprintf(err, "calfilter: %s\n", message.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "calfilter: %s: out of memory while reading\n", name.c_str());
    return 1;
  }
  const std::string report = warnings ? listDiagnostics(diagnostics, name) : summarizeDiagnostics(diagnostics, name);
  std::fputs(report.c_str(), err);
  return 0;
}

}  // namespace si::cli
