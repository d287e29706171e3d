// Test driver for carvex-cli.exe under Wine: what a shell cannot do there.
//
//   cli_probe hold FILE none|read PROGRAM [ARG]...
//     holds FILE open for reading, sharing nothing or reading only, while
//     PROGRAM runs; exits with PROGRAM's status.
//   cli_probe during FILE PROGRAM [ARG]...
//     runs PROGRAM with its standard output a pipe the probe leaves unread
//     for a while, so that a run writing there waits in the middle; then
//     tries to open FILE for writing and for reading, as another program
//     would, and says whether each was "refused" or "allowed"; then reads
//     the pipe to its end and exits with PROGRAM's status.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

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

const char* TryOpen(const wchar_t* path, DWORD access) {
  const HANDLE h = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION ? "refused" : "failed";
  ::CloseHandle(h);
  return "allowed";
}

int During(const wchar_t* path, int first, int argc, wchar_t** argv) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) return Fail("making a pipe");
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = write_end;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = CommandLine(first, argc, argv);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process))
    return Fail("starting the program");
  ::CloseHandle(write_end);
  // Time to start, claim its files and fill the pipe.
  ::Sleep(2000);
  std::printf("write: %s\nread: %s\n", TryOpen(path, GENERIC_WRITE), TryOpen(path, GENERIC_READ));
  std::fflush(stdout);
  char block[1 << 16];
  DWORD got = 0;
  while (::ReadFile(read_end, block, sizeof block, &got, nullptr) && got > 0) {
  }
  ::CloseHandle(read_end);
  return WaitFor(process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 5 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3], 4, argc, argv);
  if (argc >= 4 && std::wcscmp(argv[1], L"during") == 0) return During(argv[2], 3, argc, argv);
  std::fprintf(stderr, "usage: cli_probe hold FILE none|read PROGRAM [ARG]...\n"
                       "       cli_probe during FILE PROGRAM [ARG]...\n");
  return 98;
}
