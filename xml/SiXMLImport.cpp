#include "xml/SiXMLImport.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/SiContentLine.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueFormat.h"
#include "platform/Exceptions.h"
#include "platform/schedule/ScheduleTypes.h"

namespace si {
namespace {

// A table text (ASCII) into `out`, in place: the buffer `out` holds already is reused.
void assignAscii(std::u16string& out, const char* ascii) {
  const std::size_t n = std::strlen(ascii);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(ascii[i]);
}

std::u16string widen(const char* ascii) {
  std::u16string out;
  assignAscii(out, ascii);
  return out;
}

bool isKind(const char* kind, const char* expected) { return std::strcmp(kind, expected) == 0; }

}  // namespace

// ---- worker ----

SiXMLImportThread::SiXMLImportThread(SiPropertySequence* result) : result_(result) {}

SiXMLImportThread::~SiXMLImportThread() {
  terminate();
  thread_.join();
}

bool SiXMLImportThread::create() {
  return thread_.create([this](std::stop_token stop) { run(std::move(stop)); });
}

void SiXMLImportThread::put(std::uint16_t kind, std::u16string_view name, std::u16string_view valueText,
                            SiCompactVector<SiParameter>&& parameters, std::uint16_t valueType) {
  if (pending_.entries.capacity() < kBatch) pending_.entries.reserve(kBatch);
  Entry& e = pending_.entries.emplace_back();
  e.kind = kind;
  e.valueType = valueType;
  e.at = pending_.text.size();
  e.nameLength = name.size();
  e.valueLength = valueText.size();
  pending_.text.append(name).append(valueText);
  e.parameters = std::move(parameters);
  if (pending_.entries.size() >= kBatch || pending_.text.size() >= kBatchText) flush();
}

void SiXMLImportThread::setProperty(SiiCalendarProperty node, std::uint16_t kind, std::uint16_t valueType) {
  put(kind, node.Name, node.ValueText, std::move(node.Parameters), valueType);
}

void SiXMLImportThread::flush() {
  if (pending_.entries.empty()) return;
  const auto units = static_cast<std::uint32_t>(pending_.entries.size());
  Batch next;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(pending_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
    available_.release(units);
  }
  pending_ = std::move(next);
  pending_.clear();
}

void SiXMLImportThread::sendUnwind() {
  if (unwindSent_) {
    flush();
    return;
  }
  unwindSent_ = true;
  put(SiXMLEntry::Unwind, {}, {}, {});
  flush();
}

void SiXMLImportThread::finish() { sendUnwind(); }

void SiXMLImportThread::terminate() {
  // The request comes first: a worker that wakes for the marker then drops what is left.
  thread_.terminate();
  sendUnwind();
}

void SiXMLImportThread::join() {
  thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

SiXMLImportThread::Entry& SiXMLImportThread::take() {
  if (taken_ == batch_.entries.size()) {
    // One wait for the first entry of a batch; the units of the others were released with it
    // and are taken without waiting.
    available_.acquire();
    batch_.clear();  // what is left of the entries taken goes here, on the worker
    if (batch_.text.capacity() > kKeptText) batch_.text = std::u16string();
    taken_ = 0;
    {
      std::lock_guard lock(mutex_);
      assert(!queue_.empty() && "a unit was released without its batch");
      if (batch_.entries.capacity() > 0 && spare_.size() < kSpareBatches) spare_.push_back(std::move(batch_));
      batch_ = std::move(queue_.front());
      queue_.pop_front();
    }
    for (std::size_t i = 1; i < batch_.entries.size(); ++i) (void)available_.tryAcquire();
  }
  return batch_.entries[taken_++];
}

void SiXMLImportThread::convert(SiiCalendarProperty& node, std::u16string_view valueText, std::uint16_t type) {
  if (type == kVerbatimValue) {
    node.ValueText = SiText(valueText);  // the value as the iCalendar line wrote it, escapes and all
    return;
  }
  // The element text is value text as a content line holds it: its escapes are resolved once
  // (a URI or CAL-ADDRESS takes none). (A plain scan: find_first_of compares every unit with
  // each character of its set.)
  if (std::any_of(valueText.begin(), valueText.end(), [](char16_t c) { return c == u'\\' || c == u'%'; }) &&
      SiValueFormat::EscapingOf(type, node.Name) != SiEscaping::Verbatim) {
    node.ValueText = SiValueFormat::UnEscapeString(valueText);
  } else {
    node.ValueText = SiText(valueText);
  }
  if (!SiValueDataType::isTextType(type)) {
    converter_.initConverter(node.ValueText, type);
    node.Value = converter_.convertTime(type, SiZoneParameter({node.Parameters.data(), node.Parameters.size()}),
                                        SiIsTimeListProperty(node.Name));
    if (converter_.malformed()) malformed_.push_back({node.Name, SiText(diagnosticExcerpt(node.ValueText.view()))});
  }
}

bool SiXMLImportThread::read(SiPropertySequence& target) {
  if (stop_.stop_requested() || unwinding_) return false;
  std::vector<SiiCalendarProperty> nodes;
  while (!unwinding_) {
    Entry& e = take();
    if (e.kind == SiXMLEntry::Unwind || stop_.stop_requested()) {
      unwinding_ = true;
      break;
    }
    if (e.kind == SiXMLEntry::End || e.kind == SiXMLEntry::Close) break;
    if (e.kind != SiXMLEntry::Open && e.kind != SiXMLEntry::Property) continue;
    const char16_t* name = batch_.text.data() + e.at;
    const std::u16string_view valueText(name + e.nameLength, e.valueLength);
    SiiCalendarProperty& node = nodes.emplace_back();
    node.Name = SiText::name(std::u16string_view(name, e.nameLength));
    if (e.kind == SiXMLEntry::Open) {
      // The inner level takes entries of its own: `e` is not valid after it.
      node.ValueText = SiText::name(valueText);
      const std::size_t at = nodes.size() - 1;
      SiPropertySequence children;
      (void)read(children);
      nodes[at].Value = Any(std::move(children));
    } else {
      node.Parameters = std::move(e.parameters);
      convert(node, valueText, e.valueType);
    }
  }
  target = SiPropertySequence(std::move(nodes));
  return true;
}

void SiXMLImportThread::run(std::stop_token stop) {
  stop_ = std::move(stop);
  try {
    SiPropertySequence top;
    (void)read(top);
    *result_ = std::move(top);
  } catch (...) {
    failure_ = std::current_exception();
  }
  result_ = nullptr;
}

// ---- document handler ----

SiXMLImport::SiXMLImport(SiFormatContext* service)
    : service_(service), worker_(std::make_unique<SiXMLImportThread>(&result_)) {
  (void)worker_->create();
}

SiXMLImport::~SiXMLImport() { stopWorker(); }

void SiXMLImport::finish() {
  if (finished_) return;
  finished_ = true;
  worker_->finish();
  worker_->join();
  // The worker has no line numbers: these reports carry Line 0.
  SiDiagnosticsSink* sink = service_ != nullptr ? service_->getDiagnostics() : nullptr;
  if (sink == nullptr) return;
  for (const SiXMLImportThread::Malformed& m : worker_->malformed()) {
    SiDiagnostic d;
    d.Kind = DiagnosticKind::MalformedValue;
    d.Name = m.name.str();
    d.Detail = m.excerpt.str();
    sink->report(d);
  }
}

void SiXMLImport::stopWorker() noexcept {
  finished_ = true;
  worker_->terminate();
  try {
    worker_->join();
  } catch (...) {
    // What the worker failed with no longer matters: the import is abandoned.
  }
}

void SiXMLImport::startDocument() {
  currentList_ = aSiXMLiCalList;
  listStack_.clear();
  xCal_ = false;
  frames_.clear();
  skipDepth_ = 0;
  if (service_ != nullptr) service_->ReadStarted();
}

void SiXMLImport::endDocument() {
  finish();
  if (service_ != nullptr) service_->ReadFinished();
}

const std::u16string& SiXMLImport::lower(const std::u16string& name) {
  for (char16_t c : name) {
    if (c >= 0x80) {
      lowered_ = LowerUString(name);
      return lowered_;
    }
  }
  lowered_.assign(name);
  for (char16_t& c : lowered_) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return lowered_;
}

SiXMLImport::ElementName& SiXMLImport::elementName(const std::u16string& name) {
  const auto known = elementNames_.find(name);
  if (known != elementNames_.end()) return known->second;
  ElementName element;
  const std::u16string& lowered = lower(name);
  const SiXMLMapper::SiStringMapper* row = SiXMLMapper::findXml(lowered, SiXMLMapper::_ComponentMappings);
  if (row == nullptr) row = SiXMLMapper::findXml(lowered, SiXMLMapper::_LegacyDraftMappings);
  if (row != nullptr) {
    assignAscii(element.iCalName, row->iCalName);
    element.maps = true;
    element.component = isKind(row->xmlType, "structur");
    element.categories = isKind(row->xmlType, "itemelements");
  } else if (SiXMLMapper::isExtensionName(lowered)) {
    element.iCalName = UpperUString(lowered);
    element.maps = true;  // kind "CDATA"
  }
  element.item = element.iCalName == u"ITEM";
  element.xCalWrapper = lowered == u"properties" || lowered == u"components";
  if (elementNames_.size() < kMaxXmlKnownNames) return elementNames_.emplace(name, std::move(element)).first->second;
  unknownElement_ = std::move(element);
  return unknownElement_;
}

const SiDataTypeList& SiXMLImport::rowOf(ElementName& element, bool& found) {
  if (element.row == nullptr || element.list != currentList_) {
    element.row = &checkInDataList(element.iCalName, element.found);
    element.list = currentList_;
  }
  found = element.found;
  return *element.row;
}

const SiText* SiXMLImport::parameterName(std::u16string_view name) {
  auto known = parameterNames_.find(name);
  if (known == parameterNames_.end()) {
    const std::u16string& attribute = lower(std::u16string(name));
    SiText parameter;
    if (const auto* row = SiXMLMapper::findXml(attribute, SiXMLMapper::_ParameterMappings)) {
      std::u16string iCalName;
      assignAscii(iCalName, row->iCalName);
      parameter = SiText::name(iCalName);
    } else if (SiXMLMapper::isExtensionName(attribute)) {
      parameter = SiText::name(UpperUString(attribute));
    }
    if (parameterNames_.size() >= kMaxXmlKnownNames) {
      unknownParameter_ = std::move(parameter);
      return unknownParameter_.empty() ? nullptr : &unknownParameter_;
    }
    known = parameterNames_.emplace(std::u16string(name), std::move(parameter)).first;
  }
  return known->second.empty() ? nullptr : &known->second;
}

const SiDataTypeList& SiXMLImport::checkInDataList(const std::u16string& name, bool& found) const {
  return SiFindRow(currentList_, name, found);
}

void SiXMLImport::startElement(const std::u16string& name, const Reference<XAttributeList>& attributes) {
  if (service_ != nullptr && service_->isCancelled()) throw SAXException(u"the import was cancelled");
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  const Frame parent = frames_.empty() ? Frame::Transparent : frames_.back();
  if (frames_.empty() && attributes) {
    xCal_ = attributes->getValueByName(sXML_xmlns) == u"urn:ietf:params:xml:ns:icalendar-2.0";
  }
  if (xCal_ && (parent == Frame::Property || parent >= Frame::Parameters)) {
    startXCal(parent, lower(name));
    return;
  }
  if (parent == Frame::Property || parent == Frame::Item || parent == Frame::Inert) {
    // A property holds text only; markup inside it keeps its text in the property's.
    frames_.push_back(Frame::Inert);
    return;
  }
  buffer_.clear();
  valueTooLong_ = false;
  ElementName& element = elementName(name);
  const std::u16string& mapped = element.iCalName;
  if (parent == Frame::Categories) {
    frames_.push_back(element.item ? Frame::Item : Frame::Inert);
    return;
  }
  if (element.component) {
    if (mapped.empty() && frames_.empty()) {
      frames_.push_back(Frame::Document);
      return;
    }
    bool found = false;
    const SiDataTypeList& row = mapped.empty() ? aSiEmptyRow : rowOf(element, found);
    if (found && row.children != nullptr) {
      startComponent(row, mapped, attributes);
      frames_.push_back(Frame::Component);
      return;
    }
    skipDepth_ = 1;
    report(DiagnosticKind::ComponentLeftOut, name);
    return;
  }
  if (element.maps) {
    bool found = false;
    const SiDataTypeList& named = rowOf(element, found);
    // Inside an event or a task, a property the grammar does not name is kept verbatim: its
    // text is the value as the iCalendar line wrote it.
    const bool verbatim = !found && !element.component && !element.categories && SiKeepsOtherProperties(currentList_) &&
                          SiIsOtherProperty(mapped);
    const SiDataTypeList& row = verbatim ? aSiEmptyRow : named;
    if ((found && row.children == nullptr) || verbatim) {
      parameters_.clear();
      currentName_ = mapped;
      currentRow_ = &row;
      verbatim_ = verbatim;
      xCalValues_.clear();
      if (element.categories && !xCal_) {
        categoryItems_.clear();
        frames_.push_back(Frame::Categories);
      } else {
        collectParameters(attributes);
        frames_.push_back(Frame::Property);
      }
      return;
    }
    report(DiagnosticKind::ElementLeftOut, name);
    frames_.push_back(Frame::Inert);
    return;
  }
  if (!xCal_ || !element.xCalWrapper) report(DiagnosticKind::UnknownElement, name);
  frames_.push_back(Frame::Transparent);
}

void SiXMLImport::startComponent(const SiDataTypeList& row, const std::u16string& name,
                                 const Reference<XAttributeList>& attributes) {
  parameters_.clear();
  listStack_.push_back(currentList_);
  currentList_ = row.children;
  setICalendarElement(u"BEGIN", name, {}, Any(), SiXMLEntry::Open);
  currentName_ = name;
  currentRow_ = nullptr;
  if (name != u"VCALENDAR" || !attributes) return;
  // The calendar's own properties stand as attributes of its element.
  const std::int32_t n = attributes->getLength();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::u16string& attribute = lower(attributes->getNameByIndex(i));
    const SiXMLMapper::SiStringMapper* mapped = SiXMLMapper::findXml(attribute, SiXMLMapper::_iCalComponentMappings);
    if (mapped == nullptr) continue;
    std::u16string property = widen(mapped->iCalName);
    bool found = false;
    const SiDataTypeList& propertyRow = checkInDataList(property, found);
    if (!found) continue;
    currentRow_ = &propertyRow;
    std::vector<SiParameter> none;
    emitProperty(property, attributes->getValueByIndex(i), std::move(none));
  }
}

void SiXMLImport::collectParameters(const Reference<XAttributeList>& attributes) {
  if (!attributes) return;
  const std::int32_t n = attributes->getLength();
  if (n <= 0) return;
  parameters_.reserve(static_cast<std::size_t>(n));
  // The parser's lists are read in place; another list through copies of its strings.
  const auto inPlace = Reference<XAttributeListInPlace>::query(attributes);
  std::u16string nameCopy;
  std::u16string valueCopy;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::u16string_view attribute =
        inPlace ? inPlace->getNameViewByIndex(i) : std::u16string_view(nameCopy = attributes->getNameByIndex(i));
    const SiText* parameter = parameterName(attribute);
    if (parameter == nullptr) {
      report(DiagnosticKind::AttributeLeftOut, std::u16string(attribute));
      continue;
    }
    // Built in place in the list: no parameter is moved after it is filled. The attribute
    // value is the parameter value as it stands: one value, commas and all.
    SiParameter& built = parameters_.emplace_back();
    built.Name = *parameter;
    built.Values.push_back(SiText(inPlace ? inPlace->getValueViewByIndex(i)
                                          : std::u16string_view(valueCopy = attributes->getValueByIndex(i))));
  }
}

