/*
 * Writes a property tree as an RFC 6321 (xCal) document through SAX events. The static Write opens
 * the writer and WriteDocument sends the root element; writeLevel and writeComponent then call
 * each other down the tree. writeProperty sends a property's parameters first and its value after
 * them, with writeValue choosing the element by value type. Helpers at the top reshape dates,
 * times and offsets and hand back text of another shape unchanged. Each start() needs an end()
 * with the same name.
 */
#include "xml/SiXCalExport.h"

#include <utility>
#include <vector>

#include "engine/SiDiagnostics.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "xml/SiSaxWriterHandler.h"
#include "xml/SiXMLMapper.h"

namespace si {
namespace {

// Changes only A to Z, so the result does not depend on a locale: "DTSTART" gives "dtstart".
std::u16string lowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return out;
}

std::u16string widen(const char* ascii) {
  std::u16string out;
  // The step through unsigned char keeps a byte above 0x7F from being sign-extended where char is
  // signed: 0xE9 stays 0x00E9 and does not become 0xFFE9.
  for (; *ascii != '\0'; ++ascii) out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
  return out;
}

// An element name must be an XML name (XML 1.0 2.3: a letter or '_' first); a name that is
// not one would make the writer refuse the whole document.
bool isPlainXmlName(std::u16string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    // The first character must be a letter or '_'; digits, '-' and '.' may only follow. "x-2nd"
    // passes and "2nd" does not.
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

// True when `n` digits stand at `from`. A range running past the end gives false, so callers need
// not test the length first.
bool digits(std::u16string_view text, std::size_t from, std::size_t n) {
  if (from + n > text.size()) return false;
  for (std::size_t i = from; i < from + n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

// The RFC 6321 form of an iCalendar date, date-time or time text: "20240301" gives
// "2024-03-01", "20240301T100000Z" "2024-03-01T10:00:00Z", "100000" "10:00:00". A text of any
// other shape is written as it stands (the reader reports it as it would in the text form).
std::u16string timeForm(std::u16string_view text) {
  std::u16string out;
  std::size_t at = 0;
  // digits() has already shown eight characters, so when the size is not 8 there is a character at
  // index 8 to read.
  if (digits(text, 0, 8) && (text.size() == 8 || text[8] == u'T')) {
    out.append(text.substr(0, 4)).append(u"-").append(text.substr(4, 2)).append(u"-").append(text.substr(6, 2));
    if (text.size() == 8) return out;
    out += u'T';
    at = 9;
  }
  // When the time part does not fit, the original text is returned and the date already built in
  // `out` is dropped: "20240301T1" stays exactly that.
  if (!digits(text, at, 6)) return std::u16string(text);
  // The last substr has no length, so it takes the seconds and whatever follows them; this is how
  // the "Z" of a UTC time is kept.
  out.append(text.substr(at, 2)).append(u":").append(text.substr(at + 2, 2)).append(u":").append(text.substr(at + 4));
  return out;
}

// "+0100" gives "+01:00", "-013015" "-01:30:15"; another shape stays as it is.
std::u16string offsetForm(std::u16string_view text) {
  // The length is tested first because the sign is read from text[0]. Characters after the fifth
  // are taken as seconds and not checked.
  if (text.size() < 5 || (text[0] != u'+' && text[0] != u'-') || !digits(text, 1, 4)) return std::u16string(text);
  std::u16string out(text.substr(0, 3));
  out.append(u":").append(text.substr(3, 2));
  if (text.size() > 5) out.append(u":").append(text.substr(5));
  return out;
}

// The pieces are views into `text`, which must outlive them. Empty pieces are kept: "a,,b" gives
// three, and an empty text gives one empty piece, so the result is never empty.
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

// The lower-case name of value type `type` ("date-time"); empty for 0 and unknown codes.
std::u16string typeElement(std::uint16_t type) {
  for (const SiValueTypeName* t = aSiValueTypeNames; t->name != nullptr; ++t) {
    if (t->code == type) return lowerAscii(widen(t->name));
  }
  return {};
}

// The value element of a parameter value: addresses and URIs are typed, the rest is text.
std::u16string parameterValueElement(std::u16string_view name) {
  // These comparisons are exact, so a name in lower case is treated as text.
  if (name == u"DELEGATED-FROM" || name == u"DELEGATED-TO" || name == u"MEMBER" || name == u"SENT-BY") {
    return u"cal-address";
  }
  if (name == u"ALTREP" || name == u"DIR") return u"uri";
  return u"text";
}

}  // namespace

const char16_t SiXCalExport::kNamespace[] = u"urn:ietf:params:xml:ns:icalendar-2.0";

SiXCalExport::SiXCalExport(SiFormatContext* service, Reference<XExtendedDocumentHandler> handler)
    : service_(service), handler_(std::move(handler)), empty_(make<AttributeListImpl>()) {}

std::int32_t SiXCalExport::Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                 SiFormatContext* service, const Reference<XMultiServiceFactory>& serviceManager) {
  const Reference<XExtendedDocumentHandler> handler = SiOpenSaxWriter(serviceManager, output);
  if (!handler) return NoWriter;
  try {
    SiXCalExport exporter(service, handler);
    exporter.WriteDocument(tree);
  } catch (const SAXException&) {
    // An exception from any depth ends the whole walk, so elements open at that moment get no end
    // tag.
    return SaxError;
  }
  return Done;
}

void SiXCalExport::WriteDocument(const SiPropertySequence& tree) {
  handler_->startDocument();
  Reference<AttributeListImpl> root = make<AttributeListImpl>();
  // Declared as the default namespace on the root, it covers all elements below, which are written
  // without a prefix.
  root->addAttribute(u"xmlns", u"CDATA", kNamespace);
  handler_->startElement(u"icalendar", Reference<XAttributeList>(root.get()));
  handler_->ignorableWhitespace(u"");
  writeLevel(aSiStartList, tree);
  handler_->endElement(u"icalendar");
  handler_->ignorableWhitespace(u"");
  handler_->endDocument();
}

// Writes one level in passes. The first only finds out which wrappers are needed, the next writes
// the properties and the last the components. Properties therefore come first whatever the tree
// order: an event holding VALARM and then SUMMARY is written with SUMMARY ahead of the alarm.
void SiXCalExport::writeLevel(const SiDataTypeList* list, const SiPropertySequence& nodes) {
  bool anyProperty = false;
  bool anyComponent = false;
  for (const SiiCalendarProperty& node : nodes) {
    const bool component = node.Name == u"BEGIN";
    bool found = false;
    const SiDataTypeList& row = SiFindRow(list, component ? node.ValueText.view() : node.Name.view(), found);
    if (!found) {
      anyProperty = anyProperty || (!component && SiKeepsOtherProperties(list) && SiIsOtherProperty(node.Name.view()));
      continue;
    }
    if (component) {
      anyComponent = anyComponent || (row.children != nullptr && node.children() != nullptr);
    } else if (row.children == nullptr) {
      anyProperty = true;
    }
  }
  // The calendar's level has no wrappers of its own: the document holds the calendars.
  const bool top = list == aSiStartList;
  if (anyProperty && !top) {
    start(u"properties");
    for (const SiiCalendarProperty& node : nodes) {
      if (node.Name == u"BEGIN") continue;
      bool found = false;
      const SiDataTypeList& row = SiFindRow(list, node.Name.view(), found);
      if (found && row.children == nullptr) {
        writeProperty(row, node, false);
      } else if (!found && SiKeepsOtherProperties(list) && SiIsOtherProperty(node.Name.view())) {
        // Kept verbatim: an "unknown" value as the line wrote it, under a name the reader
        // takes back (an extension name or one of the XML table).
        if (SiXMLMapper::findICal(node.Name.view(), SiXMLMapper::_ComponentMappings) == nullptr &&
            !SiXMLMapper::isExtensionName(node.Name.view())) {
          report(DiagnosticKind::PropertyNotWritten, node.Name, u"no name the XML reader knows");
        } else {
          // The grammar has no row for this name, so the empty row stands in for it.
          writeProperty(aSiEmptyRow, node, true);
        }
      }
    }
    end(u"properties");
  }
  if (!anyComponent) return;
  if (!top) start(u"components");
  for (const SiiCalendarProperty& node : nodes) {
    // writeComponent dereferences children(), so nodes without them must be stopped here.
    if (node.Name != u"BEGIN" || node.children() == nullptr) continue;
    bool found = false;
    const SiDataTypeList& row = SiFindRow(list, node.ValueText.view(), found);
    if (found && row.children != nullptr) writeComponent(row, node);
  }
  if (!top) end(u"components");
}

// `row.children` is the grammar for the nested level. A component with nothing to write inside
// still gets its start and end tags.
void SiXCalExport::writeComponent(const SiDataTypeList& row, const SiiCalendarProperty& node) {
  const std::u16string element = lowerAscii(node.ValueText.view());
  start(element);
  writeLevel(row.children, *node.children());
  end(element);
}

void SiXCalExport::writeProperty(const SiDataTypeList& row, const SiiCalendarProperty& node, bool verbatim) {
  const std::u16string element = lowerAscii(node.Name.view());
  // Tested before start(), so a refused property leaves no element open.
  if (!isPlainXmlName(element)) {
    report(DiagnosticKind::PropertyNotWritten, node.Name, u"no XML element name");
    return;
  }
  const std::uint16_t type = SiValueDataType().GetDataType(row, node.Parameters);
  start(element);
  // A known type shows in the name of the value element, which makes VALUE redundant. With type 0
  // the parameter is kept, since an element named "unknown" would not tell the type.
  writeParameters(node, type == 0);
  if (verbatim) {
    // RFC 6321 5: a value of no known type is the iCalendar text as it stands.
    textElement(u"unknown", node.ValueText.str());
  } else {
    writeValue(node, row, type);
  }
  end(element);
}

void SiXCalExport::writeParameters(const SiiCalendarProperty& node, bool keepValue) {
  bool opened = false;
  for (const SiParameter& parameter : node.Parameters) {
    if (parameter.Name == u"VALUE" && !keepValue) continue;
    if (parameter.Values.empty()) continue;  // a parameter without '=' carries nothing
    const std::u16string element = lowerAscii(parameter.Name.view());
    if (!isPlainXmlName(element)) {
      report(DiagnosticKind::ParameterNotWritten, node.Name, parameter.Name + u" is no XML element name");
      continue;
    }
    // The wrapper is opened by the first parameter that passes the tests above, so a property
    // whose parameters are all skipped gets no empty "parameters" element.
    if (!opened) {
      start(u"parameters");
      opened = true;
    }
    const std::u16string valueElement = parameterValueElement(parameter.Name.view());
    handler_->startElement(element, Reference<XAttributeList>(empty_.get()));
    // Each value gets its own element: MEMBER with two addresses gives two "cal-address" elements.
    for (const SiText& value : parameter.Values) textElement(valueElement, value.str());
    end(element);
  }
  if (opened) end(u"parameters");
}

void SiXCalExport::writeValue(const SiiCalendarProperty& node, const SiDataTypeList& row, std::uint16_t type) {
  const Any& value = node.Value;
  // Typed time values are handled before `type` is looked at: the value itself decides between
  // "date" and "date-time". A sequence gives one element per entry, and an empty one gives none.
  if (const auto* time = value.get<SiTimeValue>()) {
    textElement(time->isDate() ? u"date" : u"date-time", timeForm(SiValueFormat::FormatTime(*time)));
    return;
  }
  if (const auto* times = value.get<Sequence<SiTimeValue>>()) {
    for (const SiTimeValue& entry : *times) {
      textElement(entry.isDate() ? u"date" : u"date-time", timeForm(SiValueFormat::FormatTime(entry)));
    }
    return;
  }
  const std::u16string text = SiValueFormat::ValueTextOf(node, row);
  switch (type) {
    case SiValueType::Date:
    case SiValueType::DateTime:
    case SiValueType::Time: {
      const std::u16string element = typeElement(type);
      // A list without a typed value (not read by this system's readers) goes entry by entry.
      for (std::u16string_view entry : split(text, u',')) textElement(element, timeForm(entry));
      return;
    }
    case SiValueType::UtcOffset:
      textElement(u"utc-offset", offsetForm(text));
      return;
    case SiValueType::Recur:
      writeRecur(text);
      return;
    case SiValueType::Period:
      // A list of periods becomes one "period" element per entry.
      for (std::u16string_view entry : split(text, u',')) writePeriod(entry);
      return;
    case SiValueType::Float:
      if (node.Name == u"GEO") {
        const std::vector<std::u16string_view> parts = split(text, u';');
        if (parts.size() == 2) {
          start(u"geo");
          textElement(u"latitude", std::u16string(parts[0]));
          textElement(u"longitude", std::u16string(parts[1]));
          end(u"geo");
          return;
        }
      }
      textElement(u"float", text);
      return;
    case SiValueType::Boolean:
      textElement(u"boolean", lowerAscii(text));  // XML Schema's form
      return;
    case SiValueType::Integer:
    case SiValueType::Duration:
    case SiValueType::Binary:
      textElement(typeElement(type), text);
      return;
    default:
      break;
  }
  // Text kinds: the tree's text is plain, as xCal text is; a list's commas separate entries.
  const std::u16string element = type == 0 ? u"unknown" : typeElement(type);
  // Only properties that SiIsTextListProperty names are split, so "WORK,HOME" in one of them gives
  // two "text" elements. In other texts a comma is part of the value and stays.
  if (type == SiValueType::Text && SiIsTextListProperty(node.Name.view())) {
    for (std::u16string_view entry : split(text, u',')) textElement(u"text", std::u16string(entry));
    return;
  }
  textElement(element, text);
}

// RFC 6321 3.6.10: one element per part, a BY part one element per value.
void SiXCalExport::writeRecur(std::u16string_view text) {
  start(u"recur");
  for (std::u16string_view part : split(text, u';')) {
    const std::size_t equals = part.find(u'=');
    // Skips a part without '=' or without a name, which includes the empty piece that split()
    // returns after a closing ';'.
    if (equals == std::u16string_view::npos || equals == 0) continue;
    const std::u16string name = lowerAscii(part.substr(0, equals));
    if (!isPlainXmlName(name)) continue;
    const std::u16string_view values = part.substr(equals + 1);
    // `name` is already in lower case here, so this test and the "by" test work for either case.
    // UNTIL holds a date or date-time and needs the dashed form.
    if (name == u"until") {
      textElement(name, timeForm(values));
    } else if (name.starts_with(u"by")) {
      for (std::u16string_view v : split(values, u',')) textElement(name, std::u16string(v));
    } else {
      textElement(name, std::u16string(values));
    }
  }
  end(u"recur");
}

// RFC 6321 3.6.9: a start and an end or a duration.
void SiXCalExport::writePeriod(std::u16string_view text) {
  // Without a slash the position is npos, and substr(0, npos) takes the whole text, so only
  // "start" is written.
  const std::size_t slash = text.find(u'/');
  start(u"period");
  textElement(u"start", timeForm(text.substr(0, slash)));
  if (slash != std::u16string_view::npos) {
    const std::u16string_view second = text.substr(slash + 1);
    // The first character tells the two forms apart: "PT1H" or "-PT1H" is a duration and is copied
    // as it stands, while "20240301T110000Z" is an end time and goes through timeForm().
    const bool duration = !second.empty() && (second[0] == u'P' || second[0] == u'+' || second[0] == u'-');
    textElement(duration ? u"duration" : u"end", duration ? std::u16string(second) : timeForm(second));
  }
  end(u"period");
}

// For elements that hold a value. No whitespace call comes between the start tag and the text,
// where it could become part of the value.
void SiXCalExport::textElement(const std::u16string& element, const std::u16string& text) {
  handler_->startElement(element, Reference<XAttributeList>(empty_.get()));
  handler_->characters(text);
  handler_->endElement(element);
  handler_->ignorableWhitespace(u"");
}

// For elements that hold other elements; whitespace after the start tag carries no meaning there.
void SiXCalExport::start(const std::u16string& element) {
  handler_->startElement(element, Reference<XAttributeList>(empty_.get()));
  handler_->ignorableWhitespace(u"");
}

void SiXCalExport::end(const std::u16string& element) {
  handler_->endElement(element);
  handler_->ignorableWhitespace(u"");
}

// Only passes the diagnostic on; the callers leave out the property or parameter themselves.
void SiXCalExport::report(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail) {
  SiDiagnostic d;
  d.Kind = kind;
  d.Name = name;
  d.Detail = detail;
  ReportTo(service_, d);
}

}  // namespace si
