// calfilter: reads, converts and inspects calendars through the calendar filter component.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/ShowCommand.h"
#include "cli/ShowTree.h"

namespace {

constexpr const char* kUsage =
    "usage: calfilter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  show FILE     print the property tree that the reader makes of the iCalendar file\n"
    "                FILE: components indented by nesting, each property with its\n"
    "                parameters, its value text and its typed value with the value type.\n"
    "                What the grammar does not name is not in the tree; a summary of\n"
    "                what the reader dropped goes to standard error.\n"
    "  show --warnings FILE\n"
    "                the same, listing on standard error every line or block dropped,\n"
    "                with its line number and the reason.\n"
    "  show --lines FILE\n"
    "                print the content lines of FILE as the reader sees them: number,\n"
    "                name, parameters with their values, and value.\n"
    "                Both escape quotes, backslashes and control characters (\\n, \\r, \\t,\n"
    "                \\u{..}). FILE - reads standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or the memory runs\n"
    "out, 2 for a usage error.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "calfilter: %s\n(calfilter --help shows the usage)\n", message.c_str());
  return 2;
}

bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (isHelp(a)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (args.empty()) return usageError("no command given");
  const std::string& command = args[0];
  bool lines = false;
  bool warnings = false;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (command == "show" && args[i] == "--lines") {
      lines = true;
    } else if (command == "show" && args[i] == "--warnings") {
      warnings = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usageError("unknown option '" + args[i] + "'");
    } else {
      operands.push_back(args[i]);
    }
  }
  if (command == "show") {
    if (operands.size() != 1) return usageError("show takes one FILE (or - for standard input)");
    return lines ? si::cli::runShow(operands[0], stdout, stderr) : si::cli::runShowTree(operands[0], warnings, stdout, stderr);
  }
  return usageError("unknown command '" + command + "'");
}
