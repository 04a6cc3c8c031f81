#include "jcal/SiJCalWriter.h"

#include <rapidjson/writer.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SiGrammar.h"
#include "engine/SiValueConverter.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "jcal/SiJCalValues.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

// RapidJSON's output stream over an XOutputStream, in blocks.
class JsonOutput {
 public:
  using Ch = char;

  explicit JsonOutput(Reference<XOutputStream> stream) : stream_(std::move(stream)) { buffer_.reserve(kBlock); }

  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kBlock) drain();
  }
  // RapidJSON flushes at the end of every top-level value; the document is flushed once, at
  // its end (finish).
  void Flush() {}

  void raw(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) drain();
  }
  void indent(std::size_t n) { buffer_.append(n, ' '); }
  void finish() {
    drain();
    stream_->flush();
  }

 private:
  void drain() {
    if (buffer_.empty()) return;
    const Sequence<std::int8_t> block(reinterpret_cast<const std::int8_t*>(buffer_.data()),
                                      static_cast<std::int32_t>(buffer_.size()));
    buffer_.clear();
    stream_->writeBytes(block);
  }

  static constexpr std::size_t kBlock = 64 * 1024;
  Reference<XOutputStream> stream_;
  std::string buffer_;
};

std::u16string lowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return out;
}

bool equalsIgnoringCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    if (c != upper[i]) return false;
  }
  return true;
}

std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    out.push_back(text.substr(from, at == std::u16string_view::npos ? std::u16string_view::npos : at - from));
    if (at == std::u16string_view::npos) return out;
    from = at + 1;
  }
}

bool isDuration(std::u16string_view text) {
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) text.remove_prefix(1);
  return !text.empty() && text[0] == u'P';
}

// The types whose values a reader converts to a typed value (a PERIOD or BINARY has none).
bool holdsTypedValue(std::uint16_t type) {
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
      return true;
    default:
      return false;
  }
}

// True when `text`, the text of `node` with no typed value beside it (a reader's malformed
// value, or a rule the export keeps as its text), holds no value of `type` for the reader.
bool holdsNoValue(const SiiCalendarProperty& node, std::u16string_view text, std::uint16_t type) {
  SiValueConverter converter;
  converter.initConverter(text, type);
  if (type == SiValueType::Date || type == SiValueType::DateTime) {
    (void)converter.convertTime(type, SiZoneParameter(std::span<const SiParameter>(node.Parameters.data(), node.Parameters.size())),
                                SiIsTimeListProperty(node.Name.view()));
  } else {
    (void)converter.convertValue(type);
  }
  return converter.malformed();
}

class Document {
 public:
  explicit Document(JsonOutput& out) : out_(out), json_(out) {}

  void write(const SiPropertySequence& tree);

 private:
  void component(const SiDataTypeList& row, const SiiCalendarProperty& node, std::size_t indent);
  void property(const SiDataTypeList& row, const SiiCalendarProperty& node);
  void parameters(const SiiCalendarProperty& node);
  [[nodiscard]] std::u16string typeName(const SiiCalendarProperty& node, std::uint16_t type) const;
  void value(const SiiCalendarProperty& node, const SiDataTypeList& row, std::uint16_t type);
  void recur(std::u16string_view text);
  void texts(const SiiCalendarProperty& node, std::u16string_view text);
  void number(std::u16string_view text);
  void string(std::u16string_view text);
  void key(std::u16string_view text);
  // A name or a text of the document frame, as a value of its own.
  void standalone(std::u16string_view text);
  const std::string& utf8(std::u16string_view text);

  JsonOutput& out_;
  rapidjson::Writer<JsonOutput> json_;
  SiValueDataType types_;
  std::string bytes_;
};

