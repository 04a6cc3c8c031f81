// The runtime's SAX parser and writer services (interfaces in platform/Sax.h), and their
// registration with a service manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sax.h"
#include "platform/Services.h"

namespace si {

// How the parser reads; its bounds on outside input are in platform/InputLimits.h.
struct SaxParserLimits {
  // Bytes asked of the input stream per read.
  static constexpr std::int32_t kReadChunk = 64 * 1024;
};

// A new parser (XParser); each instance parses one document at a time.
SI_RUNTIME_API Reference<XParser> createSaxParser();
// A new writer (XExtendedDocumentHandler and XActiveDataSource).
SI_RUNTIME_API Reference<XExtendedDocumentHandler> createSaxWriter();

// Inserts factories for kSaxParserService and kSaxWriterService (each request makes a new
// instance) into `serviceManager`. IllegalArgumentException when it takes no factories.
SI_RUNTIME_API void registerSaxServices(const Reference<XMultiServiceFactory>& serviceManager);

}  // namespace si
