// The operations' fixed message texts, shown exactly as they stand, and the
// longest file error text each shows. Below every operation, so that code
// which only names a message never includes an operation.
#pragma once

#include <cstddef>

namespace engine {

inline constexpr char kMsgSuccess[] = "Operation Completed Successfully";
inline constexpr char kMsgNoMemory[] = "Not Enough Memory !";
inline constexpr char kMsgNoMemorySelfExtract[] = "Not Enough Memory";
inline constexpr char kMsgInvalidExtension[] = "Invalid Extension !";
inline constexpr char kMsgInvalidFormat[] = "Invalid File Format !";
inline constexpr char kMsgErrorDuringOperation[] = "Error During Operation";
inline constexpr char kMsgStopped[] = "Operation Stopped";
// The extractor's.
inline constexpr char kMsgCorrupted[] = "Corrupted Vimbrel File";
inline constexpr char kMsgExtractNoMemory[] = "Not Enough Memory";

// Longest file error text shown: the plain operations' buffer holds 255
// characters, the self-extracting split's and the extractor's 254.
inline constexpr std::size_t kErrorTextMax = 255;
inline constexpr std::size_t kErrorTextMaxSelfExtract = 254;
inline constexpr std::size_t kExtractErrorTextMax = 254;

}  // namespace engine
