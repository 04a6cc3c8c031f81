/*
 * Lists an iCalendar file line by line as the component's reader parses it. runShow gets the
 * reader from openTreeReader and passes it the input and a LinePrinter; the reader hands parsed
 * lines to that listener, and describe turns each into one line of text that is written at once,
 * so no listing builds up in memory.
 */
#include "cli/ShowCommand.h"

#include <memory>
#include <new>

#include "cli/ShowTree.h"
#include "cli/TerminalText.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// 12  DTSTART  TZID="Europe/Berlin"  RSVP  CN="a","b"  value "20250622T110000"
// A damaged line, which the reader drops, ends with its fault: "  (dropped: malformed line)".
std::string describe(const CalendarContentLine& line) {
  std::string out = std::to_string(line.Line) + "\t";
  if (line.Name.empty()) {
    out += "(no name)";
  } else {
    appendEscaped(out, line.Name);
  }
  appendParameters(out, line.Parameters);
  out += "  value ";
  appendQuoted(out, line.Value);
  if (!line.Fault.empty()) out += "  (dropped: " + toUtf8(line.Fault) + ")";
  out += '\n';
  return out;
}

// Prints each line as the component hands it over; stops at the first failed write.
class LinePrinter final : public ImplHelper<XCalendarContentLineListener> {
 public:
  explicit LinePrinter(std::FILE* out) : out_(out) {}
  bool contentLine(const CalendarContentLine& line) override {
    return std::fputs(describe(line).c_str(), out_) != EOF;
  }

 private:
  std::FILE* out_;
};

Reference<XInputStream> openInput(const std::string& path) {
  return path == "-" ? createStdInputStream() : createFileInputStream(path);
}

}  // namespace

int runShow(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string name = path == "-" ? "standard input" : path;
  // Declared before the reader so that the reader is released first, while its component host
  // still exists.
  std::unique_ptr<ComponentHost> host;
  Reference<XCalendarTreeReader> reader = openTreeReader(host, err);
  if (!reader) return 1;
  try {
    reader->readContentLines(openInput(path), make<LinePrinter>(out));
  } catch (const Exception& e) {
    std::string message = toUtf8(e.Message);
    // Names the file only when the message does not: "unexpected end" becomes "a.ics: unexpected
    // end", while "cannot open a.ics" stays as it is.
    if (message.find(name) == std::string::npos) message = name + ": " + message;
    std::fprintf(err, "calfilter: %s\n", message.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "calfilter: %s: out of memory while reading\n", name.c_str());
    return 1;
  }
  // A failed fputs leaves the stream's error flag set, which ferror finds even when this fflush
  // succeeds; fflush itself finds a failure to write text still buffered.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "calfilter: cannot write the output\n");
    return 1;
  }
  return 0;
}

}  // namespace si::cli
