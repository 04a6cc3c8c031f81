// calfilter: reads, converts and inspects calendars through the calendar filter component.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/FilterCommands.h"
#include "cli/ShowCommand.h"
#include "cli/ShowTree.h"
#include "cli/StoreCommands.h"

namespace {

constexpr const char* kUsage =
    "usage: calfilter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  convert IN OUT\n"
    "                convert events (--tasks: tasks) between .ics, .xcs, .xcal, .jcs and .tmp\n"
    "  import IN...  import into the schedule store (--db FILE)\n"
    "  check IN...   what an import would store, update and leave out, touching nothing\n"
    "  diff A B      what two calendars mean differently, record by record\n"
    "  export OUT    export from the schedule store\n"
    "  delete        delete stored events or tasks (--uid UID, --from/--to DAY, --all)\n"
    "  list          print the stored events or tasks\n"
    "  filters       print the filters the component registered\n"
    "                (calfilter COMMAND --help shows the options of each)\n"
    "  store check   say whether the schedule store is sound, and what is damaged\n"
    "  store recover OUT\n"
    "                copy every record a damaged store still holds into the new store OUT\n"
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
    "  --version     print the version of the tool and of the component\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing could be read or stored, a file, the store or the\n"
    "component cannot be opened, or the memory runs out, 2 for a usage error, 130 when Ctrl-C\n"
    "cancelled the work.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "calfilter: %s\n(calfilter --help shows the usage)\n", message.c_str());
  return 2;
}

bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && si::cli::isFilterCommand(args[0])) {
    return si::cli::runFilterCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
  }
  if (!args.empty() && args[0] == "store") {
    return si::cli::runStoreCommand(std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
  }
  if (!args.empty() && args[0] == "--version") return si::cli::runVersion(stdout, stderr);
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