void SiXMLImport::characters(const std::u16string& text) {
  if (skipDepth_ > 0 || valueTooLong_) return;
  // Text directly inside a component, the document or an unmapped element (the line breaks
  // and indentation between elements) is never read: the next tag drops it.
  if (frames_.empty()) return;
  const Frame frame = frames_.back();
  if (frame == Frame::Component || frame == Frame::Document || frame == Frame::Transparent) return;
  if (buffer_.size() + text.size() > maxValueLength_) {
    valueTooLong_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    xCalValueText_.clear();
    xCalPartText_.clear();
    return;
  }
  buffer_ += text;
  if (!xCal_ || frames_.empty()) return;
  if (frames_.back() == Frame::Value) xCalValueText_ += text;
  if (frames_.back() == Frame::ValuePart) xCalPartText_ += text;
}

namespace {

// RFC 6321 3.3: dates, times and offsets carry '-' and ':' that the iCalendar forms lack.
std::u16string upperAscii(std::u16string text);

std::u16string iCalendarForm(const std::u16string& kind, std::u16string text) {
  // RFC 6321 booleans are XML Schema's ("true"); iCalendar writes them in capitals.
  if (kind == u"boolean") return upperAscii(std::move(text));
  if (kind != u"date" && kind != u"date-time" && kind != u"time" && kind != u"utc-offset" && kind != u"until" &&
      kind != u"start" && kind != u"end") {
    return text;
  }
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u':' || (text[i] == u'-' && i > 0)) continue;
    out += text[i];
  }
  return out;
}