void Document::write(const SiPropertySequence& tree) {
  std::vector<const SiiCalendarProperty*> calendars;
  for (const SiiCalendarProperty& node : tree) {
    bool found = false;
    const SiDataTypeList& row = SiFindRow(aSiStartList, node.ValueText.view(), found);
    if (node.Name == u"BEGIN" && node.children() != nullptr && found && row.children != nullptr) {
      calendars.push_back(&node);
    }
  }
  bool found = false;
  const SiDataTypeList& calendar = SiFindRow(aSiStartList, u"VCALENDAR", found);
  if (calendars.size() == 1) {
    component(calendar, *calendars.front(), 0);
    out_.raw("\n");
    return;
  }
  // Several calendars (or none) make a list of them.
  out_.raw("[");
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    out_.raw(i == 0 ? "\n" : ",\n");
    out_.indent(2);
    component(calendar, *calendars[i], 2);
  }
  out_.raw(calendars.empty() ? "]\n" : "\n]\n");
}

// RFC 7265 3.3: [name, [properties], [components]].
void Document::component(const SiDataTypeList& row, const SiiCalendarProperty& node, std::size_t indent) {
  const SiPropertySequence& children = *node.children();
  out_.raw("[");
  standalone(lowerAscii(node.ValueText.view()));
  out_.raw(",\n");
  out_.indent(indent + 2);
  out_.raw("[");
  bool any = false;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name == u"BEGIN") continue;
    bool found = false;
    const SiDataTypeList& childRow = SiFindRow(row.children, child.Name.view(), found);
    // A property kept verbatim goes as an "unknown" value: the iCalendar text as it stands
    // (RFC 7265 5.1).
    const bool verbatim = !found && SiKeepsOtherProperties(row.children) && SiIsOtherProperty(child.Name.view());
    if ((!found && !verbatim) || childRow.children != nullptr) continue;
    out_.raw(any ? ",\n" : "\n");
    out_.indent(indent + 4);
    if (verbatim) {
      json_.Reset(out_);
      json_.StartArray();
      string(lowerAscii(child.Name.view()));
      parameters(child);
      // Its VALUE parameter, if it has one, goes as the type element, as for any property.
      std::u16string type = u"unknown";
      for (const SiParameter& parameter : child.Parameters) {
        if (parameter.Name == u"VALUE" && !parameter.Values.empty() && !parameter.Values.front().empty()) {
          type = lowerAscii(parameter.Values.front().view());
        }
      }
      string(type);
      string(child.ValueText.view());
      json_.EndArray();
    } else {
      property(childRow, child);
    }
    any = true;
  }
  if (any) {
    out_.raw("\n");
    out_.indent(indent + 2);
  }
  out_.raw("],\n");
  out_.indent(indent + 2);
  out_.raw("[");
  any = false;
  for (const SiiCalendarProperty& child : children) {
    if (child.Name != u"BEGIN" || child.children() == nullptr) continue;
    bool found = false;
    const SiDataTypeList& childRow = SiFindRow(row.children, child.ValueText.view(), found);
    if (!found || childRow.children == nullptr) continue;
    out_.raw(any ? ",\n" : "\n");
    out_.indent(indent + 4);
    component(childRow, child, indent + 4);
    any = true;
  }
  if (any) {
    out_.raw("\n");
    out_.indent(indent + 2);
  }
  out_.raw("]\n");
  out_.indent(indent);
  out_.raw("]");
}

// RFC 7265 3.4: [name, {parameters}, type, value, ...].
void Document::property(const SiDataTypeList& row, const SiiCalendarProperty& node) {
  const std::uint16_t type =
      types_.GetDataType(row, std::span<const SiParameter>(node.Parameters.data(), node.Parameters.size()));
  json_.Reset(out_);
  json_.StartArray();
  string(lowerAscii(node.Name.view()));
  parameters(node);
  string(typeName(node, type));
  value(node, row, type);
  json_.EndArray();
}

