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
#include "engine/SetCheck.h"
#include "engine/Verify.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

constexpr char kCreator[] = "Created by Carvex 1.2";

// Window memory in all: the accumulators of every block and the window
// being read share it, within these bounds for one window.
constexpr std::size_t kWindowBudget = 32u << 20;
constexpr std::size_t kLargestWindow = 4u << 20;
constexpr std::size_t kSmallestWindow = 64u << 10;
// Critical packets are small; anything above this is read as a stream.
constexpr std::uint64_t kLargestHeldPacket = 16u << 20;

using Window = RecoveryWindow;

std::size_t WindowSize(int buffers, std::uint64_t slice) {
  std::size_t size = kWindowBudget / static_cast<std::size_t>(std::max(buffers, 1));
  size = std::clamp(size, kSmallestWindow, kLargestWindow) / 64 * 64;
  return static_cast<std::size_t>(std::min<std::uint64_t>(size, (slice + 63) / 64 * 64));
}

std::uint64_t RoundUp4(std::uint64_t n) { return (n + 3) / 4 * 4; }

std::string FolderOf(const std::string& path) {
  return path.substr(0, formats::FileNameStart(path));
}

void CheckStop(Reporter& reporter) {
  if (reporter.StopRequested()) throw OperationStopped();
}

std::uint32_t CrcZeros(std::uint32_t crc, std::uint64_t count) {
  static const unsigned char kZeros[4096] = {};
  while (count > 0) {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(count, sizeof kZeros));
    crc = static_cast<std::uint32_t>(::crc32(crc, kZeros, n));
    count -= n;
  }
  return crc;
}

// A whole packet with its header, for the small ones.
std::string Packet(const formats::Md5Digest& set_id, formats::Par2Type type,
                   const std::string& body) {
  Md5 md5;
  const std::string hashed = formats::Par2HashedHeader(set_id, type);
  md5.Update(hashed.data(), hashed.size());
  md5.Update(body.data(), body.size());
  formats::Par2Header header;
  header.length = formats::kPar2HeaderSize + body.size();
  header.packet_hash = md5.Finish();
  header.set_id = set_id;
  header.type = type;
  return formats::EncodePar2Header(header) + body;
}

// The factor input slice |slice| is multiplied by in recovery block
// |exponent|: its constant to that power.
std::uint16_t Factor(int slice, std::uint32_t exponent) {
  return gf16::PowerOfTwo(std::uint64_t{formats::Par2InputLog(slice)} * exponent);
}

// |source| times each of |factors| added into the matching |sums|, over
// |width| bytes: the first half of the width on a thread of its own, the
// rest on the calling one, since nothing else runs while the recovery
// arithmetic does. Without a thread to be had, all on the calling one.
void MultiplyAddAll(const char* source, const std::vector<char*>& sums,
                    const std::vector<std::uint16_t>& factors, std::size_t width) {
  const auto run = [&](std::size_t from, std::size_t to) {
    for (std::size_t r = 0; r < sums.size(); ++r)
      gf16::MultiplyAdd(source + from, sums[r] + from, factors[r], to - from);
  };
  // Halves on whole vector words, as the field library's code reads them.
  const std::size_t half = width / 2 / 64 * 64;
  std::thread first;
  if (half > 0) {
    try {
      first = std::thread(run, 0, half);
    } catch (const std::system_error&) {
      run(0, width);
      return;
    }
  }
  run(half, width);
  if (first.joinable()) first.join();
}

// Writes |count| bytes in blocks of the copy's size: a single write of many
// megabytes makes the kernel find memory for the page cache in one go, which
// now and then stalls it for a tenth of a second and more.
void WriteInBlocks(platform::File& file, const char* data, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = std::min(count - done, platform::kTransferBlockSize);
    file.Write(data + done, part);
    done += part;
  }
}

