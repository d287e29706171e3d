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
// Across processes the same modes are carried by open-file-description locks
// (platform/Lock.h): shared for reading, exclusive for writing, taken before
// an existing file is emptied; a conflict is the same sharing violation.
//
// kReplace writes a new file whole or not at all: the bytes go to a temporary
// file in the destination's folder, which Commit() renames over the
// destination after the last byte and a successful close; a File released
// without Commit() removes it. What is written straight through is decided by
// what the destination is, never by its name: a FIFO, a character device, a
// socket or a terminal is; a regular file or a missing name goes through the
// temporary file wherever it lies (/dev/shm included). The name "-" is
// standard output, the descriptor this process was given, written as it is:
// never reopened, never emptied (so ">>" appends and a pipe streams).
//
// kReplaceName does the same for the name itself: the temporary file lies in
// the name's folder and takes the name, whatever stands there; a symbolic
// link is replaced, never followed to a file elsewhere. A rebuilt piece of a
// set replaces its name in the set's folder this way.
//
// A rename that replaces an existing file is preceded by fdatasync() of the
// new one and followed by fsync() of the folder, so a power loss leaves one
// version or the other; a rename onto a free name pays nothing for this, and
// fails (as a sharing violation) when another run took the name meanwhile.
//
// Every system call goes through platform/SystemCalls.h, where a test can
// make it fail or come up short.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& text, int error_code)
      : std::runtime_error(text), error_code_(error_code), after_(text.size()) {}
  // "<before>"<path>"<after>": the path can be shortened, the rest cannot.
  FileError(const std::string& before, const std::string& path, const std::string& after,
            int error_code);

  // The text in at most |max_chars| bytes, as the message buffers take it: a
  // text too long has its path shortened in the middle ("/home/…/film.001"),
  // never its cause, and never inside a UTF-8 character.
  std::string Text(std::size_t max_chars) const;
  int error_code() const { return error_code_; }
  // True for a file that delivered more or fewer bytes than its length said.
  bool changed() const { return changed_; }
  // The path the text names, or empty.
  std::string path() const { return std::string(what()).substr(path_begin_, after_ - path_begin_); }

  // "<verb> "<path>": <strerror(error_code)>"
  static FileError FromErrno(const char* verb, const std::string& path, int error_code);
  // "Cannot read "<path>": the file changed while it was being <doing>"
  static FileError Changed(const std::string& path, const char* doing);
  // Who holds a file that cannot be opened: this run (its share table) or
  // another process (its lock).
  enum class Holder { kThisRun, kOtherProgram };
  // "Cannot open "<path>": the file is in use by this operation (sharing
  // violation)", or "... by another program ..."
  static FileError SharingViolation(const std::string& path, Holder holder);

 private:
  int error_code_;
  // what() is [0, path_begin_) + path + [after_, end); without a path both
  // are the text's length.
  std::size_t path_begin_ = 0;
  std::size_t after_ = 0;
  bool changed_ = false;
};

enum class OpenMode {
  kRead,         // read, no sharing
  kReadShared,   // read, others may open it too (the own executable)
  kCreateWrite,  // create or empty, write, no sharing
  kReplace,      // write a new file under a temporary name; Commit() puts it in place
  kReplaceName,  // as kReplace, but the name itself is replaced, links not followed
};

enum class SeekFrom { kBegin, kEnd };

// What tells one version of a file from another: which file it is, its
// length and the times of its last write and last change. A rewrite in
// place of the same length still moves the times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_sec = 0, modified_nsec = 0;
  std::int64_t changed_sec = 0, changed_nsec = 0;

  bool operator==(const FileStamp&) const = default;
};

// The destination name that stands for standard output (file descriptor 1).
inline constexpr char kStandardOutputName[] = "-";

class File {
 public:
  File() = default;
  ~File();  // closes without reporting; call Close() to learn of errors
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Throws FileError. REQUIRES: !IsOpen(). A file the open creates gets
  // |permissions| less the umask; an existing regular file emptied for
  // writing is given them too.
  void Open(const std::string& path, OpenMode mode, mode_t permissions = 0666);
  bool IsOpen() const { return fd_ >= 0; }
  // Opens standard input for reading, as it is: a pipe, a terminal or a
  // file the shell redirected (read from where the shell left it). Its
  // length is not known; it is read until it ends. A redirected file takes
  // a share like any file read (kRead), so no output of the run can be it.
  // Throws FileError. REQUIRES: !IsOpen().
  void OpenStandardInput();
  const std::string& path() const { return path_; }

  // Reads until |count| bytes or the end of the file; returns the count read.
  std::size_t Read(void* buffer, std::size_t count);
  // Writes all |count| bytes or throws.
  void Write(const void* buffer, std::size_t count);
  void Seek(std::int64_t offset, SeekFrom from);
  std::int64_t Length();
  // The open file's stamp, as the kernel has it now.
  FileStamp Stamp();
  // Releases the descriptor whatever happens; throws if the kernel reported
  // an error on closing.
  void Close();
  // Close(), then for kReplace the rename of the temporary file over the
  // destination. Throws on either; the temporary file is gone after a throw.
  void Commit();
  // The permission bits of the open file.
  mode_t Permissions() const;
  // Identity of the open file, (device, inode).
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  int descriptor() const { return fd_; }