std::u16string upperAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return text;
}

}  // namespace

void SiXMLImport::startXCal(Frame parent, const std::u16string& name) {
  switch (parent) {
    case Frame::Property:
      if (name == u"parameters") {
        frames_.push_back(Frame::Parameters);
        return;
      }
      xCalValueInParameter_ = false;
      break;
    case Frame::Parameters: {
      xCalParameter_ = SiParameter{};
      // RFC 6321 names a parameter by its iCalendar name ("delegated-from", "language");
      // the older XML names ("delfrom", "lang") are read too.
      const auto* row = SiXMLMapper::findICal(upperAscii(name), SiXMLMapper::_ParameterMappings);
      if (row == nullptr) row = SiXMLMapper::findXml(name, SiXMLMapper::_ParameterMappings);
      xCalParameterMapped_ = row != nullptr || SiXMLMapper::isExtensionName(name);
      if (row != nullptr) {
        std::u16string iCalName;
        assignAscii(iCalName, row->iCalName);
        xCalParameter_.Name = SiText::name(iCalName);
      } else {
        xCalParameter_.Name = SiText::name(upperAscii(name));
      }
      if (!xCalParameterMapped_) report(DiagnosticKind::AttributeLeftOut, name);
      frames_.push_back(Frame::Parameter);
      return;
    }
    case Frame::Parameter:
      xCalValueInParameter_ = true;
      break;
    case Frame::Value:
      xCalPartName_ = name;
      xCalPartText_.clear();
      frames_.push_back(Frame::ValuePart);
      return;
    default:
      frames_.push_back(Frame::Inert);
      return;
  }
  xCalValueKind_ = name;
  xCalValueText_.clear();
  xCalParts_.clear();
  frames_.push_back(Frame::Value);
}

