/*
 * Turns the reader's property tree into indented text, either as one string or streamed to a file.
 * Walker does both: level picks component or property for a node, and component calls level again
 * for its children, so the recursion is as deep as the nesting. runShowTree loads the component,
 * reads the whole tree, counts and prints it, and reports the collected diagnostics last.
 */
#include "cli/ShowTree.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "cli/DiagnosticsReport.h"
#include "cli/TerminalText.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

// The show output leaves in blocks of about this size, as the tree is walked.
constexpr std::size_t kOutputBlock = 1 << 16;

constexpr char16_t kTreeReaderService[] = u"com.kel.vorn.schedule.ICalendarTreeReader";

struct Walker {
  std::string out;
  // Where the text goes as it is made (null: it stays in `out`), and whether a write failed.
  std::FILE* sink = nullptr;
  bool failed = false;

  // Writes the text out once it holds at least `threshold` bytes. With 65536, a buffer of 65530
  // bytes waits, and a further line of 20 bytes sends all 65550 together.
  void flush(std::size_t threshold) {
    if (sink == nullptr || out.size() < threshold) return;
    // After one failed write nothing more is written, but the buffer is still cleared below, so
    // the rest of the walk does not pile up in memory.
    if (!failed && std::fwrite(out.data(), 1, out.size(), sink) != out.size()) failed = true;
    out.clear();
  }

  void component(const CalendarTreeNode& node, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    appendEscaped(out, node.Name);
    const std::int32_t n = node.Children.getLength();
    // Counts direct children only, components and properties alike: a calendar with one property
    // and one event of two properties shows 2 children, whatever the event holds.
    out += "  (" + std::to_string(n) + (n == 1 ? " child)\n" : " children)\n");
    flush(kOutputBlock);
    level(node.Children, depth + 1);
  }

  void property(const CalendarTreeNode& node, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    appendEscaped(out, node.Name);
    appendParameters(out, node.Parameters);
    out += "  value ";
    appendQuoted(out, node.ValueText);
    out += "  = " + toUtf8(node.ValueType) + " " + toUtf8(node.TypedValue) + "\n";
    flush(kOutputBlock);
  }

  void level(const Sequence<CalendarTreeNode>& nodes, int depth) {
    for (const CalendarTreeNode& node : nodes) {
      if (node.IsComponent) {
        component(node, depth);
      } else {
        property(node, depth);
      }
    }
  }
};

// Adds the nodes of every level to the totals, which the caller must set to zero first. The
// calendar with one property and one event of two properties gives 2 components and 3 properties.
void count(const Sequence<CalendarTreeNode>& nodes, std::size_t& components, std::size_t& properties) {
  for (const CalendarTreeNode& node : nodes) {
    if (node.IsComponent) {
      ++components;
      count(node.Children, components, properties);
    } else {
      ++properties;
    }
  }
}

}  // namespace

std::string describeTree(const Sequence<CalendarTreeNode>& tree) {
  Walker walker;
  walker.level(tree, 0);
  return walker.out;
}

Reference<XCalendarTreeReader> openTreeReader(std::unique_ptr<ComponentHost>& host, std::FILE* err) {
  try {
    host = std::make_unique<ComponentHost>();
  } catch (const Exception& e) {
    std::fprintf(err,
                 "calfilter: cannot load the calendar component: %s (set CALFILTER_COMPONENT to the path of "
                 "libsicalendar.so)\n",
                 toUtf8(e.Message).c_str());
    return {};
  }
  // When this reader is null, `host` stays set, unlike after a failed load; callers must test the
  // reader, not the host.
  Reference<XCalendarTreeReader> reader(host->serviceManager()->createInstance(kTreeReaderService), Query);
  if (!reader) {
    std::fprintf(err, "calfilter: the component %s offers no calendar tree reader\n", host->library().path().c_str());
  }
  return reader;
}

int runShowTree(const std::string& path, bool warnings, std::FILE* out, std::FILE* err) {
  const std::string name = path == "-" ? "standard input" : path;
  // Must outlive the reader, hence the order of these two declarations.
  std::unique_ptr<ComponentHost> host;
  Reference<XCalendarTreeReader> reader = openTreeReader(host, err);
  if (!reader) return 1;
  Reference<DiagnosticCollector> diagnostics = make<DiagnosticCollector>();
  try {
    const Sequence<CalendarTreeNode> tree =
        reader->readTree(path == "-" ? createStdInputStream() : createFileInputStream(path), diagnostics);
    std::size_t components = 0;
    std::size_t properties = 0;
    count(tree, components, properties);
    Walker walker;
    walker.sink = out;
    walker.level(tree, 0);
    // Goes through the walker's buffer, so that it follows tree text not yet written.
    walker.out += "(" + std::to_string(components) + " components and " + std::to_string(properties) +
                  " properties kept; " + std::to_string(diagnostics->entries.size()) +
                  " lines or blocks dropped or repaired, see standard error; show --lines lists every line)\n";
    // A threshold of 0 writes whatever is left, however short.
    walker.flush(0);
    if (walker.failed || std::fflush(out) != 0 || std::ferror(out)) {
      std::fprintf(err, "calfilter: cannot write the output\n");
      return 1;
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
  // Reached only after the tree was written in full; the failures above return with their one
  // message and without these reports.
  const std::vector<DiagnosticEvent>& list = diagnostics->entries;
  const std::string report = warnings ? listDiagnostics(list, name) : summarizeDiagnostics(list, name);
  std::fputs(report.c_str(), err);
  return 0;
}

}  // namespace si::cli