// Threads for the digests of recovery blocks and rebuilt pieces: one per
// core, since the arithmetic beside them waits on memory as much as on the
// processor.
int DigestLanes() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Fills |buffer| with |count| bytes of |file| from |offset|, zeros after
// its end.
std::size_t ReadPadded(platform::File& file, std::int64_t offset, char* buffer,
                       std::size_t count) {
  file.Seek(offset, platform::SeekFrom::kBegin);
  const std::size_t got = file.Read(buffer, count);
  std::memset(buffer + got, 0, count - got);
  return got;
}

}  // namespace

// ---------------------------------------------------------------- writing

std::vector<std::string> RecoveryFileNames(const std::string& piece0, int blocks) {
  std::vector<std::string> names{formats::Par2IndexName(piece0)};
  const int digits = formats::Par2VolumeDigits(blocks);
  for (int i = 0; i < blocks; ++i) names.push_back(formats::Par2VolumeName(piece0, i, 1, digits));
  return names;
}

void RemoveRecoveryFiles(const std::string& piece0) {
  const std::string index = formats::Par2IndexName(piece0);
  const std::string folder = FolderOf(index);
  const std::string index_name(formats::BaseName(index));
  for (const std::string& name : platform::FolderEntries(folder))
    if (formats::IsPar2NameOf(index_name, name)) platform::RemoveRegularFile(folder + name);
}

