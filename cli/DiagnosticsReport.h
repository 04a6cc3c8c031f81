// How calfilter tells a person what a reader or a mapping left out.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Diagnostics.h"
#include "platform/Interface.h"

namespace si::cli {

// A diagnostic listener that keeps every report a component sends, in order; safe to be called
// from the component's worker threads. Read `entries` once the run is over.
class DiagnosticCollector final : public ImplHelper<XDiagnosticListener> {
 public:
  void diagnostic(const DiagnosticEvent& event) override {
    std::lock_guard lock(mutex_);
    entries.push_back(event);
  }
  void disposing(const EventObject&) override {}
  std::vector<DiagnosticEvent> entries;

 private:
  std::mutex mutex_;
};

// A short summary, one line per kind (by its description, in the order the kinds first occur): how many, the names concerned with their counts (the
// most frequent first, at most a few), and the first few line numbers. Empty when nothing was
// reported. Every line starts with "calfilter: " and `source` (the file name).
[[nodiscard]] std::string summarizeDiagnostics(const std::vector<DiagnosticEvent>& diagnostics,
                                               const std::string& source);

// The reports grouped by kind, one line per kind, the most frequent kind first: `indent`, the
// count, the description and the most frequent names with their counts ("  8 x unknown
// property: X-FOO 7, GEO"). Empty when nothing was reported.
[[nodiscard]] std::string groupDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, std::string_view indent);

// Every report, one per line: "source:LINE: description: NAME (detail)"; the line number is left
// out for reports that are not about a line.
[[nodiscard]] std::string listDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, const std::string& source);

}  // namespace si::cli
