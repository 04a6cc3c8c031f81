/*
 * Turns an iCalendar stream into plain nodes and lines that a tool can display. readTree lets the
 * container parse the whole input into the engine's tree; a Converter then walks that tree down
 * from aSiStartList, carrying the grammar list that belongs to each level, and words the typed
 * values through typeName and describeValue. readContentLines builds no tree: it hands the
 * listener one parsed line at a time until the input ends or the listener declines. The text
 * helpers serve describeValue, while parametersOf serves both paths.
 */
#include "service/SiiCalendarTreeReader.h"

#include <span>
#include <utility>

#include "engine/SiContentLineParser.h"
#include "engine/SiDateTime.h"
#include "engine/SiDiagnostics.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// Cuts the YYYYMMDD text at offsets 4 and 6, so 20000315 becomes 2000-03-15; substr would throw on
// a text shorter than six characters. An invalid date keeps its digits and gets a marker, so the
// reader of the output sees what was there.
std::string dateText(const Date& date) {
  const std::string s = SiDateTime::Date2String(date);
  std::string out = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
  if (!date.isValid()) out += " (not a valid date)";
  return out;
}

// Takes the first six characters, HHMMSS, and drops whatever Time2String puts after them: 093000
// becomes 09:30:00.
std::string timeText(const Time& time) {
  const std::string s = SiDateTime::Time2String(time);
  return s.substr(0, 2) + ":" + s.substr(2, 2) + ":" + s.substr(4, 2);
}

std::string dateTimeText(const DateTime& dt) { return dateText(dt.date) + " " + timeText(dt.time); }

// Value is a full DateTime even for a date-only entry, so isDate decides whether a time is
// printed; without the test a DATE would show a time it never stated.
std::string timeValueText(const SiTimeValue& time) {
  return time.isDate() ? dateText(time.Value.date) : dateTimeText(time.Value);
}

// An empty list adds nothing, so a rule shows just the parts it has. The leading space separates
// the part from the one before: 1 and 15 give " BYMONTHDAY=1,15".
void appendList(std::string& out, const char* name, std::span<const std::int16_t> values) {
  if (values.empty()) return;
  out += std::string(" ") + name + "=";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
}

