// What an operation is asked to do: read once when it starts.
#pragma once

#include <string>

#include "engine/SizeTables.h"

namespace engine {

enum class Operation { kSplit, kSplice };

// The system the extractor in a self-extracting piece 0 runs on; the
// splitter carries an image for each.
enum class ExtractorSystem { kLinux, kWindows };

struct RunSettings {
  Operation operation = Operation::kSplit;
  bool self_extracting = false;  // means nothing to a splice
  ExtractorSystem extractor_system = ExtractorSystem::kLinux;
  Unit unit = Unit::kMB;
  int size_index = 0;  // selection of the size list, 0 to 7
  std::string source_path;
  // A plain split reads standard input instead of |source_path|: asked for
  // in so many words, so that a file that happens to be named "-" is still
  // a file to the window.
  bool source_is_standard_input = false;
  std::string destination_path;
  // A split writes the set's checksum file; a splice checks the set against
  // the one beside it.
  bool write_checksum = true;
  bool verify_checksum = true;
  // A split writes recovery files holding this many recovery blocks (none
  // for 0): any as many lost or damaged pieces can be rebuilt.
  int recovery_blocks = 0;
  // A splice that would rebuild pieces from the recovery files asks first
  // (Reporter::Confirm), naming them; a no leaves the join to fail as it
  // would without recovery files. A window whose user decides sets this;
  // the command-line tool rebuilds and says what it rebuilt.
  bool ask_before_rebuilding = false;
  // A splice leaves a file that exists at its destination as it is and
  // fails, before it reads the set: a front end with nobody to ask sets
  // this unless told to replace it. A window asks its own question first.
  bool keep_existing_destination = false;
};

}  // namespace engine
