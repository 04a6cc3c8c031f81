// Reading an iCalendar text stream into the property tree, and writing a tree back as text
// (RFC 2445 4.1, 4.4, 4.6).
//
// Reading pulls content lines from a SiContentLineParser and keeps exactly what the component
// grammar (SiGrammar.h) names at each level: a property becomes a leaf node with its value
// converted by its value type, a component a "BEGIN" node holding its children. Everything
// else is dropped, one line or one block at a time, and reading goes on with the next line:
// - a damaged line (no ':', an unterminated quote, longer than the line bound) costs itself;
// - a component the current level does not name is dropped whole, up to its matching END
//   (nested ones of the same name counted) or up to the END of an enclosing open component;
// - an END closes the open component it names and those inside it; an END naming no open
//   component is dropped;
// - VEVENT, VTODO and VTIMEZONE standing outside any VCALENDAR are read into a VCALENDAR of
//   their own (one for each run of them), as other calendar readers do;
// - at the end of the stream every open component is closed with the children read.
// Component names after BEGIN and END are compared upper-cased and without surrounding blanks.
// Reading never fails. After each level the runner's progress hears of it (LevelRead);
// exceptions of the host stream and of the progress pass through.
//
// What reading drops goes to the diagnostics sink, when one is attached (setDiagnostics), with
// the number of the line where it starts and one of these kinds (platform/DiagnosticKind.h):
//   MalformedLine            a line without ':' after its name and parameters
//   UnterminatedQuote        a parameter value whose double quote is not closed on its line
//   LineTooLong              a line longer than the line bound (setMaxLineLength)
//   TooManyParameters        parameters or values beyond the bounds of one line (they are left
//                            out, the line is kept; Detail gives how many)
//   StrayEnd                 an END that names no open component
//   UnknownComponent         a component the grammar does not name at that level, skipped whole
//   UnknownProperty          a property the grammar does not name at that level (inside
//                            VEVENT and VTODO such a property is kept verbatim instead:
//                            SiKeepsOtherProperties, SiIsOtherProperty)
//   ComponentLeftOpen        a component whose END never came (closed by the END of an
//                            enclosing one, or by the end of the stream); its children are kept
//   OutsideCalendar          a component read into a VCALENDAR of its own (nothing dropped)
//   MalformedValue           a typed value whose text holds none (an empty DUE, a date without
//                            its digits, a rule without FREQ: SiValueConverter::convertValue);
//                            the node keeps its ValueText and its Value stays empty
// Name holds the line, component or property name; Detail holds an excerpt where it helps;
// both are cut to kDiagnosticExcerptLength.
// With no sink attached nothing is reported and the tree is the same.
//
// Typed times. DATE and DATE-TIME values are read into their typed form (SiTimeValue.h,
// SiValueConverter::convertTime): an SiTimeValue that says floating, UTC, zoned (with the
// TZID) or date, and for EXDATE and RDATE a Sequence<SiTimeValue>. A RECUR value's UNTIL
// carries its kind too.
//
// Writing puts out every node the grammar names, in order: BEGIN and END lines around each
// component, one content line per leaf with its parameters (values quoted where needed) and
// its value. The tree holds its values plain (SiiCalendarProperty.h): each value is escaped by
// the value type the grammar and the VALUE parameter give it, as the content-line parser
// unescapes it (SiValueFormat::AppendEscaped: TEXT escapes '\', ';', ',' and line breaks, a
// list of texts keeps its separating commas, URI and CAL-ADDRESS take no backslash escapes), a
// leaf without ValueText has its typed Value formatted (SiValueFormat::FormatValue), and
// parameter names and values are made writable (SiValueFormat::WritableParameterText).
// Reading the text written gives the tree back. Inside VEVENT and VTODO a leaf the grammar does
// not name (SiIsOtherProperty) is written too, its value and parameter values as they stand:
// they hold the escapes they were read with.
// No content line carries a raw CR or LF: in a value a line break (CR LF, LF or a lone CR) goes
// out as "\n", in a name or a parameter it is dropped. Lines are folded so that no physical
// line is longer than 75 octets before its CR LF (RFC 5545 3.1), on UTF-8 character boundaries,
// never between the halves of a surrogate pair and never inside a backslash escape or a
// "%xHH" escape.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/SiComponentSink.h"
#include "engine/SiContentLineParser.h"
#include "engine/SiDiagnostics.h"
#include "engine/SiGrammar.h"
#include "engine/SiNodeChunks.h"
#include "engine/SiReadProgress.h"
#include "engine/SiUTF8OutputStream.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/InputLimits.h"
#include "platform/Interface.h"
#include "platform/Streams.h"

namespace si {

class SiiCalendarContainer : public SiValueDataType, public SiValueConverter {
 public:
  SiiCalendarContainer() = default;
  // Deletes a parser and flushes and deletes an output stream that are still present.
  ~SiiCalendarContainer() override;
  SiiCalendarContainer(const SiiCalendarContainer&) = delete;
  SiiCalendarContainer& operator=(const SiiCalendarContainer&) = delete;

  // Where reading reports what it drops; null (the default) reports nothing. Not owned.
  void setDiagnostics(SiDiagnosticsSink* sink) noexcept { diagnostics_ = sink; }
  [[nodiscard]] SiDiagnosticsSink* getDiagnostics() const noexcept { return diagnostics_; }
  // Where the components of each VCALENDAR go as they are read; null (the default): into the
  // tree. Not owned.
  void setComponentSink(SiComponentSink* sink) noexcept { componentSink_ = sink; }
  // The longest content line kept, in characters (kMaxContentLineLength
  // unless lowered); a longer line is dropped.
  void setMaxLineLength(std::uint64_t characters) noexcept { maxLineLength_ = characters; }

