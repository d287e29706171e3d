#include "engine/recovery/RecoveryScan.h"
#include "engine/recovery/RecoveryFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <tuple>

#include "engine/Failure.h"
#include "engine/Lanes.h"
#include "engine/Wording.h"
#include "engine/recovery/Galois.h"
#include "engine/digest/Md5.h"
#include "engine/recovery/RecoveryWork.h"
#include "engine/set/SetCheck.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

// Critical packets are small; anything above this is read as a stream.
constexpr std::uint64_t kLargestHeldPacket = 16u << 20;

}  // namespace

int RecoverySet::Find(const std::string& name) const {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string InputPath(const RecoverySet& set, int index) {
  return FolderOf(set.index_path) + set.files[static_cast<std::size_t>(index)].name;
}
namespace {

// A packet found intact (or, for a recovery block left unchecked, whole).
struct FoundPacket {
  formats::Par2Header header;
  std::string body;  // small packets only
  int file = 0;      // the recovery file it lies in, by its place in the scan's list
  std::int64_t offset = 0;  // of the body in the file
  bool in_index = false;
  bool unchecked = false;     // a recovery block whose digest is left to its user
  std::uint32_t exponent = 0;  // a recovery block's
};

// The packets kept from all the recovery files of a set: one copy of each
// distinct packet. The critical packets stand in every volume, so a set of
// many pieces and volumes would otherwise hold them once per volume.
// Scans running side by side share one store.
class PacketStore {
 public:
  // Whether a copy of the packet |header| is kept already; a copy found in
  // the index marks the kept one as the index's.
  bool Holds(const formats::Par2Header& header, bool in_index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = kept_.find(Key(header));
    if (found == kept_.end()) return false;
    if (in_index) packets_[found->second].in_index = true;
    return true;
  }
  // Keeps |packet| unless a copy of it is kept already. Recovery blocks
  // left unchecked are all kept: copies that claim the same digest may
  // differ, and only their user finds out which is intact.
  void Keep(FoundPacket packet) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!packet.unchecked) {
      const auto [at, added] = kept_.emplace(Key(packet.header), packets_.size());
      if (!added) {
        if (packet.in_index) packets_[at->second].in_index = true;
        return;
      }
    }
    packets_.push_back(std::move(packet));
  }
  // The packets kept, in the order of their files and places in them.
  std::vector<FoundPacket> Take() {
    std::sort(packets_.begin(), packets_.end(), [](const FoundPacket& a, const FoundPacket& b) {
      return a.file != b.file ? a.file < b.file : a.offset < b.offset;
    });
    kept_.clear();
    return std::move(packets_);
  }

 private:
  using PacketKey = std::tuple<formats::Par2Type, std::uint64_t, formats::Md5Digest>;
  static PacketKey Key(const formats::Par2Header& header) {
    return {header.type, header.length, header.packet_hash};
  }

  std::mutex mutex_;
  std::map<PacketKey, std::size_t> kept_;
  std::vector<FoundPacket> packets_;
};

// Reads a recovery file forward in chunks: each byte is read from the disk
// once on the way through, however often the scan looks at it.
class ForwardReader {
 public:
  ForwardReader(platform::File& file, std::int64_t length) : file_(file), length_(length) {}

  // The bytes held from |at| on: at least |least| of them unless the file
  // ends first. Reads on only when fewer are held, keeping what is held
  // from |at| on. REQUIRES: least <= kScanChunk.
  std::string_view From(std::int64_t at, std::size_t least) {
    const std::int64_t end = start_ + static_cast<std::int64_t>(buffer_.size());
    if (at < start_ || at + static_cast<std::int64_t>(least) > end) {
      std::size_t kept = 0;
      if (at >= start_ && at < end) {
        kept = static_cast<std::size_t>(end - at);
        std::memmove(buffer_.data(), buffer_.data() + (at - start_), kept);
      }
      buffer_.resize(kScanChunk);
      const std::int64_t from = at + static_cast<std::int64_t>(kept);
      std::size_t got = 0;
      if (from < length_) {
        file_.Seek(from, platform::SeekFrom::kBegin);
        got = file_.Read(buffer_.data() + kept, buffer_.size() - kept);
      }
      buffer_.resize(kept + got);
      start_ = at;
    }
    return std::string_view(buffer_).substr(static_cast<std::size_t>(at - start_));
  }

  std::int64_t length() const { return length_; }
  platform::File& file() { return file_; }

