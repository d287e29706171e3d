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
  std::vector<std::string> storage = {program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramResult result;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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