void WriteRecoveryFiles(const std::string& piece0, const std::vector<RecoveryInput>& inputs,
                        InputReader& reader, int blocks, mode_t permissions, Reporter& reporter,
                        std::vector<InputDigests>* taken) {
  RemoveRecoveryFiles(piece0);
  if (blocks <= 0) return;
  reporter.SetStatus("Writing recovery files");
  std::int64_t longest = 0;
  for (const RecoveryInput& input : inputs) longest = std::max(longest, input.length);
  const std::uint64_t slice = std::max<std::uint64_t>(RoundUp4(longest), 4);
  const int count = static_cast<int>(inputs.size());

  // Without the digests taken as the pieces were written, they are taken
  // here as the windows pass.
  std::vector<InputDigests> passing;
  if (taken == nullptr) passing.resize(inputs.size());
  std::vector<InputDigests>& digests = taken != nullptr ? *taken : passing;

  // The files' ids come from their first bytes: read before the windows.
  std::vector<formats::Par2File> files(inputs.size());
  {
    std::string head(formats::kPar2HeadLength, '\0');
    for (int i = 0; i < count; ++i) {
      formats::Par2File& file = files[i];
      file.name = inputs[i].name;
      file.length = static_cast<std::uint64_t>(inputs[i].length);
      if (taken != nullptr) {
        file.head_hash = digests[i].head;
      } else {
        const std::size_t got = reader.ReadAt(
            i, 0, head.data(),
            static_cast<std::size_t>(std::min<std::int64_t>(inputs[i].length, head.size())));
        file.head_hash = Md5::Of(head.data(), got);
      }
      const std::string id_input = formats::Par2FileIdInput(file.head_hash, file.length, file.name);
      file.id = Md5::Of(id_input.data(), id_input.size());
    }
  }
  std::vector<int> order(inputs.size());
  for (int i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return formats::Par2IdLess(files[a].id, files[b].id); });
  std::vector<formats::Md5Digest> ids;
  for (int i : order) ids.push_back(files[i].id);
  const std::string main_body = formats::EncodePar2Main(slice, ids);
  const formats::Md5Digest set_id = Md5::Of(main_body.data(), main_body.size());

  // Slices are numbered in the set's order; an empty file has none.
  std::vector<int> slice_of(inputs.size(), -1);
  int slices = 0;
  for (int i : order)
    if (inputs[i].length > 0) slice_of[i] = slices++;

  // Each volume: its recovery packet first, whose header is written last,
  // when the digest of its data is known.
  const std::vector<std::string> names = RecoveryFileNames(piece0, blocks);
  std::vector<platform::File> volumes(static_cast<std::size_t>(blocks));
  const std::string recovery_type = formats::Par2HashedHeader(set_id, formats::Par2Type::kRecoverySlice);
  // The blocks' sums, each written out and hashed for its packet on a lane
  // while the next window is summed.
  const std::size_t window_size = WindowSize(2 * blocks + 1, slice);
  WindowDigests packets(blocks, DigestLanes(), window_size);
  for (int r = 0; r < blocks; ++r) {
    volumes[r].Open(names[r + 1], platform::OpenMode::kReplace, permissions);
    const std::string placeholder(formats::kPar2HeaderSize, '\0');
    volumes[r].Write(placeholder.data(), placeholder.size());
    const std::string start = formats::EncodePar2RecoveryStart(static_cast<std::uint32_t>(r));
    volumes[r].Write(start.data(), start.size());
    packets.Seed(r, recovery_type + start);
  }

  std::vector<std::vector<std::uint16_t>> factors(inputs.size());
  for (int i = 0; i < count; ++i)
    if (slice_of[i] >= 0)
      for (int r = 0; r < blocks; ++r)
        factors[i].push_back(Factor(slice_of[i], static_cast<std::uint32_t>(r)));

  Window input(window_size);
  for (std::uint64_t offset = 0; offset < slice; offset += window_size) {
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, slice - offset));
    const std::vector<char*>& sums = packets.NextWindows();
    for (char* sum : sums) std::memset(sum, 0, width);
    for (int i : order) {
      const std::int64_t left = inputs[i].length - static_cast<std::int64_t>(offset);
      if (left <= 0) continue;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, width));
      const std::size_t got = reader.ReadAt(i, static_cast<std::int64_t>(offset), input.get(), want);
      if (got != want) throw OperationError("The piece \"" + inputs[i].name + "\" changed while its recovery data were being written.");
      std::memset(input.get() + got, 0, width - got);
      if (taken == nullptr) digests[i].Update(input.get(), got);
      MultiplyAddAll(input.get(), sums, factors[i], width);
      CheckStop(reporter);
    }
    for (int r = 0; r < blocks; ++r) WriteInBlocks(volumes[r], sums[r], width);
    packets.Hash(std::vector<std::size_t>(static_cast<std::size_t>(blocks), width));
  }
  const std::vector<formats::Md5Digest> packet_hashes = packets.Finish();

  // The descriptions and slice checks, now that every byte has passed.
  std::string critical = Packet(set_id, formats::Par2Type::kMain, main_body);
  for (int i : order) {
    formats::Par2File& file = files[i];
    Md5 slice_digest = digests[i].file;
    file.hash = digests[i].file.Finish();
    std::vector<formats::Par2SliceCheck> checks;
    if (file.length > 0) {
      const std::uint64_t padding = slice - file.length;
      slice_digest.UpdateZeros(padding);
      checks.push_back({slice_digest.Finish(), CrcZeros(digests[i].crc, padding)});
    }
    critical += Packet(set_id, formats::Par2Type::kFileDescription, formats::EncodePar2FileDescription(file));
    critical += Packet(set_id, formats::Par2Type::kSliceChecksums, formats::EncodePar2SliceChecks(file.id, checks));
  }
  critical += Packet(set_id, formats::Par2Type::kCreator, formats::EncodePar2Creator(kCreator));

  for (int r = 0; r < blocks; ++r) {
    volumes[r].Write(critical.data(), critical.size());
    formats::Par2Header header;
    header.length = formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize + slice;
    header.packet_hash = packet_hashes[r];
    header.set_id = set_id;
    header.type = formats::Par2Type::kRecoverySlice;
    const std::string bytes = formats::EncodePar2Header(header);
    volumes[r].Seek(0, platform::SeekFrom::kBegin);
    volumes[r].Write(bytes.data(), bytes.size());
  }
  platform::File index;
  index.Open(names[0], platform::OpenMode::kReplace, permissions);
  index.Write(critical.data(), critical.size());
  index.Commit();
  for (platform::File& volume : volumes) volume.Commit();
}

// ---------------------------------------------------------------- reading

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

