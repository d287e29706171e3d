#include "carvex/DialogRules.h"

#include <cstddef>
#include <string_view>

#include "engine/recovery/RecoveryFiles.h"
#include "engine/set/Destination.h"
#include "engine/set/SetCheck.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"

namespace carvex {
namespace {

using engine::kExeEnding;
using engine::kPieceEnding;
using engine::Operation;

// A self-extracting set made here carries the extractor of the system the
// splitter runs on; the other one is for the command-line tool to ask for.
#ifdef _WIN32
constexpr engine::ExtractorSystem kOwnSystem = engine::ExtractorSystem::kWindows;
#else
constexpr engine::ExtractorSystem kOwnSystem = engine::ExtractorSystem::kLinux;
#endif

// |text| with its exact ending |from| made |to|; any other text as it is.
std::string SwapEnding(const std::string& text, std::string_view from, std::string_view to) {
  if (!formats::EndsWith(text, from)) return text;
  return text.substr(0, text.size() - from.size()) + std::string(to);
}

// Whether |path| may be joined from though it does not exist: a plain
// set's piece 0 with recovery files beside it, which the splice rebuilds.
bool CanRebuildPieceZero(const std::string& path) {
  return formats::EndsWith(path, kPieceEnding) && engine::HasRecoveryFiles(path);
}

// Piece 0 of a self-extracting set is never taken: split again, it would
// make a set of a set; joined here, it is not a plain set. It rebuilds its
// file itself. A file that cannot be read is left for the run to judge.
bool IsSelfExtractingPieceZero(const std::string& path) {
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kRead);
    const engine::SetReading reading = engine::ReadSelfExtractingSet(file);
    return reading.tagged && reading.Describes() && reading.data_start > 0;
  } catch (const platform::FileError&) {
    return false;
  }
}

std::string SelfExtractingHint(const std::string& path) {
  return "\"" + path +
         "\" is piece 0 of a self-extracting set: it rebuilds the file itself.\n"
         "Run it, or run: carvex-cli extract \"" +
         path + "\"";
}

// The first bytes of |path|, as many as a plain set's header has.
std::string ReadStart(const std::string& path) {
  platform::File file;
  file.Open(path, platform::OpenMode::kRead);
  std::string start(formats::kSetHeaderSize, '\0');
  start.resize(static_cast<std::size_t>(file.Read(start.data(), start.size())));
  return start;
}

}  // namespace

const char* DialogRules::RunLabel() const {
  return operation_ == Operation::kSplit ? kRunSplit : kRunSplice;
}

const char* DialogRules::DetailsLabel() const {
  return expanded_ ? kDetailsExpanded : kDetailsCollapsed;
}

std::vector<const char*> DialogRules::UnitLabels() const {
  if (self_extracting_) return {kUnitMB};
  return {kUnitMB, kUnitKB};
}

std::span<const char* const> DialogRules::SizeLabels() const {
  return unit_ == engine::Unit::kKB ? std::span<const char* const>(engine::kSizeLabelsKB)
                                    : std::span<const char* const>(engine::kSizeLabelsMB);
}

bool DialogRules::SizeEnabled() const { return !running_ && operation_ == Operation::kSplit; }

bool DialogRules::SelfExtractingEnabled() const { return SizeEnabled(); }

bool DialogRules::SaveEnabled() const { return !running_ && !source_.empty(); }

bool DialogRules::RunEnabled() const { return SaveEnabled() && !destination_.empty(); }

bool DialogRules::OpenEnabled() const { return !running_; }

bool DialogRules::OperationEnabled() const { return !running_; }

void DialogRules::ChooseOperation(engine::Operation operation) {
  if (operation == operation_) return;
  operation_ = operation;
  ClearPaths();
}

void DialogRules::ChooseUnit(int index) {
  const bool kb = index == 1 && !self_extracting_;
  unit_ = kb ? engine::Unit::kKB : engine::Unit::kMB;
  size_index_ = 0;
}

