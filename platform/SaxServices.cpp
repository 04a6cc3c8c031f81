/*
 * Connects the SAX service names to the code that builds the parser and writer, through one
 * factory each handed to the service manager.
 */
#include "platform/SaxServices.h"

#include "platform/Exceptions.h"
#include "platform/ServiceManager.h"

namespace si {
namespace {

constexpr char16_t kParserImplementation[] = u"com.kel.vorn.xml.sax.ParserExpat";
constexpr char16_t kWriterImplementation[] = u"com.kel.vorn.xml.sax.WriterUtf8";

// The manager argument goes unused. Parsers made here get the default limits, so a token may reach
// 65 MiB (64 + 1).
Reference<XInterface> makeParser(const Reference<XMultiServiceFactory>&) {
  return Reference<XInterface>(createSaxParser().get());
}
Reference<XInterface> makeWriter(const Reference<XMultiServiceFactory>&) {
  return Reference<XInterface>(createSaxWriter().get());
}

}  // namespace

SI_DEFINE_RUNTIME_EXCEPTION(SAXException);
// Defined out of line so that the vtable and typeinfo have one home in the runtime library.
SAXParseException::~SAXParseException() = default;

void registerSaxServices(const Reference<XMultiServiceFactory>& serviceManager) {
  auto registration = Reference<XServiceRegistration>::query(serviceManager);
  // Checked before either insert, so a refusal registers neither service.
  if (!registration) throw IllegalArgumentException(u"the service manager takes no factories");
  registration->insertFactory(kSaxParserService,
                              createSingleFactory(serviceManager, kParserImplementation, makeParser, {kSaxParserService}));
  registration->insertFactory(kSaxWriterService,
                              createSingleFactory(serviceManager, kWriterImplementation, makeWriter, {kSaxWriterService}));
}

}  // namespace si
