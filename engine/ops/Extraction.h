// Extraction, apart from any window: finding the payload in a
// self-extracting piece 0 (the running extractor's own file, or one named by
// the caller), and rebuilding the original file from piece 0's data slice
// and the numbered pieces beside it.
//
// Nothing here ends the process. Each stage returns an outcome and only the
// extractor program's shell calls exit(), with status 0 after a failed
// start-up check and 1 after a failed extraction, so the stages run
// in-process in tests and in the command-line tool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/set/Checksums.h"
#include "engine/Messages.h"
#include "engine/Reporter.h"
#include "engine/set/SetCheck.h"
#include "formats/ChecksumFile.h"
#include "platform/File.h"
#include "platform/Lock.h"

namespace engine {

inline constexpr int kExitStartupFailed = 0;
inline constexpr int kExitExtractionFailed = 1;

enum class ExtractionOutcome {
  kSuccess,
  kFailed,   // reported; the program ends with kExitExtractionFailed
  kRefused,  // the destination would destroy the set; nothing written, choose again
};

class Extractor {
 public:
  // |reporter| must outlive this object.
  explicit Extractor(Reporter& reporter) : reporter_(reporter) {}
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Start-up for the running program: its own file is piece 0, its trailer
  // read and judged with the pieces beside it (SetReading). Returns false
  // after showing "Corrupted Vimbrel File" (and before it, the file error's
  // text if the file could not be opened), or after showing why the
  // program's own file cannot be found; the caller then exits with
  // kExitStartupFailed.
  bool InitExtractor();
  // The same for a piece 0 named by the caller (tests, the command-line tool).
  bool InitExtractorFor(const std::string& piece0_path);

  // The destination proposed at start-up: piece 0's path less its extension.
  const std::string& proposed_destination() const { return proposed_destination_; }

  // Rebuilds the file into |destination| (one ending in '/' names the
  // folder it goes into under the proposed name): the data slice of piece 0, then
  // pieces 1 to N - 1 whole. The set is checked whole first (SurveySet) and
  // the destination replaced only by a complete file; a failure leaves it as
  // it was. REQUIRES: a successful InitExtractor.
  ExtractionOutcome RunExtraction(const std::string& destination);

  // Whether extractions check the set against the checksum file beside it
  // (the default).
  void SetVerifyChecksums(bool verify) { verify_checksums_ = verify; }
  // Whether an extraction fails, before it reads the set, where a file
  // exists at its destination (not by default: a window has asked).
  void SetKeepExisting(bool keep) { keep_existing_ = keep; }
  // What rebuilds pieces found missing or damaged, the extraction then
  // reading them from where it put them; none by default. |repair| must
  // outlive the extraction.
  void SetRepair(PieceRepair* repair) { repair_ = repair; }

  const std::string& self_path() const { return self_path_; }
  // What piece 0's trailer says of the set, and the pieces as last surveyed.
  const SetReading& reading() const { return reading_; }
  std::int64_t stub_length() const { return reading_.data_start; }
  std::int32_t num_pieces() const { return reading_.count; }
  std::int64_t file_length() const { return reading_.piece0_length; }

 private:
  // Asks the repair, if any, to rebuild what is missing or damaged; when it
  // cannot, |failure| says why.
  bool Repaired(std::string& failure);
  // One reading of the whole set into |destination|; a failure's text in
  // |failure|, with |stopped| set when the user stopped it.
  bool ReadSet(const std::string& destination, const SetSurvey& survey, std::string& failure,
               bool& stopped);
  // Where piece |piece| is read from.
  std::string PiecePath(const std::string& piece) const;
  // |piece| has been read: its rebuilt copy, if any, goes now.
  void ReleasePiece(const std::string& piece);
  // Hands |length| bytes of |file| from |offset| to the checker.
  void HashRange(platform::File& file, std::int64_t offset, std::int64_t length, char* block);
  bool ReadTrailer();
  // After a rebuild: the set as the rebuilt files describe it, whole, or
  // false with |failure| saying why not.
  bool ReadRebuiltSet(std::string& failure);
  void PrepareExtraction();
  // |numbered_length|: what the numbered pieces hold, as surveyed.
  void ReadExecutablePiece(const std::string& destination, std::int64_t numbered_length);
  void ReadRemainingPieces(const SetSurvey& survey);
  // A destination that is piece 0 or one of the numbered pieces would be
  // emptied before it is read.
  bool RefuseDestinationInSet(const std::string& destination, const SetSurvey& survey);
  void ShowFileError(const platform::FileError& error);

  Reporter& reporter_;
  std::string self_path_;
  std::string proposed_destination_;
  SetReading reading_;
  platform::File destination_;
  PieceRepair* repair_ = nullptr;
  bool verify_checksums_ = true;
  bool keep_existing_ = false;
  std::optional<formats::ChecksumList> sums_;
  std::optional<RecoveryDigestList> recovery_sums_;  // without sums_
  std::unique_ptr<PieceChecker> checker_;  // while an extraction runs
  platform::Claims claims_;
};

}  // namespace engine
