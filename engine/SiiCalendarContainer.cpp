#include "engine/SiiCalendarContainer.h"

#include <iterator>
#include <utility>

namespace si {
namespace {

constexpr std::u16string_view kBegin = u"BEGIN";
constexpr std::u16string_view kEnd = u"END";
// RFC 2445 4.1: lines are folded so that none is longer than 75 octets; this writer counts
// characters and breaks after the 77th of a physical line.
constexpr std::size_t kFoldColumn = 75;

// The value types whose typed value is the whole value text (TEXT, CAL-ADDRESS, URI, and
// no type or an unknown one).
bool isWholeText(std::uint16_t type) {
  switch (type) {
    case SiValueType::Boolean:
    case SiValueType::Date:
    case SiValueType::DateTime:
    case SiValueType::Duration:
    case SiValueType::Float:
    case SiValueType::Integer:
    case SiValueType::Recur:
    case SiValueType::Time:
    case SiValueType::UtcOffset:
    case SiValueType::Binary:
    case SiValueType::Period:
      return false;
    default:
      return true;
  }
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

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
  LevelGuard(std::size_t& depth, std::vector<SiiCalendarProperty>& nodes) : depth_(depth), nodes_(nodes) { ++depth_; }
  ~LevelGuard() {
    --depth_;
    nodes_.clear();
  }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  std::size_t& depth_;
  std::vector<SiiCalendarProperty>& nodes_;
};

}  // namespace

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
                                SiProcessRecordNotifier* service) {
  service_ = service;
  if (!stream) return true;
  parser_ = std::make_unique<SiContentLineParser>(stream);
  ResetOnExit<SiContentLineParser> dropParser(parser_);
  depth_ = 0;
  levels_.clear();
  Read(aSiStartList, sequence);
  levels_.clear();
  return true;
}

const SiDataTypeList& SiiCalendarContainer::readLine(const SiDataTypeList* list, bool& found) {
  found = false;
  if (!parser_ || parser_->isEndOfStream()) return aSiEmptyRow;
  parser_->ParseLine();
  SiContentLine& line = parser_->line();
  if (line.Name == kBegin) {
    // RFC 2445 4.1: names are case-insensitive; the component name is kept upper-cased.
    casing().toUpperInPlace(line.Value);
    return SiFindRow(list, line.Value, found);
  }
  return SiFindRow(list, line.Name, found);
}

