// How calfilter writes its output file, through the built tool: modes, symlinks, FIFOs and
// devices, refusals, races and signals. Nothing outside the named output may change.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using si::test::readFile;

// Most runs convert this file. Its three events are built into holdsSample, the "wrote 3 events"
// messages and the FIFO count, so adding or removing an event here means changing those too.
const fs::path kSample = fs::path(SI_SOURCE_DIR) / "tests" / "data" / "sample.ics";
// Holds no calendar text, so a target left alone can't pass holdsSample, and one that was written
// can't equal this.
const std::string kOld = "the old contents\n";

struct Result {
  int status = -1;
  std::string err;
};

// The search restarts one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Replaces any earlier contents. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the tool is started.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Looks at the path itself, not at what a symlink names. A missing path gives 0xffffffff, which no
// mode can equal since the mask leaves 07777 at most, so the comparison in the test fails.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xffffffffu;
}

// Gives each test its own folder and runs the tool as a child process. Starting and waiting are
// separate steps so that a test can have two exports running at once, or send a signal to one;
// run() joins them for the plain case.
class CalfilterOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("calfilter-out-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // The child gets data as its XDG_DATA_HOME, which keeps the user's own data folder out of the
    // tests.
    fs::create_directories(dir / "data");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Starts calfilter with `args` under `mask`; standard error goes to a file of `dir`,
  // standard output to `dir`/stdout.
  pid_t start(const std::vector<std::string>& args, mode_t mask = 022, const std::string& tool = SI_CALFILTER,
              const std::string& errName = "stderr") {
    const std::string errPath = (dir / errName).string();
    // Runs that overlap share this file, since only the standard error name can be chosen per run.
    // No test here reads it.
    const std::string outPath = (dir / "stdout").string();
    const std::string data = (dir / "data").string();
    pid_t pid = ::fork();
    // The umask, environment and descriptors are changed in the child alone, so the test process
    // keeps its own for the next run.
    if (pid == 0) {
      ::umask(mask);
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      ::unsetenv("CALFILTER_COMPONENT");
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Truncated at each start, because table tests run the tool many times in one folder and a
      // message left from an earlier case could satisfy a later one. Mode 0600 stays readable to
      // the test under each mask used here.
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // execv wants writable char pointers, so the arguments are copied. argv points into these
      // strings, so the vector must not change once the pointers are taken.
      std::vector<std::string> copies(args);
      std::vector<char*> argv;
      std::string name = tool;
      argv.push_back(name.data());
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    // Returns while the tool is still running; the pid must go to wait() once. If the tool can't
    // be executed, the child ends with 127, which then shows up as the status.
    return pid;
  }
  // Blocks until the child has ended, and only then reads standard error, so the text is complete.
  // errName must be the one given to start().
  Result wait(pid_t pid, const std::string& errName = "stderr") {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // An exit code is kept as it is; death by a signal becomes 128 plus its number, as shells
    // report it. SIGTERM is 15, so it gives 143.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = readFile(dir / errName);
    return r;
  }
  Result run(const std::vector<std::string>& args, mode_t mask = 022) { return wait(start(args, mask)); }

  // The temporary files calfilter left anywhere below `dir` (the tool makes no symlinks:
  // one of those is planted by a test).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // Matches the marker anywhere in the name, as in "out.ics.calfilter-" with some ending. The
      // fixture's own folder starts with "calfilter-out-", without the dot, and the iterator
      // doesn't return it anyway.
      if (name.find(".calfilter-") != std::string::npos && !entry.is_symlink()) found.push_back(name);
    }
    return found;
  }

  fs::path dir;
};

// A whole export of the sample has its three events.
bool holdsSample(const fs::path& path) {
  // The count shows that no event was lost or written twice, the closing line that the file wasn't
  // cut off after the last one.
  const std::string text = readFile(path);
  return count(text, "BEGIN:VEVENT") == 3 && text.find("END:VCALENDAR") != std::string::npos;
}

