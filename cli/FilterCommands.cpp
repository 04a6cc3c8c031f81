#include "cli/FilterCommands.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "cli/CalendarDiff.h"
#include "cli/CalendarMerge.h"
#include "cli/CommandLine.h"
#include "cli/ComponentHost.h"
#include "cli/DiagnosticsReport.h"
#include "cli/FilterRun.h"
#include "cli/ListCommand.h"
#include "cli/OutputFile.h"
#include "cli/ShowTree.h"
#include "cli/StoreCommands.h"
#include "host/ScheduleHost.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"
#include "platform/schedule/ScheduleZones.h"

namespace si::cli {
namespace {

struct CommandHelp {
  const char* name;
  const char* usage;
  std::set<std::string> options;  // the options the command takes
};

const char* const kCommonOptions =
    "  -z, --zone ZONE   the session's time zone (an IANA name such as Europe/Berlin, or UTC);\n"
    "                    default: this machine's zone\n";
const char* const kPropertyOptions =
    "  --owner-mode M    who becomes ORGANIZER on export: always (default), unless-owner\n"
    "                    (everyone but the --owner calendar), never, or the mode number\n"
    "  --owner URL       the calendar URL of the owner for --owner-mode unless-owner\n"
    "  --url-map A=B     participant address A stands for host uid B (repeatable)\n";

const std::map<std::string, CommandHelp>& commands() {
  static const std::map<std::string, CommandHelp> table = {
      {"convert",
       {"convert",
        "usage: calfilter convert [OPTIONS] IN OUT\n"
        "Converts the events and tasks of IN into one calendar OUT through an in-memory schedule:\n"
        "import, then export (--events or --tasks: only those; what is not carried is said; CDE\n"
        "blocks are read as events unless --tasks). IN is read as what its content is (the extension only when the content does not\n"
        "tell; a mismatch is said), or as --input-format says; OUT is written in the format its\n"
        "extension names (.ics, .xcs, .xcal, .jcs or .json, .tmp), or --format. - is standard\n"
        "input or output.\n",
        {"--tasks", "--events", "--from", "--to", "--format", "--input-format", "--zone", "--owner-mode", "--owner", "--url-map", "--warnings", "--quiet", "--force",
         "--no-clobber"}}},
      {"import",
       {"import",
        "usage: calfilter import [OPTIONS] IN...\n"
        "Imports the events (or tasks) of every IN into the schedule store. Each IN is read as what\n"
        "its content is (the extension only when the content does not tell; a mismatch is said),\n"
        "or as --format says; - is standard input.\n"
        "A record whose UID the store holds already is an update: by default it replaces the\n"
        "stored one unless that has a higher SEQUENCE (it is then skipped and counted), so an\n"
        "import run twice, or again after Ctrl-C, stores each event once. The components of one\n"
        "file that share a UID (a recurring event and its changed occurrences) are all kept.\n"
        "An IN that is a folder imports every calendar file in it (by its extension, in the order\n"
        "of their names, subfolders and hidden files left out) with one summary for all of them.\n",
        {"--tasks", "--db", "--format", "--input-format", "--zone", "--url-map", "--dry-run", "--warnings", "--quiet", "--on-existing"}}},
      {"check",
       {"check",
        "usage: calfilter check [OPTIONS] IN...\n"
        "Says what an import of every IN would do, touching no file: how many events (or tasks)\n"
        "it would store, update and skip by their UIDs in the store (--db), and every line,\n"
        "value or record the readers and the mapping would leave out. It is the import's own\n"
        "dry run (import --dry-run --warnings), so its counts are the import's.\n",
        {"--tasks", "--db", "--format", "--input-format", "--zone", "--url-map", "--quiet", "--on-existing"}}},
      {"diff",
       {"diff",
        "usage: calfilter diff [OPTIONS] A B\n"
        "Says what the calendars A and B mean differently, as the component's reader reads them:\n"
        "the events, tasks and journal entries only in A (-), only in B (+) and changed (~), matched\n"
        "by UID and RECURRENCE-ID, each change property by property. Parameters, values and\n"
        "recurrence rules compare by what they mean, not by how they are written; the order of\n"
        "lines, folding and escaping do not count, nor DTSTAMP; the calendars' own properties and\n"
        "VTIMEZONEs are not compared (a zone counts through the TZID of the times). A file of\n"
        "another format is compared as the events and tasks an import reads from it (as convert\n"
        "would write them as .ics); - is standard input. The counts go to standard error.\n"
        "Exit status, as diff(1): 0 when A and B mean the same, 1 when they differ, 2 on trouble\n"
        "(wrong usage, a file that cannot be read).\n",
        {"--input-format", "--quiet"}}},
      {"delete",
       {"delete",
        "usage: calfilter delete [OPTIONS] (--uid UID... | --from DAY [--to DAY] | --to DAY | --all)\n"
        "Deletes stored events (or tasks): those with the given UIDs, those that start within\n"
        "the days given (days of --zone; all-day events and floating times by their own day;\n"
        "a recurring event by its first occurrence; a task without a start by its due date),\n"
        "or all of them. --uid and a range together delete the records of those UIDs in the\n"
        "range. Prints how many were deleted.\n",
        {"--tasks", "--db", "--zone", "--uid", "--from", "--to", "--all", "--quiet"}}},
      {"export",
       {"export",
        "usage: calfilter export [OPTIONS] OUT\n"
        "Exports the stored events (or tasks) to OUT, in the format its extension names (.ics,\n"
        ".xcs, .xcal, .jcs or .json, .tmp) or --format; - is standard output (iCalendar text\n"
        "unless --format).\n",
        {"--tasks", "--db", "--format", "--zone", "--owner-mode", "--owner", "--url-map", "--warnings", "--quiet", "--force",
         "--no-clobber"}}},
      {"list",
       {"list",
        "usage: calfilter list [OPTIONS]\n"
        "Prints the stored events (or tasks) sorted by start: start and end, summary, location\n"
        "and recurrence. All-day events are shown as days, floating times as written, times in\n"
        "UTC or in a zone in the listing's zone (--zone, else TZ, else this machine's zone),\n"
        "which the summary on standard error names. With --from or --to every recurrence is\n"
        "expanded into its occurrences that overlap the range (its exceptions left out), each\n"
        "occurrence one row; without them each record is one row. Text is shown with control\n"
        "characters escaped; the table fits the terminal's width, and is plain (nothing cut)\n"
        "when the output is not a terminal.\n"
        "\n"
        "JSON (--format json) is one object per line and event, always with the keys\n"
        "  uid, summary, location, description, categories, start, end, allDay, floating,\n"
        "  timeZone, recurring, repeats\n"
        "and for tasks uid, summary, description, categories, start, due, percentComplete,\n"
        "floating, timeZone. start and end are 2026-03-15 for all-day events (end is the day\n"
        "after the last, as in iCalendar), 2026-03-15T09:30:00 for floating times and\n"
        "2026-03-15T09:30:00+01:00 in the listing's zone otherwise; timeZone is the record's own\n"
        "zone (null: floating, or an all-day event without one); repeats is the recurrence in\n"
        "words; a missing value is null. CSV has the same columns with a header row (RFC 4180).\n"
        "--format ics writes the matching events, whole, as one iCalendar file.\n",
        {"--tasks", "--db", "--zone", "--from", "--to", "--search", "--format", "--quiet"}}},
      {"filters",
       {"filters",
        "usage: calfilter filters\n"
        "Prints the implementations the component registered, read back from the registry, with\n"
        "their services, extension and record kind, and whether the component offers them.\n",
        {}}},
  };
  return table;
}

std::string optionHelp(const CommandHelp& help) {
  std::string text;
  const auto& o = help.options;
  if (o.count("--events")) {
    text += "  -e, --events      only the events\n"
            "  -t, --tasks       only the tasks\n";
  } else if (o.count("--tasks")) {
    text += "  -t, --tasks       tasks instead of events\n";
  }
  if (o.count("--db")) text += "  -d, --db FILE     the schedule store (default " + defaultStorePath() + ")\n";
  if (o.count("--format") && help.name == std::string("list")) {
    text += "  -f, --format F    table (default), json, csv or ics\n";
  } else if (o.count("--format") && (help.name == std::string("import") || help.name == std::string("check"))) {
    text += "  -f, --format F    read every IN as " + formatNames() + ", whatever its content\n";
  } else if (o.count("--format")) {
    text += "  -f, --format F    write OUT as " + formatNames() + ", whatever its extension\n";
  }
  if (o.count("--input-format") && (help.name == std::string("import") || help.name == std::string("check"))) {
    text += "  --input-format F  the same as --format\n";
  }
  if (o.count("--input-format") && help.name == std::string("diff")) {
    text += "  --input-format F  read A and B as " + formatNames() + ", whatever their content\n";
  }
  if (o.count("--input-format") && help.name == std::string("convert")) {
    text += "  --input-format F  read IN as " + formatNames() + ", whatever its content\n"
            "                    (--from F and --to F are the older names of --input-format and --format)\n";
  }
  if (o.count("--uid")) {
    text += "  --uid UID         the records with this UID (repeatable)\n"
            "  --from DAY        records that start on this day or later: YYYY-MM-DD, today,\n"
            "                    tomorrow, yesterday, or days or weeks from today (+7d, -2w)\n"
            "  --to DAY          records that start on this day or earlier\n"
            "  --all             every record\n";
  } else if (o.count("--from") && help.name == std::string("list")) {
    text += "  --from DAY        list from this day on: YYYY-MM-DD, today, tomorrow, yesterday,\n"
            "                    or days or weeks from today (+7d, -2w); default: today\n"
            "  --to DAY          up to and with this day; default: a year after --from\n"
            "  --search TEXT     only records whose summary, location, description or categories\n"
            "                    hold TEXT (letters A-Z in either case)\n";
  }
  if (o.count("--zone")) text += kCommonOptions;
  if (o.count("--owner-mode")) text += kPropertyOptions;
  else if (o.count("--url-map")) text += "  --url-map A=B     participant address A stands for host uid B (repeatable)\n";
  if (o.count("--dry-run")) text += "  --dry-run         run the whole import but store nothing and touch no file; say what would be\n                    stored and left out\n";
  if (o.count("--on-existing")) {
    text += "  --on-existing P   a record whose UID is stored already: replace (default; a lower\n"
            "                    SEQUENCE than the stored one's is skipped), skip (keep the stored\n"
            "                    one), or keep-both (store it beside)\n";
  }
  if (o.count("--warnings")) {
    text += "  -v, --warnings    list everything the reader and the mapping left out, one line each\n"
            "                    (without it, one line per kind with the count and the names)\n";
  }
  if (o.count("--quiet")) text += "  -q, --quiet       print no summary, notes or progress: only errors\n";
  if (o.count("--force")) {
    text +=
        "  --force           replace OUT even when it is read-only or the same file as the input\n"
        "  -n, --no-clobber  never replace an existing OUT\n";
  }
  text += "  -h, --help        print this help\n";
  if (o.count("--force")) {
    text +=
        "\nOUT is written whole or not at all: through a new file beside it, renamed over it at the\n"
        "end. It keeps its permissions; a symlink is written through to its file and stays a\n"
        "symlink; a device or FIFO is written in place.\n";
  }
  return text;
}

// The options of a command as they may be written: the long ones and their short forms.
std::vector<std::string> optionNames(const CommandHelp& help) {
  std::vector<std::string> names(help.options.begin(), help.options.end());
  for (const ShortOption& o : kShortOptions) {
    if (help.options.count(std::string(o.longName))) names.emplace_back(o.shortName);
  }
  names.emplace_back("--help");
  return names;
}

bool takesValue(const std::string& option) {
  static const std::set<std::string> withValue = {"--db",         "--format", "--input-format", "--from",    "--to",     "--zone",
                                                  "--owner-mode", "--owner",  "--url-map", "--search", "--on-existing",
                                                  "--uid"};
  return withValue.count(option) > 0;
}

struct Options {
  bool tasks = false;
  bool events = false;  // convert: --events (with --tasks: both, as without either)
  bool warnings = false;
  bool quiet = false;  // errors only
  bool force = false;
  bool noClobber = false;
  std::string db;
  // The format of what is read (--input-format, convert's --from, import's --format) and
  // of what is written (--format, convert's --to).
  std::optional<Format> inputFormat, outputFormat;
  std::optional<std::u16string> zone;
  FilterSettings settings;
  std::vector<std::string> operands;
  // list: the range, the search and the output format as given.
  std::optional<std::string> listFrom, listTo, listFormat;
  std::string search;
  // import: what a record whose key is stored does; delete: what goes.
  host::OnExisting onExisting = host::OnExisting::Replace;
  std::vector<std::u16string> uids;
  bool all = false;
};

struct UsageError {
  std::string message;
};

std::optional<std::int32_t> ownerMode(const std::string& text) {
  if (text == "always") return 0;
  if (text == "unless-owner") return 1;
  if (text == "never") return 2;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10) {
    return std::stoi(text);
  }
  return std::nullopt;
}

Format parseFormat(const std::string& option, const std::string& value) {
  if (auto f = formatFromName(value)) return *f;
  throw UsageError{option + " takes " + formatNames() + ", not '" + value + "'"};
}

// Parses the arguments after the command; "-" and anything after "--" are operands.
Options parse(const CommandHelp& help, const std::vector<std::string>& args) {
  Options o;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (onlyOperands || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyOperands = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const std::string given = arg;
    arg = std::string(longOption(arg));
    if (!help.options.count(arg)) {
      throw UsageError{"unknown option '" + given + "' for " + help.name + didYouMean(given, optionNames(help))};
    }
    if (takesValue(arg) && !hasValue) {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      value = args[++i];
    } else if (!takesValue(arg) && hasValue) {
      throw UsageError{arg + " takes no value"};
    }
    const bool days = help.name == std::string("list") || help.name == std::string("delete");
    if (days && arg == "--from") o.listFrom = value;
    else if (days && arg == "--to") o.listTo = value;
    else if (arg == "--uid") o.uids.push_back(fromUtf8(value));
    else if (arg == "--all") o.all = true;
    else if (arg == "--on-existing") {
      if (value == "replace") o.onExisting = host::OnExisting::Replace;
      else if (value == "skip") o.onExisting = host::OnExisting::Skip;
      else if (value == "keep-both") o.onExisting = host::OnExisting::KeepBoth;
      else throw UsageError{"--on-existing takes replace, skip or keep-both, not '" + value + "'"};
    }
    else if (help.name == std::string("list") && arg == "--format") o.listFormat = value;
    else if (arg == "--search") o.search = value;
    else if (arg == "--tasks") o.tasks = true;
    else if (arg == "--events") o.events = true;
    else if (arg == "--warnings") o.warnings = true;
    else if (arg == "--quiet") o.quiet = true;
    else if (arg == "--force") o.force = true;
    else if (arg == "--no-clobber") o.noClobber = true;
    else if (arg == "--dry-run") o.settings.DryRun = true;
    else if (arg == "--db") o.db = value;
    else if (arg == "--format" && (help.name == std::string("import") || help.name == std::string("check"))) {
      o.inputFormat = parseFormat(arg, value);
    }
    else if (arg == "--format" || arg == "--to") o.outputFormat = parseFormat(arg, value);
    else if (arg == "--input-format" || arg == "--from") o.inputFormat = parseFormat(arg, value);
    else if (arg == "--zone") o.zone = fromUtf8(value);
    else if (arg == "--owner") o.settings.OwnerUid = fromUtf8(value);
    else if (arg == "--owner-mode") {
      o.settings.OwnerUidMode = ownerMode(value);
      if (!o.settings.OwnerUidMode) throw UsageError{"--owner-mode takes always, unless-owner, never or a number"};
    } else if (arg == "--url-map") {
      std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError{"--url-map takes ADDRESS=UID, not '" + value + "'"};
      o.settings.URLMapping.push_back({fromUtf8(value.substr(0, eq)), fromUtf8(value.substr(eq + 1))});
    }
  }
  if (o.force && o.noClobber) throw UsageError{"--force and --no-clobber exclude each other"};
  return o;
}

// An error that ends the command with exit status 1; the message names the path.
struct Failure {
  std::string message;
};

std::string describeError(const std::string& what, const std::string& path, const Exception& e) {
  std::string reason = toUtf8(e.Message);
  if (!path.empty() && reason.find(path) == std::string::npos) return what + " " + path + ": " + reason;
  return reason;
}

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string displayOutput(const std::string& path) { return path == "-" ? "standard output" : path; }

const char* noun(bool tasks, std::uint64_t n) {
  if (tasks) return n == 1 ? "task" : "tasks";
  return n == 1 ? "event" : "events";
}

// Opens the store at `path`; `mustExist` refuses to make a new one. The session is in
// `zone`, else in the machine's zone. A reading command (`readOnly`) opens the file read-only
// and never creates or upgrades it: a missing store (allowed when not `mustExist`) reads as
// an empty one, and an older store is read as it is. What an older store means goes to `err`.
// `immutable` (with `readOnly`) reads a store nobody has open as a file nobody changes, so
// that the reading leaves no -wal or -shm file beside it.
Reference<XScheduleSession> openStore(const std::string& path, bool mustExist, const std::optional<std::u16string>& zone,
                                      bool readOnly = false, std::FILE* err = nullptr, bool immutable = false) {
  std::error_code ec;
  bool missing = false;
  if (!path.empty()) {
    if (std::filesystem::is_directory(path, ec)) throw Failure{"cannot open the store " + path + ": it is a directory"};
    missing = !std::filesystem::exists(path, ec);
    if (mustExist && missing) {
      throw Failure{"no schedule store at " + path + " (calfilter import creates one)"};
    }
  }
  Reference<XScheduleSession> session;
  try {
    host::StoreOptions options;
    options.readOnly = readOnly && !missing;
    options.immutable = immutable;
    session = host::openSchedule(readOnly && missing ? std::string() : path, u"UTC", options);
  } catch (const host::DamagedStoreException& e) {
    // "schedule store PATH is damaged (what SQLite says): it cannot be opened"
    throw Failure{"the " + toUtf8(e.Message) + "; nothing was read or written; " + damagedStoreAdvice(path)};
  } catch (const Exception& e) {
    throw Failure{describeError("cannot open the store", path.empty() ? "(in memory)" : path, e)};
  }
  auto store = host::storeOf(session);
  if (store && store->foundVersion() > 0 && store->foundVersion() < host::Store::kSchemaVersion && err != nullptr) {
    const std::string from = std::to_string(store->foundVersion());
    const std::string to = std::to_string(host::Store::kSchemaVersion);
    if (readOnly) {
      std::fprintf(err, "calfilter: %s is a store of schema version %s, read as it is; the next import upgrades it to version %s\n",
                   path.c_str(), from.c_str(), to.c_str());
    } else {
      std::fprintf(err, "calfilter: upgraded the store %s from schema version %s to %s\n", path.c_str(), from.c_str(), to.c_str());
    }
  }
  std::u16string name = zone ? *zone : u"";
  if (!zone) {
    if (store) name = store->zones().machineZone();
  }
  try {
    session->setTimeZoneUid(name.empty() ? u"UTC" : name);
  } catch (const Exception&) {
    throw Failure{"unknown time zone '" + toUtf8(name) + "' (use an IANA name such as Europe/Berlin, or UTC)"};
  }
  return session;
}

// "the schedule store DB is damaged (what was found)"; empty when the store behind
// `session` met no damage. A file store that met none while it was read is checked now
// (the check of the first write: every page and the indexes, one read of the whole file).
std::string damageOf(const Reference<XScheduleSession>& session, bool check) {
  std::shared_ptr<host::Store> store = host::storeOf(session);
  if (!store || store->path().empty()) return {};
  if (check && !store->damaged()) (void)store->quickCheck();
  if (!store->damaged()) return {};
  return "the schedule store " + store->path() + " is damaged (" + store->damage() + ")";
}

// Refuses, before anything is written, a store that takes no writes.
void checkStoreBeforeWriting(const Reference<XScheduleSession>& session) {
  std::shared_ptr<host::Store> store = host::storeOf(session);
  if (!store) return;
  try {
    store->checkBeforeWriting();
  } catch (const Exception& e) {
    if (!store->damaged()) throw Failure{describeError("cannot write to the store", store->path(), e)};
    throw Failure{damageOf(session, false) + ": nothing was imported; " + damagedStoreAdvice(store->path())};
  }
}

std::string storePathFor(const Options& o) {
  if (!o.db.empty()) return o.db;
  std::string path = defaultStorePath();
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return path;
  // XDG Base Directory: a missing data directory is made readable by its owner only.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) throw Failure{"cannot create " + folder.string() + ": " + ec.message()};
  return path;
}

struct OpenedInput {
  Reference<CountingInputStream> stream;
  std::uint64_t size = 0;
};

// Opens `path` ("-": standard input) for reading; `bytes`, when given, are its contents,
// read before.
OpenedInput openInput(const std::string& path, const std::string* bytes = nullptr) {
  OpenedInput in;
  Reference<XInputStream> raw;
  if (bytes != nullptr) {
    raw = createMemoryInputStream(*bytes);
    in.size = bytes->size();
  } else if (path == "-") {
    raw = createStdInputStream();
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Failure{"cannot read " + path + ": it is a directory"};
    try {
      raw = createFileInputStream(path);
    } catch (const Exception& e) {
      throw Failure{describeError("cannot read", path, e)};
    }
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) in.size = size;
  }
  in.stream = make<CountingInputStream>(raw);
  return in;
}

