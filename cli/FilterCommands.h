// The commands of calfilter that drive the component: convert, import, export, list and
// filters, with their options, and --version.
//
// Exit status: 0 done; 1 when nothing could be read or stored, or a file, the store or the
// component could not be opened (the message names the path and the reason); 2 for wrong
// usage; 130 when Ctrl-C cancelled the work (what was stored before stays stored).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace si::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// True for the commands runFilterCommand handles.
[[nodiscard]] bool isFilterCommand(const std::string& command);
// Their names, sorted.
[[nodiscard]] std::vector<std::string> filterCommandNames();
// Runs `command` with the arguments that follow it.
int runFilterCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out,
                     std::FILE* err);
// Prints the tool's and the component's version.
int runVersion(std::FILE* out, std::FILE* err);
// The store used when --db is not given: $XDG_DATA_HOME/calfilter/schedule.db (else
// ~/.local/share/calfilter/schedule.db).
std::string defaultStorePath();

}  // namespace si::cli
