#include "cli/ShowCommand.h"

#include <new>

#include "cli/TerminalText.h"
#include "engine/SiContentLineParser.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// 12  DTSTART  TZID="Europe/Berlin"  RSVP  CN="a","b"  value "20250622T110000"
// A damaged line, which the reader drops, ends with its fault: "  (dropped: malformed line)".
std::string describe(std::uint64_t number, const SiContentLine& line, SiLineFault fault) {
  std::string out = std::to_string(number) + "\t";
  if (line.Name.empty()) {
    out += "(no name)";
  } else {
    appendEscaped(out, line.Name);
  }
  appendParameters(out, line.Parameters);
  out += "  value ";
  appendQuoted(out, line.Value);
  if (fault != SiLineFault::None) out += std::string("  (dropped: ") + SiLineFaultReason(fault) + ")";
  out += '\n';
  return out;
}

Reference<XInputStream> openInput(const std::string& path) {
  return path == "-" ? createStdInputStream() : createFileInputStream(path);
}

}  // namespace

int runShow(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string name = path == "-" ? "standard input" : path;
  try {
    SiContentLineParser parser(openInput(path));
    while (!parser.isEndOfStream()) {
      parser.ParseLine();
      if (!parser.hasLine()) break;
      std::string text = describe(parser.lineNumber(), parser.line(), parser.fault());
      if (std::fputs(text.c_str(), out) == EOF) break;
    }
  } catch (const Exception& e) {
    std::string message = toUtf8(e.Message);
    if (message.find(name) == std::string::npos) message = name + ": " + message;
    std::fprintf(err, "calfilter: %s\n", message.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "calfilter: %s: out of memory while reading\n", name.c_str());
    return 1;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "calfilter: cannot write the output\n");
    return 1;
  }
  return 0;
}

}  // namespace si::cli
