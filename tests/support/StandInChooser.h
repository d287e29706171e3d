// A stand-in for an external file chooser (zenity or kdialog): a small
// script put first on PATH under the chooser's name. It notes how it was
// started, then waits, as a user would sit in the chooser, until the test
// lets it go, and answers what the test left for it (nothing: cancelled).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestUtil.h"

namespace testutil {

class StandInChooser {
 public:
  // |name|: "zenity" or "kdialog". The script lives in |folder|, which is
  // put first on PATH while this object lives.
  StandInChooser(const std::string& folder, const std::string& name) : folder_(folder) {
    const std::string script = folder + "/" + name;
    WriteFile(script,
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "printf '%s\\n' \"$@\" > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args\"\n"
              "echo $$ > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid\"\n"
              "i=0\n"
              "while [ ! -e \"$d/release\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
              "rm -f \"$d/release\"\n"
              "[ -e \"$d/answer\" ] || exit 1\n"
              "cat \"$d/answer\"; rm -f \"$d/answer\"\n");
    ::chmod(script.c_str(), 0755);
    const char* path = ::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
  }
  ~StandInChooser() { ::setenv("PATH", oldPath_.c_str(), 1); }
  StandInChooser(const StandInChooser&) = delete;
  StandInChooser& operator=(const StandInChooser&) = delete;

  // Whether the chooser has been started (and not yet asked again).
  bool Started() const { return Exists(folder_ + "/pid"); }
  // Its arguments, one a line, and its process id.
  std::string Arguments() const { return ReadFile(folder_ + "/args"); }
  pid_t Pid() const { return static_cast<pid_t>(std::stol(ReadFile(folder_ + "/pid"))); }
  // Lets it return |answer| (a path), or cancel when |answer| is empty.
  void Release(const std::string& answer = {}) {
    if (!answer.empty()) WriteFile(folder_ + "/answer", answer + "\n");
    WriteFile(folder_ + "/release", "");
  }
  // Forgets the last start, ready for the next.
  void Reset() {
    ::unlink((folder_ + "/pid").c_str());
    ::unlink((folder_ + "/args").c_str());
  }
  // A process that has ended and been reaped is gone from /proc; a zombie
  // is still there.
  static bool Gone(pid_t pid) { return !Exists("/proc/" + std::to_string(pid)); }

 private:
  std::string folder_;
  std::string oldPath_;
};

}  // namespace testutil