std::string recurText(const SiRecurrence& r) {
  static constexpr const char* kFreq[] = {"none", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  std::string out = "FREQ=";
  // The range check guards the table index: a frequency of 7 prints as "7" instead of reading past
  // the five names.
  out += r.Freq >= 0 && r.Freq <= 4 ? kFreq[r.Freq] : std::to_string(r.Freq);
  // Interval, Count and Wkst are left out at zero, while UNTIL goes by a flag of its own.
  if (r.Interval != 0) out += " INTERVAL=" + std::to_string(r.Interval);
  if (r.Count != 0) out += " COUNT=" + std::to_string(r.Count);
  if (r.HasUntil) out += " UNTIL=" + dateTimeText(r.Until);
  if (r.Wkst != 0) out += " WKST=" + std::to_string(r.Wkst);
  if (!r.ByDayWeekday.empty()) {
    out += " BYDAY=";
    // The ordinals run parallel to the weekdays and the bound comes from the weekdays alone, so
    // ByDayOrdinal must be at least as long as ByDayWeekday.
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

// Accepts any container of SiParameter with a size, because tree nodes and content lines both pass
// theirs. The order of parameters and values is kept, and repeated names are not merged.
template <class Parameters>
Sequence<CalendarTreeParameter> parametersOf(const Parameters& parameters) {
  Sequence<CalendarTreeParameter> out;
  out.vector().reserve(parameters.size());
  for (const SiParameter& parameter : parameters) {
    CalendarTreeParameter& p = out.vector().emplace_back();
    p.Name = parameter.Name.str();
    p.Values.vector().reserve(parameter.Values.size());
    for (const SiText& value : parameter.Values) p.Values.vector().push_back(value.str());
  }
  return out;
}

// Turns the engine's tree into runtime nodes, level by level, looking each property's value
// type up in the grammar row of its level.
struct Converter {
  SiValueDataType types;

  // `list` is the grammar for the nodes of this level, not for their parent; `out` gets one node
  // per source node, in the same order.
  void level(const SiPropertySequence& nodes, const SiDataTypeList* list, Sequence<CalendarTreeNode>& out) {
    out.vector().reserve(static_cast<std::size_t>(nodes.getLength()));
    for (const SiiCalendarProperty& node : nodes) {
      // This reference points into the vector of `out`. It stays good through the recursion below,
      // which adds to converted.Children and not to `out`.
      CalendarTreeNode& converted = out.vector().emplace_back();
      if (const SiPropertySequence* children = node.children()) {
        // A component node named BEGIN carries its real name in the value text, so BEGIN:VEVENT is
        // looked up and shown as VEVENT.
        const SiText& name = node.Name == u"BEGIN" ? node.ValueText : node.Name;
        bool found = false;
        // `found` is not consulted: a component is converted either way, with the children list of
        // whatever row comes back.
        const SiDataTypeList& row = SiFindRow(list, name, found);
        converted.Name = name.str();
        converted.IsComponent = true;
        level(*children, row.children, converted.Children);
        continue;
      }
      converted.Name = node.Name.str();
      converted.Parameters = parametersOf(node.Parameters);
      converted.ValueText = node.ValueText.str();
      // The type lookup works on a content line, so name, value text and parameters are put
      // together as one again. The parameters have to be there because they can change the type,
      // as VALUE=DATE does.
      const SiContentLine line{node.Name.str(), node.ValueText.str(), {node.Parameters.begin(), node.Parameters.end()}};
      const std::uint16_t type = types.GetDataType(list, line);
      converted.ValueType = fromUtf8(SiiCalendarTreeReader::typeName(type));
      converted.TypedValue = fromUtf8(SiiCalendarTreeReader::describeValue(node.Value, type));
    }
  }
};

// Hands each report of the reader to the tool's listener.
class ListenerSink final : public SiDiagnosticsSink {
 public:
  ListenerSink(Reference<XDiagnosticListener> listener, Reference<XInterface> source)
      : listener_(std::move(listener)), source_(std::move(source)) {}
  // Calls the listener without a null test, so the sink may be attached only when there is a
  // listener; readTree sees to that.
  void report(const SiDiagnostic& diagnostic) override {
    DiagnosticEvent event;
    event.Source = source_;
    event.Line = static_cast<std::int64_t>(diagnostic.Line);
    event.Kind = diagnostic.Kind;
    event.Reason = fromSystemBytes(describe(diagnostic.Kind));
    event.Name = diagnostic.Name;
    event.Uid = diagnostic.Uid;
    event.Detail = diagnostic.Detail;
    listener_->diagnostic(event);
  }

 private:
  Reference<XDiagnosticListener> listener_;
  Reference<XInterface> source_;
};

}  // namespace

// The row with the null name is the sole bound of the search, so the table must keep it as its
// last row.
std::string SiiCalendarTreeReader::typeName(std::uint16_t type) {
  for (const SiValueTypeName* row = aSiValueTypeNames; row->name != nullptr; ++row) {
    if (row->code == type) return row->name;
  }
  return "no type";
}

// The type held in `value` picks the branch; `type` settles what the value alone cannot tell. With
// nothing held, it separates text that was left as text from a failed conversion. A held type
// without a branch prints as its runtime type name in parentheses.
std::string SiiCalendarTreeReader::describeValue(const Any& value, std::uint16_t type) {
  if (!value.hasValue()) return SiValueDataType::isTextType(type) ? "string (the value text)" : "(not converted)";
  if (const bool* b = value.get<bool>()) return *b ? "true" : "false";
  if (const std::int32_t* i = value.get<std::int32_t>()) {
    // Plain integers, durations and offsets all arrive as std::int32_t, so the declared type
    // decides whether the number is worded as seconds.
    std::string out = std::to_string(*i);
    if (type == SiValueType::Duration) out += " s (" + SiValueFormat::SecondsToDuration(*i) + ")";
    if (type == SiValueType::UtcOffset) out += " s (" + toUtf8(SiValueFormat::UTCOffset(*i)) + ")";
    return out;
  }
  if (const double* d = value.get<double>()) return std::to_string(*d);
  if (const Time* time = value.get<Time>()) return timeText(*time);
  if (const SiTimeValue* time = value.get<SiTimeValue>()) return timeValueText(*time);
  if (const auto* list = value.get<Sequence<SiTimeValue>>()) {
    // A list of one reads as the value it holds.
    if (list->getLength() == 1) return timeValueText((*list)[0]);
    // An empty list comes through here too and reads "list of 0:".
    std::string out = "list of " + std::to_string(list->getLength()) + ":";
    for (const SiTimeValue& entry : *list) out += " " + timeValueText(entry);
    return out;
  }
  if (const auto* r = value.get<SiRecurrence>()) return recurText(*r);
  return "(" + value.getValueType().getName() + ")";
}

// `diagnostics` may be null; the parse then runs without a sink.
Sequence<CalendarTreeNode> SiiCalendarTreeReader::readTree(const Reference<XInputStream>& input,
                                                           const Reference<XDiagnosticListener>& diagnostics) {
  SiPropertySequence tree;
  {
    // The container gets a bare pointer to the sink, so both live in this block, which covers the
    // whole Read and ends before the conversion starts.
    SiiCalendarContainer container;
    ListenerSink sink(diagnostics, Reference<XInterface>(static_cast<XCalendarTreeReader*>(this)));
    if (diagnostics) container.setDiagnostics(&sink);
    container.Read(input, tree, nullptr);
  }
  // Each VCALENDAR goes once it is converted, so that the two forms of the tree are not
  // held whole side by side.
  Sequence<CalendarTreeNode> out;
  Converter converter;
  for (SiiCalendarProperty& calendar : tree.vector()) {
    // level takes a sequence, so each calendar is wrapped in one of its own. The slot is then
    // reset explicitly, so the source tree holds nothing of this calendar any more, whatever the
    // move left behind.
    SiPropertySequence one{std::move(calendar)};
    calendar = SiiCalendarProperty();
    Sequence<CalendarTreeNode> converted;
    converter.level(one, aSiStartList, converted);
    for (CalendarTreeNode& node : converted) out.vector().push_back(std::move(node));
  }
  return out;
}

// Without an input or a listener nothing is read. Lines with a fault are passed on like the
// others, with the reason in Fault.
void SiiCalendarTreeReader::readContentLines(const Reference<XInputStream>& input,
                                             const Reference<XCalendarContentLineListener>& listener) {
  if (!input || !listener) return;
  SiContentLineParser parser(input);
  // One object is reused for all lines; every field is set again on each pass, so nothing of the
  // line before carries over.
  CalendarContentLine line;
  while (!parser.isEndOfStream()) {
    parser.ParseLine();
    // ParseLine can reach the end without finding a line; stopping here keeps an empty last line
    // from being reported.
    if (!parser.hasLine()) break;
    const SiContentLine& parsed = parser.line();
    line.Line = static_cast<std::int64_t>(parser.lineNumber());
    line.Name = parsed.Name;
    line.Parameters = parametersOf(parsed.Parameters);
    line.Value = parsed.Value;
    line.Fault = fromUtf8(SiLineFaultReason(parser.fault()));
    if (!listener->contentLine(line)) break;
  }
}

}  // namespace si
