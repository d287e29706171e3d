// Files as the operations use them: three open modes, whole-count reads and
// writes, 64-bit lengths and offsets, and errors thrown as FileError whose
// text names the file and the cause.
//
// Share modes. A file held open without sharing (kRead, kCreateWrite) cannot
// be opened again by this process, and a file held in any mode cannot be
// opened without sharing. Files are told apart by (device, inode), so another
// name, a symbolic link or a hard link of a held file is caught as well. A
// create-mode open checks the table *before* it empties the file: a piece
// named like the source, or a joined file named like piece 0, fails to open
// and nothing is lost.
//
// Every system call goes through platform/SystemCalls.h, where a test can
// make it fail or come up short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& text, int error_code)
      : std::runtime_error(text), error_code_(error_code) {}

  // The text cut to |max_chars| characters, as the message buffers take it.
  std::string Text(std::size_t max_chars) const;
  int error_code() const { return error_code_; }

  // "<verb> "<path>": <strerror(error_code)>"
  static FileError FromErrno(const char* verb, const std::string& path, int error_code);

 private:
  int error_code_;
};

enum class OpenMode {
  kRead,         // read, no sharing
  kReadShared,   // read, others may open it too (the own executable)
  kCreateWrite,  // create or empty, write, no sharing
};

enum class SeekFrom { kBegin, kEnd };

class File {
 public:
  File() = default;
  ~File();  // closes without reporting; call Close() to learn of errors
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Throws FileError. REQUIRES: !IsOpen().
  void Open(const std::string& path, OpenMode mode);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads until |count| bytes or the end of the file; returns the count read.
  std::size_t Read(void* buffer, std::size_t count);
  // Writes all |count| bytes or throws.
  void Write(const void* buffer, std::size_t count);
  void Seek(std::int64_t offset, SeekFrom from);
  std::int64_t Length();
  // Releases the descriptor whatever happens; throws if the kernel reported
  // an error on closing.
  void Close();

  // Adds execute permission wherever read permission is set, less the umask.
  void MakeExecutable();

  // Error for a file that delivered fewer bytes than its measured length.
  FileError ShortReadError() const;

 private:
  // The copy path splices between descriptors.
  friend std::size_t CopyMeasured(File& in, File& out, char* block, std::size_t count,
                                  std::int64_t& remaining);

  // Closes the descriptor and leaves the share table; returns close()'s errno.
  int Release();

  int fd_ = -1;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool exclusive_ = false;
};

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What |path| names, links followed.
PathKind KindOf(const std::string& path);

// The length of the file |path| names (links followed), or -1 when there is
// none.
std::int64_t LengthOf(const std::string& path);

// True when |a| and |b| name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