void DialogRules::ChooseSize(int index) {
  size_index_ = index >= 0 && index < engine::kNumSizes ? index : 0;
}

void DialogRules::ChooseSelfExtracting(bool on) {
  self_extracting_ = on;
  if (!on) {
    destination_ = SwapEnding(destination_, kExeEnding, kPieceEnding);
    return;
  }
  destination_ = SwapEnding(destination_, kPieceEnding, kExeEnding);
  // A self-extracting set is always sized from the MB table.
  if (unit_ == engine::Unit::kKB) ChooseUnit(0);
}

int DialogRules::ToggleDetails() {
  if (running_) return 0;
  expanded_ = !expanded_;
  return expanded_ ? kCollapsePixels : -kCollapsePixels;
}

Answer DialogRules::TakeChosenSource(const std::string& path) {
  if (IsSelfExtractingPieceZero(path)) return SelfExtractingHint(path);
  TakeSource(path);
  return std::nullopt;
}

void DialogRules::TakeChosenDestination(const std::string& path) {
  // The ending is added after the chooser has closed: its question about
  // replacing a file concerned the name as the user gave it.
  destination_ = engine::CompleteDestination(operation_, self_extracting_, path);
}

Answer DialogRules::TakeFromOutside(const std::vector<std::string>& paths) {
  if (paths.size() != 1) return std::string(kOneFileOnly);
  const std::string& path = paths[0];
  // A lost piece 0 is joined when the recovery files can bring it back.
  if (platform::KindOf(path) == platform::PathKind::kMissing && CanRebuildPieceZero(path)) {
    operation_ = Operation::kSplice;
    TakeSource(path);
    return std::nullopt;
  }
  std::string start;
  try {
    start = ReadStart(path);
  } catch (const platform::FileError& error) {
    return std::string(error.what());
  }
  // Piece 0 of a plain set is joined; anything else is split.
  const bool pieceZero =
      formats::EndsWith(path, kPieceEnding) && formats::ReadSetHeader(start).tagged;
  if (!pieceZero && IsSelfExtractingPieceZero(path)) return SelfExtractingHint(path);
  operation_ = pieceZero ? Operation::kSplice : Operation::kSplit;
  TakeSource(path);
  return std::nullopt;
}

engine::RunSettings DialogRules::Settings() const {
  engine::RunSettings settings;
  settings.operation = operation_;
  settings.self_extracting = self_extracting_;
  settings.extractor_system = kOwnSystem;
  settings.unit = unit_;
  settings.size_index = size_index_;
  settings.source_path = source_;
  settings.destination_path = destination_;
  // The user decides whether pieces are rebuilt, before anything is.
  settings.ask_before_rebuilding = true;
  return settings;
}

std::string DialogRules::StopNote() const {
  // A stopped join writes nothing over its destination; what a stopped
  // split left, it says itself.
  if (operation_ == Operation::kSplice)
    return "Nothing was written: \"" + destination_ +
           "\" is as it was. Press Splice to join the set again.";
  return "Press Split to split the file again.";
}

DialogRules::Chooser DialogRules::OpenChooser() const {
  if (operation_ == Operation::kSplit) return {kTitleOpen, kFilterAllFiles, "*.*"};
  return {kTitleOpen, kFilterPieceSets, "*.000"};
}

DialogRules::Chooser DialogRules::SaveChooser() const {
  if (operation_ == Operation::kSplice) return {kTitleSaveAs, kFilterAllFiles, "*.*"};
  if (self_extracting_) return {kTitleSaveAs, kFilterSelfExtracting, "*.exe"};
  return {kTitleSaveAs, kFilterPieceSets, "*.000"};
}

bool DialogRules::AcceptsMissingSource(const std::string& path) const {
  return operation_ == Operation::kSplice && CanRebuildPieceZero(path);
}

void DialogRules::TakeSource(const std::string& path) {
  source_ = path;
  destination_ = engine::ProposeDestination(operation_, self_extracting_, path);
}

void DialogRules::ClearPaths() {
  source_.clear();
  destination_.clear();
}

}  // namespace carvex
