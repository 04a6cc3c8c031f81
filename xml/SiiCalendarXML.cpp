/*
 * Adapts the XML reader and the two XML writers to the tree-format interface. Each operation makes
 * one static call and turns its integer result into true or false; a result other than Done also
 * becomes one diagnostic sent to the context.
 */
#include "xml/SiiCalendarXML.h"

#include <utility>

#include "platform/ServiceManager.h"
#include "xml/SiRealXMLExport.h"
#include "xml/SiXCalExport.h"
#include "xml/SiXMLImport.h"

namespace si {

SiiCalendarXML::SiiCalendarXML(Reference<XMultiServiceFactory> serviceManager, Dialect dialect)
    : serviceManager_(std::move(serviceManager)), dialect_(dialect) {}

SiiCalendarXML::~SiiCalendarXML() = default;

// The fallback is looked up at each call and not stored, so an object built without a manager uses
// whatever the process offers when it reads or writes.
Reference<XMultiServiceFactory> SiiCalendarXML::serviceManager() const {
  return serviceManager_ ? serviceManager_ : getProcessServiceFactory();
}

bool SiiCalendarXML::ReadItemsFrom(const Reference<XInputStream>& input, SiPropertySequence& output,
                                   SiFormatContext* context) {
  std::u16string message;
  const std::int32_t result = SiRealXMLImport::Read(input, output, context, serviceManager(), &message);
  if (result == SiRealXMLImport::Done) return true;
  SiDiagnostic d;
  d.Kind = DiagnosticKind::XmlNotRead;
  d.Detail = std::move(message);
  ReportTo(context, d);
  return false;
}

bool SiiCalendarXML::WriteICalendarTo(const Reference<XOutputStream>& output, const SiPropertySequence& tree,
                                      SiFormatContext* context) {
  // Results of both writers are compared below with SiRealXMLExport's constants alone, so the
  // build must stop if SiXCalExport numbers these two differently.
  static_assert(static_cast<int>(SiRealXMLExport::Done) == static_cast<int>(SiXCalExport::Done) &&
                static_cast<int>(SiRealXMLExport::NoWriter) == static_cast<int>(SiXCalExport::NoWriter));
  const std::int32_t result = dialect_ == Dialect::XCal
                                  ? SiXCalExport::Write(output, tree, context, serviceManager())
                                  : SiRealXMLExport::Write(output, tree, context, serviceManager());
  if (result == SiRealXMLExport::Done) return true;
  SiDiagnostic d;
  d.Kind = DiagnosticKind::XmlNotWritten;
  // Any failure code other than NoWriter gets the second text, including one added later.
  d.Detail = result == SiRealXMLExport::NoWriter
                 ? u"the service manager offers no XML writer (com.kel.vorn.xml.sax.Writer)"
                 : u"the XML writer refused the document";
  ReportTo(context, d);
  return false;
}

}  // namespace si
