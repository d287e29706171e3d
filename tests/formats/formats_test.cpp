/*
 * Checks the small text and byte formats that hold a set of pieces together, using tables of
 * inputs and exact results. Numbers become text and back, and piece names are derived from the
 * name of piece 0. The count travels in a text header or in a binary trailer, and both are tested
 * with damaged input that must not pass for a set.
 */
#include <gtest/gtest.h>

#include "formats/Coding.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace formats {
namespace {

TEST(NumberTextTest, FormatNumberAppends) {
  static const struct {
    std::int64_t value;
    const char* before;
    const char* after;
  } cases[] = {
      {0, "", "0"},
      {7, "", "7"},
      {1000, "", "1000"},
      {42, "x.", "x.42"},
      {2147483647, "", "2147483647"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    FormatNumber(c.value, text);
    EXPECT_EQ(text, c.after) << c.value;
  }
  std::string binary;
  // The third argument is the base: 5 in base 2 is 101.
  FormatNumber(5, binary, 2);
  EXPECT_EQ(binary, "101");
}

// Each character adds its code minus 48 to ten times the value so far, digit or not. So "12a4"
// runs 1, 12, 120 + 49 = 169, 1694, and "-1" gives -3 and then -30 + 1 = -29. Callers that need
// real digits have to check for them first.
TEST(NumberTextTest, ParseNumberFoldsEveryCharacter) {
  static const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"0003", 3},
      {"9999", 9999},
      {"12a4", 1694},
      {"-1", -29},
      {" 7", -153},
      {"a", 49},
      {"0000", 0},
      // 2^31 wraps to the most negative value.
      {"2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  // 0xC8 - 48 = 152, read as a signed byte: -104.
  EXPECT_EQ(ParseNumber("\xC8"), -104);
}

// The index is padded to three digits and written over the end of the base, so the length stays
// the same: 1000 also covers the point, and 10000 the letter before it.
TEST(PieceNameTest, ReplacesTheTrailingDigits) {
  static const struct {
    int index;
    const char* name;
  } cases[] = {
      {0, "/data/film.000"},   {7, "/data/film.007"},    {42, "/data/film.042"},
      {999, "/data/film.999"}, {1000, "/data/film1000"}, {10000, "/data/fil10000"},
  };
  for (const auto& c : cases) EXPECT_EQ(PieceName("/data/film.000", c.index), c.name) << c.index;
  // A base no longer than the number gives the number alone.
  EXPECT_EQ(PieceName("000", 1000), "1000");
  // The number is not padded here: the result is 12 and not 012.
  EXPECT_EQ(PieceName("00", 12), "12");
}

TEST(PieceNameTest, BaseNames) {
  EXPECT_EQ(PlainSetBaseName("x"), "x.000");
  EXPECT_EQ(PlainSetBaseName("x.exe"), "x.exe.000");
  EXPECT_EQ(PlainSetBaseName("/d/x.000"), "/d/x.000");
  // The results fit a plain overwrite of the last three characters with 000, whatever the
  // extension is. A name shorter than that, such as "ab", is replaced whole.
  EXPECT_EQ(SelfExtractingBaseName("/out/setup.exe"), "/out/setup.000");
  EXPECT_EQ(SelfExtractingBaseName("/out/data.bin"), "/out/data.000");
  EXPECT_EQ(SelfExtractingBaseName("ab"), "000");
  EXPECT_EQ(PieceName(SelfExtractingBaseName("/out/setup.exe"), 1), "/out/setup.001");
}

TEST(SetHeaderTest, EncodesTheCountInFourDigits) {
  EXPECT_EQ(EncodeSetHeader(1), "ZQ0001");
  EXPECT_EQ(EncodeSetHeader(3), "ZQ0003");
  EXPECT_EQ(EncodeSetHeader(9999), "ZQ9999");
}

// Only "ZQ" and four digits of 1 to 9999 describe a set: anything else
// in the count field (a sign, a space, a zero byte, a short piece 0) is no
// count any splitter wrote.
TEST(SetHeaderTest, TakesFourDigitsAsTheCountAndNothingElse) {
  static const struct {
    std::string bytes;
    bool tagged;
    std::int32_t count;
  } cases[] = {
      {"ZQ0003", true, 3},
      {"ZQ9999", true, 9999},
      {"ZQ0000", true, 0},
      {"ZQ-001", true, 0},
      {"ZQ+001", true, 0},
      {"ZQ 003", true, 0},
      {"ZQ003 ", true, 0},
      {std::string("ZQ00\0" "5", 6), true, 0},
      {"ZQ12", true, 0},
      {"ZQ", true, 0},
      {"ZQabcd", true, 0},
      {std::string("Z\0Q0003", 6), false, 0},
      {"Z", false, 0},
      {"", false, 0},
      {"zq0003", false, 0},
  };
  for (const auto& c : cases) {
    // The tag is judged on the first two bytes alone, so a header can be tagged and still have no
    // usable count, which reads as 0. ZQ0000 gives that same 0, and Describes is false for both.
    const SetHeader h = ReadSetHeader(c.bytes);
    EXPECT_EQ(h.tagged, c.tagged) << '"' << c.bytes << '"';
    EXPECT_EQ(h.count, c.count) << '"' << c.bytes << '"';
    EXPECT_EQ(h.Describes(), c.count > 0) << '"' << c.bytes << '"';
  }
}

TEST(TrailerTest, RoundTripsAndRefusesNegativeFieldsAndNoPieces) {
  const Trailer t = EncodeTrailer(3, 600000);
  EXPECT_EQ(t[0], 'Z');
  EXPECT_EQ(t[1], 'Q');
  // The count sits at offset 2, right after the two tag bytes, and the stub length at offset 6.
  EXPECT_EQ(DecodeFixed32(&t[2]), 3u);
  EXPECT_EQ(DecodeFixed32(&t[6]), 600000u);
  TrailerFields f = DecodeTrailer(t);
  EXPECT_TRUE(f.valid);
  EXPECT_EQ(f.num_pieces, 3);
  EXPECT_EQ(f.stub_length, 600000);

  EXPECT_TRUE(DecodeTrailer(EncodeTrailer(1, 0)).valid);
  EXPECT_FALSE(DecodeTrailer(EncodeTrailer(0, 0)).valid) << "a set has at least one piece";
  // 0x80000000 has the top bit set and is negative as a signed 32-bit number, so it is refused in
  // either field.
  EXPECT_FALSE(DecodeTrailer(EncodeTrailer(0x80000000u, 5)).valid);
  EXPECT_FALSE(DecodeTrailer(EncodeTrailer(5, 0x80000000u)).valid);
  Trailer bad = t;
  bad[1] = 'q';
  EXPECT_FALSE(DecodeTrailer(bad).valid);
}

// Only one extension goes, in upper or lower case, so set.tar.exe keeps its .tar. The point in the
// folder a.b is left alone.
TEST(StemTest, CutsTheFileNamesExtensionOnly) {
  EXPECT_EQ(StemOf("/data/big.exe"), "/data/big");
  EXPECT_EQ(StemOf("/data/Big.EXE"), "/data/Big");
  EXPECT_EQ(StemOf("/usr/bin/carvex"), "/usr/bin/carvex");
  EXPECT_EQ(StemOf("/a.b/carvex"), "/a.b/carvex");
  EXPECT_EQ(StemOf("/x/set.tar.exe"), "/x/set.tar");
}

}  // namespace
}  // namespace formats
