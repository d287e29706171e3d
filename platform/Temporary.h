// The temporary files kReplace writes, named alike by both file layers:
// ".<name>.carvex-XXXXXX" beside the destination (File.h). What the two
// share is in Temporary.cpp; each side gives only the seed of the random
// suffixes (TemporarySeed) and its path separators (Names.h).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// What stands between the name and the random suffix.
inline constexpr char kTemporaryMark[] = ".carvex-";
inline constexpr std::size_t kTemporarySuffixLength = 6;
// A name longer than this, near the file system's limit, leaves no room for
// the mark around it: its temporary files take a bare "." for a stem, which
// says nothing of whose they are.
inline constexpr std::size_t kLongestMarkedName = 200;

// A new path for a temporary file of |name| in |folder| (empty, or ending
// in its separator), a random suffix different at each call.
std::string TemporaryPath(const std::string& folder, const std::string& name);

// True when |entry| (a name in a folder) is one of our temporary files for
// the name |name| in that folder. Names too long for the mark get a bare
// "." stem, which says nothing of whose they are: none is ever one of those.
bool IsTemporaryOf(const std::string& entry, const std::string& name);

// Per side (File.cpp): where the random suffixes of this process start, a
// number that differs from one process and one moment to the next.
unsigned long long TemporarySeed();

}  // namespace platform
