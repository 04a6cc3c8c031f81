// Long tokens through the SAX parser, side by side in one run: our parser (which reads more at
// a time while a token stays open) against expat fed in fixed reads of
// SaxParserLimits::kReadChunk bytes, as the parser once fed it, where expat scans the
// unfinished token again with every read. One attribute value, then one comment, of 1 to
// 16 MiB; prints the times and, as its last line, the time ratio at the largest size.
//
// Usage: bench_xml_tokens [largest MiB]
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SaxServices.h"
#include "platform/Streams.h"

namespace {

class Quiet final : public si::ImplHelper<si::XDocumentHandler> {
 public:
  void startDocument() override {}
  void endDocument() override {}
  void startElement(const std::u16string&, const si::Reference<si::XAttributeList>& a) override { seen += a->getLength(); }
  void endElement(const std::u16string&) override {}
  void characters(const std::u16string&) override {}
  void ignorableWhitespace(const std::u16string&) override {}
  void processingInstruction(const std::u16string&, const std::u16string&) override {}
  void setDocumentLocator(const si::Reference<si::XLocator>&) override {}
  long seen = 0;
};

double seconds(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ours(const std::string& xml) {
  auto handler = si::make<Quiet>();
  auto parser = si::createSaxParser();
  parser->setDocumentHandler(si::Reference<si::XDocumentHandler>(handler.get()));
  si::InputSource source;
  source.aInputStream = si::createMemoryInputStream(xml);
  return seconds([&] { parser->parseStream(source); });
}

double fixedReads(const std::string& xml) {
  XML_Parser p = XML_ParserCreate(nullptr);
  const double t = seconds([&] {
    const std::size_t chunk = si::SaxParserLimits::kReadChunk;
    for (std::size_t at = 0; at < xml.size(); at += chunk) {
      const std::size_t n = std::min(chunk, xml.size() - at);
      if (XML_Parse(p, xml.data() + at, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) std::abort();
    }
    if (XML_Parse(p, nullptr, 0, XML_TRUE) != XML_STATUS_OK) std::abort();
  });
  XML_ParserFree(p);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 16;
  double lastOurs = 0, lastFixed = 0;
  for (const char* kind : {"attribute value", "comment"}) {
    for (int mib = 1; mib <= largest; mib *= 2) {
      const std::string body(static_cast<std::size_t>(mib) << 20, 'x');
      const std::string xml = std::string(kind)[0] == 'a' ? "<a v=\"" + body + "\"/>" : "<a><!--" + body + "--></a>";
      lastOurs = ours(xml);
      lastFixed = fixedReads(xml);
      std::printf("%-16s %3d MiB: parser %8.3f s, fixed %d-byte reads %8.3f s\n", kind, mib, lastOurs,
                  si::SaxParserLimits::kReadChunk, lastFixed);
    }
  }
  std::printf("fixed reads/parser time ratio at the largest comment: %.1f\n", lastFixed / lastOurs);
  return 0;
}