// Gives the component the user's default schedule through a schedule manager: the store of
// `session`, in the user's zone (--zone, else TZ, else this machine's zone). The component
// reads local times that name no zone of their own (CDE appointments) in that zone.
void registerDefaultSchedule(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o) {
  std::u16string zone = o.zone.value_or(u"");
  if (zone.empty()) {
    if (auto store = host::storeOf(session)) zone = store->zones().machineZone();
  }
  host::ScheduleManagerSettings settings;
  settings.session = session;
  settings.defaultTimeZone = zone.empty() ? u"UTC" : zone;
  host::registerScheduleManager(host.serviceManager(), settings);
}

Reference<XInterface> makeFilter(ComponentHost& host, Direction direction, Format format, bool tasks,
                                 const std::string& path) {
  std::string why;
  Reference<XInterface> filter = host.createFilter(direction, format, tasks, why);
  if (!filter) throw Failure{"cannot " + std::string(direction == Direction::Import ? "import " : "export ") +
                             displayName(path) + ": " + why};
  return filter;
}

std::unique_ptr<ComponentHost> loadComponent() {
  try {
    return std::make_unique<ComponentHost>();
  } catch (const Exception& e) {
    throw Failure{"cannot load the calendar component: " + toUtf8(e.Message) +
                  " (set CALFILTER_COMPONENT to the path of libsicalendar.so)"};
  }
}

