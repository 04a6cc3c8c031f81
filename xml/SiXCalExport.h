// The xCal export: a property tree written as an RFC 6321 document through a SAX writer.
//
// The document: an XML declaration and the document element "icalendar" in the namespace
// "urn:ietf:params:xml:ns:icalendar-2.0", holding one "vcalendar" element per VCALENDAR. A
// component element holds a "properties" element with its properties and a "components"
// element with its components (each only when there is one), properties first whatever their
// order in the tree. Component, property and parameter elements are the lower-cased iCalendar
// names. Every property holds its parameters in a "parameters" element (each parameter an
// element of its own holding one typed value element per value) and then its value as typed
// value elements: "date-time", "date", "text", "recur" with one element per part and per BY
// value, "period" with "start" and "end" or "duration", "utc-offset", "geo" with "latitude"
// and "longitude", ... Dates, times and offsets take RFC 6321's separators ("2024-03-01",
// "2024-03-01T10:00:00Z", "+01:00"). The value element names the value type, so the VALUE
// parameter is not written, except for a type no table knows ("unknown" then, VALUE kept).
// A list value (EXDATE, RDATE, CATEGORIES, RESOURCES) is one value element per entry.
//
// The tree is in built form (SiiCalendarProperty.h): TEXT values are finished value text,
// whose escapes are resolved here (xCal text is plain); typed values are taken from Value,
// a value without one from its text. Only what the component grammar allows at its place is
// written. What is left out (an extension name that is no XML name) is reported.
//
// A recurrence rule's parts are written in the order of its value text (RFC 6321's schema
// lists them in a fixed order; the reader here takes any order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SiFormatContext.h"
#include "engine/SiValueTypes.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/Interface.h"
#include "platform/Sax.h"
#include "platform/Services.h"
#include "platform/Streams.h"
#include "xml/AttributeListImpl.h"

namespace si {

class SiXCalExport {
 public:
  enum Result : std::int32_t {
    Done = 0,
    SaxError = 1,  // the writer raised SAXException; the output holds what was written before
    NoWriter = 2,  // the service manager offers no usable "com.kel.vorn.xml.sax.Writer"
  };

  // The namespace of RFC 6321 documents.
  static const char16_t kNamespace[];

  SiXCalExport(SiFormatContext* service, Reference<XExtendedDocumentHandler> handler);

  // Writes `tree` onto `output` through a writer made by `serviceManager`. Errors other than
  // SAXException (the output stream's) pass through.
  static std::int32_t Write(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                            SiFormatContext* service, const Reference<XMultiServiceFactory>& serviceManager);

  // The document for `tree`.
  void WriteDocument(const SiPropertySequence& tree);

 private:
  void writeLevel(const SiDataTypeList* list, const SiPropertySequence& nodes);
  void writeComponent(const SiDataTypeList& row, const SiiCalendarProperty& node);
  // `verbatim`: a property kept as the line wrote it (not named by the grammar), its value an "unknown".
  void writeProperty(const SiDataTypeList& row, const SiiCalendarProperty& node, bool verbatim);
  // The "parameters" element of `node` (none when it has nothing to write).
  void writeParameters(const SiiCalendarProperty& node, bool keepValue);
  // The value elements of `node`, whose value type is `type` (0: unknown).
  void writeValue(const SiiCalendarProperty& node, const SiDataTypeList& row, std::uint16_t type);
  void writeRecur(std::u16string_view text);
  void writePeriod(std::u16string_view text);
  void textElement(const std::u16string& element, const std::u16string& text);
  void start(const std::u16string& element);
  void end(const std::u16string& element);
  void report(DiagnosticKind kind, std::u16string_view name, std::u16string_view detail);

  SiFormatContext* service_;
  Reference<XExtendedDocumentHandler> handler_;
  Reference<AttributeListImpl> empty_;
};

}  // namespace si
