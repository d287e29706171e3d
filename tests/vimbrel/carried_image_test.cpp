// The built splitter ends with the carried extractors: the extractor for
// Windows and its length word, then the stripped Linux extractor and its
// length word, which stay at the very end as before.
#include <gtest/gtest.h>

#include "formats/Coding.h"
#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"

namespace {

using testutil::ReadFile;

// Every byte of the image is a byte less of the first slice of every
// self-extracting set, repair included: it stays under 800 KiB.
constexpr std::size_t kMaxImage = 800 * 1024;

std::uint32_t LengthWordOf(const std::string& file) {
  return formats::DecodeFixed32(reinterpret_cast<const unsigned char*>(file.data()) + file.size() -
                                formats::kStubWordSize);
}

TEST(CarriedExtractorTest, SplitterEndsWithTheStrippedExtractorAndItsLength) {
  const std::string splitter = ReadFile(CARVEX_BINARY);
  const std::string image = ReadFile(VIMBREL_IMAGE);
  ASSERT_GT(image.size(), 0u);
  ASSERT_GT(splitter.size(), image.size() + formats::kStubWordSize);

  const std::uint32_t e = LengthWordOf(splitter);
  RecordProperty("ExtractorImageBytes", static_cast<int>(e));
  EXPECT_LT(e, kMaxImage);
  ASSERT_EQ(e, image.size());
  EXPECT_TRUE(splitter.compare(splitter.size() - formats::kStubWordSize - e, e, image) == 0)
      << "the E bytes before the length word differ from the stripped extractor";
}

TEST(CarriedExtractorTest, WindowsImageEndsWhereTheLinuxImageBegins) {
  const std::string splitter = ReadFile(CARVEX_BINARY);
  const std::string windows = ReadFile(VIMBREL_WINDOWS_IMAGE);
  ASSERT_EQ(windows.substr(0, 2), "MZ");
  const std::uint32_t linux_length = LengthWordOf(splitter);
  ASSERT_GT(splitter.size(), linux_length + windows.size() + 2 * formats::kStubWordSize);
  const std::string before_linux =
      splitter.substr(0, splitter.size() - formats::kStubWordSize - linux_length);
  ASSERT_EQ(LengthWordOf(before_linux), windows.size());
  EXPECT_TRUE(before_linux.compare(before_linux.size() - formats::kStubWordSize - windows.size(),
                                   windows.size(), windows) == 0)
      << "the bytes before the Linux image's start differ from the Windows extractor";
}

TEST(CarriedExtractorTest, CarriedFileIsTheImageAndItsLengthWord) {
  const std::string carried = ReadFile(VIMBREL_CARRIED);
  const std::string image = ReadFile(VIMBREL_IMAGE);
  ASSERT_EQ(carried.size(), image.size() + formats::kStubWordSize);
  EXPECT_EQ(carried.substr(0, image.size()), image);
  EXPECT_EQ(LengthWordOf(carried), image.size());
}

TEST(CarriedExtractorTest, ImageIsStrippedAndStartsAsAnExecutable) {
  const std::string image = ReadFile(VIMBREL_IMAGE);
  ASSERT_GE(image.size(), 4u);
  EXPECT_EQ(image.substr(0, 4),
            "\x7f"
            "ELF");
  // A symbol table would mean the copy was not stripped (and carried for
  // nothing in every piece 0).
  EXPECT_EQ(image.find(".symtab"), std::string::npos);
}

}  // namespace
