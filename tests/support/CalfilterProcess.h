// The built calfilter run as a person runs it, for the end-to-end tests: a test folder of its
// own (removed afterwards), the data directory inside it, standard input from a file and the
// tool's standard output and error kept. SI_CALFILTER is the tool's path, set by the target.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"

namespace si::test {

struct ToolResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the tool
  std::string out;
  std::string err;
};

class CalfilterProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("calfilter-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Starts calfilter with `args` (and `env`, NAME=VALUE each) reading `stdinPath`.
  pid_t start(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
              const std::vector<std::string>& env = {}) {
    const std::string data = (dir / "data").string();
    const std::string outPath = (dir / "stdout").string();
    const std::string errPath = (dir / "stderr").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      ::setenv("TZ", "UTC", 1);
      for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      int in = ::open(stdinPath.c_str(), O_RDONLY);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<std::string> copies(args);
      std::string tool = SI_CALFILTER;
      std::vector<char*> argv{tool.data()};
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  ToolResult wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(dir / "stdout");
    r.err = readFile(dir / "stderr");
    return r;
  }
  ToolResult run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                 const std::vector<std::string>& env = {}) {
    return wait(start(args, stdinPath, env));
  }
  [[nodiscard]] std::string path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

// How often `what` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace si::test
