#include "engine/Recovery.h"

#include <zlib.h>

#include <algorithm>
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
#include <system_error>
#include <thread>

#include "engine/Failure.h"
#include "engine/Galois.h"
#include "engine/Md5.h"
#include "engine/RecoveryWork.h"
#include "engine/SetCheck.h"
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

// A packet found intact.
struct FoundPacket {
  formats::Par2Header header;
  std::string body;  // small packets only
  std::string path;
  std::int64_t offset = 0;  // of the body in the file
  bool in_index = false;
  bool unchecked = false;  // a recovery block whose digest is left to its user
};


// The first offset from |from| (a multiple of 4) where a packet could
// start, or |length| when there is none.
std::int64_t NextMagic(platform::File& file, std::int64_t from, std::int64_t length,
                       std::string& chunk) {
  static constexpr char kMagic[] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
  for (std::int64_t at = from; at + 8 <= length;) {
    file.Seek(at, platform::SeekFrom::kBegin);
    chunk.resize(kScanChunk);
    chunk.resize(file.Read(chunk.data(), chunk.size()));
    if (chunk.size() < 8) break;
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 4)
      if (std::memcmp(chunk.data() + i, kMagic, 8) == 0) return at + static_cast<std::int64_t>(i);
    at += static_cast<std::int64_t>(chunk.size() - chunk.size() % 4) - 4;
  }
  return length;
}

// Reads the body of the packet |header| at |offset| (its header's start)
// and checks its digest; keeps the body of a small one in |found|.
bool ReadPacket(platform::File& file, std::int64_t offset, const unsigned char* raw_header,
                const formats::Par2Header& header, FoundPacket& found, std::string& chunk,
                bool check_blocks, const std::atomic<bool>& stop) {
  if (!check_blocks && header.type == formats::Par2Type::kRecoverySlice) {
    found.header = header;
    found.offset = offset + static_cast<std::int64_t>(formats::kPar2HeaderSize);
    found.unchecked = true;
    return true;
  }
  Md5 md5;
  md5.Update(raw_header + formats::kPar2HashedFrom,
             formats::kPar2HeaderSize - formats::kPar2HashedFrom);
  const std::uint64_t body_length = header.length - formats::kPar2HeaderSize;
  const bool keep = header.type != formats::Par2Type::kRecoverySlice &&
                    header.type != formats::Par2Type::kOther && body_length <= kLargestHeldPacket;
  file.Seek(offset + static_cast<std::int64_t>(formats::kPar2HeaderSize), platform::SeekFrom::kBegin);
  for (std::uint64_t done = 0; done < body_length;) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, body_length - done)));
    if (file.Read(chunk.data(), chunk.size()) != chunk.size()) return false;
    md5.Update(chunk.data(), chunk.size());
    if (keep) found.body += chunk;
    done += chunk.size();
    if (stop) throw OperationStopped();
  }
  if (md5.Finish() != header.packet_hash) return false;
  found.header = header;
  found.offset = offset + static_cast<std::int64_t>(formats::kPar2HeaderSize);
  return true;
}

// Every intact packet of the recovery file |path|; a packet whose digest
// fails is counted in |damaged| and looked past.
// Scans may run side by side: the file layer's table of open files is one
// for the process, so they open and close under |files|.
void ScanRecoveryFile(const std::string& path, bool is_index, std::vector<FoundPacket>& found,
                      int& damaged, bool check_blocks, std::mutex& files,
                      const std::atomic<bool>& stop) {
  platform::File file;
  try {
    const std::lock_guard<std::mutex> lock(files);
    file.Open(path, platform::OpenMode::kReadShared);
  } catch (const platform::FileError&) {
    ++damaged;  // unreadable: as good as lost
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
  std::string chunk;
  unsigned char raw[formats::kPar2HeaderSize];
  std::int64_t at = 0;
  while (at + static_cast<std::int64_t>(formats::kPar2HeaderSize) <= length) {
    file.Seek(at, platform::SeekFrom::kBegin);
    bool good = false;
    if (file.Read(raw, sizeof raw) == sizeof raw) {
      if (const auto header = formats::DecodePar2Header(raw)) {
        FoundPacket packet;
        packet.path = path;
        packet.in_index = is_index;
        if (static_cast<std::uint64_t>(length - at) >= header->length &&
            ReadPacket(file, at, raw, *header, packet, chunk, check_blocks, stop)) {
          found.push_back(std::move(packet));
          at += static_cast<std::int64_t>(header->length);
          good = true;
        } else {
          ++damaged;
        }
      }
    }
    if (!good) at = NextMagic(file, at + 4, length, chunk);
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

// Every intact packet of the recovery files |names| in |folder|, in the
// order of the names. The files are scanned side by side, one worker per
// core: checking the digests of their recovery blocks is most of the cost
// of reading them. Only the calling thread talks to the reporter.
std::vector<FoundPacket> ScanRecoveryFiles(const std::string& folder,
                                           const std::vector<std::string>& names,
                                           const std::string& index_name, int& damaged,
                                           bool check_blocks, Reporter& reporter) {
  struct Scan {
    std::vector<FoundPacket> found;
    int damaged = 0;
    std::exception_ptr failure;
  };
  std::vector<Scan> scans(names.size());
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
        ScanRecoveryFile(folder + names[i], names[i] == index_name, scans[i].found,
                         scans[i].damaged, check_blocks, files, stop);
      } catch (...) {
        scans[i].failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      ++finished;
      done.notify_one();
    }
  };
  std::vector<std::thread> workers;
  const std::size_t wanted =
      std::min<std::size_t>(std::max(std::thread::hardware_concurrency(), 1u), names.size());
  try {
    while (workers.size() < wanted) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer workers: the calling thread's share grows.
  }
  if (workers.empty()) {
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
  for (std::thread& worker : workers) worker.join();
  if (stop) throw OperationStopped();
  std::vector<FoundPacket> found;
  for (Scan& scan : scans) {
    if (scan.failure) std::rethrow_exception(scan.failure);
    damaged += scan.damaged;
    for (FoundPacket& packet : scan.found) found.push_back(std::move(packet));
  }
  return found;
}

// A name recorded in recovery files is used only as a file beside them: no
// folder in it, in this system's notion of a folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && formats::FileNameStart(name) == 0;
}

}  // namespace

