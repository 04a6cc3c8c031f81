// calfilter: reads, converts and inspects calendars through the calendar filter component.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/FilterCommands.h"
#include "cli/ShowCommand.h"
#include "cli/ShowTree.h"
#include "cli/StoreCommands.h"

namespace {

// Goes to standard output when help is asked for; a usage error prints only the short hint of
// usageError. The command list is kept by hand, so a command added to dispatch needs its line
// here.
constexpr const char* kUsage =
    "usage: calfilter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  convert IN OUT\n"
    "                convert the events and tasks of IN into one calendar OUT (.ics, .xcs,\n"
    "                .xcal, .jcs, .tmp)\n"
    "  import IN...  import into the schedule store (--db FILE)\n"
    "  check IN...   what an import would store, update and leave out, touching nothing\n"
    "  diff A B      what two calendars mean differently, record by record\n"
    "  export OUT    export from the schedule store\n"
    "  delete        delete stored events or tasks (--uid UID, --from/--to DAY, --all)\n"
    "  list          print the stored events or tasks\n"
    "  filters       print the filters the component registered\n"
    "  store check   say whether the schedule store is sound, and what is damaged\n"
    "  store recover OUT\n"
    "                copy every record a damaged store still holds into the new store OUT\n"
    "  show FILE     print the property tree that the reader makes of the iCalendar file\n"
    "  help COMMAND  the options of COMMAND (also calfilter COMMAND --help)\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version of the tool and of the component\n"
    "\n"
    "Common options, wherever a command takes them: -t --tasks, -e --events, -d --db,\n"
    "-f --format, -z --zone, -v --warnings, -q --quiet, -n --no-clobber. man calfilter says more.\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing could be read or stored, a file, the store or the\n"
    "component cannot be opened, or the memory runs out, 2 for a usage error, 130 when Ctrl-C\n"
    "cancelled the work (diff: 0 the same, 1 different, 2 trouble).\n";

// Printed by runShow alone. The backslashes in the last line are doubled so that the reader sees
// \n as two characters.
constexpr const char* kShowUsage =
    "usage: calfilter show [--warnings | --lines] FILE\n"
    "Prints the property tree that the component's reader makes of the iCalendar file FILE:\n"
    "components indented by nesting, each property with its parameters, its value text and its\n"
    "typed value with the value type. What the grammar does not name is not in the tree; a\n"
    "summary of what the reader dropped goes to standard error. FILE - reads standard input.\n"
    "\n"
    "Options:\n"
    "  -v, --warnings    list on standard error every line or block dropped, with its line\n"
    "                    number and the reason\n"
    "  --lines           print the content lines of FILE as the reader sees them instead:\n"
    "                    number, name, parameters with their values, and value\n"
    "  -h, --help        print this help\n"
    "Both escape quotes, backslashes and control characters (\\n, \\r, \\t, \\u{..}).\n";

// Answers 2, the usage-error status promised in kUsage, so that callers can return the call
// itself. The hint names the command when there is one: "show" gives "calfilter show --help", none
// gives "calfilter --help".
int usageError(const std::string& message, const char* command = nullptr) {
  std::fprintf(stderr, "calfilter: %s\n(calfilter %s%s--help shows the usage)\n", message.c_str(), command ? command : "",
               command ? " " : "");
  return 2;
}

bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// Every command name, for suggestions.
std::vector<std::string> commandNames() {
  // The filter commands name themselves; the three added below are those dispatch handles on its
  // own. One missing here still runs but is never suggested for a misspelling.
  std::vector<std::string> names = si::cli::filterCommandNames();
  names.insert(names.end(), {"store", "show", "help"});
  return names;
}

// Options and the operand may come in any order, and no reader is started before the whole list is
// parsed. The first help option or unknown option ends the parse, whatever follows it.
int runShow(const std::vector<std::string>& args) {
  bool lines = false;
  bool warnings = false;
  std::vector<std::string> operands;
  bool onlyOperands = false;
  for (const std::string& arg : args) {
    // A lone "-" is an operand, standing for standard input, and the length test lets an empty
    // argument through as one too. After "--" even "-v" is taken as a file name.
    if (onlyOperands || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (isHelp(arg)) {
      std::fputs(kShowUsage, stdout);
      return 0;
    } else if (arg == "--lines") {
      lines = true;
    } else if (arg == "--warnings" || arg == "-v") {
      warnings = true;
    } else {
      return usageError("unknown option '" + arg + "' for show" + si::cli::didYouMean(arg, {"--lines", "--warnings", "-v", "--help"}),
                        "show");
    }
  }
  // Counted only after the loop, so "show a b --help" still prints the help instead of complaining
  // about two files.
  if (operands.size() != 1) return usageError("show takes one FILE (or - for standard input)", "show");
  // With both options given, --lines wins and the warnings flag has no effect. The qualified
  // runShow is the one from the cli headers, not this function.
  return lines ? si::cli::runShow(operands[0], stdout, stderr) : si::cli::runShowTree(operands[0], warnings, stdout, stderr);
}

// Needs at least one argument, as args[0] is read at once; main sees to that. Filter commands are
// asked first, so a name they claim never reaches the tests below.
int dispatch(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (si::cli::isFilterCommand(command)) return si::cli::runFilterCommand(command, rest, stdout, stderr);
  if (command == "store") return si::cli::runStoreCommand(rest, stdout, stderr);
  if (command == "show") return runShow(rest);
  if (command == "help") {
    // help COMMAND [SUBCOMMAND]: the help of that command.
    if (rest.empty()) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Help is turned into the command's own --help: "help store check" runs as "store check
    // --help", so each command keeps its help text in one place.
    std::vector<std::string> asked = rest;
    asked.push_back("--help");
    // Only names with a handler above go round again, so the recursion is one level deep.
    if (si::cli::isFilterCommand(asked[0]) || asked[0] == "store" || asked[0] == "show") return dispatch(asked);
    return usageError("no command '" + asked[0] + "'" + si::cli::didYouMean(asked[0], commandNames()));
  }
  // These options count only in first place; "calfilter show --version" goes to runShow, which
  // rejects it as unknown.
  if (command == "--version") return si::cli::runVersion(stdout, stderr);
  if (isHelp(command)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A lone "-" is not an option here and is reported below as an unknown command.
  if (command.size() > 1 && command[0] == '-') {
    return usageError("unknown option '" + command + "'" + si::cli::didYouMean(command, {"--help", "--version"}));
  }
  return usageError("unknown command '" + command + "'" + si::cli::didYouMean(command, commandNames()));
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name, so that args[0] is the command dispatch expects.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Keeps dispatch from reading the first element of an empty list; the exit status is 2.
  if (args.empty()) return usageError("no command given");
  return dispatch(args);
}