constexpr std::size_t kScanChunk = 1u << 20;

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

namespace {

// The inverse of |matrix| (n x n, row-major) in the field, or false when it
// has none.
bool Invert(std::vector<std::uint16_t>& matrix, std::vector<std::uint16_t>& inverse, int n) {
  inverse.assign(static_cast<std::size_t>(n * n), 0);
  for (int i = 0; i < n; ++i) inverse[i * n + i] = 1;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    while (pivot < n && matrix[pivot * n + col] == 0) ++pivot;
    if (pivot == n) return false;
    for (int k = 0; k < n; ++k) {
      std::swap(matrix[col * n + k], matrix[pivot * n + k]);
      std::swap(inverse[col * n + k], inverse[pivot * n + k]);
    }
    const std::uint16_t scale = matrix[col * n + col];
    for (int k = 0; k < n; ++k) {
      matrix[col * n + k] = gf16::Divide(matrix[col * n + k], scale);
      inverse[col * n + k] = gf16::Divide(inverse[col * n + k], scale);
    }
    for (int row = 0; row < n; ++row) {
      const std::uint16_t factor = matrix[row * n + col];
      if (row == col || factor == 0) continue;
      for (int k = 0; k < n; ++k) {
        matrix[row * n + k] ^= gf16::Multiply(factor, matrix[col * n + k]);
        inverse[row * n + k] ^= gf16::Multiply(factor, inverse[col * n + k]);
      }
    }
  }
  return true;
}

// Whether recovery block |block| of |set| is as its packet's digest says.
bool BlockIntact(const RecoverySet& set, const RecoveryBlock& block, Reporter& reporter) {
  Md5 packet;
  const std::string hashed = formats::Par2HashedHeader(set.set_id, formats::Par2Type::kRecoverySlice);
  const std::string start = formats::EncodePar2RecoveryStart(block.exponent);
  packet.Update(hashed.data(), hashed.size());
  packet.Update(start.data(), start.size());
  platform::File file;
  file.Open(block.path, platform::OpenMode::kReadShared);
  file.Seek(block.offset, platform::SeekFrom::kBegin);
  std::string chunk(kScanChunk, '\0');
  for (std::uint64_t done = 0; done < set.slice_size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), set.slice_size - done));
    if (file.Read(chunk.data(), want) != want) return false;
    packet.Update(chunk.data(), want);
    done += want;
    CheckStop(reporter);
  }
  return packet.Finish() == block.packet_hash;
}

}  // namespace

