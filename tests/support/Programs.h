// Running other programs from tests: the program under test as a user
// would, and the distribution's PAR2 tool as the peer of our recovery files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestUtil.h"

extern char** environ;

namespace testutil {

struct ProgramResult {
  int status = -1;  // the exit status, -1 when the program did not exit
  std::string out;
  std::string err;
};

// A program's command line as exec and posix_spawn take it: |program|,
// then |args|. The pointers point into the strings it keeps.
class ArgumentVector {
 public:
  ArgumentVector(const std::string& program, const std::vector<std::string>& args)
      : storage_{program} {
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& a : storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

// Runs |program| with |args|, its standard output and error going to files
// of |dir| (so neither is a terminal and no bar is drawn), or its standard
// output to |stdout_path| when given, which is then left in place.
inline ProgramResult RunProgram(const ScopedTempDir& dir, const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& stdout_path = "") {
  const std::string out_path = stdout_path.empty() ? dir.Path(".stdout") : stdout_path;
  const std::string err_path = dir.Path(".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const ArgumentVector command(program, args);

  ProgramResult result;
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, command.argv()[0], &actions, nullptr, command.argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  result.err = ReadFile(err_path);
  std::remove(err_path.c_str());
  if (!stdout_path.empty()) return result;
  result.out = ReadFile(out_path);
  std::remove(out_path.c_str());
  return result;
}

// Runs the PAR2 tool in |dir|; its exit status. A machine without it fails
// the test saying so.
inline int Par2(const ScopedTempDir& dir, const std::string& arguments) {
  if (std::system("command -v par2 >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "the par2 command-line tool is missing (package par2, scripts/setup.sh)";
    return -1;
  }
  const std::string command =
      "cd '" + dir.path().string() + "' && par2 " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testutil