 private:
  platform::File& file_;
  std::int64_t length_;
  std::string buffer_;
  std::int64_t start_ = 0;  // the file offset of buffer_[0]
};

constexpr char kMagic[] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};

// The first offset from |from| on, in steps of 4, where a packet could
// start, or the file's length when there is none.
std::int64_t NextMagic(ForwardReader& reader, std::int64_t from, const std::atomic<bool>& stop) {
  std::int64_t at = from;
  for (;;) {
    const std::string_view held = reader.From(at, sizeof kMagic);
    if (held.size() < sizeof kMagic) return reader.length();
    std::size_t i = 0;
    for (; i + sizeof kMagic <= held.size(); i += 4)
      if (std::memcmp(held.data() + i, kMagic, sizeof kMagic) == 0)
        return at + static_cast<std::int64_t>(i);
    at += static_cast<std::int64_t>(i);
    if (stop) throw OperationStopped();
  }
}

// Whether another packet header starts at |end|; read aside, leaving what
// |reader| holds as it is.
bool EndsAtPacket(ForwardReader& reader, std::int64_t end) {
  char there[sizeof kMagic];
  reader.file().Seek(end, platform::SeekFrom::kBegin);
  return reader.file().Read(there, sizeof there) == sizeof there &&
         std::memcmp(there, kMagic, sizeof kMagic) == 0;
}

// The header's own bytes that its digest covers, then |body_length| bytes
// of body from |body_at|: first what |held| (the bytes from the header's
// start) has, the rest read from the file. Keeps the body in |body| when
// |keep|. False when the file ends first or the digest differs.
bool BodyMatches(ForwardReader& reader, std::string_view held, std::int64_t body_at,
                 const formats::Par2Header& header, bool keep, std::string& body,
                 std::string& chunk, const std::atomic<bool>& stop) {
  Md5 md5;
  md5.Update(held.data() + formats::kPar2HashedFrom,
             formats::kPar2HeaderSize - formats::kPar2HashedFrom);
  const std::uint64_t body_length = header.length - formats::kPar2HeaderSize;
  const std::string_view in_hand = held.substr(
      formats::kPar2HeaderSize,
      static_cast<std::size_t>(std::min<std::uint64_t>(body_length, held.size() - formats::kPar2HeaderSize)));
  md5.Update(in_hand.data(), in_hand.size());
  if (keep) body.assign(in_hand);
  std::uint64_t done = in_hand.size();
  if (done < body_length) reader.file().Seek(body_at + static_cast<std::int64_t>(done), platform::SeekFrom::kBegin);
  while (done < body_length) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, body_length - done)));
    if (reader.file().Read(chunk.data(), chunk.size()) != chunk.size()) return false;
    md5.Update(chunk.data(), chunk.size());
    if (keep) body += chunk;
    done += chunk.size();
    if (stop) throw OperationStopped();
  }
  return md5.Finish() == header.packet_hash;
}

// What one recovery file held.
struct FileScan {
  int damaged = 0;  // packets that failed their digest
  std::int64_t length = 0;
};