std::FILE* progressStream(const Options& o, std::FILE* err) { return !o.quiet && ::isatty(::fileno(err)) ? err : nullptr; }

// "3 left out (2 malformed line, 1 unknown value)": the reports grouped by kind, the groups
// in the order of their descriptions.
std::string leftOutText(const std::vector<DiagnosticEvent>& diagnostics) {
  std::map<DiagnosticKind, std::pair<std::string, std::size_t>> byKind;
  for (const auto& d : diagnostics) {
    auto [it, added] = byKind.try_emplace(d.Kind);
    if (added) it->second.first = describe(d.Kind);
    ++it->second.second;
  }
  std::vector<std::pair<std::string, std::size_t>> groups;
  for (const auto& [kind, group] : byKind) groups.push_back(group);
  std::sort(groups.begin(), groups.end());
  std::string text = "left out " + std::to_string(diagnostics.size()) + " (";
  bool first = true;
  for (const auto& [description, n] : groups) {
    text += (first ? "" : ", ") + std::to_string(n) + " " + description;
    first = false;
  }
  return text + ")";
}

// The summary `line` of a run and what it left out: with --warnings the count by kind on the
// line and every report below it; else one line per kind below it, with the names concerned
// (a count alone reads like records lost); with --quiet nothing but the --warnings list.
void printSummary(std::string line, const std::vector<DiagnosticEvent>& diagnostics, const Options& o,
                  const std::string& source, std::FILE* err) {
  if (!diagnostics.empty()) line += o.warnings ? ", " + leftOutText(diagnostics) + ":" : "; left out, by kind (--warnings lists each):";
  if (!o.quiet) {
    std::fprintf(err, "%s\n", line.c_str());
    if (!o.warnings) std::fputs(groupDiagnostics(diagnostics, "  ").c_str(), err);
  }
  if (o.warnings) std::fputs(listDiagnostics(diagnostics, source).c_str(), err);
}

// The format OUT is written in: as given, else as its extension names. Standard output, and
// a device or FIFO whose name has no extension, take iCalendar text; any other name must name
// a format (a usage error otherwise, naming the known ones).
Format outputFormat(const std::optional<Format>& given, const std::string& path) {
  if (given) return *given;
  if (auto f = formatFromPath(path)) return *f;
  const std::string_view extension = extensionOf(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (path == "-" || (extension.empty() && !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))) {
    return Format::ICalendar;
  }
  const std::string what = extension.empty() ? "has no extension" : "has the extension ." + std::string(extension);
  throw UsageError{"cannot tell the format to write " + path + " in: it " + what + "; the known ones are " + formatNames(true, " and ") +
                   " (or give --format " + formatNames() + ")"};
}

// The format `in` is read in: as given, else as its content says; the extension decides only
// when the content is none of the formats (the reader then reports what it cannot read), and
// iCalendar text when neither says. A content that another format's extension names is read
// as what it is, and the mismatch is said on `err`.
Format readFormat(const std::optional<Format>& given, const std::string& path, CountingInputStream& in, std::FILE* err) {
  if (given) return *given;
  const std::optional<Format> content = formatFromContent(in.peek(kSniffBytes));
  const std::optional<Format> named = path == "-" ? std::nullopt : formatFromPath(path);
  if (content && named && *content != *named && err != nullptr) {
    std::fprintf(err, "calfilter: %s holds %s, not %s as its extension says: read as %s\n", displayName(path).c_str(),
                 formatTitle(*content).c_str(), formatTitle(*named).c_str(), formatTitle(*content).c_str());
  }
  if (content) return *content;
  return named.value_or(Format::ICalendar);
}

