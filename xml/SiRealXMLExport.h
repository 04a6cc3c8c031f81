// The XML export: a property tree written as an XML iCalendar document through a SAX writer.
//
// The document: an XML declaration, a document type declaration naming the iCalendar XML
// DTD (never fetched by anyone reading it back), a comment naming the product, and the
// document element "iCalendar" holding one "ical" element per VCALENDAR. Only what the
// component grammar allows at its place is written, in tree order; the calendar's PRODID,
// VERSION, METHOD and CALSCALE become attributes of "ical", CATEGORIES one "item" element per
// category, other properties one element each (named by SiXMLMapper) with one attribute per
// parameter and the ValueText as text, escapes included. What the export leaves out beyond
// the grammar (a parameter no table names, a second parameter of the same name) is reported.
#pragma once

#include <cstdint>

#include "engine/SiDiagnostics.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "engine/SiFormatContext.h"
#include "platform/Interface.h"
#include "platform/Sax.h"
#include "platform/Services.h"
#include "platform/Streams.h"
#include "xml/AttributeListImpl.h"
#include "xml/SiXMLMapper.h"

namespace si {

class SiRealXMLExport : public SiiCalendarContainer {
 public:
  enum Result : std::int32_t {
    Done = 0,
    SaxError = 1,  // the writer raised SAXException; the output holds what was written before
    NoWriter = 2,  // the service manager offers no usable "com.kel.vorn.xml.sax.Writer"
  };

  // The text of the document type declaration and of the comment that every export writes.
  static const char16_t kDocumentType[];
  static const char16_t kComment[];

  SiRealXMLExport(SiFormatContext* service, Reference<XExtendedDocumentHandler> handler);

  // Writes `tree` onto `output` through a writer made by `serviceManager`. Errors other than
  // SAXException (the output stream's) pass through.
  static std::int32_t Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                            SiFormatContext* service, const Reference<XMultiServiceFactory>& serviceManager);

  // The frame and the tree walk; true.
  bool WriteStart(const SiPropertySequence& tree);
  // One level of the tree against `list`; true.
  bool Write(const SiDataTypeList* list, const SiPropertySequence& properties);
  // Adds the calendar properties among `children` that `list` names as attributes; true.
  bool FillAttributeWithICALProperties(const SiDataTypeList* list, const SiPropertySequence& children,
                                       AttributeListImpl& attributes);

 private:
  void writeComponent(const SiDataTypeList& row, const std::u16string& element, const SiiCalendarProperty& node);
  void writeCategories(const SiiCalendarProperty& node);
  // One property as an element; its text is its value text (SiValueFormat::ValueTextOf).
  // `verbatim`: a property kept verbatim (SiIsOtherProperty), its text written as it stands.
  void writeProperty(const std::u16string& element, const SiiCalendarProperty& node, const SiDataTypeList& row,
                     bool verbatim);
  void report(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail);

  SiFormatContext* service_;
  Reference<XExtendedDocumentHandler> handler_;
  SiXMLMapper mapper_;
  Reference<AttributeListImpl> empty_;
  Reference<AttributeListImpl> parameters_;
};

}  // namespace si