// Keeps every intact packet of the recovery file |path| (the |file|-th of
// the scan) in |store|; a packet whose digest fails is counted and looked
// past. Packets of a type no set needs are looked past unread.
// The scan is linear in the file's length. Each byte is read once on the
// way through. Headers whose digest fails, starting where no failed one
// reached, claim ranges that do not overlap: hashing them costs at most the
// file's length. Headers starting inside a failed one's range (where a
// damaged length may have hidden intact packets) are hashed within a budget
// of the file's length; past it they are taken as damage unread. Only
// hostile bytes spend that budget, and they may then hide packets behind.
// Scans may run side by side: the file layer's table of open files is one
// for the process, so they open and close under |files|.
void ScanRecoveryFile(const std::string& path, int file_number, bool is_index, PacketStore& store,
                      FileScan& scan, bool check_blocks, std::mutex& files,
                      const std::atomic<bool>& stop) {
  platform::File file;
  try {
    const std::lock_guard<std::mutex> lock(files);
    file.Open(path, platform::OpenMode::kReadShared);
  } catch (const platform::FileError&) {
    ++scan.damaged;  // unreadable: as good as lost
    return;
  }
  struct CloseUnderLock {
    platform::File& file;
    std::mutex& files;
    ~CloseUnderLock() {
      const std::lock_guard<std::mutex> lock(files);
      try {
        file.Close();
      } catch (const platform::FileError&) {
        // Only read from: nothing is lost.
      }
    }
  } close{file, files};
  const std::int64_t length = file.Length();
  scan.length = length;
  ForwardReader reader(file, length);
  std::string chunk;
  // Headers whose digest failed: how far the furthest of them reached, and
  // the bytes hashed in vain for those that started inside another's.
  std::int64_t failed_end = 0;
  std::int64_t wasted = 0;
  std::int64_t at = NextMagic(reader, 0, stop);
  while (at + static_cast<std::int64_t>(formats::kPar2HeaderSize) <= length) {
    if (stop) throw OperationStopped();
    const std::string_view held = reader.From(at, formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize);
    const auto header = formats::DecodePar2Header(reinterpret_cast<const unsigned char*>(held.data()));
    const auto packet_length = static_cast<std::int64_t>(header ? header->length : 0);
    if (!header || header->type == formats::Par2Type::kOther || packet_length > length - at) {
      if (header && header->type != formats::Par2Type::kOther) ++scan.damaged;
      at = NextMagic(reader, at + 4, stop);
      continue;
    }
    FoundPacket packet;
    packet.header = *header;
    packet.file = file_number;
    packet.offset = at + static_cast<std::int64_t>(formats::kPar2HeaderSize);
    packet.in_index = is_index;
    const bool block = header->type == formats::Par2Type::kRecoverySlice;
    if (block && held.size() >= formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize)
      packet.exponent = formats::DecodePar2RecoveryExponent(
          reinterpret_cast<const unsigned char*>(held.data()) + formats::kPar2HeaderSize);
    // A block left unchecked is stepped over whole only where another
    // packet starts at its end: a header claiming more would hide the
    // packets behind it, so elsewhere (at the file's end too, where most
    // volumes end in critical packets) its digest decides, as in a check.
    if (block && !check_blocks && EndsAtPacket(reader, at + packet_length)) {
      packet.unchecked = true;
      store.Keep(std::move(packet));
      at += packet_length;
      continue;
    }
    if (store.Holds(*header, is_index)) {
      at += packet_length;  // a copy of a packet kept: the same bytes once more
      continue;
    }
    const bool keep = !block && header->length - formats::kPar2HeaderSize <= kLargestHeldPacket;
    const bool inside = at < failed_end;
    const bool affordable = !inside || wasted + packet_length <= length;
    if (!affordable ||
        !BodyMatches(reader, held, packet.offset, *header, keep, packet.body, chunk, stop)) {
      if (affordable && inside) wasted += packet_length;
      failed_end = std::max(failed_end, at + packet_length);
      ++scan.damaged;
      at = NextMagic(reader, at + 4, stop);
      continue;
    }
    store.Keep(std::move(packet));
    at += packet_length;
  }
}

// The set the packets describe: the main packet of the index file if it
// has one, else the first found.
const FoundPacket* ChooseMain(const std::vector<FoundPacket>& found) {
  const FoundPacket* chosen = nullptr;
  for (const FoundPacket& packet : found) {
    if (packet.header.type != formats::Par2Type::kMain || !formats::DecodePar2Main(packet.body))
      continue;
    if (chosen == nullptr || (packet.in_index && !chosen->in_index)) chosen = &packet;
  }
  return chosen;
}

// What the scan of a set's recovery files found.
struct ScanResult {
  std::vector<FoundPacket> packets;  // one copy of each, in the order of the files
  int damaged = 0;
  std::int64_t longest_file = 0;
};

// Every intact packet of the recovery files |names| in |folder|. The files
// are scanned side by side, one worker per core: checking the digests of
// their recovery blocks is most of the cost of reading them. Only the
// calling thread talks to the reporter.
ScanResult ScanRecoveryFiles(const std::string& folder, const std::vector<std::string>& names,
                             const std::string& index_name, bool check_blocks, Reporter& reporter) {
  struct Scan {
    FileScan result;
    std::exception_ptr failure;
  };
  std::vector<Scan> scans(names.size());
  PacketStore store;
  std::mutex files, mutex;
  std::condition_variable done;
  std::atomic<bool> stop{false};
  std::size_t next = 0, finished = 0;
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == names.size()) return;
        i = next++;
      }
      try {
        ScanRecoveryFile(folder + names[i], static_cast<int>(i), names[i] == index_name, store,
                         scans[i].result, check_blocks, files, stop);
      } catch (...) {
        scans[i].failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      ++finished;
      done.notify_one();
    }
  };
  // Fewer workers when not every one starts: those started do the work;
  // with none, the calling thread does it.
  LaneThreads workers;
  if (workers.Start(LaneCount(names.size()), [&](int) { work(); }) == 0) {
    work();
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    while (finished < names.size()) {
      // By the system clock, as the verify's workers wait.
      done.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(100));
      lock.unlock();
      if (!stop && reporter.StopRequested()) stop = true;
      lock.lock();
    }
  }
  workers.Join();
  if (stop) throw OperationStopped();
  ScanResult result;
  for (Scan& scan : scans) {
    if (scan.failure) std::rethrow_exception(scan.failure);
    result.damaged += scan.result.damaged;
    result.longest_file = std::max(result.longest_file, scan.result.length);
  }
  result.packets = store.Take();
  return result;
}

