#include "cli/FilterCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "cli/ComponentHost.h"
#include "cli/DiagnosticsReport.h"
#include "cli/FilterRun.h"
#include "cli/ListCommand.h"
#include "cli/StoreCommands.h"
#include "host/ScheduleHost.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si::cli {
namespace {

struct CommandHelp {
  const char* name;
  const char* usage;
  std::set<std::string> options;  // the options the command takes
};

const char* const kCommonOptions =
    "  --zone ZONE       the session's time zone (an IANA name such as Europe/Berlin, or UTC);\n"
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
        "Converts the events (or tasks) of IN into OUT through an in-memory schedule: import, then\n"
        "export. The formats come from the extensions (.ics, .xcs, .tmp) or --from/--to; - is\n"
        "standard input or output.\n",
        {"--tasks", "--from", "--to", "--zone", "--owner-mode", "--owner", "--url-map", "--warnings"}}},
      {"import",
       {"import",
        "usage: calfilter import [OPTIONS] IN...\n"
        "Imports the events (or tasks) of every IN into the schedule store. The format comes\n"
        "from the extension (.ics, .xcs, .tmp) or --format; - is standard input.\n",
        {"--tasks", "--db", "--format", "--zone", "--url-map", "--dry-run", "--warnings"}}},
      {"export",
       {"export",
        "usage: calfilter export [OPTIONS] OUT\n"
        "Exports the stored events (or tasks) to OUT. The format comes from the extension\n"
        "(.ics, .xcs, .tmp) or --format; - is standard output.\n",
        {"--tasks", "--db", "--format", "--zone", "--owner-mode", "--owner", "--url-map", "--warnings"}}},
      {"list",
       {"list",
        "usage: calfilter list [OPTIONS]\n"
        "Prints the stored events (or tasks) sorted by start: start and end in the session's\n"
        "zone, summary, location and recurrence.\n",
        {"--tasks", "--db", "--zone"}}},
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
  if (o.count("--tasks")) text += "  --tasks           tasks instead of events\n";
  if (o.count("--db")) text += "  --db FILE         the schedule store (default " + defaultStorePath() + ")\n";
  if (o.count("--format")) text += "  --format F        ics, xcs or tmp, when the extension does not say\n";
  if (o.count("--from")) text += "  --from F, --to F  the formats of IN and OUT (ics, xcs or tmp)\n";
  if (o.count("--zone")) text += kCommonOptions;
  if (o.count("--owner-mode")) text += kPropertyOptions;
  else if (o.count("--url-map")) text += "  --url-map A=B     participant address A stands for host uid B (repeatable)\n";
  if (o.count("--dry-run")) text += "  --dry-run         read and map everything, store nothing; say what would be stored\n";
  if (o.count("--warnings")) text += "  --warnings        list everything the reader and the mapping left out\n";
  text += "  -h, --help        print this help\n";
  return text;
}

bool takesValue(const std::string& option) {
  static const std::set<std::string> withValue = {"--db", "--format", "--from", "--to", "--zone",
                                                  "--owner-mode", "--owner", "--url-map"};
  return withValue.count(option) > 0;
}

