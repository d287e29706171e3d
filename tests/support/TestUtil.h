// Scaffolding shared by the tests: a temporary folder that cleans up after
// itself, file helpers, and a reporter that records what it is told.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "formats/Coding.h"
#include "formats/SetFormat.h"

namespace testutil {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir() : ScopedTempDir(DefaultRoot()) {}
  // Under |base| (/dev/shm for a folder on tmpfs); path() is empty when
  // none can be made there.
  explicit ScopedTempDir(const fs::path& base) {
    std::error_code ec;
    fs::create_directories(base, ec);
    std::string templ = (base / "carvex-XXXXXX").string();
    if (const char* made = ::mkdtemp(templ.data())) path_ = made;
  }
  ~ScopedTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  static fs::path DefaultRoot() {
    const char* root = std::getenv("CARVEX_TEST_TMP");
    return root ? fs::path(root) : fs::temp_directory_path();
  }

  fs::path path_;
};

inline std::string RandomBytes(std::size_t size, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(gen() & 0xff);
  return data;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder with its bytes, to show that a run changed nothing.
inline std::map<std::string, std::string> Snapshot(const ScopedTempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

// The 4-byte little-endian stub length word that ends a carrier.
inline std::string StubWord(std::uint32_t value) {
  unsigned char w[4];
  formats::EncodeFixed32(w, value);
  return std::string(reinterpret_cast<char*>(w), 4);
}

// The trailer of a self-extracting piece 0 of |pieces| pieces whose image
// is |image| bytes long.
inline std::string TrailerBytes(std::uint32_t pieces, std::uint32_t image) {
  const formats::Trailer t = formats::EncodeTrailer(pieces, image);
  return std::string(reinterpret_cast<const char*>(t.data()), t.size());
}

inline bool Exists(const std::string& path) { return fs::exists(path); }

// The names in |folder| that are the file layer's temporary files
// (".<name>.carvex-XXXXXX"): after any run, there must be none.
inline std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 15 && name[0] == '.' && name.find(".carvex-") == name.size() - 14)
      names.push_back(name);
  }
  return names;
}

inline std::int64_t FileSize(const std::string& path) {
  return static_cast<std::int64_t>(fs::file_size(path));
}

// Open descriptors of this process other than pipes; a leaked file shows as
// a larger count. Pipes are left out because the kernel copy keeps one for
// the life of the thread, made at its first transfer.
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      char target[64] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).rfind("pipe:", 0) == 0)
        continue;
      ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// A Reporter that keeps only the messages: the base of the tests' own
// reporters, which add what they watch for.
class MessageReporter : public engine::Reporter {
 public:
  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override {}
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Every call a Reporter receives, in order, as text.
class RecordingReporter final : public engine::Reporter {
 public:
  void SetProgressRange(int lower, int upper) override {
    calls.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
  }
  void SetProgressStep(int step) override { calls.push_back("step " + std::to_string(step)); }
  void StepProgress() override {
    calls.push_back("stepit");
    ++steps;
  }
  void SetProgressPos(int pos) override { calls.push_back("pos " + std::to_string(pos)); }
  void SetStatus(const std::string& text) override {
    calls.push_back("status " + text);
    status = text;
  }
  void ShowMessage(const std::string& text) override {
    calls.push_back("message " + text);
    messages.push_back(text);
  }
  // Asked after every transfer: a stop once |stop_after| transfers have
  // gone (never while it is negative), as Ctrl-C or the window's Stop.
  bool StopRequested() override { return stop_after >= 0 && ++stop_asked > stop_after; }
  int stop_after = -1;
  int stop_asked = 0;

  // Step-its between consecutive "pos 1" calls after each status change:
  // the transfers of each piece.
  std::vector<int> TransfersPerStatus() const {
    std::vector<int> counts;
    for (const auto& c : calls) {
      if (c.rfind("status ", 0) == 0 && c.size() > 7)
        counts.push_back(0);
      else if (c == "stepit" && !counts.empty())
        ++counts.back();
    }
    return counts;
  }

  std::vector<std::string> calls;
  std::vector<std::string> messages;
  std::string status;
  int steps = 0;
};

}  // namespace testutil
