// The extractor's work, apart from its window: finding the payload in its
// own file at start-up, and rebuilding the original file from the data slice
// of piece 0 and the numbered pieces beside it.
//
// Nothing here ends the process. Each stage returns an outcome and only the
// program's shell calls exit(), with status 0 after a failed start-up check
// and 1 after a failed extraction, so the stages run in-process in tests and
// in the command-line tool.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"
#include "platform/Reporter.h"

namespace vimbrel {

inline constexpr char kMsgCorrupted[] = "Corrupted Vimbrel File";
inline constexpr char kMsgNoMemory[] = "Not Enough Memory";
inline constexpr char kMsgSuccess[] = "Operation Completed Successfully";
inline constexpr std::size_t kErrorTextMax = 254;

inline constexpr int kExitStartupFailed = 0;
inline constexpr int kExitExtractionFailed = 1;

enum class ExtractionOutcome {
  kSuccess,
  kFailed,   // reported; the program ends with kExitExtractionFailed
  kRefused,  // the destination would destroy the set; nothing written, choose again
};

class VimbrelExtractor {
 public:
  // |reporter| must outlive this object.
  explicit VimbrelExtractor(platform::Reporter& reporter) : reporter_(reporter) {}
  VimbrelExtractor(const VimbrelExtractor&) = delete;
  VimbrelExtractor& operator=(const VimbrelExtractor&) = delete;

  // Start-up for the running program: its own file is piece 0. Returns false
  // after showing "Corrupted Vimbrel File" (and before it, the file error's
  // text if the file could not be opened); the caller then exits with
  // kExitStartupFailed.
  bool InitExtractor();
  // The same for a piece 0 named by the caller (tests, the command-line tool).
  bool InitExtractorFor(const std::string& piece0_path);

  // The destination proposed at start-up: piece 0's path less its extension.
  const std::string& proposedDestination() const { return strProposedDestination; }

  // Rebuilds the file into |destination|: the data slice of piece 0, then
  // pieces 1 to N - 1 whole. REQUIRES: a successful InitExtractor.
  ExtractionOutcome RunExtraction(const std::string& destination);

  const std::string& selfPath() const { return strSelfPath; }
  std::int32_t stubLength() const { return intStubLength; }
  std::int32_t numPieces() const { return intNumPieces; }
  std::int64_t fileLength() const { return intFileLength; }

 private:
  void LocateOwnExecutable(const std::string& path);
  bool ReadTrailer();
  void PrepareExtraction();
  bool ReadExecutablePiece(const std::string& destination);
  bool ReadRemainingPieces();
  // A destination that is piece 0 or one of the numbered pieces would be
  // emptied before it is read.
  bool RefuseDestinationInSet(const std::string& destination);
  void ShowFileError(const platform::FileError& error);

  platform::Reporter& reporter_;
  std::string strSelfPath;
  std::string strProposedDestination;
  std::int32_t intStubLength = 0;
  std::int64_t intFileLength = 0;
  std::int32_t intNumPieces = 0;
  platform::File fileDestination;
  std::int64_t intBlocksPerPiece = 0;
  std::int64_t intBlockSize = 0;
};

}  // namespace vimbrel