// A name recorded in recovery files is used only as a file beside them: no
// folder in it, in this system's notion of a folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && formats::FileNameStart(name) == 0;
}

// The names the set of |piece0| gives its pieces (file names, no folder):
// piece 0's own and, from piece 0's count, the numbered ones. When piece 0
// cannot tell (missing, unreadable, damaged), any name of the numbered
// pattern its name gives.
class SetNames {
 public:
  explicit SetNames(const std::string& piece0)
      : piece0_(formats::BaseName(piece0)),
        base_(formats::SelfExtractingBaseName(std::string(formats::BaseName(piece0)))) {
    try {
      platform::File file;
      file.Open(piece0, platform::OpenMode::kReadShared);
      const SetReading reading = ReadEitherSet(file);
      if (reading.Describes() && reading.count >= 1) {
        base_ = std::string(formats::BaseName(reading.base));
        count_ = reading.count;
      }
    } catch (const platform::FileError&) {
      // Piece 0 tells nothing: the pattern decides.
    }
  }

  bool Holds(const std::string& name) const {
    if (name == piece0_) return true;
    const int number = NumberOf(name);
    return number >= 1 && (count_ == 0 || number < count_);
  }
  // Every name, piece 0's first; empty when piece 0 could not tell the count.
  std::vector<std::string> All() const {
    std::vector<std::string> names;
    if (count_ == 0) return names;
    names.push_back(piece0_);
    for (int i = 1; i < count_; ++i) names.push_back(formats::PieceName(base_, i));
    return names;
  }

 private:
  // The number of the numbered piece |name|, or -1: from piece 1000 on the
  // number reaches past the base's three digits.
  int NumberOf(const std::string& name) const {
    if (name.size() != base_.size()) return -1;
    std::size_t digits = 0;
    while (digits < name.size() && digits < 9 &&
           std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits])))
      ++digits;
    for (std::size_t k = 3; k <= digits; ++k) {
      const int number = std::atoi(name.c_str() + name.size() - k);
      if (number >= 1 && formats::PieceName(base_, number) == name) return number;
    }
    return -1;
  }

  std::string piece0_;
  std::string base_;
  int count_ = 0;  // 0 when piece 0 could not tell
};

// Of several copies of a recovery block, the first whose digest holds, the
// others counted as damaged; a single copy is left to its user to check.
const FoundPacket* IntactCopy(const std::vector<const FoundPacket*>& copies,
                              const std::vector<std::string>& paths, const formats::Md5Digest& set_id,
                              int& damaged, Reporter& reporter) {
  if (copies.size() == 1) return copies.front();
  for (const FoundPacket* copy : copies)
    if (!copy->unchecked) return copy;
  std::string chunk;
  for (const FoundPacket* copy : copies) {
    Md5 md5;
    const std::string hashed = formats::Par2HashedHeader(set_id, formats::Par2Type::kRecoverySlice);
    md5.Update(hashed.data(), hashed.size());
    platform::File file;
    file.Open(paths[static_cast<std::size_t>(copy->file)], platform::OpenMode::kReadShared);
    file.Seek(copy->offset, platform::SeekFrom::kBegin);
    const std::uint64_t body = copy->header.length - formats::kPar2HeaderSize;
    bool whole = true;
    for (std::uint64_t done = 0; done < body && whole;) {
      chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, body - done)));
      whole = file.Read(chunk.data(), chunk.size()) == chunk.size();
      md5.Update(chunk.data(), chunk.size());
      done += chunk.size();
      CheckStop(reporter);
    }
    if (whole && md5.Finish() == copy->header.packet_hash) return copy;
    ++damaged;
  }
  return nullptr;
}

}  // namespace

