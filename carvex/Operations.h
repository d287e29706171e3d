// The splitter's operations: plain split, splice and self-extracting split,
// dispatched from the command button by OnRun.
//
// The operations read their settings once when they start and show
// themselves only through the Reporter: the dialog, the command-line tool
// and the tests drive this same code. Every failure is reported with one
// message (two in the self-extracting split) and ends the run; nothing
// already written is removed, and no file being read is ever emptied.
#pragma once

#include <cstdint>
#include <string>

#include "carvex/SizeTables.h"
#include "platform/File.h"
#include "platform/Reporter.h"
#include "platform/TransferBlock.h"

namespace carvex {

enum class Operation { kSplit = 0, kSplice = 1 };

// What the dialog holds when the command button is pressed.
struct RunSettings {
  Operation operation = Operation::kSplit;
  bool selfExtracting = false;
  Unit unit = Unit::kMB;
  int sizeIndex = 0;  // selection of the size list, 0 to 7
  std::string sourcePath;
  std::string destinationPath;
};

inline constexpr char kMsgSuccess[] = "Operation Completed Successfully";
inline constexpr char kMsgNoMemory[] = "Not Enough Memory !";
inline constexpr char kMsgNoMemorySelfExtract[] = "Not Enough Memory";
inline constexpr char kMsgInvalidExtension[] = "Invalid Extension !";
inline constexpr char kMsgInvalidFormat[] = "Invalid File Format !";
inline constexpr char kMsgErrorDuringOperation[] = "Error During Operation";

// Longest file error text shown: the plain operations' buffer holds 255
// characters, the self-extracting split's 254.
inline constexpr std::size_t kErrorTextMax = 255;
inline constexpr std::size_t kErrorTextMaxSelfExtract = 254;

class CarvexOperations {
 public:
  // |reporter| must outlive this object.
  explicit CarvexOperations(platform::Reporter& reporter);
  CarvexOperations(const CarvexOperations&) = delete;
  CarvexOperations& operator=(const CarvexOperations&) = delete;

  // Path of the splitter's own executable, which carries the extractor
  // image; fixed once at start-up.
  void SetSelfPath(std::string path) { strSelfPath = std::move(path); }
  const std::string& selfPath() const { return strSelfPath; }

  void InitSizeTables() { carvex::InitSizeTables(tables_); }
  const SizeTables& tables() const { return tables_; }

  // Runs the operation |settings| choose. Returns true when it reported
  // success. The self-extracting flag means nothing to a splice.
  bool OnRun(const RunSettings& settings);

  // The operations, for a caller that has already chosen; each reads
  // settings() and reports through the reporter.
  bool Split();
  bool Splice();
  bool SelfExtractSplit();

  // True if |block| is not null; otherwise shows "Not Enough Memory !".
  bool CheckMemory(const void* block);

  void SetSettings(const RunSettings& settings) { settings_ = settings; }
  const RunSettings& settings() const { return settings_; }

 private:
  // Phases of the self-extracting split, run in order until one fails.
  bool PrepareSelfExtract();
  bool WriteExecutablePiece();
  bool WriteRemainingPieces();

  // Copies up to |wanted| bytes of |in|, whose unread bytes by its measured
  // length are |remaining|, to |out| in transfers of at most one block, one
  // progress step each. Stops at |wanted| bytes or after |max_transfers|
  // transfers; transfers after the end of |in| read nothing and still step.
  // Returns the bytes copied.
  std::int64_t CopyPiece(platform::File& in, platform::File& out, char* block, std::int64_t wanted,
                         std::int64_t& remaining, std::int64_t max_transfers);

  // The end of a plain split or a splice: closes |last|, the file that stayed
  // open through the run, and reports success. A failing close is reported
  // instead: the data may not have reached the disk.
  bool FinishRun(platform::File& last);

  // Shows |error|'s text cut to |max_chars|.
  void ShowFileError(const platform::FileError& error, std::size_t max_chars);

  platform::Reporter& reporter_;
  RunSettings settings_;
  SizeTables tables_;

  // State of the self-extracting split, shared between its phases.
  std::int64_t intPieceSize = 0;
  std::uint32_t intStubLength = 0;
  std::int64_t intBlocksPerPiece = 0;
  std::int64_t intBlockSize = 0;
  platform::File fileSource;
  std::int64_t intSourceRemaining = 0;  // source bytes not yet read, by its length
  std::int64_t intNumPieces = 0;
  std::string strSelfPath;
};

}  // namespace carvex
