// Side by side, in one run: the XML import of the generated calendar (exported as XML by our
// own writer) against a bare parse of the same bytes by the same XML library (expat) with
// empty callbacks; and the XML export of the same tree against the text export. Alternating
// timed rounds; prints the median times and, as its last line,
// "xml import/bare parse time ratio: R" (median over median).
//
// Usage: bench_xml [calendar.ics] [rounds] [all|import|bare]
// ("import" or "bare" times only that side, for a profiler; the ratio needs "all").
#include <expat.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"
#include "engine/SiiCalendarProperty.h"
#include "platform/SaxServices.h"
#include "platform/ServiceManager.h"
#include "platform/Streams.h"
#include "xml/SiRealXMLExport.h"
#include "xml/SiXMLImport.h"

namespace {

double millis(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Page faults of the process so far (minor and major).
long faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t count(const si::SiPropertySequence& tree) {
  std::size_t n = 0;
  for (const auto& node : tree) {
    if (const auto* c = node.children()) n += 1 + count(*c);
  }
  return n;
}

// The bare parse: expat over the same bytes, in the chunks the parser service reads, with
// callbacks that do nothing.
void bareParse(const std::string& bytes) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
  const std::size_t chunk = si::SaxParserLimits::kReadChunk;
  for (std::size_t at = 0;; at += chunk) {
    const std::size_t n = at < bytes.size() ? std::min(chunk, bytes.size() - at) : 0;
    if (XML_Parse(p, bytes.data() + at, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      std::fprintf(stderr, "bare parse failed: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
      std::exit(1);
    }
    if (n == 0) break;
  }
  XML_ParserFree(p);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : SI_BENCH_DATA_DIR "/events-10000.ics";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string mode = argc > 3 ? argv[3] : "all";
  const bool timeImport = mode != "bare";
  const bool timeBare = mode != "import";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s (cmake --build --preset bench --target bench_reader_data)\n", path.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  si::SiTypeRegistration types;
  auto sm = si::createServiceManager();
  si::registerSaxServices(sm);

  si::SiPropertySequence tree;
  {
    si::SiiCalendarContainer reader;
    (void)reader.Read(si::createMemoryInputStream(text.str()), tree, nullptr);
  }

  std::string xml;
  std::vector<double> xmlExport, textExport, import, bare, importFaults, bareFaults;
  // One export only when a single side of the import is timed.
  const int exportRounds = timeImport && timeBare ? rounds : 1;
  for (int r = 0; r < exportRounds; ++r) {
    xmlExport.push_back(millis([&] {
      auto out = si::createMemoryOutputStream();
      if (si::SiRealXMLExport::Write(out, tree, nullptr, sm) != si::SiRealXMLExport::Done) std::exit(1);
      xml = si::memoryStreamBytes(out);
    }));
    textExport.push_back(millis([&] {
      si::SiiCalendarContainer writer;
      auto out = si::createMemoryOutputStream();
      (void)writer.Write(out, tree);
    }));
  }
  std::size_t components = 0;
  for (int r = 0; r < rounds; ++r) {
    // The tree read is freed outside the timed part: the bare parse builds none.
    si::SiPropertySequence back;
    if (timeImport) {
      // The stream over the bytes is made before the clock starts, as the bare parse has its
      // bytes ready too: making it copies the 12 MB, and that one large block is where the
      // allocator consolidates the freed chunks of the previous round's tree.
      const auto input = si::createMemoryInputStream(xml);
      const long before = faults();
      import.push_back(millis([&] {
        if (si::SiRealXMLImport::Read(input, back, nullptr, sm) != si::SiRealXMLImport::Done) {
          std::exit(1);
        }
      }));
      importFaults.push_back(static_cast<double>(faults() - before));
      components = count(back);
    }
    if (timeBare) {
      const long before = faults();
      bare.push_back(millis([&] { bareParse(xml); }));
      bareFaults.push_back(static_cast<double>(faults() - before));
    }
  }
  if (!timeImport || !timeBare) {
    const auto& side = timeImport ? import : bare;
    std::printf("%s only: %.1f ms, %.0f page faults (median of %d)\n", mode.c_str(), median(side),
                median(timeImport ? importFaults : bareFaults), rounds);
    return 0;
  }
  std::printf("calendar: %s, %zu components read back from %zu bytes of XML\n", path.c_str(), components, xml.size());
  std::printf("xml export %.1f ms, text export %.1f ms (median of %d)\n", median(xmlExport), median(textExport), rounds);
  std::printf("xml export/text export time ratio: %.3f\n", median(xmlExport) / median(textExport));
  std::printf("xml import %.1f ms, bare parse %.1f ms (median of %d)\n", median(import), median(bare), rounds);
  std::printf("page faults per round: xml import %.0f, bare parse %.0f (median)\n", median(importFaults),
              median(bareFaults));
  std::printf("xml import/bare parse time ratio: %.3f\n", median(import) / median(bare));
  return 0;
}
