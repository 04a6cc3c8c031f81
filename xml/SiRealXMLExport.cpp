/*
 * Turns a property tree into SAX events for the iCalendar XML draft. The static Write opens the
 * writer, WriteStart sends the frame, and the member Write walks one level against a grammar list,
 * coming back through writeComponent for each nested level. Properties end in writeCategories or
 * writeProperty. Two attribute lists are shared by the whole export: `empty_`, which must stay
 * empty, and `parameters_`, which is refilled for each property.
 */
#include "xml/SiRealXMLExport.h"

#include <algorithm>
#include <utility>

#include "engine/SiGrammar.h"
#include "engine/SiValueFormat.h"
#include "xml/SiSaxWriterHandler.h"

namespace si {
namespace {

// Extension names go out as they stand; one that is no XML name (XML 1.0 2.3: a letter or '_'
// first) would make the writer refuse the whole document, so it is left out instead.
bool isPlainXmlName(std::u16string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    // Digits, '-' and '.' are accepted only after the first character: "x-2nd" passes, "2nd" and
    // "-x" do not. Blanks, colons and letters outside ASCII are refused anywhere in the name.
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

}  // namespace

const char16_t SiRealXMLExport::kDocumentType[] =
    u"<!DOCTYPE iCalendar PUBLIC \"-//IETF//DTD ICALXML/iCalendar XML//EN\"\n"
    u"\"http://www.ietf.org/internet-drafts/draft-many-ical-xmldoc-01.txt\">";
const char16_t SiRealXMLExport::kComment[] = u" Korvex Plandra schedule: iCalendar in XML ";

SiRealXMLExport::SiRealXMLExport(SiFormatContext* service, Reference<XExtendedDocumentHandler> handler)
    : service_(service),
      handler_(std::move(handler)),
      empty_(make<AttributeListImpl>()),
      parameters_(make<AttributeListImpl>()) {}

std::int32_t SiRealXMLExport::Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                    SiFormatContext* service, const Reference<XMultiServiceFactory>& serviceManager) {
  // Without a writer the function returns before a single event is sent.
  const Reference<XExtendedDocumentHandler> handler = SiOpenSaxWriter(serviceManager, output);
  if (!handler) return NoWriter;
  try {
    SiRealXMLExport exporter(service, handler);
    (void)exporter.WriteStart(tree);
  } catch (const SAXException&) {
    return SaxError;
  }
  return Done;
}

bool SiRealXMLExport::WriteStart(const SiPropertySequence& tree) {
  handler_->startDocument();
  // XML wants the document type declaration ahead of the document element, so it must be sent
  // before the first startElement().
  handler_->unknown(kDocumentType);
  handler_->ignorableWhitespace(u"");
  handler_->comment(kComment);
  handler_->ignorableWhitespace(u"");
  handler_->startElement(u"iCalendar", Reference<XAttributeList>(empty_.get()));
  handler_->ignorableWhitespace(u"");
  (void)Write(aSiStartList, tree);
  handler_->endElement(u"iCalendar");
  handler_->ignorableWhitespace(u"");
  handler_->endDocument();
  return true;
}

bool SiRealXMLExport::Write(const SiDataTypeList* list, const SiPropertySequence& properties) {
  for (const SiiCalendarProperty& node : properties) {
    const bool component = node.Name == u"BEGIN";
    // A component is a node named BEGIN with its own name in ValueText, so BEGIN with VEVENT is
    // looked up as VEVENT.
    const std::u16string name = (component ? node.ValueText : node.Name).str();
    bool found = false;
    const SiDataTypeList& named = CheckLine(list, name, found);
    // Inside an event or a task a property the grammar does not name is one kept verbatim:
    // written as an element of its own name, its text the value as the line wrote it.
    const bool verbatim = !found && !component && SiKeepsOtherProperties(list) && SiIsOtherProperty(name);
    // What the grammar does not allow here and is not kept verbatim is left out without a report.
    // Past this line `named` is used only when the row was found.
    if (!found && !verbatim) continue;
    const SiDataTypeList& row = verbatim ? aSiEmptyRow : named;
    // A row with children describes a component. A plain property of that name, or a component
    // node without a child sequence, is skipped; writeComponent dereferences children() and relies
    // on this test.
    if (row.children != nullptr) {
      if (!component || node.children() == nullptr) continue;
      // A component without an XML name is left out together with everything below it.
      const SiXMLMapper::SiStringMapper* mapped = SiXMLMapper::findICal(name, SiXMLMapper::_ComponentMappings);
      if (mapped == nullptr) continue;
      writeComponent(row, std::u16string(mapped->xmlName, mapped->xmlName + std::char_traits<char>::length(mapped->xmlName)),
                     node);
      continue;
    }
    std::u16string element;
    std::u16string type;
    bool extension = false;
    if (!mapper_.MapiCalendartoXMLUStringFor(node.Name.str(), SiXMLMapper::_ComponentMappings, element, type, extension)) {
      if (verbatim) report(DiagnosticKind::PropertyNotWritten, node.Name, u"no XML element name");
      continue;
    }
    // An extension name comes from the tree and not from a table, so it has to be tested before it
    // becomes an element name.
    if (extension && !isPlainXmlName(element)) {
      report(DiagnosticKind::PropertyNotWritten, node.Name, u"no XML element name");
      continue;
    }
    if (element == u"categories") {
      writeCategories(node);
    } else {
      writeProperty(element, node, row, verbatim);
    }
  }
  return true;
}

// Sends one component and its nested level. `node` must have children.
void SiRealXMLExport::writeComponent(const SiDataTypeList& row, const std::u16string& element,
                                     const SiiCalendarProperty& node) {
  const SiPropertySequence& children = *node.children();
  Reference<AttributeListImpl> attributes = empty_;
  if (element == u"ical") {
    // The calendar element needs a list of its own: filling `empty_` would put these attributes on
    // later elements as well. The list must be complete before startElement(), which sends it with
    // the start tag.
    attributes = make<AttributeListImpl>();
    (void)FillAttributeWithICALProperties(row.children, children, *attributes);
  }
  handler_->startElement(element, Reference<XAttributeList>(attributes.get()));
  handler_->ignorableWhitespace(u"");
  (void)Write(row.children, children);
  handler_->endElement(element);
  handler_->ignorableWhitespace(u"");
}

// The categories are split at every comma, each piece without its leading blanks and escaped
// as TEXT (this format's texts carry the iCalendar escapes); the node's parameters are not
// written.
void SiRealXMLExport::writeCategories(const SiiCalendarProperty& node) {
  const std::u16string_view text = node.ValueText;
  const Reference<XAttributeList> none(empty_.get());
  handler_->startElement(u"categories", none);
  handler_->ignorableWhitespace(u"");
  std::size_t from = 0;
  // Each round sends one piece, and the last is the one with no comma after it. "A, B" gives the
  // items "A" and "B"; "A," gives "A" and an empty item; an empty text gives one empty item.
  for (;;) {
    const std::size_t comma = text.find(u',', from);
    std::u16string_view piece = text.substr(from, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - from);
    // For a piece of blanks only, or an empty one, the search returns npos. Taking the smaller of
    // that and the size removes the whole piece and never more than it holds.
    piece.remove_prefix(std::min(piece.find_first_not_of(u' '), piece.size()));
    handler_->startElement(u"item", none);
    handler_->characters(SiValueFormat::EscapeValueText(piece, SiEscaping::Text));
    handler_->endElement(u"item");
    handler_->ignorableWhitespace(u"");
    if (comma == std::u16string::npos) break;
    from = comma + 1;
  }
  handler_->endElement(u"categories");
  handler_->ignorableWhitespace(u"");
}

void SiRealXMLExport::writeProperty(const std::u16string& element, const SiiCalendarProperty& node,
                                    const SiDataTypeList& row, bool verbatim) {
  // The list still holds the previous property's parameters. Left in place, they would be written
  // again and would make has() refuse new ones as duplicates.
  parameters_->clear();
  for (const SiParameter& parameter : node.Parameters) {
    std::u16string attribute;
    std::u16string type;
    bool extension = false;
    if (!mapper_.MapiCalendartoXMLUStringFor(parameter.Name.str(), SiXMLMapper::_ParameterMappings, attribute, type,
                                             extension)) {
      report(DiagnosticKind::ParameterNotWritten, node.Name, parameter.Name);
      continue;
    }
    if (extension && !isPlainXmlName(attribute)) {
      report(DiagnosticKind::ParameterNotWritten, node.Name, parameter.Name + u" is no XML attribute name");
      continue;
    }
    // XML 1.0 3.1: an attribute appears once per start tag.
    if (parameters_->has(attribute)) {
      report(DiagnosticKind::ParameterNotWritten, node.Name, parameter.Name + u" given twice");
      continue;
    }
    std::u16string value;
    // Several values share one attribute, joined by commas: "A" and "B" become "A,B". A parameter
    // without values becomes an empty attribute.
    for (std::size_t i = 0; i < parameter.Values.size(); ++i) {
      if (i > 0) value += u',';
      value += parameter.Values[i].view();
    }
    parameters_->addAttribute(std::move(attribute), std::move(type), std::move(value));
  }
  handler_->startElement(element, Reference<XAttributeList>(parameters_.get()));
  // A property kept verbatim holds its text as the line wrote it, escapes and all.
  handler_->characters(verbatim ? node.ValueText.str() : SiValueFormat::EscapedValueTextOf(node, row));
  handler_->endElement(element);
  handler_->ignorableWhitespace(u"");
}

// Collects attributes for the calendar's start tag from its direct children. Children that `list`
// does not name are passed over.
bool SiRealXMLExport::FillAttributeWithICALProperties(const SiDataTypeList* list, const SiPropertySequence& children,
                                                      AttributeListImpl& attributes) {
  for (const SiiCalendarProperty& child : children) {
    bool found = false;
    (void)CheckLine(list, child.Name, found);
    if (!found) continue;
    std::u16string name;
    std::u16string type;
    bool extension = false;
    if (!mapper_.MapiCalendartoXMLUStringFor(child.Name.str(), SiXMLMapper::_iCalComponentMappings, name, type, extension)) {
      break;
    }
    // A start tag can carry an attribute once, so the first of two METHOD properties is kept and
    // the second is reported.
    if (attributes.has(name)) {
      report(DiagnosticKind::PropertyNotWritten, child.Name, u"given twice in the calendar");
      continue;
    }
    // The value is taken from ValueText as it stands, without the escaping that writeProperty
    // applies to element text.
    attributes.addAttribute(std::move(name), std::move(type), child.ValueText.str());
  }
  return true;
}

// Does nothing when there is no service or the service has no sink, so the callers need not check.
// The export goes on either way.
void SiRealXMLExport::report(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail) {
  if (service_ == nullptr) return;
  SiDiagnosticsSink* sink = service_->getDiagnostics();
  if (sink == nullptr) return;
  SiDiagnostic d;
  d.Kind = kind;
  d.Name = name;
  d.Detail = detail;
  sink->report(d);
}

}  // namespace si
