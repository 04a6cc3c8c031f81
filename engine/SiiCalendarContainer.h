// Reading an iCalendar text stream into the property tree, and writing a tree back as text
// (RFC 2445 4.1, 4.4, 4.6).
//
// Reading pulls content lines from a SiContentLineParser and keeps exactly what the component
// grammar (SiGrammar.h) names at each level: a property becomes a leaf node with its value
// converted by its value type, a component a "BEGIN" node holding its children. Everything
// else is dropped, one line at a time; a component that the current level does not name is
// dropped whole, up to its matching END. Component names after BEGIN and END are compared
// without regard to case. Reading never fails: a truncated stream gives the levels read so
// far. After each level the service's listeners hear of it (action 2); exceptions of the host
// stream and of listeners pass through.
//
// Writing puts out every node the grammar names, in order: BEGIN and END lines around each
// component, one content line per leaf with its parameters (values quoted where needed) and
// its ValueText unchanged, so the builder of the tree escapes TEXT values (SiAddProperty).
// Lines are folded after 77 characters (RFC 2445 4.1), never inside the CR LF that ends a
// line, after its last character or between the halves of a surrogate pair, and not between
// a ';' and the following '=' outside double quotes.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "engine/SiContentLineParser.h"
#include "engine/SiGrammar.h"
#include "engine/SiProcessRecordNotifier.h"
#include "engine/SiUTF8OutputStream.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "engine/SiiCalendarProperty.h"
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

  // Reads `stream` into `sequence` (passed empty; the VCALENDAR components are appended) and
  // answers true. `service` (not owned, may be null: then nobody is told) stays remembered
  // until the next read. A null stream reads nothing. The engine types must be registered.
  bool Read(const Reference<XInputStream>& stream, SiPropertySequence& sequence, SiProcessRecordNotifier* service);
  // Reads the lines of one grammar level up to its END (or the end of the stream) and appends
  // the level's nodes to `sequence`; answers true.
  bool Read(const SiDataTypeList* list, SiPropertySequence& sequence);
  // Parses the next line and answers the row of `list` that it names (for a BEGIN line, the
  // row of the component after it, upper-cased), with `found` set; else the empty row.
  const SiDataTypeList& readLine(const SiDataTypeList* list, bool& found);

  // Writes the tree in `sequence` to `stream` and answers true. A null stream writes nothing.
  bool Write(const Reference<XOutputStream>& stream, const SiPropertySequence& sequence);
  // Writes the nodes of one grammar level that `list` names; answers true.
  bool Write(const SiDataTypeList* list, const SiPropertySequence& sequence);
  // The row of `list` named exactly `key`, with `found` set; else the empty row.
  const SiDataTypeList& CheckLine(const SiDataTypeList* list, std::u16string_view key, bool& found) const;
  void WriteString(std::u16string_view text);
  void WriteCRLF();
  // Writes the line buffer, folded, through the output stream and empties it.
  void FlushBuffer();

 private:
  void skipComponent(const std::u16string& name);
  // Appends the node of the current line, which readLine found as `row` of `list`.
  void appendProperty(const SiDataTypeList* list, const SiDataTypeList& row, std::vector<SiiCalendarProperty>& nodes);
  void writeProperty(const SiiCalendarProperty& node);
  void notify();

  SiProcessRecordNotifier* service_ = nullptr;
  std::unique_ptr<SiContentLineParser> parser_;
  // The nodes of each open level of the current read, reused from component to component so
  // that each level's sequence is allocated once, at its exact size.
  std::deque<std::vector<SiiCalendarProperty>> levels_;
  std::size_t depth_ = 0;
  std::unique_ptr<SiUTF8OutputStream> output_;
  std::u16string lineBuffer_;
};

}  // namespace si
