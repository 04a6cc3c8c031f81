// The SAX interfaces of the runtime: a document handler that receives the events of an XML
// parse, the attribute list handed with each start tag, the parser and writer services, and
// their exceptions.
//
// The parser service "com.kel.vorn.xml.sax.Parser" (XParser) reads a document from the input
// stream of an InputSource and calls its document handler on the calling thread, event by
// event; the text between two pieces of markup comes in one characters call, or in several
// for a text longer than kMaxXmlTextPiece (platform/InputLimits.h). It never reads anything but that stream: no external entity, no external DTD, no
// network, no file. Malformed XML raises SAXParseException (with the line and column), a
// document that declares or references an external entity or expands entities beyond the
// parser's bounds raises SAXParseException too, an error of the input stream passes through as
// IOException, and an exception raised by the document handler ends the parse and passes
// through unchanged.
//
// The writer service "com.kel.vorn.xml.sax.Writer" (XExtendedDocumentHandler and
// XActiveDataSource) turns the events it receives into a well-formed UTF-8 document on the
// output stream set with setOutputStream. It escapes what XML requires and adds line breaks and
// indentation only between elements, never inside an element that holds text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Streams.h"

namespace si {

inline constexpr char16_t kSaxParserService[] = u"com.kel.vorn.xml.sax.Parser";
inline constexpr char16_t kSaxWriterService[] = u"com.kel.vorn.xml.sax.Writer";

// A SAX error raised by a document handler or a writer.
SI_RUNTIME_EXCEPTION(SAXException, Exception);

// Malformed or refused input, with the position where the parser stopped (1-based line and
// column; 0 when unknown).
class SI_RUNTIME_API SAXParseException : public SAXException {
 public:
  SAXParseException(std::u16string message, std::int32_t line, std::int32_t column)
      : SAXException(std::move(message)), LineNumber(line), ColumnNumber(column) {}
  SAXParseException(const SAXParseException&) = default;
  SAXParseException(SAXParseException&&) = default;
  SAXParseException& operator=(const SAXParseException&) = default;
  SAXParseException& operator=(SAXParseException&&) = default;
  ~SAXParseException() override;

  std::u16string PublicId;
  std::u16string SystemId;
  std::int32_t LineNumber = 0;
  std::int32_t ColumnNumber = 0;
};

// The document to parse: its bytes, and what the caller knows of it (may all be empty).
struct InputSource {
  Reference<XInputStream> aInputStream;
  std::u16string sEncoding;
  std::u16string sPublicId;
  std::u16string sSystemId;
};

class SI_RUNTIME_API XAttributeList : public XInterface {
  SI_INTERFACE(XAttributeList, XInterface)
  // The number of entries, in full width: a start tag may hold more than 32 767.
  virtual std::int32_t getLength() = 0;
  // The entry at index i; an empty string when i is not in 0 to getLength()-1.
  virtual std::u16string getNameByIndex(std::int32_t i) = 0;
  virtual std::u16string getTypeByIndex(std::int32_t i) = 0;
  virtual std::u16string getValueByIndex(std::int32_t i) = 0;
  // The first entry named exactly `name`; an empty string when there is none.
  virtual std::u16string getTypeByName(const std::u16string& name) = 0;
  virtual std::u16string getValueByName(const std::u16string& name) = 0;
};

// The same list read in place: views of the names and values the list holds, without a
// string made per call. The parser's lists offer it (found through queryInterface); the views
// are valid while the list is (during the startElement call that hands it out).
class SI_RUNTIME_API XAttributeListInPlace : public XInterface {
  SI_INTERFACE(XAttributeListInPlace, XInterface)
  virtual std::int32_t getLength() = 0;
  // The entry at index i; an empty view when i is not in 0 to getLength()-1.
  virtual std::u16string_view getNameViewByIndex(std::int32_t i) = 0;
  virtual std::u16string_view getValueViewByIndex(std::int32_t i) = 0;
};

// Where the parser stands: valid during a handler call only.
class SI_RUNTIME_API XLocator : public XInterface {
  SI_INTERFACE(XLocator, XInterface)
  virtual std::int32_t getColumnNumber() = 0;
  virtual std::int32_t getLineNumber() = 0;
  virtual std::u16string getPublicId() = 0;
  virtual std::u16string getSystemId() = 0;
};

class SI_RUNTIME_API XDocumentHandler : public XInterface {
  SI_INTERFACE(XDocumentHandler, XInterface)
  virtual void startDocument() = 0;
  virtual void endDocument() = 0;
  virtual void startElement(const std::u16string& name, const Reference<XAttributeList>& attributes) = 0;
  virtual void endElement(const std::u16string& name) = 0;
  virtual void characters(const std::u16string& text) = 0;
  virtual void ignorableWhitespace(const std::u16string& whitespace) = 0;
  virtual void processingInstruction(const std::u16string& target, const std::u16string& data) = 0;
  virtual void setDocumentLocator(const Reference<XLocator>& locator) = 0;
};

class SI_RUNTIME_API XExtendedDocumentHandler : public XDocumentHandler {
  SI_INTERFACE(XExtendedDocumentHandler, XDocumentHandler)
  virtual void startCDATA() = 0;
  virtual void endCDATA() = 0;
  virtual void comment(const std::u16string& text) = 0;
  // The writer may break the line here; a parser never calls it.
  virtual void allowLineBreak() = 0;
  // Markup the writer puts out as it stands (a document type declaration).
  virtual void unknown(const std::u16string& text) = 0;
};

class SI_RUNTIME_API XParser : public XInterface {
  SI_INTERFACE(XParser, XInterface)
  // Parses the whole document; see the header comment for what is raised.
  virtual void parseStream(const InputSource& source) = 0;
  virtual void setDocumentHandler(const Reference<XDocumentHandler>& handler) = 0;
};

class SI_RUNTIME_API XActiveDataSource : public XInterface {
  SI_INTERFACE(XActiveDataSource, XInterface)
  virtual void setOutputStream(const Reference<XOutputStream>& stream) = 0;
  virtual Reference<XOutputStream> getOutputStream() = 0;
};

}  // namespace si