RebuildResult RebuildInputs(RecoverySet& set, const std::vector<InputState>& states,
                            const std::vector<std::string>& outputs, Reporter& reporter) {
  const int count = static_cast<int>(set.files.size());
  std::vector<int> slice_of(set.files.size(), -1);
  int slices = 0;
  for (int i = 0; i < count; ++i)
    if (set.files[i].length > 0) slice_of[i] = slices++;
  std::vector<int> lost;   // files to rebuild from the recovery blocks
  std::vector<int> empty;  // lost files of length 0: written empty
  for (int i = 0; i < count; ++i) {
    if (states[i] == InputState::kGood) continue;
    if (set.files[i].name.empty()) throw OperationError("The recovery files are too damaged to rebuild the set.");
    (set.files[i].length > 0 ? lost : empty).push_back(i);
  }
  for (const formats::Par2File& file : set.files)
    if (file.length > set.slice_size)
      throw OperationError("The recovery files " + set.index_path +
                           " cut the pieces into more than one slice each; rebuild the set with a PAR2 tool.");
  const int m = static_cast<int>(lost.size());
  if (m > static_cast<int>(set.blocks.size()))
    throw OperationError("Not enough recovery data to rebuild the set.");

  std::vector<std::uint16_t> matrix(static_cast<std::size_t>(m * m));
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) matrix[j * m + k] = Factor(slice_of[lost[k]], set.blocks[j].exponent);
  std::vector<std::uint16_t> inverse;
  if (!Invert(matrix, inverse, m))
    throw OperationError("These recovery blocks cannot rebuild this combination of pieces.");

  std::vector<platform::File> written(lost.size() + empty.size());
  for (std::size_t k = 0; k < empty.size(); ++k) {
    written[lost.size() + k].Open(outputs[empty[k]], platform::OpenMode::kReplace, 0666);
  }
  std::vector<platform::File> blocks(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) blocks[j].Open(set.blocks[j].path, platform::OpenMode::kReadShared);
  for (int k = 0; k < m; ++k) written[k].Open(outputs[lost[k]], platform::OpenMode::kReplace, 0666);

  // The input window, the sums of the blocks and two sets of rebuilt
  // windows (one being written and hashed while the next is computed).
  const std::size_t window_size = WindowSize(3 * m + 1, set.slice_size);
  Window input(window_size);
  std::vector<Window> sums;
  std::vector<char*> sum_data;
  for (int j = 0; j < m; ++j) {
    sums.emplace_back(window_size);
    sum_data.push_back(sums.back().get());
  }
  WindowDigests digests(m, DigestLanes(), window_size);
  std::vector<std::size_t> sizes(static_cast<std::size_t>(m));
  for (std::uint64_t offset = 0; offset < set.slice_size; offset += window_size) {
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, set.slice_size - offset));
    for (int j = 0; j < m; ++j) {
      if (ReadPadded(blocks[j], set.blocks[j].offset + static_cast<std::int64_t>(offset), sums[j].get(), width) != width)
        throw OperationError("The recovery file \"" + set.blocks[j].path + "\" changed while the set was being rebuilt.");
    }
    for (int i = 0; i < count; ++i) {
      if (states[i] != InputState::kGood || set.files[i].length <= offset) continue;
      platform::File file;
      file.Open(InputPath(set, i), platform::OpenMode::kReadShared);
      ReadPadded(file, static_cast<std::int64_t>(offset), input.get(), width);
      std::vector<std::uint16_t> factors;
      for (int j = 0; j < m; ++j) factors.push_back(Factor(slice_of[i], set.blocks[j].exponent));
      MultiplyAddAll(input.get(), sum_data, factors, width);
      CheckStop(reporter);
    }
    const std::vector<char*>& rebuilt = digests.NextWindows();
    for (char* window : rebuilt) std::memset(window, 0, width);
    for (int j = 0; j < m; ++j) {
      std::vector<std::uint16_t> column;
      for (int k = 0; k < m; ++k) column.push_back(inverse[k * m + j]);
      MultiplyAddAll(sums[j].get(), rebuilt, column, width);
    }
    for (int k = 0; k < m; ++k) {
      const std::uint64_t length = set.files[lost[k]].length;
      sizes[k] = length <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(width, length - offset));
      WriteInBlocks(written[k], rebuilt[k], sizes[k]);
    }
    digests.Hash(sizes);
  }
  // A damaged block makes the rebuilt data differ from their digests; only
  // then are the blocks not checked yet read again, to tell a damaged block
  // (the rebuild can go on without it) from pieces the blocks do not fit.
  const std::vector<formats::Md5Digest> rebuilt_digests = digests.Finish();
  for (int k = 0; k < m; ++k) {
    if (rebuilt_digests[k] == set.files[lost[k]].hash) continue;
    for (int j = 0; j < m; ++j) {
      if (set.blocks[j].checked) continue;
      if (!BlockIntact(set, set.blocks[j], reporter)) {
        set.blocks.erase(set.blocks.begin() + j);
        ++set.damaged_packets;
        return RebuildResult::kBlockDamaged;
      }
      set.blocks[j].checked = true;
    }
    return RebuildResult::kNoMatch;
  }
  for (platform::File& file : written) file.Commit();
  return RebuildResult::kRebuilt;
}

