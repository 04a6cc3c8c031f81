// calfilter: reads, converts and inspects calendars through the calendar filter component.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/ShowCommand.h"

namespace {

constexpr const char* kUsage =
    "usage: calfilter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  show FILE     print the content lines of the iCalendar file FILE as the reader sees\n"
    "                them: number, name, parameters with their values, and value, with\n"
    "                quotes, backslashes and control characters escaped (\\n, \\r, \\t, \\u{..}).\n"
    "                FILE - reads standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a usage error.\n";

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
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].size() > 1 && args[i][0] == '-') return usageError("unknown option '" + args[i] + "'");
  }
  const std::string& command = args[0];
  if (command == "show") {
    if (args.size() != 2) return usageError("show takes one FILE (or - for standard input)");
    return si::cli::runShow(args[1], stdout, stderr);
  }
  return usageError("unknown command '" + command + "'");
}
