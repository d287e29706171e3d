// Names of the pieces of a set.
//
// Every name is built from a base name ending in "000": piece i replaces the
// last k characters of the base by the k-digit decimal text of i. From piece
// 1000 on the number eats into the character before the digits (usually the
// point); writer and reader apply the same rule, so such pieces are found.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// Name of piece |index| of the set whose base name is |base|.
std::string PieceName(std::string_view base, int index);

// Base name of a plain set written to |destination|: ".000" is appended
// unless the destination already ends in it.
std::string PlainSetBaseName(std::string_view destination);

// Base name of a self-extracting set whose piece 0 is |piece0|: its last
// three characters, whatever they are, become "000".
std::string SelfExtractingBaseName(std::string_view piece0);

// Whether the cut of SelfExtractingBaseName stays inside an extension of
// |piece0|: its file name is a stem of one character or more, a '.' and at
// least three characters. Otherwise the numbered pieces would eat into the
// stem or the folder, and the joined file, piece 0 less its extension, would
// be piece 0 itself or its folder.
bool SelfExtractingNameHasExtension(std::string_view piece0);

bool EndsWith(std::string_view text, std::string_view ending);

// Where the file name in |path| starts: after its last folder separator
// ('/', and on Windows '\\' and a drive's ':' as well), or 0.
std::size_t FileNameStart(std::string_view path);

// The stem of |path|: the path less the file name's extension (from the
// file name's last '.'), if it has one.
std::string StemOf(std::string_view path);

}  // namespace formats