struct ImportResult {
  std::uint64_t stored = 0;
  std::uint64_t wouldStore = 0;
  host::ImportTally keys;  // what the store did with the records by their keys
  std::uint64_t components = 0;
  bool cancelled = false;
  std::vector<DiagnosticEvent> diagnostics;
};

ImportResult importOne(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o,
                       const std::string& path, std::FILE* err, const std::string* bytes = nullptr) {
  OpenedInput in = openInput(path, bytes);
  const Format format = readFormat(o.inputFormat, path, *in.stream, o.quiet ? nullptr : err);
  Reference<XInterface> filter = makeFilter(host, Direction::Import, format, o.tasks, path);
  auto importer = Reference<XScheduleImport>::query(filter);
  if (!importer) throw Failure{"cannot import " + displayName(path) + ": the component's filter takes no imports"};
  Reference<XPropertySet> container =
      host::createContainerDescriptor(session, o.tasks ? host::kTaskContainer : host::kEventContainer);
  // A dry run stops short of the insert: the host says where each record would go.
  FilterSettings settings = o.settings;
  std::optional<host::ImportPlanner> planner;
  if (settings.DryRun) {
    planner.emplace(session, u"");
    settings.OnRecord = [&planner](const Reference<XPropertySet>& record) { planner->plan(record); };
  }
  FilterRun run(filter, settings, progressStream(o, err), in.stream.get(), in.size, noun(o.tasks, 2));
  const host::ImportTally before = host::importTally(session);
  // What a failed import says it stored is what the store committed: the records of a group
  // that SQLite lost (a full disk) were offered and taken, but are not in the store.
  const std::shared_ptr<host::Store> store = host::storeOf(session);
  const std::uint64_t committedBefore = store ? store->committedRecords() : 0;
  try {
    importer->importToSchedule(Reference<XInputStream>(in.stream), session, container);
  } catch (const Exception& e) {
    run.finishProgress();
    const std::uint64_t committed = store && !o.settings.DryRun ? store->committedRecords() - committedBefore : 0;
    throw Failure{describeError("import failed:", displayName(path), e) + " (" + std::to_string(committed) + " " +
                  noun(o.tasks, 2) + " stored before)"};
  }
  run.finishProgress();
  ImportResult r;
  r.components = run.counts().ComponentsRead;
  // Every record offered to the listeners is stored (calfilter vetoes none), or in a dry run
  // would be.
  (o.settings.DryRun ? r.wouldStore : r.stored) = run.counts().Records;
  const host::ImportTally after = host::importTally(session);
  r.keys.stored = after.stored - before.stored;
  r.keys.beside = after.beside - before.beside;
  r.keys.updated = after.updated - before.updated;
  r.keys.replaced = after.replaced - before.replaced;
  r.keys.skippedExisting = after.skippedExisting - before.skippedExisting;
  r.keys.skippedOlder = after.skippedOlder - before.skippedOlder;
  // Of the records offered, the store took these as new ones; the others updated stored
  // records or were skipped.
  if (!o.settings.DryRun) r.stored = r.keys.stored;
  else if (r.keys.stored + r.keys.updated + r.keys.skippedExisting + r.keys.skippedOlder == r.wouldStore) {
    r.wouldStore = r.keys.stored;  // every record offered was planned
  }
  r.cancelled = run.counts().Cancelled;
  r.diagnostics = run.diagnostics();
  return r;
}

// The reason the filter gave for not running at all (no cursor, no copy of the session, a
// container without type), when it gave one.
std::optional<std::string> notRun(const std::vector<DiagnosticEvent>& diagnostics) {
  for (const auto& d : diagnostics) {
    if (d.Kind == DiagnosticKind::ScheduleNotOpened || d.Kind == DiagnosticKind::NoContainerType) {
      return toUtf8(d.Detail);
    }
  }
  return std::nullopt;
}

// ", updated 3, skipped 1 older than the stored one": what the store did by the records'
// keys besides storing new ones; empty when it only stored.
std::string keysText(const host::ImportTally& k, bool dryRun) {
  std::string text;
  if (k.updated) {
    text += std::string(dryRun ? ", would update " : ", updated ") + std::to_string(k.updated);
    if (k.replaced > k.updated) text += " (replacing " + std::to_string(k.replaced) + " stored copies)";
  }
  if (k.beside) text += ", " + std::to_string(k.beside) + " of them beside stored ones of the same UID";
  const char* skip = dryRun ? ", would skip " : ", skipped ";
  if (k.skippedExisting) text += skip + std::to_string(k.skippedExisting) + " already stored";
  if (k.skippedOlder) text += skip + std::to_string(k.skippedOlder) + " older than the stored one (lower SEQUENCE)";
  return text;
}

// Prints the one-line summary of an import and answers its exit status.
int reportImport(const std::string& path, const ImportResult& r, const Options& o, const char* verb,
                 std::FILE* err) {
  const std::string name = displayName(path);
  if (r.cancelled) {
    std::fprintf(err, "calfilter: cancelled: %s %llu %s from %s before the interrupt\n",
                 o.settings.DryRun ? "would have stored" : "stored", static_cast<unsigned long long>(r.stored + r.wouldStore),
                 noun(o.tasks, r.stored + r.wouldStore), name.c_str());
    return kExitCancelled;
  }
  if (auto why = notRun(r.diagnostics)) {
    std::fprintf(err, "calfilter: nothing imported from %s: %s\n", name.c_str(), why->c_str());
    return kExitFailed;
  }
  const std::uint64_t n = o.settings.DryRun ? r.wouldStore : r.stored;
  std::string line = name + ": " + (o.settings.DryRun ? "would store " : verb) + std::to_string(n) + " " + noun(o.tasks, n);
  line += keysText(r.keys, o.settings.DryRun);
  printSummary(line, r.diagnostics, o, name, err);
  // The text reader tells of the top level too: one "component" is nothing read.
  if (r.components <= 1 && r.stored + r.wouldStore + r.keys.updated + r.keys.skippedExisting + r.keys.skippedOlder == 0) {
    std::fprintf(err, "calfilter: nothing could be read from %s: it holds no calendar\n", name.c_str());
    return kExitFailed;
  }
  return kExitDone;
}

struct ExportResult {
  std::uint64_t records = 0;
  bool cancelled = false;
  std::vector<DiagnosticEvent> diagnostics;
};

// Exports the records of the kind `o` names to `stream`; the caller decides whether what was
// written is kept.
ExportResult exportRun(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o,
                       const std::string& path, Format format, const Reference<XOutputStream>& stream, std::FILE* err) {
  Reference<XInterface> filter = makeFilter(host, Direction::Export, format, o.tasks, path);
  auto exporter = Reference<XScheduleExport>::query(filter);
  if (!exporter) throw Failure{"cannot export " + path + ": the component's filter takes no exports"};
  Reference<XPropertySet> container =
      host::createContainerDescriptor(session, o.tasks ? host::kTaskContainer : host::kEventContainer);
  ExportResult r;
  {
    FilterSettings settings = o.settings;
    settings.DryRun = false;
    FilterRun run(filter, settings, progressStream(o, err), nullptr, 0, noun(o.tasks, 2));
    try {
      exporter->exportToSchedule(stream, session, container);
    } catch (const Exception& e) {
      run.finishProgress();
      if (interrupted()) {
        // The output refuses writes after Ctrl-C: the export stopped there.
        r.records = run.counts().Records;
        r.cancelled = true;
        return r;
      }
      if (std::string damage = damageOf(session, false); !damage.empty()) {
        throw Failure{damage + ": the export stopped after " + std::to_string(run.counts().Records) + " " +
                      noun(o.tasks, run.counts().Records) + ", nothing written to " + displayOutput(path) + "; " +
                      damagedStoreAdvice(host::storeOf(session)->path())};
      }
      throw Failure{describeError("export failed:", displayOutput(path), e)};
    }
    r.records = run.counts().Records;
    // What was read may not be all the store holds: a damaged store is said to be damaged
    // and its partial export is not written.
    if (std::string damage = damageOf(session, true); !damage.empty()) {
      throw Failure{damage + ": " + std::to_string(r.records) + " " + noun(o.tasks, r.records) +
                    (r.records == 1 ? " was" : " were") + " read, which need not be all it holds; nothing written to " + displayOutput(path) + "; " +
                    damagedStoreAdvice(host::storeOf(session)->path())};
    }
    r.cancelled = run.counts().Cancelled;
    r.diagnostics = run.diagnostics();
  }
  return r;
}