bool RebuildWithIntactBlocks(RecoverySet& set, const std::vector<InputState>& states,
                             const std::vector<std::string>& outputs, Reporter& reporter,
                             const std::function<std::string(const RepairNeed&)>& cannot) {
  for (;;) {
    const RepairNeed need = AssessRepair(set, states);
    if (!need.Repairable()) throw OperationError(cannot(need));
    switch (RebuildInputs(set, states, outputs, reporter)) {
      case RebuildResult::kRebuilt:
        return true;
      case RebuildResult::kNoMatch:
        return false;
      case RebuildResult::kBlockDamaged:
        break;
    }
  }
}

}  // namespace engine

namespace engine {
namespace {

// Why rebuilt pieces were not put in place.
std::string NoMatchText(const RecoverySet& set, const std::vector<InputState>& states) {
  std::string names;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] != InputState::kGood) names += (names.empty() ? "\"" : ", \"") + set.files[i].name + "\"";
  return "The pieces " + names + " could not be rebuilt: the recovery data do not match them.";
}

}  // namespace

std::optional<std::string> RecoveryVerdict(const std::string& piece0, Reporter& reporter,
                                           const std::vector<std::string>& vouched) {
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter);
  if (!set) return std::nullopt;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  const RepairNeed need = AssessRepair(*set, CheckInputs(*set, reporter, vouched));
  if (need.Bad() > 0) return RepairText(*set, need);
  const int blocks = std::max(need.blocks_available, 0);
  return std::string(formats::BaseName(set->index_path)) + " can rebuild " + std::to_string(blocks) +
         (blocks == 1 ? " piece" : " pieces");
}

namespace {

// "a", "a and b", "a, b and c"
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

}  // namespace

std::string RebuildQuestion(const RecoverySet& set, const std::vector<InputState>& states) {
  std::vector<std::string> damaged;
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < set.files.size() && i < states.size(); ++i) {
    if (states[i] == InputState::kDamaged) damaged.push_back(set.files[i].name);
    if (states[i] == InputState::kMissing) missing.push_back(set.files[i].name);
  }
  // The recovery files list the pieces in an order of their own.
  std::sort(damaged.begin(), damaged.end());
  std::sort(missing.begin(), missing.end());
  const auto clause = [](const std::vector<std::string>& names, const char* state) {
    return NameList(names) + (names.size() == 1 ? " is " : " are ") + state;
  };
  std::string text;
  if (!damaged.empty()) text = clause(damaged, "damaged");
  if (!missing.empty()) text += (text.empty() ? "" : " and ") + clause(missing, "missing");
  const bool one = damaged.size() + missing.size() == 1;
  return text + ". Rebuild " + (one ? "it" : "them") + " from the recovery files?";
}

std::vector<std::string> RepairSet(const std::string& piece0, Reporter& reporter,
                                   const std::vector<std::string>& vouched) {
  std::optional<RecoverySet> loaded = LoadRecoverySet(piece0, reporter, false);
  if (!loaded)
    throw OperationError("No recovery files lie beside \"" + piece0 + "\" (looked for \"" +
                         formats::Par2IndexName(piece0) + "\" and its volumes).");
  RecoverySet& set = *loaded;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set.index_path)));
  const std::vector<InputState> states = CheckInputs(set, reporter, vouched);
  const RepairNeed need = AssessRepair(set, states);
  std::vector<std::string> rebuilt;
  if (need.Bad() == 0) return rebuilt;
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    outputs.push_back(InputPath(set, static_cast<int>(i)));
    if (states[i] != InputState::kGood) rebuilt.push_back(outputs.back());
  }
  const auto cannot = [&](const RepairNeed& left) {
    return "Cannot repair \"" + piece0 + "\": " + RepairText(set, left) + ".";
  };
  if (need.Repairable())
    reporter.SetStatus("Rebuilding " + std::to_string(rebuilt.size()) +
                       (rebuilt.size() == 1 ? " piece" : " pieces"));
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot))
    throw OperationError(NoMatchText(set, states));
  return rebuilt;
}

}  // namespace engine

