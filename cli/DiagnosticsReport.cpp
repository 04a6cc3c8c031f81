/*
 * Turns diagnostic events into text for a person, condensed by kind or listed one by one.
 * summarizeDiagnostics and groupDiagnostics both collect the events with kindsOf and word each
 * group with kindLine, so their counts and names agree; listDiagnostics walks the events directly.
 * Names, UIDs and details go through the escaping helpers before they reach the output.
 */
#include "cli/DiagnosticsReport.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "cli/TerminalText.h"

namespace si::cli {
namespace {

// How many names and line numbers a summary line shows.
constexpr std::size_t kNamesShown = 4;
constexpr std::size_t kLinesShown = 5;

// What is gathered for one kind. The counts in `names` add up to `count`, the empty name included,
// while `lines` stops at kLinesShown and so cannot serve as a count.
struct KindSummary {
  std::size_t count = 0;
  std::map<std::u16string, std::size_t> names;
  std::vector<std::int64_t> lines;
};

std::string nameText(const std::u16string& name) {
  if (name.empty()) return "(no name)";
  std::string out;
  appendEscaped(out, name);
  return out;
}

// The reports by kind, in the order the kinds first occur.
std::vector<std::pair<DiagnosticKind, KindSummary>> kindsOf(const std::vector<DiagnosticEvent>& diagnostics) {
  std::vector<std::pair<DiagnosticKind, KindSummary>> kinds;
  for (const DiagnosticEvent& d : diagnostics) {
    // A linear search over a vector keeps the order of first occurrence, which a map sorted by
    // kind would lose.
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == d.Kind; });
    // The iterator is taken from insert because growing the vector invalidates the old one.
    if (it == kinds.end()) it = kinds.insert(kinds.end(), {d.Kind, KindSummary{}});
    KindSummary& summary = it->second;
    ++summary.count;
    ++summary.names[d.Name];
    // A line of zero or less marks a report that is not about a line; it is counted but adds no
    // number.
    if (d.Line > 0 && summary.lines.size() < kLinesShown) summary.lines.push_back(d.Line);
  }
  return kinds;
}

// "8 x unknown property: X-FOO 7, GEO": the count, the description and the most frequent names.
std::string kindLine(DiagnosticKind kind, const KindSummary& summary) {
  std::string out = std::to_string(summary.count) + " x " + std::string(describe(kind));
  std::vector<std::pair<std::u16string, std::size_t>> names(summary.names.begin(), summary.names.end());
  // The map hands the names over sorted, and the stable sort keeps that order among equal counts:
  // GEO 1, X-FOO 7, X-BAR 1 becomes X-FOO 7, GEO, X-BAR.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // When no report of the kind has a name, the list would read only "(no name)" and is left out.
  if (!(names.size() == 1 && names.front().first.empty())) {
    out += ":";
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
      out += (i ? ", " : " ") + nameText(names[i].first);
      if (names[i].second > 1) out += " " + std::to_string(names[i].second);
    }
    if (names.size() > kNamesShown) out += ", ...";
  }
  return out;
}

}  // namespace

std::string summarizeDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, const std::string& source) {
  std::string out;
  for (const auto& [kind, summary] : kindsOf(diagnostics)) {
    out += "calfilter: " + source + ": " + kindLine(kind, summary);
    if (!summary.lines.empty()) {
      out += summary.lines.size() == 1 && summary.count == 1 ? " (line" : " (lines";
      for (std::size_t i = 0; i < summary.lines.size(); ++i) out += (i ? ", " : " ") + std::to_string(summary.lines[i]);
      // The dots stand for reports beyond the limit and also for those without a line number.
      if (summary.count > summary.lines.size()) out += ", ...";
      out += ")";
    }
    out += "\n";
  }
  // Added only after other output, so that an empty result still means nothing was reported.
  if (!out.empty()) out += "calfilter: " + source + ": --warnings lists each\n";
  return out;
}

std::string groupDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, std::string_view indent) {
  auto kinds = kindsOf(diagnostics);
  // Kinds with equal counts stay in the order they first occurred.
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::string out;
  for (const auto& [kind, summary] : kinds) out += std::string(indent) + kindLine(kind, summary) + "\n";
  return out;
}

std::string listDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, const std::string& source) {
  std::string out;
  for (const DiagnosticEvent& d : diagnostics) {
    out += source;
    if (d.Line > 0) out += ":" + std::to_string(d.Line);
    out += ": " + std::string(describe(d.Kind));
    if (!d.Name.empty()) out += ": " + nameText(d.Name);
    if (!d.Uid.empty()) {
      out += " (UID ";
      appendEscaped(out, d.Uid);
      out += ")";
    }
    if (!d.Detail.empty()) {
      out += " ";
      appendQuoted(out, d.Detail);
    }
    out += "\n";
  }
  return out;
}

}  // namespace si::cli