ExportResult exportTo(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o,
                      const std::string& path, Format format, OutputFile& out, std::FILE* err) {
  ExportResult r = exportRun(host, session, o, path, format, out.stream(), err);
  // A cancelled export, or one that did not run, leaves the output as it was.
  if (!r.cancelled && !notRun(r.diagnostics)) out.commit();
  return r;
}

int reportExport(const std::string& path, const ExportResult& r, const Options& o, std::FILE* err) {
  const std::string name = path == "-" ? "standard output" : path;
  if (r.cancelled) {
    std::fprintf(err, "calfilter: cancelled: nothing written to %s\n", name.c_str());
    return kExitCancelled;
  }
  if (auto why = notRun(r.diagnostics)) {
    std::fprintf(err, "calfilter: nothing exported to %s: %s\n", name.c_str(), why->c_str());
    return kExitFailed;
  }
  std::string line = name + ": wrote " + std::to_string(r.records) + " " + noun(o.tasks, r.records);
  printSummary(line, r.diagnostics, o, name, err);
  return kExitDone;
}

OutputPolicy outputPolicy(const Options& o, std::vector<std::string> inputs) {
  OutputPolicy policy;
  policy.Force = o.force;
  policy.NoClobber = o.noClobber;
  policy.Inputs = std::move(inputs);
  return policy;
}

// The bytes of standard input, read whole (convert reads its input once per kind).
std::string readStandardInput() {
  Reference<XInputStream> in = createStdInputStream();
  std::string bytes;
  Sequence<std::int8_t> block;
  for (;;) {
    const std::int32_t n = in->readSomeBytes(block, 1 << 16);
    if (n <= 0) break;
    bytes.append(reinterpret_cast<const char*>(block.getConstArray()), static_cast<std::size_t>(n));
  }
  return bytes;
}

// Whether the input may hold a component named `marker` (lower case; "todo" finds VTODO,
// <todo> and <vtodo>): its letters in any case, a line fold (RFC 5545 3.1: CRLF or LF and
// a blank) allowed between them. False only when it certainly holds none, so that a run
// for a kind the file does not hold is left out.
bool mayHold(const std::string& path, const std::string* bytes, std::string_view marker) {
  std::ifstream file;
  if (bytes == nullptr) {
    file.open(path, std::ios::binary);
    if (!file) return true;
  }
  std::size_t matched = 0;
  int newline = 0;  // 1 after CR, 2 after a line end: a blank then is a fold
  std::string block(bytes == nullptr ? 1 << 16 : 0, '\0');
  std::size_t offset = 0;
  for (;;) {
    std::string_view chunk;
    if (bytes != nullptr) {
      if (offset > 0) break;
      chunk = *bytes;
      offset = bytes->size();
    } else {
      file.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (file.gcount() <= 0) break;
      chunk = std::string_view(block.data(), static_cast<std::size_t>(file.gcount()));
    }
    for (const char c : chunk) {
      if (c == '\r' || c == '\n') {
        newline = 2;
        continue;
      }
      if (newline == 2 && (c == ' ' || c == '\t')) {
        newline = 0;
        continue;  // a fold: the line goes on
      }
      if (newline == 2) matched = 0;  // a real line end
      newline = 0;
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower == marker[matched]) {
        if (++matched == marker.size()) return true;
      } else {
        matched = lower == marker[0] ? 1 : 0;
      }
    }
  }
  return false;
}

// What the reports of the task import add to those of the event import of the same input:
// the reader reports the same lines in both runs, and each is told once.
std::vector<DiagnosticEvent> withoutRepeats(std::vector<DiagnosticEvent> first, const std::vector<DiagnosticEvent>& second) {
  std::vector<DiagnosticEvent> unmatched = first;
  for (const DiagnosticEvent& d : second) {
    auto same = std::find_if(unmatched.begin(), unmatched.end(), [&](const DiagnosticEvent& e) {
      return e.Kind == d.Kind && e.Line == d.Line && e.Name == d.Name && e.Uid == d.Uid && e.Detail == d.Detail;
    });
    if (same != unmatched.end()) {
      unmatched.erase(same);
    } else {
      first.push_back(d);
    }
  }
  return first;
}

// "3 events and 1 task", "3 events" (only the kinds that were asked for).
std::string kindsText(bool events, std::uint64_t nEvents, bool tasks, std::uint64_t nTasks) {
  std::string text;
  if (events) text = std::to_string(nEvents) + " " + noun(false, nEvents);
  if (events && tasks) text += " and ";
  if (tasks) text += std::to_string(nTasks) + " " + noun(true, nTasks);
  return text;
}

int runConvert(const Options& o, std::FILE* err) {
  if (o.operands.size() != 2) throw UsageError{"convert takes IN and OUT"};
  const std::string& in = o.operands[0];
  const std::string& out = o.operands[1];
  const Format format = outputFormat(o.outputFormat, out);
  const bool chosen = o.events != o.tasks;  // one kind named; both or neither is both kinds
  auto host = loadComponent();
  // The export filters and the output before any work, so that a missing format or an
  // output that cannot be written is said at once.
  if (!chosen || o.events) (void)makeFilter(*host, Direction::Export, format, false, out);
  if (!chosen || o.tasks) (void)makeFilter(*host, Direction::Export, format, true, out);
  OutputFile output(out, outputPolicy(o, {in}));
  std::optional<std::string> bytes;
  if (in == "-") bytes = readStandardInput();
  Options read = o;
  {
    OpenedInput head = openInput(in, bytes ? &*bytes : nullptr);
    read.inputFormat = readFormat(o.inputFormat, in, *head.stream, o.quiet ? nullptr : err);
  }
  // A CDE block is an appointment: read as a task only when tasks are asked for alone.
  const bool cde = *read.inputFormat == Format::CDE;
  const bool wantEvents = !chosen || o.events;
  const bool wantTasks = !chosen || o.tasks;
  const std::string* given = bytes ? &*bytes : nullptr;
  const bool readTasks = cde ? chosen && o.tasks : mayHold(in, given, "todo");
  const bool readEvents = cde ? !(chosen && o.tasks) : !readTasks || mayHold(in, given, "event");

  Reference<XScheduleSession> session = openStore("", false, o.zone ? o.zone : std::optional<std::u16string>(u"UTC"));
  registerDefaultSchedule(*host, session, o);
  ImportResult events, tasks;
  if (readEvents) {
    read.tasks = false;
    events = importOne(*host, session, read, in, err, bytes ? &*bytes : nullptr);
  }
  if (readTasks && !events.cancelled) {
    read.tasks = true;
    tasks = importOne(*host, session, read, in, err, bytes ? &*bytes : nullptr);
  }
  ImportResult both = events;
  both.stored += tasks.stored;
  both.components = std::max(events.components, tasks.components);
  both.cancelled = events.cancelled || tasks.cancelled;
  // The reports of the kinds carried: a kind read only to be counted reports nothing.
  if (!wantTasks) {
    both.diagnostics = events.diagnostics;
  } else if (!wantEvents) {
    both.diagnostics = readTasks ? tasks.diagnostics : events.diagnostics;
  } else {
    both.diagnostics = withoutRepeats(events.diagnostics, tasks.diagnostics);
  }
  const std::string name = displayName(in);
  if (both.cancelled) {
    std::fprintf(err, "calfilter: cancelled: nothing written to %s\n", displayOutput(out).c_str());
    return kExitCancelled;
  }
  if (auto why = notRun(both.diagnostics)) {
    std::fprintf(err, "calfilter: nothing imported from %s: %s\n", name.c_str(), why->c_str());
    return kExitFailed;
  }
  const std::uint64_t carried = (wantEvents ? events.stored : 0) + (wantTasks ? tasks.stored : 0);
  // A kind named alone is always spoken of; of both, those found (events when neither was).
  const bool sayTasks = chosen ? wantTasks : tasks.stored > 0;
  const bool sayEvents = chosen ? wantEvents : events.stored > 0 || !sayTasks;
  std::string line = name + ": read " + kindsText(sayEvents, events.stored, sayTasks, tasks.stored);
  const std::uint64_t notCarried = (wantEvents ? 0 : events.stored) + (wantTasks ? 0 : tasks.stored);
  if (notCarried > 0) {
    line += ", not carried " + std::to_string(notCarried) + " " + noun(wantEvents, notCarried) + " (" +
            (wantEvents ? "--events" : "--tasks") + " was given)";
  }
  printSummary(line, both.diagnostics, o, name, err);
  if (carried == 0 && (chosen || both.components <= 1)) {
    if (both.components <= 1) {
      std::fprintf(err, "calfilter: nothing could be read from %s: it holds no calendar\n", name.c_str());
    } else {
      std::fprintf(err, "calfilter: nothing to convert: %s holds no %s; nothing written to %s\n", name.c_str(),
                   wantEvents ? "events" : "tasks", displayOutput(out).c_str());
    }
    return kExitFailed;
  }

  // One export per kind that has records (events alone for an empty calendar); two are
  // merged into one calendar.
  const bool writeEvents = wantEvents && (events.stored > 0 || !(wantTasks && tasks.stored > 0));
  const bool writeTasks = wantTasks && tasks.stored > 0;
  Options write = o;
  ExportResult wroteEvents, wroteTasks;
  if (writeEvents != writeTasks) {
    write.tasks = writeTasks;
    (writeTasks ? wroteTasks : wroteEvents) = exportRun(*host, session, write, out, format, output.stream(), err);
  } else {
    Reference<XOutputStream> first = createMemoryOutputStream();
    Reference<XOutputStream> second = createMemoryOutputStream();
    write.tasks = false;
    wroteEvents = exportRun(*host, session, write, out, format, first, err);
    write.tasks = true;
    if (!wroteEvents.cancelled) wroteTasks = exportRun(*host, session, write, out, format, second, err);
    if (!wroteEvents.cancelled && !wroteTasks.cancelled && !notRun(wroteEvents.diagnostics) && !notRun(wroteTasks.diagnostics)) {
      const std::optional<std::string> merged =
          mergeCalendars(format, memoryStreamBytes(first), memoryStreamBytes(second));
      if (!merged) throw Failure{"cannot put the events and the tasks into one calendar " + displayOutput(out) +
                                 ": the export did not write the calendars expected; nothing written (--events or --tasks writes one kind)"};
      try {
        output.stream()->writeBytes(Sequence<std::int8_t>(reinterpret_cast<const std::int8_t*>(merged->data()),
                                                          static_cast<std::int32_t>(merged->size())));
      } catch (const Exception&) {
        if (!interrupted()) throw;
        wroteEvents.cancelled = true;
      }
    }
  }
  ExportResult wrote = wroteEvents;
  wrote.records += wroteTasks.records;
  wrote.cancelled = wroteEvents.cancelled || wroteTasks.cancelled;
  wrote.diagnostics.insert(wrote.diagnostics.end(), wroteTasks.diagnostics.begin(), wroteTasks.diagnostics.end());
  if (!wrote.cancelled && !notRun(wrote.diagnostics)) output.commit();
  const std::string outName = displayOutput(out);
  if (wrote.cancelled) {
    std::fprintf(err, "calfilter: cancelled: nothing written to %s\n", outName.c_str());
    return kExitCancelled;
  }
  if (auto why = notRun(wrote.diagnostics)) {
    std::fprintf(err, "calfilter: nothing exported to %s: %s\n", outName.c_str(), why->c_str());
    return kExitFailed;
  }
  printSummary(outName + ": wrote " + kindsText(writeEvents || !writeTasks, wroteEvents.records, writeTasks, wroteTasks.records),
               wrote.diagnostics, o, outName, err);
  return kExitDone;
}