void SiXMLImport::endXCal(Frame frame) {
  switch (frame) {
    case Frame::ValuePart:
      xCalParts_.emplace_back(upperAscii(xCalPartName_), iCalendarForm(xCalPartName_, xCalPartText_));
      break;
    case Frame::Value: {
      std::u16string text = xCalValueText();
      if (xCalValueInParameter_) {
        xCalParameter_.Values.push_back(std::move(text));
        break;
      }
      // Text values in xCal are plain; the property's text is value text with its escapes
      // (resolved again when the property is made). So are values of a type no one knows
      // ("unknown"), but for a property kept verbatim: its "unknown" is the iCalendar text as
      // it stands (RFC 6321 5). Addresses and URIs take no escapes.
      const std::uint16_t valueType = SiValueDataType::getTypeFrom(upperAscii(xCalValueKind_));
      const bool asWritten = verbatim_ && upperAscii(xCalValueKind_) == u"UNKNOWN";
      if (!asWritten && SiValueDataType::isTextType(valueType) &&
          SiValueFormat::EscapingOf(valueType, {}) != SiEscaping::Verbatim) {
        text = SiValueFormat::EscapeValueText(text, SiEscaping::Text);
      }
      // The value element names the type; a type other than the property's default travels
      // as VALUE, as in the text form.
      const std::u16string type = upperAscii(xCalValueKind_);
      if (currentRow_ != nullptr && xCalValues_.empty() && SiValueDataType::getTypeFrom(type) != 0 &&
          SiValueDataType::getTypeFrom(type) != currentRow_->defaultType) {
        parameters_.push_back({u"VALUE", {type}});
      }
      xCalValues_.push_back(std::move(text));
      break;
    }
    case Frame::Parameter:
      if (xCalParameterMapped_ && !xCalParameter_.Values.empty()) parameters_.push_back(std::move(xCalParameter_));
      break;
    default:
      break;
  }
}

