// The file layer on Windows. The share modes the Linux layer emulates are
// the system's own here: every open asks CreateFileW for exactly the sharing
// its mode allows, so a conflicting open, in this process or another, fails
// with the system's sharing violation before anything is emptied.
#include "platform/File.h"

#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/Temporary.h"
#include "platform/windows/WinCalls.h"
#include "platform/windows/WinText.h"

namespace platform {
namespace {

HANDLE H(int fd) { return win::IntToHandle(fd); }

bool IsDisk(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

DWORD Attributes(const std::string& path) {
  return ::GetFileAttributesW(win::SystemPath(path).c_str());
}

}  // namespace

// A device (NUL, CON, a pipe) is written as it is: renaming a file over its
// name would not reach it.
bool File::WrittenStraightThrough(const std::string& path) {
  const HANDLE h = ::CreateFileW(win::SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = !IsDisk(h);
  ::CloseHandle(h);
  return device;
}

// A handle of our own on the stream the process was given: closing it
// leaves the standard one open, and the file pointer the shell set up
// (">>" appends) is the same. A redirected file that the run also reads or
// writes under its name meets the shell's share mode there.
void File::OpenStandardDescriptor(int descriptor, const std::string& label, bool writing) {
  const HANDLE given = ::GetStdHandle(static_cast<DWORD>(descriptor));
  HANDLE h = INVALID_HANDLE_VALUE;
  if (given == nullptr || given == INVALID_HANDLE_VALUE ||
      ::DuplicateHandle(::GetCurrentProcess(), given, ::GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0)
    throw win::ErrorFrom("Cannot open", label,
                         given == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError());
  if (!win::Identify(h, device_, inode_)) device_ = 0, inode_ = 0;
  fd_ = win::HandleToInt(h);
  path_ = label;
  exclusive_ = writing;
}

bool File::OpenStandardOutput() {
  OpenStandardDescriptor(static_cast<int>(STD_OUTPUT_HANDLE), "standard output", true);
  return true;
}

void File::OpenStandardInput() {
  OpenStandardDescriptor(static_cast<int>(STD_INPUT_HANDLE), "standard input", false);
}

unsigned long long TemporarySeed() {
  return static_cast<unsigned long long>(::GetCurrentProcessId()) * 1000003u +
         ::GetTickCount64() * 7919u;
}

File::~File() { Release(); }

void File::OpenDirect(const std::string& path, OpenMode mode, mode_t /*permissions*/) {
  const bool writing = mode == OpenMode::kCreateWrite;
  // Readers share with readers, as the shared locks of the Linux layer do;
  // the own executable is read while others may even write it. A file
  // written is open only to readers that let it be written meanwhile
  // (kReadShared): a split's recovery files read the pieces its claims
  // still hold for writing, where an ordinary read (kRead) is refused.
  const DWORD share = mode == OpenMode::kReadShared ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                    : FILE_SHARE_READ;
  if (mode != OpenMode::kReadShared) ReleaseExclusiveClaimsOn(path);
  const HANDLE h = win::Open(path, writing ? GENERIC_WRITE : GENERIC_READ, share,
                             writing ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) throw win::ErrorFrom("Cannot open", path, ::GetLastError());
  const bool disk = IsDisk(h);
  if (!writing && !disk) {
    ::CloseHandle(h);
    throw FileError("Cannot open ", path, ": not a regular file", ERROR_INVALID_FUNCTION);
  }
  // The open succeeded, so no one else holds the file: only now may it be
  // emptied.
  if (writing && disk && ::SetEndOfFile(h) == 0) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    throw win::ErrorFrom("Cannot open", path, e);
  }
  if (!win::Identify(h, device_, inode_)) device_ = 0, inode_ = 0;
  fd_ = win::HandleToInt(h);
  path_ = path;
  exclusive_ = mode != OpenMode::kReadShared;
}

void File::OpenReplacement(const std::string& path, mode_t /*permissions*/, bool follow_links) {
  final_path_ = follow_links ? ResolvedPath(path) : ResolvedFolderPath(path);
  // The destination as it is, held open for writing with no one else
  // allowed to write it until the temporary file replaces it. One this user
  // may not write (read-only, a running program) is refused here, as an open
  // for writing would be, not replaced behind its back.
  // The run's own claims on it give way to the guard: it is to be replaced.
  if (const PathIdentity id = IdentifyFile(final_path_); id.exists)
    ReleaseClaimsOn(id.device, id.inode);
  const HANDLE guard = win::Open(final_path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (guard == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) throw win::ErrorFrom("Cannot open", path, e);
  } else {
    guard_fd_ = win::HandleToInt(guard);
    win::Identify(guard, guard_device_, guard_inode_);
  }

  replacing_ = guard_fd_ >= 0;
  const std::size_t slash = final_path_.find_last_of(kPathSeparators);
  const std::string folder = final_path_.substr(0, slash + 1);
  const std::string name = final_path_.substr(slash + 1);
  // What a run killed outright left under this name goes first.
  RemoveAbandonedTemporariesOf(folder, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = TemporaryPath(folder, name);
    // Read and write: a split reads its piece 0 back for the recovery data
    // before the piece takes its name. No sharing while it lives: that is
    // how a later run tells a live run's file from an abandoned one.
    h = win::Open(temp, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD e = ::GetLastError();
    if ((e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    ReleaseGuard();
    throw win::ErrorFrom("Cannot open", path, e);
  }
  win::Identify(h, device_, inode_);
  fd_ = win::HandleToInt(h);
  path_ = path;
  temp_path_ = temp;
  exclusive_ = true;
}

std::size_t File::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (!win::Read(H(fd_), out + done, ask, got, path_)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) break;
      throw win::ErrorFrom("Cannot read", path_, e);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD put = 0;
    if (!win::Write(H(fd_), in + done, ask, put, path_))
      throw win::ErrorFrom("Cannot write", path_, ::GetLastError());
    if (put == 0) throw win::ErrorFrom("Cannot write", path_, ERROR_DISK_FULL);
    done += put;
  }
}

void File::Seek(std::int64_t offset, SeekFrom from) {
  if (!win::Seek(H(fd_), offset, from == SeekFrom::kBegin ? FILE_BEGIN : FILE_END, path_))
    throw win::ErrorFrom("Cannot seek in", path_, ::GetLastError());
}

std::int64_t File::Length() {
  std::int64_t size = 0;
  if (!win::Size(H(fd_), size, path_))
    throw win::ErrorFrom("Cannot measure", path_, ::GetLastError());
  return size;
}

void File::Close() {
  if (fd_ < 0) return;
  const std::string path = path_;
  const DWORD injected = win::InjectedCloseFault(path);
  const int e = Release();
  if (injected != 0) throw win::ErrorFrom("Cannot close", path, injected);
  if (e != 0) throw win::ErrorFrom("Cannot close", path, static_cast<DWORD>(e));
}

void File::CommitTemporary(const std::string& temp) {
  const std::string path = path_;
  // A name that was free at the start is only claimed, never replaced, so
  // a file another run made there meanwhile stays.
  const bool replacing = guard_fd_ >= 0;
  const DWORD injected = win::InjectedCloseFault(path);
  // Written through to the disk before it takes an existing file's name,
  // so a crash leaves the old file or the new one, never a torn one; a run
  // that replaces nothing pays nothing for it.
  DWORD e = !replacing || ::FlushFileBuffers(H(fd_)) != 0 ? 0 : ::GetLastError();
  const int closed = Release();
  if (injected != 0) e = injected;
  if (e == 0 && closed != 0) e = static_cast<DWORD>(closed);
  const char* verb = "Cannot close";
  // The hold on the old file has ended with the release: a file open under
  // the name could not be replaced.
  if (e == 0) {
    if (replacing) ReleaseClaimsOn(guard_device_, guard_inode_);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(win::SystemPath(temp).c_str(), win::SystemPath(final_path_).c_str(), flags) == 0) {
      e = ::GetLastError();
      verb = "Cannot write";
    }
  }
  if (e != 0) {
    ::DeleteFileW(win::SystemPath(temp).c_str());
    throw win::ErrorFrom(verb, path, e);
  }
}

// The times in 100-nanosecond units, as seconds and nanoseconds: a rewrite
// of the same length moves the last write, a change of attributes the
// change time.
FileStamp File::Stamp() {
  FileStamp stamp;
  stamp.device = device_;
  stamp.inode = inode_;
  stamp.size = Length();
  FILE_BASIC_INFO info;
  if (::GetFileInformationByHandleEx(H(fd_), FileBasicInfo, &info, sizeof info) == 0)
    throw win::ErrorFrom("Cannot measure", path_, ::GetLastError());
  constexpr std::int64_t kTicksPerSecond = 10000000;
  const std::int64_t written = info.LastWriteTime.QuadPart;
  const std::int64_t changed = info.ChangeTime.QuadPart;
  stamp.modified_sec = written / kTicksPerSecond;
  stamp.modified_nsec = written % kTicksPerSecond * 100;
  stamp.changed_sec = changed / kTicksPerSecond;
  stamp.changed_nsec = changed % kTicksPerSecond * 100;
  return stamp;
}

mode_t File::Permissions() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(H(fd_), &info) == 0) return 0666;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

int File::Release() {
  if (fd_ < 0) return 0;
  const BOOL ok = ::CloseHandle(H(fd_));
  const DWORD e = ok ? 0 : ::GetLastError();
  fd_ = -1;
  if (!temp_path_.empty()) {
    ::DeleteFileW(win::SystemPath(temp_path_).c_str());
    temp_path_.clear();
  }
  ReleaseGuard();
  return static_cast<int>(e);
}

void File::ReleaseGuard() {
  if (guard_fd_ < 0) return;
  ::CloseHandle(H(guard_fd_));
  guard_fd_ = -1;
}

// Whether a file runs is its name's business on Windows, and the read-only
// attribute is all there is of a mode.
void File::MakeExecutable() {}
void File::SetPermissions(mode_t /*permissions*/) {}

FileError File::ShortReadError() const { return FileError::Changed(path_, "read"); }

PathKind KindOf(const std::string& path, std::int64_t* length, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(win::SystemPath(path).c_str(), GetFileExInfoStandard, &data) == 0)
    return PathKind::kMissing;
  const std::int64_t size =
      (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (length != nullptr) *length = size;
  if (stamp != nullptr) {
    // Only which file it is: the times are not compared on Windows.
    const PathIdentity id = IdentifyFile(path);
    *stamp = FileStamp{};
    stamp->device = id.device;
    stamp->inode = id.inode;
    stamp->size = size;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::kOther
                                                               : PathKind::kRegular;
}

std::int64_t LengthOf(const std::string& path) {
  std::int64_t length = -1;
  return KindOf(path, &length) == PathKind::kMissing ? -1 : length;
}

int PermissionsOf(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || KindOf(path) != PathKind::kRegular) return -1;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

mode_t CurrentUmask() { return 0; }

// A name is replaced as it is on Windows too; what a link points at is not
// told.
std::string LinkTarget(const std::string& /*path*/) { return {}; }

bool RemoveRegularFile(const std::string& path) {
  if (KindOf(path) != PathKind::kRegular) return false;
  const PathIdentity id = IdentifyFile(path);
  if (id.exists) ReleaseClaimsOn(id.device, id.inode);
  if (::DeleteFileW(win::SystemPath(path).c_str()) != 0) return true;
  const DWORD e = ::GetLastError();
  if (e != ERROR_FILE_NOT_FOUND) throw win::ErrorFrom("Cannot remove", path, e);
  return false;
}

void CheckWritable(const std::string& path, bool /*replaced*/) {
  // The open that follows finds the rest; a folder under the name is known
  // now.
  if (KindOf(path) == PathKind::kDirectory)
    throw win::ErrorFrom("Cannot open", path, ERROR_DIRECTORY);
}

void CheckWritable(const std::vector<std::string>& paths, bool replaced) {
  for (const std::string& path : paths) CheckWritable(path, replaced);
}

// A live run holds its temporary file open without sharing from the moment
// it exists until it is renamed: one that opens here is abandoned, and goes
// when the handle that asked to delete it closes.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& folder,
                                                    const std::string& name) {
  std::vector<std::string> removed;
  for (const std::string& entry : FolderEntries(folder)) {
    if (!IsTemporaryOf(entry, name)) continue;
    const std::string temp = folder + entry;
    const HANDLE h = ::CreateFileW(win::SystemPath(temp).c_str(), DELETE, 0, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    const bool regular = IsDisk(h);
    if (regular) removed.push_back(temp);
    ::CloseHandle(h);
  }
  return removed;
}

}  // namespace platform