// The calendar files of `folder` (a vdir, as khal and vdirsyncer keep them): its regular files,
// or links to them, whose extension names a format, hidden ones left out, sorted by name;
// subfolders are not entered. Raises Failure when the folder cannot be read.
std::vector<std::string> calendarFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) throw Failure{"cannot read the folder " + folder + ": " + ec.message()};
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || !formatFromPath(name)) continue;
    std::error_code kind;
    if (entry.is_regular_file(kind)) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Adds what the import `r` did to `total`.
void addTo(ImportResult& total, const ImportResult& r) {
  total.stored += r.stored;
  total.wouldStore += r.wouldStore;
  total.keys.stored += r.keys.stored;
  total.keys.beside += r.keys.beside;
  total.keys.updated += r.keys.updated;
  total.keys.replaced += r.keys.replaced;
  total.keys.skippedExisting += r.keys.skippedExisting;
  total.keys.skippedOlder += r.keys.skippedOlder;
  total.components += r.components;
  total.diagnostics.insert(total.diagnostics.end(), r.diagnostics.begin(), r.diagnostics.end());
}

// The totals of an import of several files: one line as for one file, and what was left out
// of all of them by kind.
// `title` names what is totalled ("total of", or the folder's name).
void reportTotal(const std::string& title, std::size_t files, std::size_t failed, const ImportResult& total, const Options& o,
                 std::FILE* err) {
  if (o.quiet) return;
  const std::uint64_t n = o.settings.DryRun ? total.wouldStore : total.stored;
  std::string line = title + " " + std::to_string(files) + (files == 1 ? " file: " : " files: ") + (o.settings.DryRun ? "would store " : "stored ") +
                     std::to_string(n) + " " + noun(o.tasks, n) + keysText(total.keys, o.settings.DryRun);
  if (failed > 0) line += ", " + std::to_string(failed) + (failed == 1 ? " file" : " files") + " not imported";
  if (!total.diagnostics.empty()) line += "; left out, by kind:";
  std::fprintf(err, "%s\n", line.c_str());
  std::fputs(groupDiagnostics(total.diagnostics, "  ").c_str(), err);
}

int runImport(const Options& o, std::FILE* err) {
  if (o.operands.empty()) throw UsageError{"import takes at least one IN"};
  auto host = loadComponent();
  // A dry run creates and changes no file: an existing store is read only (as a file nobody
  // changes when nobody has it open), a missing one is a store in memory whose data folder
  // is not made either, and the component inserts no record.
  const std::string db = o.settings.DryRun ? (o.db.empty() ? defaultStorePath() : o.db) : storePathFor(o);
  std::error_code ec;
  const bool unused = !std::filesystem::exists(db + "-wal", ec) || !std::filesystem::exists(db + "-shm", ec);
  Reference<XScheduleSession> session = openStore(db, false, o.zone, o.settings.DryRun, err, unused);
  if (!o.settings.DryRun) {
    checkStoreBeforeWriting(session);
  } else if (std::string damage = damageOf(session, true); !damage.empty()) {
    // A dry run writes nothing, and says of a damaged store what the import would.
    throw Failure{damage + ": nothing was imported; " + damagedStoreAdvice(db)};
  }
  registerDefaultSchedule(*host, session, o);
  host::setImportSettings(session, {.onExisting = o.onExisting});
  int status = kExitDone;
  ImportResult total;
  std::size_t files = 0;
  std::size_t failed = 0;
  // Imports `in` and counts it; false when the run was cancelled.
  auto importFile = [&](const std::string& in, const Options& fileOptions, ImportResult& sum, std::size_t& sumFailed) {
    int one = kExitFailed;
    try {
      ImportResult r = importOne(*host, session, fileOptions, in, err);
      one = reportImport(in, r, fileOptions, "stored ", err);
      addTo(sum, r);
    } catch (const Failure& f) {
      std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    }
    if (one == kExitCancelled) return false;
    if (one != kExitDone) {
      status = one;
      ++sumFailed;
    }
    return true;
  };
  for (const std::string& in : o.operands) {
    std::error_code kindError;
    if (in == "-" || !std::filesystem::is_directory(in, kindError)) {
      ++files;
      if (!importFile(in, o, total, failed)) return kExitCancelled;
      continue;
    }
    // A folder: its calendar files, one summary for all of them (each with --warnings).
    const std::vector<std::string> found = calendarFilesIn(in);
    if (found.empty()) {
      std::fprintf(err, "calfilter: %s holds no calendar file (%s)\n", in.c_str(), formatNames(true).c_str());
      status = kExitFailed;
      ++files;
      ++failed;
      continue;
    }
    Options inFolder = o;
    inFolder.quiet = o.quiet || !o.warnings;
    ImportResult folderTotal;
    std::size_t folderFailed = 0;
    for (const std::string& file : found) {
      if (!importFile(file, inFolder, folderTotal, folderFailed)) return kExitCancelled;
    }
    reportTotal(in + ":", found.size(), folderFailed, folderTotal, o, err);
    addTo(total, folderTotal);
    files += found.size();
    failed += folderFailed;
  }
  if (o.operands.size() > 1) reportTotal("total of", files, failed, total, o, err);
  return status;
}

int runExport(const Options& o, std::FILE* err) {
  if (o.operands.size() != 1) throw UsageError{"export takes one OUT"};
  const Format format = outputFormat(o.outputFormat, o.operands[0]);
  auto host = loadComponent();
  const std::string db = storePathFor(o);
  Reference<XScheduleSession> session = openStore(db, !o.db.empty(), o.zone, true, err);
  registerDefaultSchedule(*host, session, o);
  const std::string& out = o.operands[0];
  OutputFile output(out, outputPolicy(o, {db}));
  return reportExport(out, exportTo(*host, session, o, out, format, output, err), o, err);
}

// The columns of the terminal `out` is, 0 when it is none.
std::size_t terminalWidth(std::FILE* out) {
  if (::isatty(::fileno(out)) == 0) return 0;
  struct winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0 && n < 10'000) return static_cast<std::size_t>(n);
  }
  return 80;
}

