// Numbers and counts in messages: "12,345", "1 piece", "3 pieces".
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// 12345 -> "12,345".
std::string GroupDigits(std::int64_t value);

// |one| when |count| is 1, else |many|: "piece" or "pieces".
inline const char* Plural(std::int64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// The count grouped and its noun: "1 piece", "12,345 pieces".
std::string Counted(std::int64_t count, const char* one, const char* many);

}  // namespace engine