TEST_F(CalfilterOutput, TargetsOfEveryKind) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;  // makes the files in the test folder
    std::vector<std::string> options;
    const char* target;  // relative to the test folder
    mode_t mask;
    int status;
    // Searched for as a substring, so a case can leave out the folder's path or the rest of the
    // sentence.
    const char* message;                         // in standard error
    std::function<void(const fs::path&)> check;  // what the folder holds afterwards
  };
  const Case cases[] = {
      {"a new file gets the mode the umask gives", [](const fs::path&) {}, {}, "out.ics", 027, 0, "out.ics: wrote 3 events",
       [](const fs::path& d) {
         EXPECT_TRUE(holdsSample(d / "out.ics"));
         // A new file's 0666 less the mask 027 leaves 0640. A private 0600 temporary file that was
         // only renamed into place would fail here.
         EXPECT_EQ(modeOf(d / "out.ics"), 0640u);
       }},
      {"an existing file keeps its mode",
       [](const fs::path& d) {
         write(d / "out.ics", kOld);
         // Under mask 022 a new file would get 0644, so finding 0600 afterwards proves that the
         // mode was carried over.
         fs::permissions(d / "out.ics", fs::perms(0600));
       },
       {}, "out.ics", 022, 0, "wrote 3 events",
       [](const fs::path& d) {
         EXPECT_TRUE(holdsSample(d / "out.ics"));
         EXPECT_EQ(modeOf(d / "out.ics"), 0600u);
       }},
      {"a symlink is written through and stays a symlink",
       [](const fs::path& d) {
         fs::create_directories(d / "elsewhere");
         write(d / "elsewhere" / "real.ics", kOld);
         fs::permissions(d / "elsewhere" / "real.ics", fs::perms(0640));
         // The link is relative and resolves from its own folder. The check compares its text, so
         // a link rewritten with an absolute path would fail too.
         fs::create_symlink("elsewhere/real.ics", d / "link.ics");
       },
       {}, "link.ics", 022, 0, "link.ics: wrote 3 events",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.ics"));
         EXPECT_EQ(fs::read_symlink(d / "link.ics"), "elsewhere/real.ics");
         EXPECT_TRUE(holdsSample(d / "elsewhere" / "real.ics"));
         EXPECT_EQ(modeOf(d / "elsewhere" / "real.ics"), 0640u);
       }},
      {"a dangling symlink makes the file it names",
       [](const fs::path& d) { fs::create_symlink("made.ics", d / "link.ics"); }, {}, "link.ics", 022, 0, "wrote 3 events",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.ics"));
         EXPECT_TRUE(holdsSample(d / "made.ics"));
       }},
      {"a symlink planted at the old temporary name is not followed",
       [](const fs::path& d) {
         write(d / "victim", kOld);
         // A tool that opened this predictable name for writing would send its bytes through the
         // link into victim.
         fs::create_symlink(d / "victim", d / "out.ics.calfilter-part");
       },
       {}, "out.ics", 022, 0, "wrote 3 events",
       [](const fs::path& d) {
         EXPECT_EQ(readFile(d / "victim"), kOld);
         // leftovers() skips symlinks, so the planted link has to be checked here.
         EXPECT_TRUE(fs::is_symlink(d / "out.ics.calfilter-part"));
         EXPECT_TRUE(holdsSample(d / "out.ics"));
       }},
      {"a read-only target is refused",
       [](const fs::path& d) {
         write(d / "out.ics", kOld);
         fs::permissions(d / "out.ics", fs::perms(0444));
       },
       {}, "out.ics", 022, 1, "out.ics: it is read-only (--force replaces it)",
       [](const fs::path& d) { EXPECT_EQ(readFile(d / "out.ics"), kOld); }},
      {"a read-only target is replaced with --force and stays read-only",
       [](const fs::path& d) {
         write(d / "out.ics", kOld);
         fs::permissions(d / "out.ics", fs::perms(0444));
       },
       {"--force"}, "out.ics", 022, 0, "wrote 3 events",
       [](const fs::path& d) {
         EXPECT_TRUE(holdsSample(d / "out.ics"));
         EXPECT_EQ(modeOf(d / "out.ics"), 0444u);
       }},
      {"--no-clobber refuses an existing target", [](const fs::path& d) { write(d / "out.ics", kOld); }, {"--no-clobber"},
       "out.ics", 022, 1, "not replacing " , [](const fs::path& d) { EXPECT_EQ(readFile(d / "out.ics"), kOld); }},
      {"-n refuses a symlink to an existing file",
       [](const fs::path& d) {
         // The option must look at what the link names: the existing file is real.ics, and
         // link.ics only leads to it.
         write(d / "real.ics", kOld);
         fs::create_symlink("real.ics", d / "link.ics");
       },
       {"-n"}, "link.ics", 022, 1, "link.ics: it exists (--no-clobber)",
       [](const fs::path& d) { EXPECT_EQ(readFile(d / "real.ics"), kOld); }},
      {"-n writes a new file", [](const fs::path&) {}, {"-n"}, "out.ics", 022, 0, "wrote 3 events",
       [](const fs::path& d) { EXPECT_TRUE(holdsSample(d / "out.ics")); }},
      {"a folder is refused", [](const fs::path& d) { fs::create_directories(d / "folder"); }, {}, "folder", 022, 1,
       "folder: it is a directory", [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "folder")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse names such as out.ics, so each starts with an empty folder. The read-only files
    // go too, since deleting a file needs write permission on its folder, not on the file.
    fs::remove_all(dir / "case");
    fs::create_directories(dir / "case");
    const fs::path d = dir / "case";
    c.prepare(d);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(kSample.string());
    args.push_back((d / c.target).string());
    Result r = run(args, c.mask);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    c.check(d);
    // Covers refused cases as well: a refusal must not leave a temporary file behind either.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The output is the input, or the store an export reads: refused, whatever the path that
// reaches the same file; --force writes it (the input is read whole first).
TEST_F(CalfilterOutput, SameFileAsTheInputIsRefusedUnlessForced) {
  const fs::path in = dir / "in.ics";
  // Works on a copy, because the forced run at the end overwrites its own input.
  fs::copy_file(kSample, in);
  // A hard link shares the inode but has a path of its own, so comparing or resolving paths would
  // not reveal that it is the input.
  fs::create_hard_link(in, dir / "hard.ics");
  fs::create_symlink("in.ics", dir / "soft.ics");
  for (const char* target : {"in.ics", "hard.ics", "soft.ics"}) {
    SCOPED_TRACE(target);
    Result r = run({"convert", in.string(), (dir / target).string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(target) + ": it is the same file as the input " + in.string()), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(in), readFile(kSample));
  }
  Result forced = run({"convert", "--force", in.string(), in.string()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(holdsSample(in));

  const std::string db = (dir / "cal.db").string();
  ASSERT_EQ(run({"import", "--db", db, kSample.string()}).status, 0);
  // Taken after the import, so that the comparison below covers the refused export alone.
  const std::string store = readFile(db);
  Result exported = run({"export", "--format", "ics", "--db", db, db});
  EXPECT_EQ(exported.status, 1) << exported.err;
  EXPECT_NE(exported.err.find("the same file as the input " + db), std::string::npos) << exported.err;
  EXPECT_EQ(readFile(db), store);

  // The two options contradict each other, which gives status 2, as opposed to the 1 of a refused
  // target.
  EXPECT_EQ(run({"convert", "--force", "-n", in.string(), (dir / "x.ics").string()}).status, 2);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A FIFO or a device is written in place, never replaced by a regular file.
TEST_F(CalfilterOutput, FifoAndDeviceAreWrittenInPlace) {
  const fs::path fifo = dir / "pipe.ics";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until someone opens it for reading, so the reader has to run
  // beside the tool. It reads until the tool closes its end, and received may be looked at only
  // after join().
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  Result r = run({"convert", kSample.string(), fifo.string()});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(received, "BEGIN:VEVENT"), 3u);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A null device of the test's own (needs the right to make device nodes).
  const fs::path device = dir / "null.ics";
  // Where mknod isn't permitted, this part is skipped and the test can still pass on the FIFO
  // alone.
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    Result d = run({"convert", kSample.string(), device.string()});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two exports to one output at once: each writes its own temporary file, the output is one
// of them whole.
TEST_F(CalfilterOutput, ConcurrentExportsToOneOutputLeaveOneWholeFile) {
  const fs::path out = dir / "out.ics";
  // How the two runs overlap is left to chance, hence several rounds. The first starts with no
  // output file, the later ones replace the one before.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    pid_t a = start({"convert", kSample.string(), out.string()}, 022, SI_CALFILTER, "err-a");
    pid_t b = start({"convert", kSample.string(), out.string()}, 022, SI_CALFILTER, "err-b");
    // Both must have ended before the checks, since a run still going may rightly have a temporary
    // file.
    Result ra = wait(a, "err-a");
    Result rb = wait(b, "err-b");
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(holdsSample(out));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A calendar large enough that its export takes a while.
void writeLargeCalendar(const fs::path& path, int events) {
  std::ofstream out(path, std::ios::binary);
  out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calfilter tests//EN\r\n";
  // The index makes each UID distinct, so that no event can be taken for a repeat of another.
  for (int i = 0; i < events; ++i) {
    out << "BEGIN:VEVENT\r\nUID:event-" << i << "@calfilter.test\r\nDTSTAMP:20250101T000000Z\r\n"
        << "DTSTART:20250301T090000Z\r\nDTEND:20250301T100000Z\r\nSUMMARY:Meeting number " << i
        << "\r\nDESCRIPTION:A description long enough to give the export something to write\r\n"
        << "LOCATION:Room " << i % 100 << "\r\nEND:VEVENT\r\n";
  }
  out << "END:VCALENDAR\r\n";
}

// A signal while the export writes: the old target stays, no temporary file is left. SIGTERM
// and SIGHUP end the tool at once, as does a second Ctrl-C; a single Ctrl-C stops the export
// at its next write, in every format, and the tool says it was cancelled.
TEST_F(CalfilterOutput, SignalsDuringAnExportLeaveTheOldTargetAndNoTemporaryFile) {
  const fs::path big = dir / "big.ics";
  writeLargeCalendar(big, 20000);
  struct Case {
    const char* name;
    int signal;
    int times;
    // wait() gives 130 both for a tool that exits with 130 and for one killed by SIGINT (128 + 2).
    // The "cancelled" message checked below tells a single Ctrl-C apart.
    int status;
    const char* target;
  } cases[] = {{"SIGTERM", SIGTERM, 1, 128 + SIGTERM, "out.ics"},
               {"SIGHUP", SIGHUP, 1, 128 + SIGHUP, "out.ics"},
               {"Ctrl-C twice", SIGINT, 2, 130, "out.ics"},
               {"Ctrl-C once, .ics", SIGINT, 1, 130, "out.ics"},
               {"Ctrl-C once, .xcs", SIGINT, 1, 130, "out.xcs"},
               {"Ctrl-C once, .xcal", SIGINT, 1, 130, "out.xcal"},
               {"Ctrl-C once, .jcs", SIGINT, 1, 130, "out.jcs"},
               {"Ctrl-C once, .tmp", SIGINT, 1, 130, "out.tmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.target;
    write(out, kOld);
    pid_t pid = start({"convert", big.string(), out.string()});
    // Wait until the temporary file has bytes: the export is writing.
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // A signal sent before the export writes would prove nothing about cleaning up, so the folder
    // is polled first. The deadline only keeps a failing run from looping for ever.
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // rfind with position 0 tests whether the name starts with the prefix. The size must be
        // above zero because the file exists, empty, before the first write reaches it.
        if (entry.path().filename().string().rfind(std::string(c.target) + ".calfilter-", 0) == 0 && entry.file_size(ec) > 0) {
          writing = true;
        }
      }
    }
    ASSERT_TRUE(writing) << "the export never wrote its temporary file";
    for (int i = 0; i < c.times; ++i) {
      // A second SIGINT sent while the first is still pending would merge with it, so the pause
      // lets the first be delivered.
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::kill(pid, c.signal);
    }
    Result r = wait(pid);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.signal == SIGINT && c.times == 1) {
      EXPECT_NE(r.err.find("cancelled: nothing written to " + out.string()), std::string::npos) << r.err;
    }
    // Compared with == inside EXPECT_TRUE so that a failure prints the size and not a whole
    // calendar.
    EXPECT_TRUE(readFile(out) == kOld) << "the target changed: " << fs::file_size(out) << " bytes";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The tool loads the component from beside itself or its installation, nothing else: a copy
// of the tool alone finds none, even though the build tree still holds one.
TEST_F(CalfilterOutput, ComponentIsNotLoadedFromTheBuildTree) {
  const fs::path copy = dir / "bin" / "calfilter";
  fs::create_directories(copy.parent_path());
  fs::copy_file(SI_CALFILTER, copy);
  fs::permissions(copy, fs::perms(0755));
  // Even --version needs the component, so it is enough to show that loading fails. start() unsets
  // CALFILTER_COMPONENT, so a value set around the test run can't supply one.
  Result r = wait(start({"--version"}, 022, copy.string()));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("no libsicalendar.so beside " + copy.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CALFILTER_COMPONENT"), std::string::npos) << r.err;
}

}  // namespace