// A value element's text; a structured value ("recur", "period") from its parts.
std::u16string SiXMLImport::xCalValueText() {
  if (xCalParts_.empty()) return iCalendarForm(xCalValueKind_, xCalValueText_);
  std::u16string out;
  // RFC 6321 3.4.1.2: GEO's latitude and longitude.
  if (xCalValueKind_ == u"geo") {
    for (const auto& [part, text] : xCalParts_) out += (out.empty() ? u"" : u";") + text;
    return out;
  }
  if (xCalValueKind_ == u"period") {
    for (const auto& [part, text] : xCalParts_) out += (out.empty() ? u"" : u"/") + text;
    return out;
  }
  // RFC 6321 3.6.10: one element per BY value; consecutive ones of a name join with commas.
  for (std::size_t i = 0; i < xCalParts_.size(); ++i) {
    const bool same = i > 0 && xCalParts_[i].first == xCalParts_[i - 1].first;
    out += same ? u"," : (i > 0 ? u";" + xCalParts_[i].first + u"=" : xCalParts_[i].first + u"=");
    out += xCalParts_[i].second;
  }
  return out;
}

void SiXMLImport::endElement(const std::u16string& /*name*/) {
  if (skipDepth_ > 0) {
    --skipDepth_;
    return;
  }
  if (frames_.empty()) return;
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (frame >= Frame::Parameters) {
    endXCal(frame);
    return;
  }
  switch (frame) {
    case Frame::Component:
      setICalendarElement(u"BEGIN", {}, {}, Any(), SiXMLEntry::Close);
      if (listStack_.empty()) {
        currentList_ = nullptr;
      } else {
        currentList_ = listStack_.back();
        listStack_.pop_back();
      }
      currentName_.clear();
      currentRow_ = nullptr;
      levelRead();
      break;
    case Frame::Categories: {
      if (valueTooLong_) {
        report(DiagnosticKind::ValueTooLong, currentName_);
        categoryItems_.clear();
        currentName_.clear();
        valueTooLong_ = false;
        break;
      }
      // Items joined by commas; without items, the element's own text (the older drafts).
      std::u16string text;
      if (categoryItems_.empty()) {
        text = std::move(buffer_);
      } else {
        for (std::size_t i = 0; i < categoryItems_.size(); ++i) {
          if (i > 0) text += u',';
          text += categoryItems_[i];
        }
      }
      categoryItems_.clear();
      emitProperty(currentName_, text, std::move(parameters_));
      break;
    }
    case Frame::Item:
      if (valueTooLong_) {
        report(DiagnosticKind::ValueTooLong, u"ITEM");
        valueTooLong_ = false;
        break;
      }
      categoryItems_.push_back(buffer_);
      break;
    case Frame::Property:
      if (valueTooLong_) {
        report(DiagnosticKind::ValueTooLong, currentName_);
        currentName_.clear();
        parameters_.clear();
        xCalValues_.clear();
        valueTooLong_ = false;
      } else if (xCal_ && !xCalValues_.empty()) {
        std::u16string text;
        for (std::size_t i = 0; i < xCalValues_.size(); ++i) text += (i > 0 ? u"," : u"") + xCalValues_[i];
        xCalValues_.clear();
        emitProperty(currentName_, text, std::move(parameters_));
      } else {
        // buffer_ keeps its capacity for the next property; the worker makes the node's copy.
        emitProperty(currentName_, buffer_, std::move(parameters_));
      }
      break;
    default:
      break;
  }
  buffer_.clear();
}

