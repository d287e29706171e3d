// The splitter's operations: plain split, splice and self-extracting split,
// dispatched by Run.
//
// Before a run writes a byte it knows every name it will write and refuses
// names that are one file, or that are one of its inputs; a join first
// checks that the set is whole. Joined files appear whole or not at all
// (platform::OpenMode::kReplace), and a split writes piece 0 (the file a
// join starts from) under a temporary name, put in place only after the
// last numbered piece: a failed or stopped split never leaves a piece 0
// behind that promises a whole set. Files are locked against other runs for
// as long as the run needs them (platform/Lock.h).
//
// The operations read their settings once when they start and show
// themselves only through the Reporter: the dialog, the command-line tool
// and the tests drive this same code. Every failure is reported with one
// message (two in the self-extracting split) and ends the run; a failed
// split that has written numbered pieces adds which of them stay on disk (a plain split as a
// second message, a self-extracting split in the status line, keeping its
// two messages); no file being read is ever emptied.
//
// Each operation has one place that turns a failure into its message: its
// steps throw a platform::FileError, or an OperationError for a failure that
// is the operation's own ("Invalid Extension !"), and the operation's entry
// point shows the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Checksums.h"
#include "engine/Failure.h"
#include "engine/Reporter.h"
#include "engine/RunSettings.h"
#include "engine/SizeTables.h"
#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/TransferBlock.h"

namespace engine {

class JoinRepair;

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

class Splitter {
 public:
  // |reporter| must outlive this object.
  explicit Splitter(Reporter& reporter);
  Splitter(const Splitter&) = delete;
  Splitter& operator=(const Splitter&) = delete;

  // Path of the splitter's own executable, which carries the extractor
  // image; fixed once at start-up.
  void SetSelfPath(std::string path) { self_path_ = std::move(path); }
  const std::string& self_path() const { return self_path_; }

  const SizeTables& tables() const { return tables_; }

  // Runs the operation |settings| choose. Returns true when it reported
  // success.
  bool Run(const RunSettings& settings);

 private:
  bool Split();
  bool Splice();
  bool SelfExtractSplit();

  // The bodies, which throw on failure; each starts by placing the
  // destination.
  //
  // A destination ending in '/' gets the proposed file name inside that
  // folder; a self-extracting piece 0 whose numbered pieces would be named
  // outside its folder is refused.
  void PlaceDestination();
  void SplitPieces();
  void SplicePieces();
  // One attempt at the join, reading rebuilt pieces where |repair| has any.
  void JoinPieces(const JoinRepair& repair);
  // Phases of the self-extracting split, run in order.
  void PrepareSelfExtract();
  void WriteExecutablePiece();
  void WriteRemainingPieces();

  // Runs |body|; a failure shows its text, a file error's cut to
  // |max_chars|. Returns whether |body| ended normally.
  template <typename Body>
  bool Reported(std::size_t max_chars, Body body);

  // The end of a plain split or a splice: closes |last|, the file that stayed
  // open through the run, and reports success. A failing close throws: the
  // data may not have reached the disk.
  void FinishRun(platform::File& last);

  // A split's outputs, all N names: checked against each other and the
  // inputs, the existing ones locked for the run. Sets the names the
  // failure text uses.
  void ClaimSplitOutputs(const std::string& piece0, const std::string& base, std::int64_t count,
                         const std::vector<std::string>& inputs);
  // Opens numbered piece |index| for writing; before the first, an old
  // piece 0 under the set's name goes, as the numbered pieces it stood for
  // are about to be overwritten.
  void OpenNumberedPiece(platform::File& piece, const std::string& name, int index);
  // After the last piece: the source must be at its end, by its length and
  // by one more read, and be the file it was before the first read, by its
  // stamp (source_stamp_); it is closed, and then piece 0 takes its name.
  void CompleteSplit(platform::File& source, std::int64_t remaining);
  // Which numbered pieces a failed split leaves, or empty when it changed
  // none.
  std::string SetNotWrittenText() const;
  // The end of a failed split: temporary piece 0 removed, locks released.
  void AbandonSplit();
  // After piece 0 is in place: the set's checksum file, listing
  // |joined_name| for the whole file. Without one, a checksum file left by
  // an earlier set of these names goes, as it no longer tells the truth.
  void WriteChecksumFile(const std::string& piece0, const std::string& joined_name);
  // Before piece 0 takes its name: the set's recovery files, from the
  // pieces as written; without any asked for, those of an earlier set of
  // these names go.
  void WriteRecovery();

  Reporter& reporter_;
  RunSettings settings_;
  SizeTables tables_;
  std::string self_path_;

  // State of the self-extracting split, shared between its phases.
  std::int64_t piece_size_ = 0;
  std::uint32_t stub_length_ = 0;
  std::int64_t image_offset_ = 0;  // where the chosen image starts in self_path_
  std::int64_t blocks_per_piece_ = 0;
  platform::File source_;
  std::int64_t source_remaining_ = 0;  // source bytes not yet read, by its length
  platform::FileStamp source_stamp_;  // the source before its first read
  std::int64_t num_pieces_ = 0;

  // State of a split under way: its locks, its piece 0 under the temporary
  // name, and the numbered pieces it has opened (-1 before piece 0).
  platform::Claims claims_;
  platform::File piece0_;
  mode_t permissions_ = 0666;
  std::string piece0_name_;
  std::string numbered_base_;
  int numbered_written_ = -1;
  ChecksumRecorder checksums_;
};

// The transfer block, or OperationError(|no_memory_text|) when none can be had.
platform::Block AllocateTransferBlock(const char* no_memory_text);

}  // namespace engine
