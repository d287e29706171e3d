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
// under the file name of |proposed|. Throws platform::FileError ("Not a
// directory") when there is no such folder, before anything is written. Any
// other destination is returned as it is.
std::string PlaceInFolder(const std::string& destination, const std::string& proposed);

}  // namespace engine
