// The share modes across processes: open-file-description locks
// (F_OFD_SETLK) on whole files, shared for reading and exclusive for
// writing. A lock belongs to the open file, so it ends with the last
// descriptor of it and never with another file of the same process.
//
// A run that must keep files locked after it has closed them (the pieces a
// split has written, the pieces a splice will read, a destination about to
// be replaced) holds them in a Claims for its whole length.
#pragma once

#include <sys/types.h>

#include <string>
#include <map>
#include <vector>

namespace platform {

class File;

enum class LockResult { kTaken, kConflict, kUnsupported };

// Locks the whole file |fd| is open on, without waiting. kUnsupported: the
// file system takes no such locks, and the run goes on without.
LockResult LockWhole(int fd, bool exclusive);

// True when a Claims of this process holds the file at least as strongly:
// a File opening it need not lock it again (a second lock of its own would
// conflict with the held one).
bool HeldByThisProcess(dev_t device, ino_t inode, bool exclusive);

class Claims {
 public:
  Claims() = default;
  ~Claims();
  Claims(const Claims&) = delete;
  Claims& operator=(const Claims&) = delete;

  // Locks the existing regular file |path| until the run ends; a file that
  // does not exist, cannot be opened or is no regular file is passed over.
  // Throws FileError::SharingViolation when another run holds it.
  void ClaimExisting(const std::string& path, bool exclusive);
  // Locks |path| for writing until the run ends, creating it empty when it
  // does not exist: a name that was free at the start is this run's from
  // now on. Throws FileError::SharingViolation when another run holds it;
  // a name that cannot be opened is passed over (the open that follows
  // reports why).
  void ClaimForWriting(const std::string& path);
  // Keeps the lock of the open |file| after it is closed.
  void Keep(const File& file, bool exclusive);
  // Opens |file| to read |path| (OpenMode::kRead), on the open file that a
  // shared claim of ClaimExisting holds for that very name where there is
  // one: a set's piece is opened once, for its lock and its reading, however
  // many pieces the set has. Else opens it as usual.
  void OpenForReading(File& file, const std::string& path);
  // Lets go of everything held.
  void Release();

 private:
  struct Held {
    int fd;
    dev_t device;
    ino_t inode;
    bool exclusive;
    bool lent = false;  // read through a File since it was claimed
  };
  void Add(int fd, dev_t device, ino_t inode, bool exclusive);
  // Locks and holds the file |fd| is open on; closes |fd| when it is no
  // regular file or already held, throws on a conflict.
  void Hold(int fd, const std::string& path, bool exclusive);
  std::vector<Held> held_;
  // The shared claims of ClaimExisting by the name they were made under,
  // to held_.
  std::map<std::string, std::size_t> readable_;
};

}  // namespace platform
