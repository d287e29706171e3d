// Test driver for carvex-cli.exe under Wine: what a shell cannot do there.
//
//   cli_probe hold FILE none|read PROGRAM [ARG]...
//     holds FILE open for reading, sharing nothing or reading only, while
//     PROGRAM runs; exits with PROGRAM's status.
//   cli_probe stop c|break PROGRAM [ARG]...
//     runs PROGRAM on a console of its own with standard input a pipe that
//     the probe keeps writing; after 4 MiB asks it to stop with Ctrl-C or
//     Ctrl-Break, and exits with PROGRAM's status.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring Quoted(const wchar_t* arg) {
  std::wstring q = L"\"";
  for (const wchar_t* p = arg; *p != 0; ++p) {
    if (*p == L'"') q += L'\\';
    q += *p;
  }
  return q + L"\"";
}

std::wstring CommandLine(int first, int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = first; i < argc; ++i) line += (i > first ? L" " : L"") + Quoted(argv[i]);
  return line;
}

int Fail(const char* what) {
  std::fprintf(stderr, "cli_probe: %s failed: error %lu\n", what, ::GetLastError());
  return 99;
}

int WaitFor(PROCESS_INFORMATION& process) {
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 99;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(status);
}

int Hold(const wchar_t* path, const wchar_t* share, int first, int argc, wchar_t** argv) {
  const DWORD mode = std::wcscmp(share, L"read") == 0 ? FILE_SHARE_READ : 0;
  const HANDLE held =
      ::CreateFileW(path, GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return Fail("opening the file to hold");
  std::wstring line = CommandLine(first, argc, argv);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process))
    return Fail("starting the program");
  const int status = WaitFor(process);
  ::CloseHandle(held);
  return status;
}

int Stop(const wchar_t* event, int first, int argc, wchar_t** argv) {
  const bool brk = std::wcscmp(event, L"break") == 0;
  // A console for the program and this probe alone; the probe itself lets
  // the events pass.
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) && ::GetConsoleWindow() == nullptr &&
      !::AllocConsole())
    std::fprintf(stderr, "cli_probe: no console: error %lu\n", ::GetLastError());
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) return Fail("making a pipe");
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = read_end;
  start.hStdOutput = nul;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = CommandLine(first, argc, argv);
  PROCESS_INFORMATION process{};
  // Ctrl-Break reaches a process group of its own; Ctrl-C is off in one,
  // so it goes to everyone on the console instead.
  const DWORD flags = brk ? CREATE_NEW_PROCESS_GROUP : 0;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &start, &process))
    return Fail("starting the program");
  ::CloseHandle(read_end);
  std::vector<char> block(1 << 16, 'x');
  DWORD written = 0;
  long long sent = 0;
  bool asked = false;
  while (::WriteFile(write_end, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) {
    sent += written;
    if (!asked && sent >= (4 << 20)) {
      asked = true;
      if (!::GenerateConsoleCtrlEvent(brk ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                                      brk ? process.dwProcessId : 0))
        return Fail("sending the event");
    }
    if (sent >= (64 << 20)) break;  // never stopped: the run ends, its status tells
  }
  ::CloseHandle(write_end);
  return WaitFor(process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 5 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3], 4, argc, argv);
  if (argc >= 4 && std::wcscmp(argv[1], L"stop") == 0) return Stop(argv[2], 3, argc, argv);
  std::fprintf(stderr, "usage: cli_probe hold FILE none|read PROGRAM [ARG]...\n"
                       "       cli_probe stop c|break PROGRAM [ARG]...\n");
  return 98;
}