void SiXMLImport::emitProperty(std::u16string_view name, std::u16string_view valueText,
                               std::vector<SiParameter>&& parameters) {
  // The value type comes from the grammar row and the VALUE parameter; the worker converts.
  std::uint16_t type = SiValueType::None;
  if (currentRow_ != nullptr && currentRow_->alternativeTypes == 0) {
    type = currentRow_->defaultType;  // no VALUE parameter can change it
  } else {
    SiContentLine line;
    line.Name.assign(name);
    line.Parameters = std::move(parameters);
    type = currentRow_ != nullptr ? GetDataType(*currentRow_, line) : GetDataType(currentList_, line);
    parameters = std::move(line.Parameters);
  }
  if (verbatim_) type = kVerbatimValue;
  verbatim_ = false;
  // The parameters move into a block of their count; the list keeps its buffer for the next.
  worker_->put(SiXMLEntry::Property, name, valueText, SiCompactVector<SiParameter>(std::move(parameters)), type);
  currentName_.clear();
  currentRow_ = nullptr;
  parameters_.clear();
}

void SiXMLImport::setICalendarElement(std::u16string name, std::u16string valueText,
                                      std::vector<SiParameter> parameters, Any /*value*/, std::uint16_t kind) {
  worker_->put(kind, name, valueText, SiCompactVector<SiParameter>(std::move(parameters)));
}