bool SiiCalendarContainer::Read(const SiDataTypeList* list, SiPropertySequence& sequence) {
  if (!parser_) return true;
  if (levels_.size() <= depth_) levels_.emplace_back();
  std::vector<SiiCalendarProperty>& nodes = levels_[depth_];
  nodes.clear();
  LevelGuard level(depth_, nodes);
  for (;;) {
    bool found = false;
    const SiDataTypeList& row = readLine(list, found);
    if (!found && parser_->isEndOfStream()) break;
    SiContentLine& line = parser_->line();
    if (!found) {
      if (line.Name == kEnd) break;
      if (line.Name == kBegin) skipComponent(line.Value);
      continue;
    }
    if (row.children == nullptr) {
      appendProperty(list, row, nodes);
      continue;
    }
    // The line is overwritten by the inner level: take its name and value first. The
    // parameters of a BEGIN line are not kept.
    SiiCalendarProperty node;
    node.Name = std::move(line.Name);
    node.ValueText = std::move(line.Value);
    SiPropertySequence children;
    Read(row.children, children);
    node.Value = Any(std::move(children));
    nodes.push_back(std::move(node));
  }
  std::vector<SiiCalendarProperty>& target = sequence.vector();
  target.reserve(target.size() + nodes.size());
  target.insert(target.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
  nodes.clear();
  notify();
  return true;
}

void SiiCalendarContainer::appendProperty(const SiDataTypeList* list, const SiDataTypeList& row,
                                          std::vector<SiiCalendarProperty>& nodes) {
  SiContentLine& line = parser_->line();
  // readLine found the row by the line's name, except for a BEGIN line (by its value).
  const std::uint16_t type = line.Name == kBegin ? GetDataType(list, line) : GetDataType(row, line);
  SiiCalendarProperty& node = nodes.emplace_back();
  if (isWholeText(type)) {
    // What convertValue gives for these types, without copying the text into the converter.
    node.Value = Any(std::u16string(line.Value));
  } else {
    initConverter(line.Value, type);
    node.Value = convertValue(type);
  }
  node.Name = std::move(line.Name);
  // Copies of exactly the size needed: the tree of a large calendar is mostly these strings,
  // and the parser keeps its grown buffers for the next line.
  node.ValueText.assign(line.Value);
  if (!line.Parameters.empty()) {
    node.Parameters.reserve(line.Parameters.size());
    for (SiParameter& parameter : line.Parameters) node.Parameters.push_back(std::move(parameter));
  }
}

// A component the current level does not name (an X- component, a VJOURNAL, a VALARM inside
// a VTODO) is dropped whole: every line up to the END of the same name, counting nested
// components of that name, so that reading goes on at the level where it began.
void SiiCalendarContainer::skipComponent(const std::u16string& name) {
  const std::u16string skipped = name;  // `name` lives in the line that is about to be reused
  std::size_t depth = 1;
  std::u16string other;
  while (!parser_->isEndOfStream()) {
    parser_->ParseLine();
    SiContentLine& line = parser_->line();
    const bool opens = line.Name == kBegin;
    if (!opens && line.Name != kEnd) continue;
    other = casing().toUpper(line.Value);
    if (other != skipped) continue;
    if (opens) {
      ++depth;
    } else if (--depth == 0) {
      return;
    }
  }
}

void SiiCalendarContainer::notify() {
  if (service_ == nullptr) return;
  ScheduleProcessRecordEvent event;
  event.Action = 2;
  event.ImportType = ScheduleImportType::Events;
  service_->CallAllListeners(event);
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

const SiDataTypeList& SiiCalendarContainer::CheckLine(const SiDataTypeList* list, std::u16string_view key,
                                                      bool& found) const {
  return SiFindRow(list, key, found);
}

bool SiiCalendarContainer::Write(const SiDataTypeList* list, const SiPropertySequence& sequence) {
  for (const SiiCalendarProperty& node : sequence) {
    const std::u16string& key = node.Name == kBegin ? node.ValueText : node.Name;
    bool found = false;
    const SiDataTypeList& row = CheckLine(list, key, found);
    if (!found) continue;
    if (row.children == nullptr) {
      writeProperty(node);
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
  return true;
}

void SiiCalendarContainer::writeProperty(const SiiCalendarProperty& node) {
  WriteString(node.Name);
  for (const SiParameter& parameter : node.Parameters) {
    WriteString(u";");
    WriteString(parameter.Name);
    WriteString(u"=");
    bool first = true;
    for (const std::u16string& value : parameter.Values) {
      if (!first) WriteString(u",");
      first = false;
      WriteString(SiParameter::maybeDoubleQuote(value));
    }
  }
  WriteString(u":");
  WriteString(node.ValueText);
  WriteCRLF();
  FlushBuffer();
}

void SiiCalendarContainer::WriteString(std::u16string_view text) { lineBuffer_.append(text); }

void SiiCalendarContainer::WriteCRLF() { lineBuffer_.append(u"\r\n"); }

// RFC 2445 4.1: a long line is split by CR LF and one space, which a reader removes. The fold
// must not change what is read back: none inside the CR LF pair, none after the last
// character of the line (it would leave an empty continuation), none between the two halves
// of a surrogate pair, and none between a ';' and its '=' outside quotes, where a parameter
// name stands.
void SiiCalendarContainer::FlushBuffer() {
  if (!output_) {
    lineBuffer_.clear();
    return;
  }
  const std::size_t size = lineBuffer_.size();
  std::size_t contentEnd = size;
  if (size >= 2 && lineBuffer_[size - 2] == u'\r' && lineBuffer_[size - 1] == u'\n') contentEnd = size - 2;

  std::size_t column = 0;
  bool foldAllowed = true;
  bool inQuotes = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = lineBuffer_[i];
    if (c == u'"') inQuotes = !inQuotes;
    if (!inQuotes) {
      if (c == u';') foldAllowed = false;
      if (!foldAllowed && c == u'=') foldAllowed = true;
    }
    output_->writeWChar(c);
    const bool breakable = i + 1 < contentEnd && !(c == u'\r' && lineBuffer_[i + 1] == u'\n') &&
                           !(isHighSurrogate(c) && isLowSurrogate(lineBuffer_[i + 1]));
    if (column > kFoldColumn && foldAllowed && breakable) {
      output_->writeWChar(u'\r');
      output_->writeWChar(u'\n');
      output_->writeWChar(u' ');
      column = 0;
    } else {
      ++column;
    }
  }
  lineBuffer_.clear();
}

}  // namespace si
