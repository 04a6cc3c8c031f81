#include "engine/SiiCalendarContainer.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "engine/SiValueFormat.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

constexpr std::u16string_view kBegin = u"BEGIN";
constexpr std::u16string_view kEnd = u"END";
// RFC 5545 3.1: lines are folded so that none is longer than 75 octets, excluding the CR LF.
constexpr std::size_t kMaxLineOctets = 75;

// What a fold puts in a line, and what ends one.
constexpr std::u16string_view kFold = u"\r\n ";
constexpr std::u16string_view kLineEnd = u"\r\n";

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// An ASCII character that is a fold unit of its own: not 0 (two octets), not CR or LF, and
// not the start of an escape ('\\' or '%').
bool isPlainAscii(char16_t c) {
  return c < 0x80 && c != 0 && c != u'\r' && c != u'\n' && c != u'\\' && c != u'%';
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The UTF-8 length of the character at `i` (a surrogate pair counts as one, 4 octets; the
// character 0 is written as C0 80), and the number of code units it takes.
std::size_t characterAt(std::u16string_view text, std::size_t i, std::size_t& octets) {
  const char16_t c = text[i];
  if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
    octets = 4;
    return 2;
  }
  octets = c != 0 && c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  return 1;
}

// The characters a backslash escapes in the content-line parser.
bool isEscapedByBackslash(char16_t c) {
  return c == u'\\' || c == u',' || c == u';' || c == u':' || c == u'n' || c == u'N';
}

// The code units from `i` on that a fold must not separate: one character, a backslash and
// the character it escapes, or a "%xHH" escape; `octets` gets their UTF-8 length.
std::size_t unbreakableUnit(std::u16string_view text, std::size_t i, std::size_t& octets) {
  if (text[i] == u'\\' && i + 1 < text.size() && isEscapedByBackslash(text[i + 1])) {
    const std::size_t units = 1 + characterAt(text, i + 1, octets);
    octets += 1;
    return units;
  }
  if (text[i] == u'%' && i + 3 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      isHexDigit(text[i + 2]) && isHexDigit(text[i + 3])) {
    octets = 4;
    return 4;
  }
  return characterAt(text, i, octets);
}

// Appends `text` without its CR and LF characters (names and parameters cannot carry them).
void appendWithoutLineEnds(std::u16string& out, std::u16string_view text) {
  for (char16_t c : text) {
    if (!isLineEnd(c)) out += c;
  }
}

// Drops the parser of a read, or the output stream of a write, also when the host stream or a
// listener throws; the line buffer of a failed write is discarded with it.
template <class T>
class ResetOnExit {
 public:
  explicit ResetOnExit(std::unique_ptr<T>& owned) : owned_(owned) {}
  ~ResetOnExit() { owned_.reset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  std::unique_ptr<T>& owned_;
};

// Counts one grammar level in, and out again however the level ends.
class LevelGuard {
 public:
  LevelGuard(std::size_t& depth, SiNodeChunks& nodes) : depth_(depth), nodes_(nodes) { ++depth_; }
  ~LevelGuard() {
    --depth_;
    nodes_.clear();
  }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  std::size_t& depth_;
  SiNodeChunks& nodes_;
};

}  // namespace

// RFC 2445 4.1: names are case-insensitive; the component name after BEGIN and END is compared
// (and kept) upper-cased, without the blanks some writers leave around it.
void SiiCalendarContainer::normalizeComponentName(std::u16string& name) const {
  std::size_t end = name.size();
  while (end > 0 && isBlank(name[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && isBlank(name[start])) ++start;
  if (start != 0 || end != name.size()) name = name.substr(start, end - start);
  casing().toUpperInPlace(name);
}

SiiCalendarContainer::~SiiCalendarContainer() {
  parser_.reset();
  if (output_) {
    // A destructor must not throw; a stream that fails here has already lost the write.
    try {
      output_->flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    output_.reset();
  }
}

bool SiiCalendarContainer::Read(const Reference<XInputStream>& stream, SiPropertySequence& sequence,
                                SiReadProgress* progress) {
  progress_ = progress;
  if (!stream) return true;
  parser_ = std::make_unique<SiContentLineParser>(stream);
  parser_->setMaxLineLength(maxLineLength_);
  parser_->setVerbatimValues(&SiiCalendarContainer::verbatimValue, this);
  parser_->setVerbatimParameters(&SiiCalendarContainer::otherProperty);
  lineList_ = aSiStartList;
  ResetOnExit<SiContentLineParser> dropParser(parser_);
  depth_ = 0;
  levels_.clear();
  open_.clear();
  closeTo_ = kNone;
  outsideCalendar_ = kNone;
  Read(aSiStartList, sequence);
  levels_.clear();
  open_.clear();
  return true;
}

const SiDataTypeList& SiiCalendarContainer::readLine(const SiDataTypeList* list, bool& found) {
  found = false;
  if (!parser_ || parser_->isEndOfStream()) return aSiEmptyRow;
  lineList_ = list;
  parser_->ParseLine();
  if (!parser_->hasLine() || parser_->fault() != SiLineFault::None) return aSiEmptyRow;
  SiContentLine& line = parser_->line();
  if (line.Name == kBegin) {
    normalizeComponentName(line.Value);
    return SiFindRow(list, line.Value, found);
  }
  return SiFindRow(list, line.Name, found);
}

bool SiiCalendarContainer::Read(const SiDataTypeList* list, SiPropertySequence& sequence) {
  if (!parser_) return true;
  if (levels_.size() <= depth_) levels_.emplace_back();
  SiNodeChunks& nodes = levels_[depth_];
  nodes.clear();
  LevelGuard level(depth_, nodes);
  const bool outermost = list == aSiStartList;
  for (;;) {
    if (closing() || parser_->isEndOfStream()) break;
    bool found = false;
    const SiDataTypeList& row = readLine(list, found);
    if (!parser_->hasLine()) break;
    SiContentLine& line = parser_->line();
    if (parser_->fault() != SiLineFault::None) {
      reportLine(SiLineFaultKind(parser_->fault()));
      continue;
    }
    if (parser_->droppedParameters() > 0) {
      reportLine(DiagnosticKind::TooManyParameters, fromUtf8(std::to_string(parser_->droppedParameters()) + " left out"));
    }
    if (line.Name == kEnd) {
      normalizeComponentName(line.Value);
      if (closeByEnd(line.Value)) break;
      continue;
    }
    if (!found) {
      if (line.Name != kBegin) {
        if (SiKeepsOtherProperties(list) && SiIsOtherProperty(line.Name)) {
          appendVerbatim(nodes);
        } else {
          reportLine(DiagnosticKind::UnknownProperty);
        }
        continue;
      }
      bool inCalendar = false;
      const SiDataTypeList& calendarRow = SiFindRow(aSiVCalendarList, line.Value, inCalendar);
      if (outermost && inCalendar && calendarRow.children != nullptr) {
        readOutsideCalendar(calendarRow, nodes);
      } else {
        skipComponent(line.Value, parser_->lineNumber());
      }
      continue;
    }
    if (outermost && outsideCalendar_ != kNone) {
      outsideCalendar_ = kNone;  // a VCALENDAR of the file's own ends the run
      notify();
    }
    if (row.children == nullptr) {
      appendProperty(list, row, nodes);
    } else {
      if (outermost) calendarIndex_ = nodes.size();
      readComponent(row, nodes);
      if (componentSink_ != nullptr && list == aSiVCalendarList) offerComponent(nodes);
    }
  }
  if (outermost && outsideCalendar_ != kNone) {
    outsideCalendar_ = kNone;
    notify();
  }
  nodes.moveInto(sequence.vector());
  notify();
  return true;
}

// The current line opens the component of `row`: its children are read into a new node. The
// parameters of the opening line are not kept.
void SiiCalendarContainer::readComponent(const SiDataTypeList& row, SiNodeChunks& nodes) {
  SiContentLine& line = parser_->line();
  // The line is overwritten by the inner level: take its name and value first.
  SiiCalendarProperty node;
  node.Name = SiText::name(line.Name);
  node.ValueText = SiText::name(line.Value);
  open_.push_back({(node.Name == kBegin ? node.ValueText : node.Name).str(), parser_->lineNumber()});
  SiPropertySequence children;
  Read(row.children, children);
  OpenComponent self = std::move(open_.back());
  open_.pop_back();
  if (closeTo_ == open_.size()) {
    closeTo_ = kNone;  // closed by its own END
  } else {
    report(DiagnosticKind::ComponentLeftOpen, self.line, self.name);
  }
  node.Value = Any(std::move(children));
  nodes.push_back(std::move(node));
}

// A component that a VCALENDAR holds, standing outside any: read into a VCALENDAR of its own,
// shared by the run of such components it stands in.
void SiiCalendarContainer::readOutsideCalendar(const SiDataTypeList& row, SiNodeChunks& nodes) {
  report(DiagnosticKind::OutsideCalendar, parser_->lineNumber(), parser_->line().Value);
  if (outsideCalendar_ == kNone) {
    SiiCalendarProperty calendar;
    calendar.Name = std::u16string(kBegin);
    calendar.ValueText = u"VCALENDAR";
    calendar.Value = Any(SiPropertySequence());
    nodes.push_back(std::move(calendar));
    outsideCalendar_ = nodes.size() - 1;
  }
  SiNodeChunks one;
  readComponent(row, one);
  calendarIndex_ = outsideCalendar_;
  if (componentSink_ != nullptr) offerComponent(one);
  if (one.size() > 0) nodes[outsideCalendar_].children()->vector().push_back(std::move(one.front()));
}

void SiiCalendarContainer::offerComponent(SiNodeChunks& nodes) {
  if (componentSink_->ComponentRead(calendarIndex_, nodes[nodes.size() - 1])) nodes.pop_back();
}

// An END line naming `name`: closes the innermost open component of that name, and the ones
// inside it (answers true: the current level ends). An END that names no open component is
// dropped (false).
bool SiiCalendarContainer::closeByEnd(const std::u16string& name) {
  for (std::size_t k = open_.size(); k-- > 0;) {
    if (open_[k].name == name) {
      closeTo_ = k;
      return true;
    }
  }
  report(DiagnosticKind::StrayEnd, parser_->lineNumber(), name);
  return false;
}

void SiiCalendarContainer::report(DiagnosticKind kind, std::uint64_t line, std::u16string_view name,
                                  std::u16string_view detail) {
  if (diagnostics_ == nullptr) return;
  SiDiagnostic diagnostic;
  diagnostic.Line = line;
  diagnostic.Kind = kind;
  diagnostic.Name = diagnosticExcerpt(name);
  diagnostic.Detail = diagnosticExcerpt(detail);
  diagnostics_->report(diagnostic);
}

void SiiCalendarContainer::reportLine(DiagnosticKind kind, std::u16string_view detail) {
  if (diagnostics_ == nullptr) return;
  report(kind, parser_->lineNumber(), parser_->line().Name, detail);
}

void SiiCalendarContainer::appendProperty(const SiDataTypeList* list, const SiDataTypeList& row,
                                          SiNodeChunks& nodes) {
  SiContentLine& line = parser_->line();
  // readLine found the row by the line's name, except for a BEGIN line (by its value).
  const std::uint16_t type = line.Name == kBegin ? GetDataType(list, line) : GetDataType(row, line);
  SiiCalendarProperty& node = nodes.emplace_back();
  if (!isTextType(type)) {
    initConverter(line.Value, type);
    if (type == SiValueType::Date || type == SiValueType::DateTime) {
      node.Value = convertTime(type, SiZoneParameter(line.Parameters), SiIsTimeListProperty(line.Name));
    } else {
      node.Value = convertValue(type);
    }
    // The node keeps its text; its Value stays empty.
    if (malformed()) reportLine(DiagnosticKind::MalformedValue, line.Value);
  }
  // The grammar's names are shared, not copied (readLine found the line's row by its name).
  node.Name = SiText::name(line.Name);
  // A copy of exactly the size needed: the tree of a large calendar is mostly these texts,
  // and the parser keeps its grown buffers for the next line.
  node.ValueText = SiText(line.Value);
  if (!line.Parameters.empty()) {
    node.Parameters.reserve(line.Parameters.size());
    for (SiParameter& parameter : line.Parameters) node.Parameters.push_back(std::move(parameter));
  }
}

// A property kept verbatim: its value and its parameter values as the line wrote them.
void SiiCalendarContainer::appendVerbatim(SiNodeChunks& nodes) {
  SiContentLine& line = parser_->line();
  SiiCalendarProperty& node = nodes.emplace_back();
  node.Name = SiText(line.Name);
  node.ValueText = SiText(line.Value);  // read without its backslash escapes resolved (verbatimValue)
  if (!line.Parameters.empty()) {
    node.Parameters.reserve(line.Parameters.size());
    for (SiParameter& parameter : line.Parameters) node.Parameters.push_back(std::move(parameter));
  }
}

// A component the current level does not name (an X- component, a VJOURNAL, a VALARM inside
// a VTODO) is dropped whole: every line up to the END of the same name, counting nested
// components of that name, so that reading goes on at the level where it began. The END of an
// enclosing open component ends the skip too and closes that component.
void SiiCalendarContainer::skipComponent(const std::u16string& name, std::uint64_t line) {
  report(DiagnosticKind::UnknownComponent, line, name);
  const std::u16string skipped = name;  // `name` lives in the line that is about to be reused
  std::size_t depth = 1;
  while (!parser_->isEndOfStream()) {
    parser_->ParseLine();
    if (!parser_->hasLine() || parser_->fault() != SiLineFault::None) continue;
    SiContentLine& current = parser_->line();
    const bool opens = current.Name == kBegin;
    if (!opens && current.Name != kEnd) continue;
    normalizeComponentName(current.Value);
    if (current.Value == skipped) {
      if (opens) {
        ++depth;
      } else if (--depth == 0) {
        return;
      }
      continue;
    }
    if (opens) continue;
    for (std::size_t k = open_.size(); k-- > 0;) {
      if (open_[k].name == current.Value) {
        closeTo_ = k;
        return;
      }
    }
  }
}

namespace {

// The parser upper-cases the name when the line is complete; while it is read the name is as
// written, and nearly always upper case already.
std::u16string_view upperName(std::u16string_view name, std::u16string& upper, const Casing& casing) {
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return (c >= u'A' && c <= u'Z') || c == u'-'; })) return name;
  upper = name;
  upper.erase(0, std::min(upper.find_first_not_of(u'\r'), upper.size()));
  casing.toUpperInPlace(upper);
  return upper;
}

}  // namespace

bool SiiCalendarContainer::otherProperty(void* self, const SiContentLine& line) {
  const auto& container = *static_cast<const SiiCalendarContainer*>(self);
  if (!SiKeepsOtherProperties(container.lineList_)) return false;
  std::u16string upper;
  const std::u16string_view name = upperName(line.Name, upper, container.casing());
  bool found = false;
  (void)SiFindRow(container.lineList_, name, found);
  return !found && SiIsOtherProperty(name);
}

bool SiiCalendarContainer::verbatimValue(void* self, const SiContentLine& line) {
  const auto& container = *static_cast<const SiiCalendarContainer*>(self);
  std::u16string upper;
  const std::u16string_view name = upperName(line.Name, upper, container.casing());
  bool found = false;
  const SiDataTypeList& row = SiFindRow(container.lineList_, name, found);
  // A property kept verbatim keeps its value as the line wrote it.
  if (!found) return SiKeepsOtherProperties(container.lineList_) && SiIsOtherProperty(name);
  if (row.children != nullptr) return false;
  const std::uint16_t type = container.GetDataType(row, line);
  return SiValueFormat::EscapingOf(type, name) == SiEscaping::Verbatim;
}

void SiiCalendarContainer::notify() {
  if (progress_ != nullptr) progress_->LevelRead();
}

bool SiiCalendarContainer::Write(const Reference<XOutputStream>& stream, const SiPropertySequence& sequence) {
  if (!stream) return true;
  output_ = std::make_unique<SiUTF8OutputStream>(stream);
  ResetOnExit<SiUTF8OutputStream> dropOutput(output_);
  lineBuffer_.clear();
  Write(aSiStartList, sequence);
  output_->flush();
  return true;
}

void SiiCalendarContainer::BeginStream(const Reference<XOutputStream>& stream, std::u16string_view name,
                                       const SiPropertySequence& leading) {
  streamLevel_ = nullptr;
  output_.reset();
  lineBuffer_.clear();
  if (!stream) return;
  bool found = false;
  const SiDataTypeList& row = CheckLine(aSiStartList, name, found);
  if (!found || row.children == nullptr) return;
  output_ = std::make_unique<SiUTF8OutputStream>(stream);
  streamLevel_ = row.children;
  streamName_ = name;
  WriteString(kBegin);
  WriteString(u":");
  WriteString(streamName_);
  WriteCRLF();
  FlushBuffer();
  Write(streamLevel_, leading);
}

void SiiCalendarContainer::StreamChild(const SiiCalendarProperty& child) {
  if (streamLevel_ == nullptr) return;
  writeNodes(streamLevel_, std::span<const SiiCalendarProperty>(&child, 1));
}

void SiiCalendarContainer::EndStream() {
  if (streamLevel_ == nullptr) return;
  streamLevel_ = nullptr;
  ResetOnExit<SiUTF8OutputStream> dropOutput(output_);
  WriteString(kEnd);
  WriteString(u":");
  WriteString(streamName_);
  WriteCRLF();
  FlushBuffer();
  output_->flush();
}

const SiDataTypeList& SiiCalendarContainer::CheckLine(const SiDataTypeList* list, std::u16string_view key,
                                                      bool& found) const {
  return SiFindRow(list, key, found);
}

bool SiiCalendarContainer::Write(const SiDataTypeList* list, const SiPropertySequence& sequence) {
  writeNodes(list, std::span<const SiiCalendarProperty>(sequence.begin(), sequence.end()));
  return true;
}

void SiiCalendarContainer::writeNodes(const SiDataTypeList* list, std::span<const SiiCalendarProperty> nodes) {
  for (const SiiCalendarProperty& node : nodes) {
    const std::u16string_view key = node.Name == kBegin ? node.ValueText : node.Name;
    bool found = false;
    const SiDataTypeList& row = CheckLine(list, key, found);
    if (!found) {
      if (node.Name != kBegin && SiKeepsOtherProperties(list) && SiIsOtherProperty(node.Name)) writeProperty(node, row, true);
      continue;
    }
    if (row.children == nullptr) {
      writeProperty(node, row, false);
      continue;
    }
    const SiPropertySequence* children = node.children();
    if (children == nullptr) continue;
    WriteString(kBegin);
    WriteString(u":");
    WriteString(key);
    WriteCRLF();
    FlushBuffer();
    Write(row.children, *children);
    WriteString(kEnd);
    WriteString(u":");
    WriteString(key);
    WriteCRLF();
    FlushBuffer();
  }
}

void SiiCalendarContainer::writeProperty(const SiiCalendarProperty& node, const SiDataTypeList& row, bool verbatim) {
  appendWithoutLineEnds(lineBuffer_, node.Name);
  for (const SiParameter& parameter : node.Parameters) {
    WriteString(u";");
    WriteString(SiValueFormat::WritableParameterText(parameter.Name, true));
    WriteString(u"=");
    bool first = true;
    for (const SiText& value : parameter.Values) {
      if (!first) WriteString(u",");
      first = false;
      if (verbatim) {
        // As the line wrote it (its escapes in place): quoted where it needs to be, its line
        // breaks left out.
        std::u16string clean;
        appendWithoutLineEnds(clean, value);
        WriteString(SiParameter::maybeDoubleQuote(clean));
      } else {
        WriteString(SiParameter::maybeDoubleQuote(SiValueFormat::WritableParameterText(value, false)));
      }
    }
  }
  WriteString(u":");
  const std::uint16_t type = GetDataType(row, std::span<const SiParameter>(node.Parameters.data(), node.Parameters.size()));
  if (verbatim) {
    // A verbatim value keeps the escapes it was read with.
    SiValueFormat::AppendEscaped(lineBuffer_, node.ValueText, SiEscaping::Verbatim);
  } else if (node.ValueText.empty() && node.Value.hasValue()) {
    // A typed value's text holds no character that needs an escape.
    lineBuffer_.append(SiValueFormat::FormatValue(node.Value, type));
  } else {
    SiValueFormat::AppendEscaped(lineBuffer_, node.ValueText, SiValueFormat::EscapingOf(type, node.Name));
  }
  WriteCRLF();
  FlushBuffer();
}

void SiiCalendarContainer::WriteString(std::u16string_view text) { lineBuffer_.append(text); }

void SiiCalendarContainer::WriteCRLF() { lineBuffer_.append(u"\r\n"); }

// RFC 5545 3.1: no line is longer than 75 octets before its CR LF; a longer one is split by
// CR LF and one space, which a reader removes. The fold falls between characters, never
// between the halves of a surrogate pair, and never inside an escape ("\," or "%x25"), so that
// readers that unescape before they unfold read the same text. The line buffer's characters
// other than its final CR LF never include a raw CR or LF (writeProperty sees to that); any
// that WriteString brought in are dropped.
void SiiCalendarContainer::FlushBuffer() {
  if (!output_) {
    lineBuffer_.clear();
    return;
  }
  const std::u16string_view line = lineBuffer_;
  const bool terminated = line.size() >= 2 && line.substr(line.size() - 2) == u"\r\n";
  const std::size_t contentEnd = terminated ? line.size() - 2 : line.size();
  std::size_t column = 0;  // octets on the current physical line
  for (std::size_t i = 0; i < contentEnd;) {
    // A run of plain ASCII characters (no escape can start in it, no line end) is one octet
    // per character: as much of it as the line has room for goes out at once.
    std::size_t run = 0;
    while (i + run < contentEnd && isPlainAscii(line[i + run])) ++run;
    if (run > 0) {
      while (run > 0) {
        if (column >= kMaxLineOctets && column > 1) {
          output_->writeAscii(kFold.data(), kFold.size());
          column = 1;
        }
        const std::size_t room = kMaxLineOctets > column ? kMaxLineOctets - column : 1;
        const std::size_t n = run < room ? run : room;
        output_->writeAscii(line.data() + i, n);
        column += n;
        i += n;
        run -= n;
      }
      continue;
    }
    if (line[i] == u'\r' || line[i] == u'\n') {
      ++i;
      continue;
    }
    std::size_t octets = 0;
    const std::size_t units = unbreakableUnit(line.substr(0, contentEnd), i, octets);
    if (column + octets > kMaxLineOctets && column > 1) {
      output_->writeAscii(kFold.data(), kFold.size());
      column = 1;
    }
    for (std::size_t k = 0; k < units; ++k) output_->writeWChar(line[i + k]);
    column += octets;
    i += units;
  }
  if (terminated) output_->writeAscii(kLineEnd.data(), kLineEnd.size());
  lineBuffer_.clear();
}

}  // namespace si