std::optional<RecoverySet> LoadRecoverySet(const std::string& piece0, Reporter& reporter,
                                           bool check_blocks) {
  const std::string index = formats::Par2IndexName(piece0);
  const std::string folder = FolderOf(index);
  const std::string index_name(formats::BaseName(index));
  std::vector<std::string> names;
  for (const std::string& path : RecoveryFilesOf(piece0))
    if (platform::KindOf(path) == platform::PathKind::kRegular)
      names.push_back(path.substr(folder.size()));
  if (names.empty()) return std::nullopt;

  RecoverySet set;
  set.index_path = index;
  const ScanResult scan = ScanRecoveryFiles(folder, names, index_name, check_blocks, reporter);
  set.damaged_packets = scan.damaged;

  const FoundPacket* main_packet = ChooseMain(scan.packets);
  if (main_packet == nullptr)
    throw OperationError("The recovery files beside \"" + piece0 +
                         "\" are damaged: none of them describes the set.");
  const formats::Md5Digest set_id = main_packet->header.set_id;
  set.set_id = set_id;
  const formats::Par2Main main = *formats::DecodePar2Main(main_packet->body);
  set.slice_size = main.slice_size;
  set.files.resize(main.ids.size());
  set.checks.resize(main.ids.size());
  std::map<formats::Md5Digest, std::size_t> position;
  for (std::size_t i = 0; i < main.ids.size(); ++i) position[main.ids[i]] = i;

  // Only the set's own pieces are ever read or written under a name the
  // recovery files give.
  const SetNames own(piece0);
  std::map<std::string, std::size_t> named;  // piece name -> input
  std::map<std::uint32_t, std::vector<const FoundPacket*>> copies;  // recovery blocks by exponent
  for (const FoundPacket& packet : scan.packets) {
    if (packet.header.set_id != set_id) continue;
    if (packet.header.type == formats::Par2Type::kFileDescription) {
      const auto file = formats::DecodePar2FileDescription(packet.body);
      if (!file || !position.count(file->id)) continue;
      const std::size_t input = position[file->id];
      const auto other = named.find(file->name);
      if (!IsPlainFileName(file->name) || !own.Holds(file->name) ||
          (other != named.end() && other->second != input)) {
        set.ignored.push_back(names[static_cast<std::size_t>(packet.file)] + " describes \"" +
                              file->name + "\", which is no piece of this set: ignored");
        continue;
      }
      named[file->name] = input;
      set.files[input] = *file;
    } else if (packet.header.type == formats::Par2Type::kSliceChecksums) {
      const auto checks = formats::DecodePar2SliceChecks(packet.body);
      if (!checks || !position.count(checks->first) || checks->second.empty()) continue;
      set.checks[position[checks->first]] = checks->second.front();
    } else if (packet.header.type == formats::Par2Type::kRecoverySlice &&
               packet.header.length == formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize +
                                           set.slice_size &&
               packet.exponent < 65535) {
      copies[packet.exponent].push_back(&packet);
    }
  }

  // A slice longer than every file there is no slice of a set: nothing
  // loops over it.
  std::uint64_t longest = static_cast<std::uint64_t>(scan.longest_file);
  for (const formats::Par2File& file : set.files) longest = std::max(longest, RoundUp4(file.length));
  for (const std::string& name : own.All()) {
    const bool present = platform::KindOf(folder + name) == platform::PathKind::kRegular;
    if (present)
      longest = std::max(longest, RoundUp4(static_cast<std::uint64_t>(platform::LengthOf(folder + name))));
    if (!present && !named.count(name)) ++set.unlisted_missing;
  }
  if (set.slice_size > longest)
    throw OperationError("The recovery files beside \"" + piece0 + "\" are damaged: their slice size, " +
                         GroupDigits(static_cast<std::int64_t>(std::min<std::uint64_t>(set.slice_size, INT64_MAX))) +
                         " bytes, is larger than any of the files.");

  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(folder + name);
  for (const auto& [exponent, list] : copies) {
    const FoundPacket* copy = IntactCopy(list, paths, set_id, set.damaged_packets, reporter);
    if (copy == nullptr) continue;
    set.blocks.push_back({paths[static_cast<std::size_t>(copy->file)],
                          copy->offset + static_cast<std::int64_t>(formats::kPar2RecoveryStartSize),
                          exponent, !copy->unchecked, copy->header.packet_hash});
  }

  return set;
}