ListFormat listFormat(const std::optional<std::string>& name) {
  if (!name || *name == "table") return ListFormat::Table;
  if (*name == "json") return ListFormat::Json;
  if (*name == "csv") return ListFormat::Csv;
  if (*name == "ics") return ListFormat::Ics;
  throw UsageError{"--format takes table, json, csv or ics, not '" + *name + "'"};
}

int runDelete(const Options& o, std::FILE* err) {
  if (!o.operands.empty()) throw UsageError{"delete takes no operands"};
  const bool ranged = o.listFrom || o.listTo;
  if (o.all && (ranged || !o.uids.empty())) throw UsageError{"--all deletes everything: give it alone"};
  if (!o.all && !ranged && o.uids.empty()) throw UsageError{"delete needs --uid, --from/--to or --all"};
  const std::string db = o.db.empty() ? defaultStorePath() : o.db;
  Reference<XScheduleSession> session = openStore(db, true, o.zone, false, err);
  checkStoreBeforeWriting(session);
  auto store = host::storeOf(session);
  if (!store) throw Failure{"cannot delete from " + db + ": not a store of this host"};
  host::RecordSelection selection;
  selection.uids = o.uids;
  selection.all = o.all;
  std::string range;
  if (ranged) {
    // Days of the session's zone, both ends taken whole.
    const std::u16string zoneName = session->getTimeZoneUid();
    const host::Zone* zone = store->zones().find(zoneName);
    const host::ZoneHistory listing = zone ? zone->history : host::ZoneHistory{};
    DateTime now = DateTime::fromSeconds(static_cast<std::int64_t>(std::time(nullptr)));
    now = host::convertBetween(now, host::ZoneHistory{}, listing);
    auto day = [&](const char* option, const std::string& text) {
      auto d = parseDay(text, now.date);
      if (!d) throw UsageError{std::string(option) + " takes YYYY-MM-DD, today, tomorrow, yesterday or +Nd/-Nw, not '" + text + "'"};
      return *d;
    };
    const std::optional<Date> from = o.listFrom ? std::optional<Date>(day("--from", *o.listFrom)) : std::nullopt;
    const std::optional<Date> to = o.listTo ? std::optional<Date>(day("--to", *o.listTo)) : std::nullopt;
    if (from && to && *to < *from) throw UsageError{"--to " + dateText(*to) + " is before --from " + dateText(*from)};
    range = std::string(" starting") + (from ? " from " + dateText(*from) : "") + (to ? " to " + dateText(*to) : "");
    const bool tasks = o.tasks;
    const host::ElementSchema& schema = tasks ? host::schema::kTask : host::schema::kEvent;
    const int startAt = schema.find(u"StartDate");
    const int dueAt = tasks ? schema.find(u"DueDate") : -1;
    const int zoneAt = schema.find(u"TimeZoneUid");
    const int dayAt = tasks ? -1 : schema.find(u"DayEvent");
    const host::ZoneDatabase& zones = store->zones();
    // The day a record starts on as the listing shows it: an all-day event's day in its own
    // zone, a floating time as written, a time in a zone in the session's zone.
    selection.match = [=, &zones](host::Element& record) {
      const DateTime* start = record.raw(startAt).get<DateTime>();
      if (!start && dueAt >= 0) start = record.raw(dueAt).get<DateTime>();
      if (!start) return false;
      const std::u16string* own = record.raw(zoneAt).get<std::u16string>();
      const bool allDay = dayAt >= 0 && record.raw(dayAt).get<bool>() && *record.raw(dayAt).get<bool>();
      const bool floating = !own || own->empty();
      Date first = start->date;
      if (allDay) {
        const host::Zone* z = floating ? nullptr : zones.find(*own);
        if (z) first = host::convertBetween(*start, host::ZoneHistory{}, z->history).date;
      } else if (!floating) {
        first = host::convertBetween(*start, host::ZoneHistory{}, listing).date;
      }
      return (!from || !(first < *from)) && (!to || !(*to < first));
    };
  }
  std::int64_t n = 0;
  try {
    n = store->deleteRecords(o.tasks ? host::RecordKind::Task : host::RecordKind::Event, u"", selection);
  } catch (const Exception& e) {
    throw Failure{describeError("delete failed:", db, e) + " (nothing was deleted)"};
  }
  const auto count = static_cast<std::uint64_t>(n);
  std::string line = db + ": deleted " + std::to_string(count) + " " + noun(o.tasks, count);
  if (!o.uids.empty()) line += " with " + std::string(o.uids.size() == 1 ? "the UID given" : "the UIDs given");
  line += range;
  if (!o.quiet) std::fprintf(err, "%s\n", line.c_str());
  return kExitDone;
}

int runList(const Options& o, std::FILE* out, std::FILE* err) {
  if (!o.operands.empty()) throw UsageError{"list takes no operands"};
  ListOptions lo;
  lo.tasks = o.tasks;
  lo.search = o.search;
  lo.format = listFormat(o.listFormat);
  const std::string db = storePathFor(o);
  Reference<XScheduleSession> session = openStore(db, !o.db.empty(), o.zone, true, err);
  const std::u16string zoneName = session->getTimeZoneUid();
  auto store = host::storeOf(session);
  const host::Zone* zone = store ? store->zones().find(zoneName) : nullptr;
  if (o.listFrom || o.listTo) {
    // Days are days of the listing's zone.
    DateTime now = DateTime::fromSeconds(static_cast<std::int64_t>(std::time(nullptr)));
    if (zone != nullptr) now = ScheduleZones(session).toZone(now, zone->uid);
    auto day = [&](const char* option, const std::string& text) {
      auto d = parseDay(text, now.date);
      if (!d) throw UsageError{std::string(option) + " takes YYYY-MM-DD, today, tomorrow, yesterday or +Nd/-Nw, not '" + text + "'"};
      return *d;
    };
    lo.from = o.listFrom ? day("--from", *o.listFrom) : now.date;
    lo.to = o.listTo ? day("--to", *o.listTo) : Date::fromDays(lo.from->toDays() + 365);
    if (*lo.to < *lo.from) throw UsageError{"--to " + dateText(*lo.to) + " is before --from " + dateText(*lo.from)};
  }
  lo.width = lo.format == ListFormat::Table ? terminalWidth(out) : 0;
  lo.terminal = ::isatty(::fileno(out)) != 0;

  std::unique_ptr<ComponentHost> component;
  Reference<XScheduleSession> copies;
  if (lo.format == ListFormat::Ics) {
    component = loadComponent();
    copies = openStore("", false, std::u16string(u"UTC"));
  }
  const ListResult listed = listRecords(session, zone, lo, out, copies);
  std::fflush(out);
  // What was read may not be all the store holds.
  const std::string damage = damageOf(session, listed.unreadable == 0 && listed.stopped.empty());
  if (!damage.empty() || listed.unreadable != 0 || !listed.stopped.empty()) {
    std::string line = (damage.empty() ? "the schedule store " + db + " could not be read whole" : damage) + ": listed " +
                       std::to_string(listed.records) + " " + noun(o.tasks, listed.records) + " that could be read";
    if (listed.unreadable != 0) line += ", " + std::to_string(listed.unreadable) + " could not be read";
    if (!listed.stopped.empty()) line += ", and the listing stopped where the store could not be read";
    line += "; the list is not complete" + std::string(lo.format == ListFormat::Ics ? " and is not exported" : "") + ". " +
            damagedStoreAdvice(db);
    std::fprintf(err, "calfilter: %s\n", line.c_str());
    return kExitFailed;
  }
  std::string line = std::to_string(listed.records) + " " + noun(o.tasks, listed.records);
  if (lo.from && listed.rows != listed.records) line = std::to_string(listed.rows) + " occurrences of " + line;
  line += " in " + db;
  if (lo.from) line += " from " + dateText(*lo.from) + " to " + dateText(*lo.to);
  line += "; times in " + (zoneName.empty() ? std::string("UTC") : toUtf8(zoneName)) + ", floating times as written";
  if (!o.quiet) std::fprintf(err, "%s\n", line.c_str());
  if (listed.cutRecords > 0) {
    std::fprintf(err, "calfilter: %zu %s repeat more than %zu times in the range; only the first %zu occurrences of each are listed\n",
                 listed.cutRecords, noun(o.tasks, listed.cutRecords), kMaxOccurrencesPerRecord, kMaxOccurrencesPerRecord);
  }
  if (lo.format == ListFormat::Ics && !lo.terminal) {
    OutputFile output("-", outputPolicy(o, {db}));
    return reportExport("-", exportTo(*component, copies, o, "-", Format::ICalendar, output, err), o, err);
  }
  if (lo.format == ListFormat::Ics) {
    // On a terminal the calendar is shown with its control characters escaped: it is written
    // to a file of its own first.
    char folder[] = "/tmp/calfilter-list-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw Failure{std::string("cannot make a temporary folder: ") + std::strerror(errno)};
    const std::string file = std::string(folder) + "/list.ics";
    int status = kExitFailed;
    try {
      {
        OutputFile output(file, outputPolicy(o, {db}));
        status = reportExport("-", exportTo(*component, copies, o, file, Format::ICalendar, output, err), o, err);
      }
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fputs(terminalSafe(text).c_str(), out);
    } catch (...) {
      std::filesystem::remove_all(folder);
      throw;
    }
    std::filesystem::remove_all(folder);
    return status;
  }
  return kExitDone;
}

