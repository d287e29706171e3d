// The temporary files' names (Temporary.h), the same on both sides but for
// the seed of their suffixes and the separators that end a folder.
#include "platform/Temporary.h"

#include <atomic>

#include "platform/File.h"
#include "platform/Names.h"

namespace platform {
namespace {

std::string TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The counter gives calls that read the same TemporarySeed(), even from several threads,
  // different seeds.
  unsigned long long seed = TemporarySeed() + counter.fetch_add(1) * 104729u;
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat in short cycles, so the digit comes from bit 33 up.
    suffix += kDigits[(seed >> 33) % 36];
  }
  return suffix;
}

}  // namespace

std::string TemporaryPath(const std::string& folder, const std::string& name) {
  const std::string stem = name.size() > kLongestMarkedName ? std::string(".") : "." + name;
  return folder + stem + kTemporaryMark + TemporarySuffix();
}

bool IsTemporaryName(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparators);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The last mark counts, since the name before it may hold one too.
  const std::size_t mark = name.rfind(kTemporaryMark);
  // sizeof counts the closing null, hence the - 1: in ".a.carvex-k3x9qz" the mark is at 2, and 2 +
  // 8 + 6 gives the full 16.
  return !name.empty() && name[0] == '.' && mark != std::string::npos &&
         name.size() == mark + sizeof kTemporaryMark - 1 + kTemporarySuffixLength;
}

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  // An empty name would give the prefix "..carvex-", the one that temporary files of overlong
  // names share.
  if (name.empty() || name.size() > kLongestMarkedName) return false;
  const std::string prefix = "." + name + kTemporaryMark;
  return entry.size() == prefix.size() + kTemporarySuffixLength && entry.rfind(prefix, 0) == 0;
}

}  // namespace platform
