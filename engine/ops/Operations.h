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
// message (two in the self-extracting split) and ends the run. A failed or
// stopped split removes the numbered pieces it wrote, useless without their
// piece 0, and tells so, naming any that could not be removed (a plain
// split as a second message, a self-extracting split in the status line,
// keeping its two messages); no file being read is ever emptied. A split
// that replaces an earlier set removes, once it is complete, that set's
// pieces beyond its own count and its recovery files, naming them.
//
// The plain split reads standard input when the settings say so
// (RunSettings::source_is_standard_input): the pieces are written as the
// data arrives and piece 0's header, which holds the count, last.
//
// Each operation has one place that turns a failure into its message: its
// steps throw a platform::FileError, or an OperationError for a failure that
// is the operation's own ("Invalid Extension !"), and the operation's entry
// point shows the text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/set/Checksums.h"
#include "engine/Failure.h"
#include "engine/Messages.h"
#include "engine/digest/RecoveryDigests.h"
#include "engine/Reporter.h"
#include "engine/RunSettings.h"
#include "engine/SizeTables.h"
#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/TransferBlock.h"

namespace engine {

class JoinRepair;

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
  // folder; a self-extracting piece 0 without an extension for the
  // numbered pieces' cut (formats::SelfExtractingNameHasExtension) is
  // refused.
  void PlaceDestination();
  void SplitPieces();
  void SplicePieces();
  // One attempt at the join, reading rebuilt pieces where |repair| has any.
  void JoinPieces(JoinRepair& repair);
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

  // A split, step by step. Nothing on disk changes before every check that
  // can fail for a reason known up front has passed; then piece 0 under its
  // temporary name, the numbered pieces, the companions of the set (the
  // checksum file) under temporary names, and last the renames: companions
  // first, piece 0 at the very end, so a piece 0 on disk always stands for a
  // whole set with everything beside it.
  //
  // 1. The outputs, all N names and the checksum file: checked against each
  // other and the inputs, each one for what an open for writing would meet
  // (a folder, no write permission, no folder), the existing ones locked
  // for the run. An earlier set's piece 0 of either kind whose pieces or
  // checksum file this split will overwrite is found and locked too. Sets
  // the names the failure text uses.
  void ClaimSplitOutputs(const std::string& piece0, const std::string& base, std::int64_t count,
                         const std::vector<std::string>& inputs);
  // Opens numbered piece |index| for writing. The first one is claimed
  // before anything goes: then the earlier sets' piece 0s (RetireEarlierSets),
  // as the pieces they stood for are about to be overwritten.
  void OpenNumberedPiece(platform::File& piece, const std::string& name, int index);
  // The first destructive step: removes the piece 0s of earlier sets found
  // by ClaimSplitOutputs, and with |own| the old piece 0 under this set's
  // name. Runs once.
  void RetireEarlierSets(bool own);
  // After the last piece: the source must be at its end, by its length and
  // by one more read, and be the file it was before the first read, by its
  // stamp (source_stamp_); it is closed; the companions are written and put in
  // place, and then piece 0 takes its name. |joined_name|: the name a join
  // proposes, listed in the checksum file for the whole file.
  void CompleteSplit(platform::File& source, std::int64_t remaining,
                     const std::string& joined_name);
  // The files beside the set that piece 0 stands for: the checksum file
  // under a temporary name into |checksum_file| (left closed when none is
  // written), then the recovery files (WriteRecovery).
  void WriteSetCompanions(platform::File& checksum_file, const std::string& joined_name);
  // Renames the companions into place. Without a checksum file of this set,
  // one left by an earlier set of these names goes, as it no longer tells
  // the truth.
  void PutCompanionsInPlace(platform::File& checksum_file);
  // What a failed split did to the folder: the numbered pieces it wrote
  // and removed (naming those it could not), the earlier piece 0s it
  // removed; empty when it changed nothing.
  std::string SetNotWrittenText() const;
  // One sentence per earlier set's piece 0 removed under another name, then
  // one per group of the earlier set's files this split removed.
  std::string RetiredText() const;
  // After a failed split, before its locks go: removes the numbered pieces
  // it wrote and the companions it put in place; those that cannot be
  // removed are named in kept_.
  void RemoveWrittenPieces();
  // After a complete split of |count| pieces: removes the numbered pieces
  // of the earlier set it replaced beyond |count| (by that set's piece 0,
  // counted by ClaimSplitOutputs), sparing links, other kinds of file, the
  // run's inputs and the pieces of a piece 0 of the other kind still on
  // disk.
  void RemoveStalePieces(std::int64_t count);
  // Removes the recovery files of an earlier set of these names that this
  // split does not write again (|blocks| of its own), naming them.
  void RemoveEarlierRecovery(int blocks);
  // Piece 0 of a stream, once its |count| is known: the header written over
  // the one that held none, and piece 0's digests taken again from the
  // file, as the checksum and recovery files must describe it.
  void FinishStreamHeader(int count);
  // Whether |path| is one of the files the run reads.
  bool IsInput(const std::string& path) const;
  // The end of a failed split: temporary piece 0 removed, locks released.
  void AbandonSplit();
  // Before piece 0 takes its name: the set's recovery files, from the
  // pieces as written; without any asked for, those of an earlier set of
  // these names go.
  void WriteRecovery();
  // Starts the checksums' lanes for the set about to be written, the
  // recovery files' digests among them where both are wanted.
  void StartDigests(const char* no_memory_text);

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
  // The recovery files' digests of the pieces, taken on a lane of the
  // checksums' ring (so it is declared first: it outlives the ring).
  std::unique_ptr<RecoveryLane> recovery_lane_;
  ChecksumRecorder checksums_;
  // Piece 0s of earlier sets under other names that this split overwrites
  // the pieces of; those removed so far; whether the old piece 0 under this
  // set's own name was removed.
  std::vector<std::string> earlier_sets_;
  std::vector<std::string> retired_;
  bool retire_done_ = false;
  bool own_retired_ = false;

  // The source is standard input.
  bool stream_ = false;
  // A stream's piece 0 digests for the recovery files, taken by
  // FinishStreamHeader.
  std::unique_ptr<InputDigests> piece0_recovery_digests_;
  // The files the run reads, by identity, as ClaimSplitOutputs found them.
  std::vector<std::pair<dev_t, ino_t>> input_ids_;
  // The largest count of the earlier piece 0s this split replaces.
  std::int64_t earlier_count_ = 0;
  // Piece 1 was created by this run before any piece was written.
  bool created_first_ = false;
  // The companions of this set on disk: the recovery files, the checksum
  // file.
  bool recovery_written_ = false;
  bool checksum_placed_ = false;
  // Pieces a failed split could not remove; sentences naming the earlier
  // set's files removed.
  std::vector<std::string> kept_;
  std::vector<std::string> removed_notes_;
};

}  // namespace engine