  // Reads `stream` into `sequence` (passed empty; the VCALENDAR components are appended) and
  // answers true. `progress` (not owned, may be null: then nobody is told) stays remembered
  // until the next read. A null stream reads nothing. The engine types must be registered.
  bool Read(const Reference<XInputStream>& stream, SiPropertySequence& sequence, SiReadProgress* progress);
  // Reads the lines of one grammar level up to its END (or the end of the stream) and appends
  // the level's nodes to `sequence`; answers true. At the outermost level (aSiStartList) a
  // VEVENT, VTODO or VTIMEZONE is read into a VCALENDAR of its own.
  bool Read(const SiDataTypeList* list, SiPropertySequence& sequence);
  // Parses the next line and answers the row of `list` that it names (for a BEGIN line, the
  // row of the component after it, upper-cased and trimmed), with `found` set; else the empty
  // row. A damaged line names no row.
  const SiDataTypeList& readLine(const SiDataTypeList* list, bool& found);

  // Writes the tree in `sequence` to `stream` and answers true. A null stream writes nothing.
  bool Write(const Reference<XOutputStream>& stream, const SiPropertySequence& sequence);
  // Writes the nodes of one grammar level that `list` names; answers true.
  bool Write(const SiDataTypeList* list, const SiPropertySequence& sequence);
  // A write one piece at a time, for a writer that hands over each child of the outermost
  // component as soon as it is made: BeginStream writes the BEGIN line of the outermost
  // component `name` (a row of the outermost grammar level) and the children in `leading`,
  // StreamChild one more child, EndStream its END line and hands the host what is left
  // (SiUTF8OutputStream::flush). The bytes are those Write gives for the whole tree; the
  // children are in the Writable form. A null stream writes nothing.
  void BeginStream(const Reference<XOutputStream>& stream, std::u16string_view name, const SiPropertySequence& leading);
  void StreamChild(const SiiCalendarProperty& child);
  void EndStream();

  // The row of `list` named exactly `key`, with `found` set; else the empty row.
  const SiDataTypeList& CheckLine(const SiDataTypeList* list, std::u16string_view key, bool& found) const;
  void WriteString(std::u16string_view text);
  void WriteCRLF();
  // Writes the line buffer, folded, through the output stream and empties it.
  void FlushBuffer();

 private:
  struct OpenComponent {
    std::u16string name;
    std::uint64_t line;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  [[nodiscard]] bool closing() const noexcept { return closeTo_ != kNone && closeTo_ < open_.size(); }
  void skipComponent(const std::u16string& name, std::uint64_t line);
  void readComponent(const SiDataTypeList& row, SiNodeChunks& nodes);
  // Offers the component just read, the last of `nodes`, to the component sink; drops it
  // from `nodes` when the sink takes it.
  void offerComponent(SiNodeChunks& nodes);
  void readOutsideCalendar(const SiDataTypeList& row, SiNodeChunks& nodes);
  bool closeByEnd(const std::u16string& name);
  void report(DiagnosticKind kind, std::uint64_t line, std::u16string_view name, std::u16string_view detail = {});
  void reportLine(DiagnosticKind kind, std::u16string_view detail = {});
  void normalizeComponentName(std::u16string& name) const;
  // Appends the node of the current line, which readLine found as `row` of `list`.
  void appendProperty(const SiDataTypeList* list, const SiDataTypeList& row, SiNodeChunks& nodes);
  // The node of the current line, a property kept verbatim (its value and parameter values
  // as the line wrote them: verbatimValue and verbatimParameters answered true for it).
  void appendVerbatim(SiNodeChunks& nodes);
  // `verbatim`: a property the grammar does not name, kept with its text as read.
  void writeProperty(const SiiCalendarProperty& node, const SiDataTypeList& row, bool verbatim);
  // Writes the nodes of one grammar level that `list` names.
  void writeNodes(const SiDataTypeList* list, std::span<const SiiCalendarProperty> nodes);
  void notify();
  // The parser's query for a line's value: true for a URI or CAL-ADDRESS value of a property
  // the level being read names (SiValueFormat::EscapingOf gives Verbatim).
  static bool verbatimValue(void* self, const SiContentLine& line);
  // True for a line of a property kept verbatim (and its parameters): one the level being read
  // does not name, where the level keeps such properties.
  static bool otherProperty(void* self, const SiContentLine& line);

  SiReadProgress* progress_ = nullptr;
  SiDiagnosticsSink* diagnostics_ = nullptr;
  SiComponentSink* componentSink_ = nullptr;
  // The index among the outermost nodes of the VCALENDAR being read.
  std::size_t calendarIndex_ = 0;
  std::uint64_t maxLineLength_ = kMaxContentLineLength;
  // The components being read, outermost first, and the index of the one an END closed while
  // the levels inside it are being left (kNone otherwise).
  std::vector<OpenComponent> open_;
  std::size_t closeTo_ = kNone;
  // The VCALENDAR made for components outside any VCALENDAR, while a run of them lasts: its
  // index among the outermost nodes, or kNone.
  std::size_t outsideCalendar_ = kNone;
  std::unique_ptr<SiContentLineParser> parser_;
  // The grammar level whose line the parser is reading.
  const SiDataTypeList* lineList_ = nullptr;
  // The nodes of each open level of the current read, reused from component to component so
  // that each level's sequence is allocated once, at its exact size.
  std::deque<SiNodeChunks> levels_;
  std::size_t depth_ = 0;
  std::unique_ptr<SiUTF8OutputStream> output_;
  std::u16string lineBuffer_;
  // The grammar level of the children of the component being streamed (null: none is).
  const SiDataTypeList* streamLevel_ = nullptr;
  std::u16string streamName_;
};

}  // namespace si
