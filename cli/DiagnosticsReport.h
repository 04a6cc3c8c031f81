// How calfilter tells a person what a reader or a mapping left out.
#pragma once

#include <string>
#include <vector>

#include "platform/Diagnostics.h"

namespace si::cli {

// A short summary, one line per kind (by its description, in the order the kinds first occur): how many, the names concerned with their counts (the
// most frequent first, at most a few), and the first few line numbers. Empty when nothing was
// reported. Every line starts with "calfilter: " and `source` (the file name).
[[nodiscard]] std::string summarizeDiagnostics(const std::vector<DiagnosticEvent>& diagnostics,
                                               const std::string& source);

// Every report, one per line: "source:LINE: description: NAME (detail)"; the line number is left
// out for reports that are not about a line.
[[nodiscard]] std::string listDiagnostics(const std::vector<DiagnosticEvent>& diagnostics, const std::string& source);

}  // namespace si::cli
