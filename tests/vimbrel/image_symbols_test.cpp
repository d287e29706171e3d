// The carried extractor must start on older systems and on any X11 desktop:
// its dynamic symbol table asks for no C library version newer than 2.17,
// and it names no library but the C library's own: X11 and the font
// libraries are opened only when a window is shown. Read back from the built image with readelf.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "tests/support/TestUtil.h"

namespace {

using testutil::ScopedTempDir;

std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (::pclose(pipe) != 0) text.clear();
  }
  return text;
}

// "2.3.4" -> {2, 3, 4}: compared part by part.
std::vector<int> VersionParts(const std::string& text) {
  std::vector<int> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(std::stoi(text.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

TEST(ImageSymbolsTest, AsksForNoCLibraryVersionNewerThan2_17) {
  const std::string table =
      Output("readelf --wide --dyn-syms --version-info '" + std::string(VIMBREL_IMAGE) + "'");
  ASSERT_FALSE(table.empty()) << "readelf could not read the image";
  const std::regex versioned(R"(\b(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9][0-9.]*[0-9]))");
  std::set<std::string> seen;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), versioned);
       it != std::sregex_iterator(); ++it) {
    const std::string library = (*it)[1];
    const std::string version = (*it)[2];
    seen.insert(library + "_" + version);
    // libstdc++ and libgcc are linked in, so none of their versions may be
    // asked for.
    EXPECT_EQ(library, "GLIBC") << "the image needs " << it->str();
    EXPECT_LE(VersionParts(version), (std::vector<int>{2, 17})) << "the image needs " << it->str();
  }
  EXPECT_TRUE(seen.count("GLIBC_2.2.5")) << "no versioned symbol was read at all";
}

TEST(ImageSymbolsTest, NamesOnlyTheCLibrary) {
  const std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "libdl.so.2",
                                         "libpthread.so.0", "ld-linux-x86-64.so.2"};
  const std::string dynamic = Output("readelf --dynamic '" + std::string(VIMBREL_IMAGE) + "'");
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  int count = 0;
  for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), needed);
       it != std::sregex_iterator(); ++it, ++count)
    EXPECT_TRUE(allowed.count((*it)[1])) << "the image needs " << (*it)[1];
  EXPECT_GT(count, 0) << "no needed library was read:\n" << dynamic;
}

// The build tool refuses an image of 1 MiB or more, so the build fails
// rather than every small piece 0 later.
TEST(ImageSymbolsTest, TheBuildRefusesAnImageOf1MiB) {
  ScopedTempDir dir;
  const auto carry = [&](std::size_t size) {
    testutil::WriteFile(dir.Path("image"), std::string(size, 'x'));
    const std::string command = "'" + std::string(CARRY_EXTRACTOR) + "' image '" +
                                dir.Path("image") + "' '" + dir.Path("carried") + "' 2>/dev/null";
    return std::system(command.c_str());
  };
  EXPECT_EQ(carry(1024 * 1024 - 1), 0);
  EXPECT_NE(carry(1024 * 1024), 0);
  EXPECT_LT(testutil::FileSize(VIMBREL_IMAGE), 1024 * 1024);
}

}  // namespace