std::optional<RecoverySet> LoadRecoverySet(const std::string& piece0, Reporter& reporter,
                                           bool check_blocks) {
  const std::string index = formats::Par2IndexName(piece0);
  const std::string folder = FolderOf(index);
  const std::string index_name(formats::BaseName(index));
  std::vector<std::string> names;
  for (const std::string& name : platform::FolderEntries(folder))
    if (formats::IsPar2NameOf(index_name, name) &&
        platform::KindOf(folder + name) == platform::PathKind::kRegular)
      names.push_back(name);
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());

  RecoverySet set;
  set.index_path = index;
  std::vector<FoundPacket> found =
      ScanRecoveryFiles(folder, names, index_name, set.damaged_packets, check_blocks, reporter);

  const FoundPacket* main_packet = ChooseMain(found);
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

  std::vector<bool> have_exponent;
  for (const FoundPacket& packet : found) {
    if (packet.header.set_id != set_id) continue;
    if (packet.header.type == formats::Par2Type::kFileDescription) {
      const auto file = formats::DecodePar2FileDescription(packet.body);
      if (!file || !position.count(file->id) || !IsPlainFileName(file->name)) continue;
      set.files[position[file->id]] = *file;
    } else if (packet.header.type == formats::Par2Type::kSliceChecksums) {
      const auto checks = formats::DecodePar2SliceChecks(packet.body);
      if (!checks || !position.count(checks->first) || checks->second.empty()) continue;
      set.checks[position[checks->first]] = checks->second.front();
    } else if (packet.header.type == formats::Par2Type::kRecoverySlice &&
               packet.header.length == formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize +
                                           set.slice_size) {
      platform::File file;
      file.Open(packet.path, platform::OpenMode::kReadShared);
      file.Seek(packet.offset, platform::SeekFrom::kBegin);
      unsigned char start[formats::kPar2RecoveryStartSize];
      if (file.Read(start, sizeof start) != sizeof start) continue;
      const std::uint32_t exponent = formats::DecodePar2RecoveryExponent(start);
      if (exponent >= 65535) continue;
      if (have_exponent.size() <= exponent) have_exponent.resize(exponent + 1, false);
      if (have_exponent[exponent]) continue;
      have_exponent[exponent] = true;
      set.blocks.push_back({packet.path,
                            packet.offset + static_cast<std::int64_t>(formats::kPar2RecoveryStartSize),
                            exponent, !packet.unchecked, packet.header.packet_hash});
    }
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
    if (file.name.empty() || platform::KindOf(path) != platform::PathKind::kRegular) {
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
    if (states[i] == InputState::kGood) continue;
    (states[i] == InputState::kMissing ? need.missing : need.damaged)++;
    if (set.files[i].length > 0 || set.files[i].name.empty()) ++need.blocks_needed;
  }
  need.blocks_available = static_cast<int>(set.blocks.size());
  // A file whose description is lost cannot be written back under its name.
  for (const formats::Par2File& file : set.files)
    if (file.name.empty()) need.blocks_available = -1;
  return need;
}

std::string RepairText(const RecoverySet& set, const RepairNeed& need) {
  auto pieces = [](int n) { return std::to_string(n) + (n == 1 ? " piece" : " pieces"); };
  std::string text;
  if (need.missing > 0) text = pieces(need.missing) + " missing";
  if (need.damaged > 0) text += (text.empty() ? pieces(need.damaged) : ", " + std::to_string(need.damaged)) + " damaged";
  const std::string index(formats::BaseName(set.index_path));
  if (need.Repairable()) return text + ", repairable from " + index;
  if (need.blocks_available < 0)
    return text + "; the recovery files (" + index + ") are too damaged to rebuild them";
  return text + "; the recovery files (" + index + ") can rebuild " +
         std::to_string(need.blocks_available) + " of them";
}

}  // namespace engine