// RFC 7265 3.5: the parameters by their lower-case names; VALUE goes as the type element.
void Document::parameters(const SiiCalendarProperty& node) {
  json_.StartObject();
  for (const SiParameter& parameter : node.Parameters) {
    if (parameter.Name == u"VALUE") continue;
    key(lowerAscii(parameter.Name.view()));
    if (parameter.Values.size() == 1) {
      string(parameter.Values.front().view());
      continue;
    }
    json_.StartArray();
    for (const SiText& v : parameter.Values) string(v.view());
    json_.EndArray();
  }
  json_.EndObject();
}

std::u16string Document::typeName(const SiiCalendarProperty& node, std::uint16_t type) const {
  const Any& v = node.Value;
  if (const auto* time = v.get<SiTimeValue>()) return time->isDate() ? u"date" : u"date-time";
  if (const auto* times = v.get<Sequence<SiTimeValue>>(); times != nullptr && times->hasElements()) {
    return (*times)[0].isDate() ? u"date" : u"date-time";
  }
  // A VALUE the grammar does not follow (LOCATION;VALUE=URI) is kept as the type all the same.
  for (const SiParameter& parameter : node.Parameters) {
    if (parameter.Name == u"VALUE" && !parameter.Values.empty() && !parameter.Values.front().empty()) {
      return lowerAscii(parameter.Values.front().view());
    }
  }
  return type != 0 ? fromUtf8(SiJCalValues::TypeName(type)) : u"unknown";
}

void Document::value(const SiiCalendarProperty& node, const SiDataTypeList& row, std::uint16_t type) {
  const Any& typed = node.Value;
  if (const auto* time = typed.get<SiTimeValue>()) {
    string(SiJCalValues::TimeForm(SiValueFormat::FormatTime(*time)));
    return;
  }
  if (const auto* times = typed.get<Sequence<SiTimeValue>>()) {
    for (const SiTimeValue& entry : *times) string(SiJCalValues::TimeForm(SiValueFormat::FormatTime(entry)));
    return;
  }
  const std::u16string text = SiValueFormat::ValueTextOf(node, row);
  if (!typed.hasValue() && !text.empty() && holdsTypedValue(type) && holdsNoValue(node, text, type)) {
    // No reader finds a value of its type in the text: kept as it stands, it reads back so.
    string(text);
    return;
  }
  switch (type) {
    case SiValueType::Date:
    case SiValueType::DateTime:
    case SiValueType::Time:
      // A list held as text (no reader of this system makes one) goes entry by entry.
      for (std::u16string_view entry : split(text, u',')) string(SiJCalValues::TimeForm(entry));
      return;
    case SiValueType::UtcOffset:
      string(SiJCalValues::OffsetForm(text));
      return;
    case SiValueType::Recur:
      recur(text);
      return;
    case SiValueType::Period:
      // RFC 7265 3.6.9.
      for (std::u16string_view entry : split(text, u',')) {
        const std::size_t slash = entry.find(u'/');
        json_.StartArray();
        string(SiJCalValues::TimeForm(entry.substr(0, slash)));
        if (slash != std::u16string_view::npos) {
          const std::u16string_view end = entry.substr(slash + 1);
          string(isDuration(end) ? std::u16string(end) : SiJCalValues::TimeForm(end));
        }
        json_.EndArray();
      }
      return;
    case SiValueType::Float:
      if (node.Name == u"GEO") {
        // RFC 7265 3.4.1.2: [latitude, longitude].
        const std::vector<std::u16string_view> parts = split(text, u';');
        if (parts.size() == 2) {
          json_.StartArray();
          number(parts[0]);
          number(parts[1]);
          json_.EndArray();
          return;
        }
      }
      number(text);
      return;
    case SiValueType::Integer:
      number(text);
      return;
    case SiValueType::Boolean:
      if (equalsIgnoringCase(text, u"TRUE") || equalsIgnoringCase(text, u"FALSE")) {
        json_.Bool(equalsIgnoringCase(text, u"TRUE"));
      } else {
        string(text);
      }
      return;
    case SiValueType::Duration:
    case SiValueType::Binary:
      string(text);
      return;
    default:
      texts(node, text);
      return;
  }
}

