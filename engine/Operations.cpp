/*
 * Runs a split, a self-extracting split or a splice from one set of settings and reports how it
 * ended. A split claims its output names, writes the numbered pieces under their own names and
 * keeps piece 0 as an uncommitted replacement until CompleteSplit has checked the source. A
 * failure is shown by Reported, after which the split says what stays on disk and abandons the
 * rest. numbered_written_ carries that knowledge from OpenNumberedPiece to the failure text and
 * the recovery files.
 */
#include "engine/Operations.h"

#include "engine/Destination.h"
#include "engine/PieceSet.h"
#include "engine/Recovery.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"

namespace engine {

Splitter::Splitter(Reporter& reporter) : reporter_(reporter) { InitSizeTables(tables_); }

bool Splitter::Run(const RunSettings& settings) {
  // Kept as a member because the later steps read it and PlaceDestination rewrites its destination
  // path.
  settings_ = settings;
  if (settings.operation == Operation::kSplice) return Splice();
  return settings.self_extracting ? SelfExtractSplit() : Split();
}

// Runs the body and turns a FileError or OperationError into a message and false. Other exceptions
// pass through, so the cleanup after the call does not run for them.
template <typename Body>
bool Splitter::Reported(std::size_t max_chars, Body body) {
  try {
    body();
    return true;
  } catch (const platform::FileError& e) {
    reporter_.ShowMessage(e.Text(max_chars));
  } catch (const OperationError& e) {
    reporter_.ShowMessage(e.what());
  }
  return false;
}

bool Splitter::Split() {
  numbered_written_ = -1;
  checksums_.Reset(settings_.write_checksum);
  const bool ok = Reported(kErrorTextMax, [this] { SplitPieces(); });
  if (!ok) {
    // Taken before AbandonSplit, which sets numbered_written_ back to -1 and would leave the text
    // empty.
    const std::string text = SetNotWrittenText();
    AbandonSplit();
    if (!text.empty()) reporter_.ShowMessage(text);
  }
  return ok;
}

bool Splitter::Splice() {
  const bool ok = Reported(kErrorTextMax, [this] { SplicePieces(); });
  // Releases the claims when the splice failed before reaching its own end.
  claims_.Release();
  return ok;
}

bool Splitter::SelfExtractSplit() {
  numbered_written_ = -1;
  checksums_.Reset(settings_.write_checksum);
  const bool ok = Reported(kErrorTextMaxSelfExtract, [this] {
    try {
      PrepareSelfExtract();
      WriteExecutablePiece();
      WriteRemainingPieces();
    } catch (const platform::FileError& e) {
      // A change noticed in the source is reported with the split's wording; changes to other
      // files keep their own error.
      if (e.changed() && e.path() == settings_.source_path)
        throw platform::FileError::Changed(settings_.source_path, "split");
      throw;
    }
  });
  // A failure can leave the source open; closing errors are swallowed so that they do not replace
  // the outcome already known.
  if (source_.IsOpen()) {
    try {
      source_.Close();
    } catch (const platform::FileError&) {
      // The run has failed already; its message has been shown.
    }
  }
  if (!ok) {
    // Two messages, as ever: what is left is told in the status line.
    const std::string text = SetNotWrittenText();
    AbandonSplit();
    if (!text.empty()) reporter_.ShowLeftOnDisk(text);
  }
  reporter_.ShowMessage(ok ? kMsgSuccess : kMsgErrorDuringOperation);
  return ok;
}

// Settles the final destination in settings_. The extra check concerns self-extracting splits
// alone: in "out/ab" the last three characters are "/ab", so replacing them would alter the folder
// part.
void Splitter::PlaceDestination() {
  std::string& destination = settings_.destination_path;
  destination = PlaceInFolder(destination, ProposeDestination(settings_.operation,
                                                              settings_.self_extracting,
                                                              settings_.source_path));
  if (settings_.operation == Operation::kSplit && settings_.self_extracting &&
      formats::SelfExtractingCutReachesFolder(destination)) {
    throw OperationError("Cannot write \"" + destination +
                         "\": the other pieces are named by replacing the last three characters "
                         "of this name, which would reach into its folder. Choose a name with "
                         "an extension, such as \"" + destination + ".exe\".");
  }
}

void Splitter::FinishRun(platform::File& last) {
  // Commit comes first: if it throws, no success is shown and the claims are not released early.
  last.Commit();
  claims_.Release();
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
}

// Gathers every name the split will write and checks them against each other and the inputs before
// claiming any. With a count of 3, names holds piece 0 and pieces 1 and 2, so an index in it is
// the piece's number.
void Splitter::ClaimSplitOutputs(const std::string& piece0, const std::string& base,
                                 std::int64_t count, const std::vector<std::string>& inputs) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  names.push_back(piece0);
  for (int i = 1; i < count; ++i) names.push_back(formats::PieceName(base, i));
  // The checksum file is written too: it must not be one of the others.
  std::vector<std::string> written = names;
  if (settings_.write_checksum) written.push_back(formats::ChecksumFileName(piece0));
  for (const std::string& name : RecoveryFileNames(piece0, settings_.recovery_blocks))
    if (settings_.recovery_blocks > 0) written.push_back(name);
  CheckOutputNames(written, inputs);
  // Piece 0 is held by its own replacement; the numbered pieces here, from
  // before the first byte to the end of the run.
  for (std::size_t i = 1; i < names.size(); ++i) claims_.ClaimExisting(names[i], true);
  piece0_name_ = piece0;
  numbered_base_ = base;
}

