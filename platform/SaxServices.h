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

// Bounds of the parser on outside input. A document that passes one is refused with
// SAXParseException naming the bound.
struct SaxParserLimits {
  // Elements open at once.
  static constexpr std::uint32_t kMaxElementDepth = 1024;
  // Entity declarations in the internal DTD subset.
  static constexpr std::uint32_t kMaxEntityDeclarations = 256;
  // Entity expansion: once the parser has produced this many bytes, output may be at most
  // kMaxAmplification times the input (the billion-laughs protection of the XML library).
  static constexpr std::uint64_t kAmplificationThreshold = 1u << 20;
  static constexpr float kMaxAmplification = 20.0f;
  // Character data is handed on in pieces of at most this many characters, so that the
  // parser never holds a long text whole.
  static constexpr std::size_t kTextPiece = 1u << 20;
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
