// The names of a set's recovery files: PAR 2.0 files beside piece 0 whose
// input files are the pieces, one slice per piece, so that any R lost or
// damaged pieces can be rebuilt from R recovery blocks, by this program or
// by any PAR2 tool. The index is "<stem>.par2", each volume
// "<stem>.volXX+YY.par2", where the stem is piece 0's name less its
// extension.
#pragma once

#include <string>
#include <vector>

namespace engine {

// The recovery files that lie beside |piece0| (its index file and every
// volume of the same stem), as paths in piece 0's folder, in no particular
// order; |piece0| itself need not exist.
std::vector<std::string> RecoveryFilesOf(const std::string& piece0);

// Whether recovery files of |piece0|'s set (its index file or a volume)
// lie beside it; |piece0| itself need not exist.
bool HasRecoveryFiles(const std::string& piece0);

// True when |path| names one of the recovery files that may lie beside the
// set of |piece0| (its index or a volume, links followed): a join must not
// write over them.
bool IsRecoveryFileOf(const std::string& piece0, const std::string& path);

// Removes the recovery files of an earlier set of |piece0|'s names.
void RemoveRecoveryFiles(const std::string& piece0);

}  // namespace engine