struct Options {
  bool tasks = false;
  bool warnings = false;
  std::string db;
  std::optional<Format> format, from, to;
  std::optional<std::u16string> zone;
  FilterSettings settings;
  std::vector<std::string> operands;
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
  throw UsageError{option + " takes ics, xcs or tmp, not '" + value + "'"};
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
    if (!help.options.count(arg)) throw UsageError{"calfilter " + std::string(help.name) + " has no option '" + arg + "'"};
    if (takesValue(arg) && !hasValue) {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      value = args[++i];
    } else if (!takesValue(arg) && hasValue) {
      throw UsageError{arg + " takes no value"};
    }
    if (arg == "--tasks") o.tasks = true;
    else if (arg == "--warnings") o.warnings = true;
    else if (arg == "--dry-run") o.settings.DryRun = true;
    else if (arg == "--db") o.db = value;
    else if (arg == "--format") o.format = parseFormat(arg, value);
    else if (arg == "--from") o.from = parseFormat(arg, value);
    else if (arg == "--to") o.to = parseFormat(arg, value);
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
// `zone`, else in the machine's zone.
Reference<XScheduleSession> openStore(const std::string& path, bool mustExist, const std::optional<std::u16string>& zone) {
  std::error_code ec;
  if (!path.empty()) {
    if (std::filesystem::is_directory(path, ec)) throw Failure{"cannot open the store " + path + ": it is a directory"};
    if (mustExist && !std::filesystem::exists(path, ec)) {
      throw Failure{"no schedule store at " + path + " (calfilter import creates one)"};
    }
  }
  Reference<XScheduleSession> session;
  try {
    session = host::openSchedule(path, u"UTC");
  } catch (const host::DamagedStoreException& e) {
    // "schedule store PATH is damaged (what SQLite says): it cannot be opened"
    throw Failure{"the " + toUtf8(e.Message) + "; nothing was read or written; " + damagedStoreAdvice(path)};
  } catch (const Exception& e) {
    throw Failure{describeError("cannot open the store", path.empty() ? "(in memory)" : path, e)};
  }
  std::u16string name = zone ? *zone : u"";
  if (!zone) {
    if (auto store = host::storeOf(session)) name = store->zones().machineZone();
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

OpenedInput openInput(const std::string& path) {
  OpenedInput in;
  Reference<XInputStream> raw;
  if (path == "-") {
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

// Output written to a temporary file beside the target and renamed over it when whole, so
// a failed or cancelled export leaves no half-written file.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path) {
    if (path == "-") {
      stream_ = createStdOutputStream();
      return;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Failure{"cannot write " + path + ": it is a directory"};
    const std::filesystem::path folder = std::filesystem::path(path).parent_path().empty()
                                             ? std::filesystem::path(".")
                                             : std::filesystem::path(path).parent_path();
    if (!std::filesystem::is_directory(folder, ec)) {
      throw Failure{"cannot write " + path + ": the folder " + folder.string() + " does not exist"};
    }
    if (::access(folder.c_str(), W_OK) != 0) {
      throw Failure{"cannot write " + path + ": the folder " + folder.string() + " is not writable (" +
                    std::strerror(errno) + ")"};
    }
    temporary_ = path + ".calfilter-part";
    try {
      stream_ = createFileOutputStream(temporary_);
    } catch (const Exception& e) {
      temporary_.clear();
      // The message names the temporary file; the person asked for `path`.
      const std::string message = toUtf8(e.Message);
      const std::size_t colon = message.rfind(": ");
      throw Failure{"cannot write " + path + (colon == std::string::npos ? "" : message.substr(colon))};
    }
  }
  ~Output() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  [[nodiscard]] const Reference<XOutputStream>& stream() const noexcept { return stream_; }
  void commit() {
    try {
      stream_->flush();
      stream_->closeOutput();
    } catch (const Exception& e) {
      throw Failure{describeError("cannot write", path_, e)};
    }
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw Failure{"cannot write " + path_ + ": " + std::strerror(errno)};
    }
    temporary_.clear();
  }

 private:
  std::string path_;
  std::string temporary_;
  Reference<XOutputStream> stream_;
};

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

std::FILE* progressStream(std::FILE* err) { return ::isatty(::fileno(err)) ? err : nullptr; }

// "3 left out (2 malformed line, 1 unknown value)": the reports grouped by reason.
std::string leftOutText(const std::vector<DiagnosticEvent>& diagnostics) {
  std::map<std::string, std::size_t> byReason;
  for (const auto& d : diagnostics) ++byReason[toUtf8(d.Reason)];
  std::string text = "left out " + std::to_string(diagnostics.size()) + " (";
  bool first = true;
  for (const auto& [reason, n] : byReason) {
    text += (first ? "" : ", ") + std::to_string(n) + " " + reason;
    first = false;
  }
  return text + ")";
}

// Every report, as calfilter show lists them.
void printWarnings(const std::string& source, const std::vector<DiagnosticEvent>& diagnostics, std::FILE* err) {
  SiDiagnosticList list;
  for (const auto& d : diagnostics) {
    list.report({static_cast<std::uint64_t>(d.Line > 0 ? d.Line : 0), toUtf8(d.Reason), d.Name, d.Uid, d.Detail});
  }
  std::fputs(listDiagnostics(list, source).c_str(), err);
}

// The reports a dry run causes itself are not news.
std::vector<DiagnosticEvent> relevant(const std::vector<DiagnosticEvent>& all, bool dryRun) {
  if (!dryRun) return all;
  std::vector<DiagnosticEvent> kept;
  for (const auto& d : all) {
    if (toUtf8(d.Reason).find("veto") == std::string::npos) kept.push_back(d);
  }
  return kept;
}

struct ImportResult {
  std::uint64_t stored = 0;
  std::uint64_t wouldStore = 0;
  std::uint64_t components = 0;
  bool cancelled = false;
  std::vector<DiagnosticEvent> diagnostics;
};

ImportResult importOne(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o,
                       const std::string& path, Format format, std::FILE* err) {
  Reference<XInterface> filter = makeFilter(host, Direction::Import, format, o.tasks, path);
  auto importer = Reference<XScheduleImport>::query(filter);
  if (!importer) throw Failure{"cannot import " + displayName(path) + ": the component's filter takes no imports"};
  OpenedInput in = openInput(path);
  Reference<XPropertySet> container =
      host::createContainerDescriptor(session, o.tasks ? host::kTaskContainer : host::kEventContainer);
  FilterRun run(filter, o.settings, progressStream(err), in.stream.get(), in.size, noun(o.tasks, 2));
  try {
    importer->importToSchedule(Reference<XInputStream>(in.stream), session, container);
  } catch (const Exception& e) {
    run.finishProgress();
    throw Failure{describeError("import failed:", displayName(path), e) + " (" +
                  std::to_string(run.counts().Records - run.counts().Vetoed) + " " + noun(o.tasks, 2) +
                  " stored before)"};
  }
  run.finishProgress();
  ImportResult r;
  r.components = run.counts().ComponentsRead;
  r.wouldStore = run.counts().Vetoed;
  r.stored = run.counts().Records - run.counts().Vetoed;
  r.cancelled = run.counts().Cancelled;
  r.diagnostics = relevant(run.diagnostics(), o.settings.DryRun);
  return r;
}

// The reason the filter gave for not running at all (no cursor, no copy of the session, a
// container without type), when it gave one.
std::optional<std::string> notRun(const std::vector<DiagnosticEvent>& diagnostics) {
  for (const auto& d : diagnostics) {
    if (d.Reason == u"schedule not opened" || d.Reason == u"container has no type") return toUtf8(d.Detail);
  }
  return std::nullopt;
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
  if (!r.diagnostics.empty()) line += ", " + leftOutText(r.diagnostics) + (o.warnings ? ":" : ": see --warnings");
  std::fprintf(err, "%s\n", line.c_str());
  if (o.warnings) printWarnings(name, r.diagnostics, err);
  // The text reader tells of the top level too: one "component" is nothing read.
  if (r.components <= 1 && r.stored + r.wouldStore == 0) {
    std::fprintf(err, "calfilter: nothing could be read from %s: it holds no calendar\n", name.c_str());
    return kExitFailed;
  }
  return kExitDone;
}

Format inputFormat(const Options& o, const std::optional<Format>& explicitFormat, const std::string& path) {
  if (explicitFormat) return *explicitFormat;
  if (auto f = formatFromPath(path)) return *f;
  (void)o;
  return Format::ICalendar;
}

struct ExportResult {
  std::uint64_t records = 0;
  bool cancelled = false;
  std::vector<DiagnosticEvent> diagnostics;
};

ExportResult exportTo(ComponentHost& host, const Reference<XScheduleSession>& session, const Options& o,
                      const std::string& path, Format format, Output& out, std::FILE* err) {
  Reference<XInterface> filter = makeFilter(host, Direction::Export, format, o.tasks, path);
  auto exporter = Reference<XScheduleExport>::query(filter);
  if (!exporter) throw Failure{"cannot export " + path + ": the component's filter takes no exports"};
  Reference<XPropertySet> container =
      host::createContainerDescriptor(session, o.tasks ? host::kTaskContainer : host::kEventContainer);
  ExportResult r;
  {
    FilterSettings settings = o.settings;
    settings.DryRun = false;
    FilterRun run(filter, settings, progressStream(err), nullptr, 0, noun(o.tasks, 2));
    try {
      exporter->exportToSchedule(out.stream(), session, container);
    } catch (const Exception& e) {
      run.finishProgress();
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
  if (!r.diagnostics.empty()) line += ", " + leftOutText(r.diagnostics) + (o.warnings ? ":" : ": see --warnings");
  std::fprintf(err, "%s\n", line.c_str());
  if (o.warnings) printWarnings(name, r.diagnostics, err);
  return kExitDone;
}

int runConvert(const Options& o, std::FILE* err) {
  if (o.operands.size() != 2) throw UsageError{"convert takes IN and OUT"};
  const std::string& in = o.operands[0];
  const std::string& out = o.operands[1];
  auto host = loadComponent();
  // The export filter and the output before any work, so that a missing format or an
  // output that cannot be written is said at once.
  (void)makeFilter(*host, Direction::Export, inputFormat(o, o.to, out), o.tasks, out);
  Output output(out);
  Reference<XScheduleSession> session = openStore("", false, o.zone ? o.zone : std::optional<std::u16string>(u"UTC"));
  ImportResult imported = importOne(*host, session, o, in, inputFormat(o, o.from, in), err);
  int status = reportImport(in, imported, o, "read ", err);
  if (status != kExitDone) return status;
  ExportResult exported = exportTo(*host, session, o, out, inputFormat(o, o.to, out), output, err);
  return reportExport(out, exported, o, err);
}

int runImport(const Options& o, std::FILE* err) {
  if (o.operands.empty()) throw UsageError{"import takes at least one IN"};
  auto host = loadComponent();
  const std::string db = storePathFor(o);
  Reference<XScheduleSession> session = openStore(db, false, o.zone);
  checkStoreBeforeWriting(session);
  int status = kExitDone;
  for (const std::string& in : o.operands) {
    int one = kExitFailed;
    try {
      one = reportImport(in, importOne(*host, session, o, in, inputFormat(o, o.format, in), err), o, "stored ", err);
    } catch (const Failure& f) {
      std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    }
    if (one == kExitCancelled) return one;
    if (one != kExitDone) status = one;
  }
  return status;
}

int runExport(const Options& o, std::FILE* err) {
  if (o.operands.size() != 1) throw UsageError{"export takes one OUT"};
  auto host = loadComponent();
  Reference<XScheduleSession> session = openStore(storePathFor(o), !o.db.empty(), o.zone);
  const std::string& out = o.operands[0];
  Output output(out);
  return reportExport(out, exportTo(*host, session, o, out, inputFormat(o, o.format, out), output, err), o, err);
}

int runList(const Options& o, std::FILE* out, std::FILE* err) {
  if (!o.operands.empty()) throw UsageError{"list takes no operands"};
  const std::string db = storePathFor(o);
  Reference<XScheduleSession> session = openStore(db, !o.db.empty(), o.zone);
  const ListedRecords listed = printRecords(session, o.tasks, out);
  std::fflush(out);
  const std::size_t n = listed.printed;
  const std::string damage = damageOf(session, listed.unreadable == 0 && listed.stopped.empty());
  if (!damage.empty() || listed.unreadable != 0 || !listed.stopped.empty()) {
    std::string line = (damage.empty() ? "the schedule store " + db + " could not be read whole" : damage) + ": listed " +
                       std::to_string(n) + " " + noun(o.tasks, n) + " that could be read";
    if (listed.unreadable != 0) line += ", " + std::to_string(listed.unreadable) + " could not be read";
    if (!listed.stopped.empty()) line += ", and the listing stopped where the store could not be read";
    line += "; the list is not complete. " + damagedStoreAdvice(db);
    std::fprintf(err, "calfilter: %s\n", line.c_str());
    return kExitFailed;
  }
  std::fprintf(err, "%zu %s in %s\n", n, noun(o.tasks, n), db.c_str());
  return kExitDone;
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

int runFilterCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out,
                     std::FILE* err) {
  const CommandHelp& help = commands().at(command);
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      std::fprintf(out, "%s\nOptions:\n%s", help.usage, optionHelp(help).c_str());
      return kExitDone;
    }
  }
  installInterruptHandler();
  try {
    Options o = parse(help, args);
    if (command == "convert") return runConvert(o, err);
    if (command == "import") return runImport(o, err);
    if (command == "export") return runExport(o, err);
    if (command == "list") return runList(o, out, err);
    return runFilters(o, out);
  } catch (const UsageError& e) {
    std::fprintf(err, "calfilter: %s\n(calfilter %s --help shows the usage)\n", e.message.c_str(), command.c_str());
    return kExitUsage;
  } catch (const Failure& f) {
    std::fprintf(err, "calfilter: %s\n", f.message.c_str());
    return kExitFailed;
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