// The tree the component's reader makes of `path`; what the reader left out is said on `err`
// one line per kind.
// The iCalendar text of the events and tasks an import reads from `path` (of `format`), as
// convert would write them: for comparing a file of another format.
std::string asICalendarText(ComponentHost& host, const Options& o, const std::string& path, Format format,
                            const std::string* bytes, std::FILE* err) {
  Options read = o;
  read.inputFormat = format;
  read.quiet = true;
  Reference<XScheduleSession> session = openStore("", false, o.zone ? o.zone : std::optional<std::u16string>(u"UTC"));
  registerDefaultSchedule(host, session, read);
  std::string texts[2];
  // CDE blocks are appointments: read as events only.
  for (const bool tasks : {false, true}) {
    if (tasks && format == Format::CDE) break;
    read.tasks = tasks;
    const ImportResult imported = importOne(host, session, read, path, err, bytes);
    if (imported.cancelled) throw Failure{"cancelled"};
    if (imported.stored == 0 && tasks) break;
    Reference<XOutputStream> stream = createMemoryOutputStream();
    const ExportResult exported = exportRun(host, session, read, path, Format::ICalendar, stream, err);
    if (exported.cancelled) throw Failure{"cancelled"};
    texts[tasks ? 1 : 0] = memoryStreamBytes(stream);
  }
  if (texts[1].empty()) return texts[0];
  std::optional<std::string> merged = mergeCalendars(Format::ICalendar, texts[0], texts[1]);
  if (!merged) throw Failure{"cannot read " + displayName(path) + " as one calendar of its events and tasks"};
  return *merged;
}

Sequence<CalendarTreeNode> readCalendarTree(ComponentHost& host, const Reference<XCalendarTreeReader>& reader,
                                            const Options& o, const std::string& path, std::FILE* err) {
  std::optional<std::string> bytes;
  if (path == "-") bytes = readStandardInput();
  OpenedInput in = openInput(path, bytes ? &*bytes : nullptr);
  const Format format = readFormat(o.inputFormat, path, *in.stream, o.quiet ? nullptr : err);
  Reference<XInputStream> text(in.stream);
  if (format != Format::ICalendar) {
    // Another format is compared as what an import takes from it.
    text = createMemoryInputStream(asICalendarText(host, o, path, format, bytes ? &*bytes : nullptr, err));
    if (!o.quiet) std::fprintf(err, "%s: compared as the events and tasks an import reads from it\n", displayName(path).c_str());
  }
  Reference<DiagnosticCollector> diagnostics = make<DiagnosticCollector>();
  Sequence<CalendarTreeNode> tree;
  try {
    tree = reader->readTree(text, diagnostics);
  } catch (const Exception& e) {
    throw Failure{describeError("cannot read", displayName(path), e)};
  }
  if (!o.quiet && !diagnostics->entries.empty()) {
    std::fprintf(err, "%s: the reader left out, by kind:\n%s", displayName(path).c_str(),
                 groupDiagnostics(diagnostics->entries, "  ").c_str());
  }
  return tree;
}

int runDiff(const Options& o, std::FILE* out, std::FILE* err) {
  if (o.operands.size() != 2) throw UsageError{"diff takes A and B"};
  if (o.operands[0] == "-" && o.operands[1] == "-") throw UsageError{"diff reads standard input once: give - for A or B"};
  std::unique_ptr<ComponentHost> host;
  Reference<XCalendarTreeReader> reader = openTreeReader(host, err);
  if (!reader) return kExitUsage;
  CalendarDifference d;
  try {
    const Sequence<CalendarTreeNode> first = readCalendarTree(*host, reader, o, o.operands[0], err);
    const Sequence<CalendarTreeNode> second = readCalendarTree(*host, reader, o, o.operands[1], err);
    d = diffCalendars(first, second);
  } catch (const Failure& f) {
    std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    return kExitUsage;
  }
  if (!o.quiet) {
    std::fputs(d.text.c_str(), out);
    std::fprintf(err, "%s and %s: %zu added, %zu removed, %zu changed, %zu the same\n", displayName(o.operands[0]).c_str(),
                 displayName(o.operands[1]).c_str(), d.added, d.removed, d.changed, d.same);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "calfilter: cannot write the output\n");
    return kExitUsage;
  }
  return d.added + d.removed + d.changed == 0 ? kExitDone : kExitFailed;
}

std::string registryValue(const Reference<XRegistryKey>& key) {
  if (!key) return "";
  switch (key->getValueType()) {
    case RegistryValueType::Long: return std::to_string(key->getLongValue());
    case RegistryValueType::String: return toUtf8(key->getStringValue());
    default: return "";
  }
}

int runFilters(const Options& o, std::FILE* out) {
  if (!o.operands.empty()) throw UsageError{"filters takes no operands"};
  auto host = loadComponent();
  const Reference<XRegistryKey>& registry = host->registry();
  std::fprintf(out, "component %s\n", host->library().path().c_str());
  for (const RegisteredImplementation& impl : readImplementations(registry)) {
    const std::u16string properties = impl.Name + u"/Properties/";
    const std::string extension = registryValue(registry->openKey(properties + u"Extension"));
    const std::string type = registryValue(registry->openKey(properties + u"Type"));
    const std::string uiKey = registryValue(registry->openKey(properties + u"UINameKey"));
    const bool offered = host->serviceManager()->createInstance(impl.Name).is();
    std::string line = toUtf8(impl.Name);
    if (!extension.empty()) line += "  ." + extension + "  " + (type == "1" ? "tasks" : "events") + "  " + uiKey;
    if (!offered) line += "  (not built into the component)";
    std::fprintf(out, "%s\n", line.c_str());
    for (const std::u16string& service : impl.Services) std::fprintf(out, "    %s\n", toUtf8(service).c_str());
  }
  return kExitDone;
}

}  // namespace

std::string defaultStorePath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".";
  }
  return base + "/calfilter/schedule.db";
}

bool isFilterCommand(const std::string& command) { return commands().count(command) > 0; }

std::vector<std::string> filterCommandNames() {
  std::vector<std::string> names;
  for (const auto& [name, help] : commands()) names.push_back(name);
  return names;
}

int runFilterCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out,
                     std::FILE* err) {
  const CommandHelp& help = commands().at(command);
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      // Only the help: the other arguments are not looked at.
      std::fprintf(out, "%s\nOptions:\n%s", help.usage, optionHelp(help).c_str());
      return kExitDone;
    }
  }
  installInterruptHandler();
  try {
    Options o = parse(help, args);
    if (command == "convert") return runConvert(o, err);
    if (command == "import") return runImport(o, err);
    if (command == "diff") return runDiff(o, out, err);
    if (command == "check") {
      // The import's dry run, every report listed.
      o.settings.DryRun = true;
      o.warnings = true;
      return runImport(o, err);
    }
    if (command == "export") return runExport(o, err);
    if (command == "list") return runList(o, out, err);
    if (command == "delete") return runDelete(o, err);
    return runFilters(o, out);
  } catch (const UsageError& e) {
    std::fprintf(err, "calfilter: %s\n(calfilter %s --help shows the usage)\n", e.message.c_str(), command.c_str());
    return kExitUsage;
  } catch (const Failure& f) {
    std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    return kExitFailed;
  } catch (const OutputError& e) {
    std::fprintf(err, "calfilter: %s\n", e.Message.c_str());
    return e.Cancelled ? kExitCancelled : kExitFailed;
  } catch (const Exception& e) {
    std::fprintf(err, "calfilter: %s\n", toUtf8(e.Message).c_str());
    return kExitFailed;
  }
}

int runVersion(std::FILE* out, std::FILE* err) {
  try {
    auto host = loadComponent();
    ComponentVersion v = host->library().version();
    std::fprintf(out, "calfilter %s\ncomponent %s: version %s (%c), build %s, built %s %s\n", SI_TOOL_VERSION,
                 host->library().path().c_str(), v.Version.c_str(), v.Kind != 0 ? v.Kind : '-', v.Build.c_str(),
                 v.BuildDate.c_str(), v.BuildTime.c_str());
    return kExitDone;
  } catch (const Failure& f) {
    std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    return kExitFailed;
  }
}

}  // namespace si::cli