namespace engine {

JoinRepair::~JoinRepair() {
  if (!folder_.empty()) platform::RemovePrivateFolder(folder_);
}

bool JoinRepair::Worth(const std::string& piece0) const {
  if (tried_) return false;
  const std::string index = formats::Par2IndexName(piece0);
  const std::string index_name(formats::BaseName(index));
  for (const std::string& name : platform::FolderEntries(FolderOf(index)))
    if (formats::IsPar2NameOf(index_name, name)) return true;
  return false;
}

bool JoinRepair::Rebuild(const std::string& piece0, const char* verb, Reporter& reporter) {
  tried_ = true;
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter, false);
  if (!set) return false;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  // Pieces missing or cut short show without reading a byte. The others are
  // first taken as they are: a damaged one among them would make the
  // rebuilt pieces' digests differ, and the join checks every piece after.
  // Failing that, every piece is checked, by the checksum file's digests
  // (on every core) where it has them, else by the recovery files' own.
  std::vector<InputState> states = CheckInputs(*set, reporter, {}, true);
  const bool by_lengths = AssessRepair(*set, states).Bad() > 0;
  const auto check_every_piece = [&] {
    const std::vector<std::string> vouched = VerifySet(piece0, reporter).vouched;
    states = CheckInputs(*set, reporter, vouched);
  };
  if (!by_lengths) {
    check_every_piece();
    if (AssessRepair(*set, states).Bad() == 0) return false;
  }
  RequireRepairable(piece0, *set, states, verb);
  if (ask_first_ && !reporter.Confirm(RebuildQuestion(*set, states))) return false;
  if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  if (by_lengths) {
    check_every_piece();
    RequireRepairable(piece0, *set, states, verb);
    if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  }
  throw OperationError(NoMatchText(*set, states));
}

namespace {

std::string CannotJoinText(const std::string& piece0, const RecoverySet& set,
                           const RepairNeed& need, const char* verb) {
  return std::string("Cannot ") + verb + " \"" + piece0 + "\": " + RepairText(set, need) +
         ". Nothing was written.";
}

}  // namespace

void JoinRepair::RequireRepairable(const std::string& piece0, const RecoverySet& set,
                                   const std::vector<InputState>& states, const char* verb) const {
  const RepairNeed need = AssessRepair(set, states);
  if (!need.Repairable()) throw OperationError(CannotJoinText(piece0, set, need, verb));
}

bool JoinRepair::RebuildAside(const std::string& piece0, RecoverySet& set,
                              const std::vector<InputState>& states, const char* verb,
                              Reporter& reporter) {
  const auto cannot = [&](const RepairNeed& left) { return CannotJoinText(piece0, set, left, verb); };
  if (folder_.empty()) folder_ = platform::MakePrivateFolder();
  std::vector<std::string> outputs;
  std::string names;
  rebuilt_.clear();
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    outputs.push_back(folder_ + set.files[i].name);
    if (states[i] == InputState::kGood) continue;
    rebuilt_.emplace_back(platform::ResolvedPath(InputPath(set, static_cast<int>(i))), outputs.back());
    names += (names.empty() ? "" : ", ") + set.files[i].name;
  }
  reporter.SetStatus("Rebuilding " + names);
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot)) {
    rebuilt_.clear();
    return false;
  }
  // A user who was asked knows already; elsewhere the run says what it did.
  if (!ask_first_) reporter.ShowMessage("Rebuilt " + names + " from the recovery files.");
  return true;
}

std::optional<std::string> JoinRepair::Verdict(const std::string& piece0, Reporter& reporter,
                                               const std::vector<std::string>& vouched) const {
  return RecoveryVerdict(piece0, reporter, vouched);
}

std::string JoinRepair::PathOf(const std::string& piece) const {
  if (rebuilt_.empty()) return piece;
  const std::string resolved = platform::ResolvedPath(piece);
  for (const auto& [original, now] : rebuilt_)
    if (original == resolved) return now;
  return piece;
}

}  // namespace engine
