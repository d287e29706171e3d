#include "platform/File.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

FileError::FileError(const std::string& before, const std::string& path, const std::string& after,
                     int error_code)
    : std::runtime_error(before + "\"" + path + "\"" + after),
      error_code_(error_code),
      path_begin_(before.size() + 1),
      after_(before.size() + 1 + path.size()) {}

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of |text| of at most |most| bytes that ends between
// characters.
std::size_t WholeCharsFront(const std::string& text, std::size_t most) {
  if (most >= text.size()) return text.size();
  while (most > 0 && IsContinuation(text[most])) --most;
  return most;
}

// The length of the longest end of |text| of at most |most| bytes that
// starts on a character.
std::size_t WholeCharsBack(const std::string& text, std::size_t most) {
  if (most >= text.size()) return text.size();
  std::size_t start = text.size() - most;
  while (start < text.size() && IsContinuation(text[start])) ++start;
  return text.size() - start;
}

constexpr char kEllipsis[] = "\u2026";  // three bytes in UTF-8

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// |path| in at most |room| bytes: its start and its end kept, "…" between.
// The end keeps the file's own name where it can, the start its first
// folder; cuts fall on a separator where one is near, else between characters.
std::string ShortenPath(const std::string& path, std::size_t room) {
  const std::size_t mark = sizeof kEllipsis - 1;
  if (path.size() <= room) return path;
  if (room <= mark) return std::string();
  const std::size_t keep = room - mark;
  // The end gets two thirds, on a separator if one lies within it.
  std::size_t tail = WholeCharsBack(path, keep * 2 / 3);
  const std::size_t slash = path.find(kSeparator, path.size() - tail);
  if (slash != std::string::npos && slash < path.size() - 1) tail = path.size() - slash;
  std::size_t head = WholeCharsFront(path, keep - tail);
  const std::size_t head_slash = head > 1 ? path.rfind(kSeparator, head - 1) : std::string::npos;
  if (head_slash != std::string::npos && head_slash > 0) head = head_slash + 1;
  return path.substr(0, head) + kEllipsis + path.substr(path.size() - tail);
}

}  // namespace

std::string FileError::Text(std::size_t max_chars) const {
  const std::string text = what();
  if (text.size() <= max_chars) return text;
  if (after_ < text.size() || path_begin_ > 0) {
    const std::string before = text.substr(0, path_begin_);
    const std::string path = text.substr(path_begin_, after_ - path_begin_);
    const std::string after = text.substr(after_);
    const std::size_t fixed = before.size() + after.size();
    if (fixed + 1 + (sizeof kEllipsis - 1) <= max_chars) {
      return before + ShortenPath(path, max_chars - fixed) + after;
    }
  }
  // No path to shorten, or a cause too long by itself: cut at the end,
  // between characters.
  return text.substr(0, WholeCharsFront(text, max_chars));
}

namespace {

// A write past the limit on file sizes (ulimit -f) fails with EFBIG; the
// text names the limit, which strerror() does not.
std::string CauseText(int error_code) {
  std::string cause = std::strerror(error_code);
#ifndef _WIN32
  struct rlimit limit {};
  if (error_code == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    cause += " (the limit on file sizes, ulimit -f, is " + std::to_string(limit.rlim_cur) +
             " bytes)";
  }
#endif
  return cause;
}

}  // namespace

FileError FileError::FromErrno(const char* verb, const std::string& path, int error_code) {
  return FileError(std::string(verb) + " ", path, ": " + CauseText(error_code), error_code);
}

FileError FileError::Changed(const std::string& path, const char* doing) {
  FileError error("Cannot read ", path,
                  std::string(": the file changed while it was being ") + doing, EIO);
  error.changed_ = true;
  return error;
}

FileError FileError::SharingViolation(const std::string& path, Holder holder) {
  return FileError("Cannot open ", path,
                   holder == Holder::kThisRun
                       ? ": the file is in use by this operation (sharing violation)"
                       : ": the file is in use by another program (sharing violation)",
                   EBUSY);
}

}  // namespace platform