// Text kinds: TEXT, CAL-ADDRESS, URI and values of a type no one knows.
void Document::texts(const SiiCalendarProperty& node, std::u16string_view text) {
  // RFC 7265 3.4.1.1: the properties whose values are lists of texts, one JSON value each.
  if (SiIsTextListProperty(node.Name.view())) {
    for (std::u16string_view entry : split(text, u',')) string(entry);
    return;
  }
  if (node.Name == u"REQUEST-STATUS") {
    // RFC 7265 3.4.1.3: the status code, its description and the data it concerns.
    json_.StartArray();
    for (std::u16string_view part : split(text, u';')) string(part);
    json_.EndArray();
    return;
  }
  string(text);
}

// RFC 7265 3.6.10: the rule's parts as members, in the rule's order.
void Document::recur(std::u16string_view text) {
  json_.StartObject();
  for (std::u16string_view part : split(text, u';')) {
    const std::size_t equals = part.find(u'=');
    if (equals == std::u16string_view::npos || equals == 0) continue;
    const std::u16string name = lowerAscii(part.substr(0, equals));
    const std::u16string_view values = part.substr(equals + 1);
    key(name);
    if (name == u"until") {
      string(SiJCalValues::TimeForm(values));
    } else if (name == u"count" || name == u"interval") {
      number(values);
    } else if (name.starts_with(u"by")) {
      const bool numeric = name != u"byday";
      const std::vector<std::u16string_view> entries = split(values, u',');
      if (entries.size() > 1) json_.StartArray();
      for (std::u16string_view entry : entries) numeric ? number(entry) : string(entry);
      if (entries.size() > 1) json_.EndArray();
    } else {
      string(values);
    }
  }
  json_.EndObject();
}

// A number as JSON has it; a text JSON cannot carry as a number stays a string.
void Document::number(std::u16string_view text) {
  std::string n = utf8(text);
  if (!SiJCalValues::IsJsonNumber(n)) {
    // The text form's own shapes of a number: "+5", ".5", "5."
    if (!n.empty() && n[0] == '+') n.erase(0, 1);
    const std::size_t digits = !n.empty() && n[0] == '-' ? 1 : 0;
    if (n.size() > digits && n[digits] == '.') n.insert(digits, "0");
    if (!n.empty() && n.back() == '.') n.pop_back();
    // Leading zeros ("007").
    while (n.size() > digits + 1 && n[digits] == '0' && n[digits + 1] >= '0' && n[digits + 1] <= '9') n.erase(digits, 1);
  }
  if (SiJCalValues::IsJsonNumber(n)) {
    json_.RawValue(n.data(), n.size(), rapidjson::kNumberType);
  } else {
    string(text);
  }
}

void Document::string(std::u16string_view text) {
  const std::string& bytes = utf8(text);
  json_.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
}

void Document::key(std::u16string_view text) {
  const std::string& bytes = utf8(text);
  json_.Key(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
}

void Document::standalone(std::u16string_view text) {
  json_.Reset(out_);
  string(text);
}

const std::string& Document::utf8(std::u16string_view text) {
  bytes_.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      bytes_ += static_cast<char>(c);
      continue;
    }
    if (utf8::isHighSurrogate(c) && i + 1 < text.size() && utf8::isLowSurrogate(text[i + 1])) {
      c = utf8::fromSurrogates(text[i], text[i + 1]);
      ++i;
    } else if (utf8::isSurrogate(c)) {
      c = 0xFFFD;
    }
    utf8::append(bytes_, c);
  }
  return bytes_;
}

}  // namespace

void SiJCalWriter::Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree) {
  if (!output) return;
  JsonOutput out(output);
  Document document(out);
  document.write(tree);
  out.finish();
}

}  // namespace si
