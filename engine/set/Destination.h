// The destination names the splitter proposes: from a chosen source (what
// the window's Open and the command-line tool's defaults put forward), and
// from a name accepted by the Save chooser.
#pragma once

#include <string>
#include <string_view>

#include "engine/RunSettings.h"

namespace engine {

// Endings of a plain set's piece 0 and of a self-extracting set's piece 0.
inline constexpr std::string_view kPieceEnding = ".000";
inline constexpr std::string_view kExeEnding = ".exe";

// What Open proposes as the destination for the source |path|.
std::string ProposeDestination(Operation operation, bool self_extracting, const std::string& path);

// The destination for the name |path| accepted by the Save chooser: the
// set's ending is added unless the name already has it (exact, letter case
// included). A splice destination is taken as chosen.
std::string CompleteDestination(Operation operation, bool self_extracting,
                                const std::string& path);

// A destination that ends in '/' names a folder: the file goes into it
// under the file name of |proposed|. Any other destination is returned as
// it is. Throws platform::FileError ("Not a directory") when the folder a
// destination names is not there, before anything is written.
std::string PlaceInFolder(const std::string& destination, const std::string& proposed);

// Whether writing |destination| would replace a file that exists (a
// regular file, through a link too); standard output ("-") never does. A front end with nobody to ask keeps
// such a file unless told to replace it.
bool ReplacesExistingFile(const std::string& destination);

// Why such a front end writes nothing: "Cannot write "x": the file exists.
// Use --force to replace it."
std::string ExistingFileText(const std::string& destination);

}  // namespace engine