void SiXMLImport::levelRead() {
  if (service_ == nullptr) return;
  // A veto means nothing for a component read (no record is concerned); anything else a
  // listener raises passes through and ends the read.
  try {
    service_->LevelRead();
  } catch (const ScheduleProcessRecordVetoException&) {
  }
}

void SiXMLImport::report(DiagnosticKind kind, const std::u16string& name, const std::u16string& detail) {
  if (service_ == nullptr) return;
  SiDiagnosticsSink* sink = service_->getDiagnostics();
  if (sink == nullptr) return;
  SiDiagnostic d;
  d.Line = locator_ ? static_cast<std::uint64_t>(locator_->getLineNumber()) : 0;
  d.Kind = kind;
  d.Name = name;
  d.Detail = detail;
  sink->report(d);
}

// ---- the whole read ----

std::int32_t SiRealXMLImport::Read(const Reference<XInputStream>& input, SiPropertySequence& tree,
                                   SiFormatContext* service, const Reference<XMultiServiceFactory>& serviceManager,
                                   std::u16string* message) {
  auto say = [message](std::u16string text) {
    if (message != nullptr) *message = std::move(text);
  };
  if (!serviceManager) {
    say(u"no service manager to make the XML parser");
    return NoParser;
  }
  auto parser = Reference<XParser>::query(serviceManager->createInstance(kSaxParserService));
  if (!parser) {
    say(u"the service manager offers no XML parser (com.kel.vorn.xml.sax.Parser)");
    return NoParser;
  }
  const Reference<SiRealXMLImport> importer = make<SiRealXMLImport>(service);
  // Whatever ends the parse, the parser lets go of the importer and the worker is joined
  // before the importer can go.
  struct Guard {
    XParser* parser;
    SiRealXMLImport* importer;
    ~Guard() {
      try {
        parser->setDocumentHandler({});
      } catch (...) {
        // The parser is dropped next anyway.
      }
      importer->stopWorker();
    }
  } guard{parser.get(), importer.get()};
  parser->setDocumentHandler(Reference<XDocumentHandler>(importer.get()));
  InputSource source;
  source.aInputStream = input;
  try {
    parser->parseStream(source);
  } catch (const SAXParseException& e) {
    say(e.Message);
    return ParseError;
  } catch (const SAXException& e) {
    say(e.Message);
    return SaxError;
  } catch (const IOException& e) {
    say(e.Message);
    return IoError;
  }
  importer->finish();
  tree = importer->takeResult();
  return Done;
}

}  // namespace si
