// The extractor program on Windows. Started without arguments it is the
// dialog. With arguments it works in the console of whoever started it, as
// the Linux extractor works in a terminal: it is a window program (no
// console of its own pops up when it is opened from Explorer), so it
// attaches to its parent's console for its output.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ops/Repair.h"
#include "platform/windows/WinText.h"
#include "vimbrel/TerminalMode.h"
#include "vimbrel/windows/Dialog.h"

namespace {

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Output already redirected (to a file, a pipe) stays where it goes; what
// has nowhere to go is sent to the parent's console, if there is one.
void AttachParentConsole() {
  const bool out = Usable(::GetStdHandle(STD_OUTPUT_HANDLE));
  const bool err = Usable(::GetStdHandle(STD_ERROR_HANDLE));
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  // File names reach the console as they are, in UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> Arguments(std::string& program) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    if (i == 0)
      program = vimbrel::ProgramName(platform::win::Utf8(wide[0]).c_str());
    else
      args.push_back(platform::win::Utf8(wide[i]));
  }
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::string program = "vimbrel";
  const std::vector<std::string> args = Arguments(program);
  if (args.empty()) {
    DWORD failure = 0;
    const int status = vimbrel::windows::RunDialog(instance, &failure);
    if (failure == 0) return status;
    // Whoever started us without a desktop learns why nothing showed.
    AttachParentConsole();
    std::string cause = platform::win::SystemErrorText(failure);
    if (!cause.empty() && cause.back() == '.') cause.pop_back();
    std::fprintf(stderr,
                 "%s: Cannot open the window: %s.\nGive a destination to extract in the console: "
                 "%s DEST (see %s --help).\n",
                 program.c_str(), cause.c_str(), program.c_str(), program.c_str());
    std::fflush(stderr);
    return vimbrel::kExitFailure;
  }
  AttachParentConsole();
  // Pieces lost or damaged on the way are rebuilt from recovery files
  // beside the set, when there are any.
  engine::JoinRepair repair;
  const int status = vimbrel::RunCommandLine(program, args, &repair);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
