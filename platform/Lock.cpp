#include "platform/Lock.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/File.h"

namespace platform {
namespace {

struct Counts {
  int exclusive = 0;
  int shared = 0;
};

std::map<std::pair<dev_t, ino_t>, Counts>& HeldTable() {
  static std::map<std::pair<dev_t, ino_t>, Counts> table;
  return table;
}

// A set of 9999 pieces is held open at once: the soft descriptor limit is
// raised to the hard one the first time a claim is made, and read once (a
// set of thousands of small pieces would otherwise ask for it per piece).
rlim_t DescriptorLimit() {
  static const rlim_t limit = [] {
    struct rlimit now {};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return rlim_t{0};
    if (now.rlim_cur < now.rlim_max) {
      now.rlim_cur = now.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &now) != 0 && ::getrlimit(RLIMIT_NOFILE, &now) != 0)
        return rlim_t{0};
    }
    return now.rlim_cur;
  }();
  return limit;
}

// Descriptors a run may hold for locks: all but a margin the operation
// itself needs. Past it, files are no longer held (the run goes on, less
// guarded) rather than the run failing for want of descriptors.
bool RoomToHold(std::size_t held) {
  const rlim_t limit = DescriptorLimit();
  return limit == RLIM_INFINITY || held + 64 < limit;
}

}  // namespace

LockResult LockWhole(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far it grows
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockResult::kTaken;
  return errno == EAGAIN || errno == EACCES ? LockResult::kConflict : LockResult::kUnsupported;
}

bool HeldByThisProcess(dev_t device, ino_t inode, bool exclusive) {
  const auto it = HeldTable().find({device, inode});
  if (it == HeldTable().end()) return false;
  return it->second.exclusive > 0 || (!exclusive && it->second.shared > 0);
}

Claims::~Claims() { Release(); }

void Claims::ClaimExisting(const std::string& path, bool exclusive) {
  if (!RoomToHold(held_.size())) return;
  // Opening for writing changes nothing in the file; it only lets the lock
  // be exclusive. O_NONBLOCK: a FIFO under the name must not hang the run.
  const int fd = ::open(path.c_str(), (exclusive ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  const std::size_t before = held_.size();
  Hold(fd, path, exclusive);
  if (!exclusive && held_.size() > before) readable_.emplace(path, before);
}

void Claims::ClaimForWriting(const std::string& path) {
  if (!RoomToHold(held_.size())) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  Hold(fd, path, true);
}

void Claims::Hold(int fd, const std::string& path, bool exclusive) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      HeldByThisProcess(st.st_dev, st.st_ino, exclusive)) {
    ::close(fd);
    return;
  }
  if (LockWhole(fd, exclusive) == LockResult::kConflict) {
    ::close(fd);
    throw FileError::SharingViolation(path, FileError::Holder::kOtherProgram);
  }
  Add(fd, st.st_dev, st.st_ino, exclusive);
}

void Claims::Keep(const File& file, bool exclusive) {
  if (!file.IsOpen() || !RoomToHold(held_.size())) return;
  // The duplicate shares the open file and with it the lock.
  const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;  // out of descriptors: the run goes on, less guarded
  Add(fd, file.device(), file.inode(), exclusive);
}

void Claims::OpenForReading(File& file, const std::string& path) {
  const auto it = readable_.find(path);
  if (it == readable_.end()) {
    file.Open(path, OpenMode::kRead);
    return;
  }
  Held& held = held_[it->second];
  // Nothing reads a claim's own descriptor; only an earlier File may have
  // moved the offset the two share.
  file.OpenHeld(path, held.fd, held.device, held.inode, held.lent);
  held.lent = true;
}

void Claims::Add(int fd, dev_t device, ino_t inode, bool exclusive) {
  held_.push_back({fd, device, inode, exclusive});
  Counts& counts = HeldTable()[{device, inode}];
  (exclusive ? counts.exclusive : counts.shared)++;
}

void Claims::Release() {
  for (const Held& h : held_) {
    auto it = HeldTable().find({h.device, h.inode});
    if (it != HeldTable().end()) {
      (h.exclusive ? it->second.exclusive : it->second.shared)--;
      if (it->second.exclusive == 0 && it->second.shared == 0) HeldTable().erase(it);
    }
    ::close(h.fd);
  }
  held_.clear();
  readable_.clear();
}

}  // namespace platform