namespace {

// The digest of the first |limit| bytes of |path| (all of it when |limit| is
// -1).
formats::Md5Digest Md5OfFile(const std::string& path, std::int64_t limit, const Window& window,
                             Reporter& reporter) {
  Md5 md5;
  platform::File input;
  input.Open(path, platform::OpenMode::kReadShared);
  std::uint64_t left = limit < 0 ? UINT64_MAX : static_cast<std::uint64_t>(limit);
  while (left > 0) {
    const std::size_t got =
        input.Read(window.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kLargestWindow)));
    if (got == 0) break;
    md5.Update(window.get(), got);
    left -= got;
    CheckStop(reporter);
  }
  return md5.Finish();
}

}  // namespace

std::vector<InputState> CheckInputs(const RecoverySet& set, Reporter& reporter,
                                    const std::vector<std::string>& vouched, bool lengths_only) {
  const std::set<std::string> known(vouched.begin(), vouched.end());
  std::vector<InputState> states;
  Window window(kLargestWindow);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const formats::Par2File& file = set.files[i];
    const std::string path = FolderOf(set.index_path) + file.name;
    if (file.name.empty()) {
      states.push_back(InputState::kUndescribed);
      continue;
    }
    if (platform::KindOf(path) != platform::PathKind::kRegular) {
      states.push_back(InputState::kMissing);
      continue;
    }
    if (platform::LengthOf(path) != static_cast<std::int64_t>(file.length)) {
      states.push_back(InputState::kDamaged);
      continue;
    }
    if (lengths_only) {
      states.push_back(InputState::kGood);
      continue;
    }
    try {
      // A piece the checksum file vouched for is whole; its first bytes
      // show that it is the file these recovery files describe and not one
      // of an earlier set of the same names.
      if (known.count(path) != 0 &&
          Md5OfFile(path, formats::kPar2HeadLength, window, reporter) == file.head_hash) {
        states.push_back(InputState::kGood);
        continue;
      }
      states.push_back(Md5OfFile(path, -1, window, reporter) == file.hash ? InputState::kGood
                                                                          : InputState::kDamaged);
    } catch (const platform::FileError&) {
      states.push_back(InputState::kDamaged);  // unreadable is no better than damaged
    }
  }
  return states;
}

RepairNeed AssessRepair(const RecoverySet& set, const std::vector<InputState>& states) {
  RepairNeed need;
  for (std::size_t i = 0; i < states.size(); ++i) {
    switch (states[i]) {
      case InputState::kGood:
        continue;
      case InputState::kUndescribed:
        ++need.undescribed;
        continue;
      case InputState::kMissing:
        ++need.missing;
        break;
      case InputState::kDamaged:
        ++need.damaged;
        break;
    }
    if (set.files[i].length > 0) ++need.blocks_needed;
  }
  need.unlisted = set.unlisted_missing;
  need.missing += need.unlisted;
  need.blocks_available = static_cast<int>(set.blocks.size());
  for (const formats::Par2File& file : set.files)
    if (file.length > set.slice_size) need.several_slices = true;
  return need;
}

std::string IgnoredText(const RecoverySet& set) {
  std::string text;
  for (const std::string& line : set.ignored) text += line + "\n";
  return text;
}

std::string RepairText(const RecoverySet& set, const RepairNeed& need) {
  auto pieces = [](int n) { return std::to_string(n) + " " + Plural(n, "piece", "pieces"); };
  std::string text;
  if (need.missing > 0) text = pieces(need.missing) + " missing";
  if (need.damaged > 0) text += (text.empty() ? pieces(need.damaged) : ", " + std::to_string(need.damaged)) + " damaged";
  const std::string index(formats::BaseName(set.index_path));
  const std::string files = "; the recovery files (" + index + ")";
  if (need.Repairable()) return text + ", repairable from " + index;
  if (need.several_slices)
    return text + files + " cut the pieces into more than one slice each; rebuild the set with a PAR2 tool";
  if (need.unlisted > 0)
    return text + files + (need.unlisted == 1 ? " do not describe 1 of them" : " do not describe " + std::to_string(need.unlisted) + " of them");
  if (need.undescribed > 0) return text + files + " are too damaged to rebuild them";
  return text + files + " can rebuild " + std::to_string(need.blocks_available) + " of them";
}

}  // namespace engine
