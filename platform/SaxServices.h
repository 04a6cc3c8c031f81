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

// How the parser reads, and its bound on a token; its other bounds on outside input are in
// platform/InputLimits.h.
struct SaxParserLimits {
  // Bytes asked of the input stream per read while no token is pending.
  static constexpr std::int32_t kReadChunk = 64 * 1024;
  // The longest token: a start tag with all its attributes, an attribute value, a name, a
  // comment, a processing instruction (character data comes in pieces and is not bounded).
  // The XML import takes property texts of up to kMaxXmlValueLength characters, so a value
  // of that many bytes fits with room for its tag.
  static constexpr std::size_t kMaxTokenBytes = (std::size_t{64} << 20) + (std::size_t{1} << 20);

  // A longer token ends the parse (SAXParseException naming the bound).
  std::size_t maxTokenBytes = kMaxTokenBytes;
};

// A new parser (XParser); each instance parses one document at a time. A token still being
// read is handed to the XML library again with every read, which scans it from its start: the
// parser reads more at a time while a token stays open (twice what is pending), so that the
// cost stays linear in the token's length.
SI_RUNTIME_API Reference<XParser> createSaxParser(const SaxParserLimits& limits = {});
// A new writer (XExtendedDocumentHandler and XActiveDataSource).
SI_RUNTIME_API Reference<XExtendedDocumentHandler> createSaxWriter();

// Inserts factories for kSaxParserService and kSaxWriterService (each request makes a new
// instance) into `serviceManager`. IllegalArgumentException when it takes no factories.
SI_RUNTIME_API void registerSaxServices(const Reference<XMultiServiceFactory>& serviceManager);

}  // namespace si