  // kReplace onto a name that was free when it was opened: the rename will
  // take it only while it is still free.
  bool ClaimsAFreeName() const { return !temp_path_.empty() && !replacing_; }

  // Adds execute permission wherever read permission is set, less the umask.
  void MakeExecutable();
  // Gives the open file exactly |permissions|, the umask aside.
  void SetPermissions(mode_t permissions);

  // Error for a file that delivered fewer bytes than its measured length.
  FileError ShortReadError() const;

 private:
  // A piece claimed for the run is read on the claim's open file.
  friend class Claims;
  // The copy path splices between descriptors.
  friend std::size_t CopyMeasured(File& in, File& out, char* block, std::size_t count,
                                  std::int64_t& remaining);

  // Closes the descriptor and leaves the share table; returns close()'s errno.
  // A temporary file not committed is removed.
  int Release();
  // Opens for reading (as kRead) on |fd|, the open regular file (device,
  // inode) a Claims holds and keeps: this File neither locks nor closes it.
  // |rewind|: start again from its first byte.
  void OpenHeld(const std::string& path, int fd, dev_t device, ino_t inode, bool rewind);
  // Open() chooses among these and Commit() calls CommitTemporary() where
  // there is a temporary file (Replace.cpp, the same on both sides); each
  // side opens and commits in its own way.
  // kRead, kReadShared and kCreateWrite: |path| itself.
  void OpenDirect(const std::string& path, OpenMode mode, mode_t permissions);
  // |follow_links|: the destination is the file a link points at (kReplace),
  // else the name itself (kReplaceName).
  void OpenReplacement(const std::string& path, mode_t permissions, bool follow_links);
  // kReplace of kStandardOutputName; false where "-" names a file like any
  // other (Windows), nothing opened.
  bool OpenStandardOutput();
  // Opens standard output or input (|descriptor|) as |label|, taking its
  // share (Linux only).
  void OpenStandardDescriptor(int descriptor, const std::string& label, bool writing);
  // True for a kReplace destination written as it is: renaming a file over
  // its name would not reach it (a device, a FIFO).
  static bool WrittenStraightThrough(const std::string& path);
  // Commit() of the temporary file |temp|, taken from temp_path_: Close(),
  // then the rename over the destination; |temp| is gone after a throw.
  void CommitTemporary(const std::string& temp);
  // Puts the committed temporary file in place: over an existing file with
  // the data flushed first, onto a free name only while it is still free.
  // Returns 0 or the errno of the failure.
  int PutInPlace(const std::string& temp);
  void ReleaseGuard();

  int fd_ = -1;
  bool borrowed_ = false;  // fd_ is a Claims' (OpenHeld)
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool exclusive_ = false;
  // kReplace: the temporary file, the name it will take, and the destination
  // as it is now, held locked (-1 when there is none) and in the share table.
  std::string temp_path_;
  std::string final_path_;
  bool replacing_ = false;  // the destination existed when the run opened it
  int guard_fd_ = -1;
  dev_t guard_device_ = 0;
  ino_t guard_inode_ = 0;
};

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What |path| names, links followed; with |length|, the file's length is
// put there too, from the same look, and with |stamp| the file's stamp.
PathKind KindOf(const std::string& path, std::int64_t* length = nullptr,
                FileStamp* stamp = nullptr);

// The length of the file |path| names (links followed), or -1 when there is
// none.
std::int64_t LengthOf(const std::string& path);

// The permission bits of the regular file |path| names (links followed), or
// -1 when there is none.
int PermissionsOf(const std::string& path);

// The permission bits new files lose (the umask), left as it was.
mode_t CurrentUmask();

// What the symbolic link |path| points at, as it is written in the link;
// empty when |path| is no link.
std::string LinkTarget(const std::string& path);

// True when |a| and |b| name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Removes |path| when it names a regular file (links followed: the file the
// link points at goes); returns whether it did. Throws FileError when that
// fails.
bool RemoveRegularFile(const std::string& path);

// The temporary files kReplace makes are named ".<name>.carvex-XXXXXX" beside
// the destination; true for such a name (the last component of |path|).
bool IsTemporaryName(const std::string& path);

// Throws the FileError an open for writing |path| would meet, for every
// reason known before anything is written: a folder under the name, a file
// this user may not write, a folder missing or not writable. |replaced|:
// the file is written under a temporary name in its folder and renamed, so
// the folder must be writable even where the file exists. Nothing changes.
void CheckWritable(const std::string& path, bool replaced);
// The same for each of |paths| in turn, each folder resolved and checked
// once: a set's thousands of pieces in one folder.
void CheckWritable(const std::vector<std::string>& paths, bool replaced);

// The temporary files of earlier runs of ours for |path| that nothing holds
// any longer (a run killed outright cannot remove its own): removes them and
// returns their paths. One whose lock is held belongs to a live run and stays.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& path);
// The same for the name |name| in the resolved folder |folder| (with its
// trailing '/'), the name not resolved.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& folder,
                                                    const std::string& name);

// The paths removed so since the last call: a kReplace open removes the
// abandoned temporaries of its destination, and the operation tells of them.
std::vector<std::string> TakeRemovedTemporaries();

}  // namespace platform