void Splitter::OpenNumberedPiece(platform::File& piece, const std::string& name, int index) {
  // An old piece 0 goes just before the first new numbered piece is created, so that it does not
  // remain beside pieces of another set.
  if (index == 1) platform::RemoveRegularFile(piece0_name_);
  piece.Open(name, platform::OpenMode::kCreateWrite, permissions_);
  // Set after Open succeeds, so a piece that could not be opened is not counted; one only partly
  // written is.
  numbered_written_ = index;
  claims_.Keep(piece, true);
}

// Commits piece 0 last, once the source is confirmed unchanged and the recovery files are written,
// so a failure before that leaves no new piece 0.
void Splitter::CompleteSplit(platform::File& source, std::int64_t remaining) {
  // A rewrite in place keeps the length but not the times: the set would
  // match neither version of the source.
  char probe = 0;
  // Bytes still remaining mean the source shrank, a readable extra byte means it grew, and the
  // stamp catches a rewrite of equal length. If 1000 bytes were measured and 990 came, remaining
  // is 10 and the split fails.
  if (remaining != 0 || source.Read(&probe, 1) != 0 || !(source.Stamp() == source_stamp_))
    throw platform::FileError::Changed(source.path(), "split");
  source.Close();
  WriteRecovery();
  piece0_.Commit();
}

namespace {

// The pieces of a split about to be completed: piece 0 from the open file
// under its temporary name, the others by their names.
class SplitPieceReader : public InputReader {
 public:
  SplitPieceReader(platform::File& piece0, std::vector<std::string> paths)
      : piece0_(piece0), paths_(std::move(paths)) {}
  // Reading piece 0 moves the position of the file still being completed. A numbered piece is
  // opened anew for each call, so no handles are kept between calls.
  std::size_t ReadAt(int index, std::int64_t offset, char* buffer, std::size_t count) override {
    if (index == 0) {
      piece0_.Seek(offset, platform::SeekFrom::kBegin);
      return piece0_.Read(buffer, count);
    }
    platform::File piece;
    piece.Open(paths_[static_cast<std::size_t>(index)], platform::OpenMode::kReadShared);
    piece.Seek(offset, platform::SeekFrom::kBegin);
    return piece.Read(buffer, count);
  }

 private:
  platform::File& piece0_;
  // Indexed by piece number; entry 0 is there to keep the numbers aligned and is not opened.
  std::vector<std::string> paths_;
};

}  // namespace

void Splitter::WriteRecovery() {
  if (settings_.recovery_blocks <= 0) {
    // Recovery files from an earlier split would describe pieces that have since been replaced.
    RemoveRecoveryFiles(piece0_name_);
    return;
  }
  std::vector<RecoveryInput> inputs;
  std::vector<std::string> paths;
  for (int i = 0; i <= numbered_written_; ++i) {
    const std::string path = i == 0 ? piece0_name_ : formats::PieceName(numbered_base_, i);
    paths.push_back(path);
    // Piece 0 is measured through its open file, because its final name does not exist until the
    // commit.
    inputs.push_back({std::string(formats::BaseName(path)),
                      i == 0 ? piece0_.Length() : platform::LengthOf(path)});
  }
  SplitPieceReader reader(piece0_, std::move(paths));
  WriteRecoveryFiles(piece0_name_, inputs, reader, settings_.recovery_blocks, permissions_,
                     reporter_);
}

// Says which numbered pieces a failed split leaves behind. With numbered_written_ at 1 it names
// that piece alone; at 3 it names the range from piece 1 to piece 3.
std::string Splitter::SetNotWrittenText() const {
  // Before the first numbered piece nothing on disk has changed: the
  // failure's own message says all.
  if (numbered_written_ < 1) return {};
  std::string text = "The set was not written: \"" + piece0_name_ + "\" was not created";
  if (numbered_written_ == 1)
    return text + "; the piece \"" + formats::PieceName(numbered_base_, 1) +
           "\" stays on disk without it.";
  return text + "; the pieces \"" + formats::PieceName(numbered_base_, 1) + "\" to \"" +
         formats::PieceName(numbered_base_, numbered_written_) + "\" stay on disk without it.";
}

// Drops what a failed split holds: the uncommitted piece 0, the claims and the running hashes.
// Numbered pieces stay on disk, so the text about them has to be made first.
void Splitter::AbandonSplit() {
  if (piece0_.IsOpen()) {
    try {
      piece0_.Close();  // a replacement never committed: removed
    } catch (const platform::FileError&) {
      // The run has failed already.
    }
  }
  claims_.Release();
  checksums_.Reset(false);
  numbered_written_ = -1;
}

void Splitter::WriteChecksumFile(const std::string& piece0, const std::string& joined_name) {
  if (checksums_.enabled())
    checksums_.Write(piece0, joined_name, permissions_, reporter_);
  else
    platform::RemoveRegularFile(formats::ChecksumFileName(piece0));
}

}  // namespace engine
