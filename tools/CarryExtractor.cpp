// Build tool for the carried extractor.
//
//   carry_extractor image IMAGE CARRIED
//     writes CARRIED: the extractor image IMAGE followed by the stub length
//     word (its length, 32-bit little-endian).
//   carry_extractor append EXECUTABLE CARRIED...
//     appends each CARRIED whole to EXECUTABLE, in order, which then ends
//     with the last image and its word; each image ends where the next
//     begins, so the self-extracting split reads them back from the end.
//
// The image must stay below 1 MiB: it takes its room from the data of
// every piece 0, and the smallest piece (1.38 MB) keeps most of it for data
// that way. It also fits the splitter's transfer block, through which it is
// copied in one read. A larger image fails the build instead of every
// self-extracting split later.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/Coding.h"
#include "formats/SetFormat.h"

namespace {

constexpr std::size_t kMaxImageSize = 1024 * 1024 - 1;

bool ReadWhole(const char* path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool WriteBytes(const char* path, const std::string& data, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "carry_extractor: %s\n", text.c_str());
  return 1;
}

int MakeCarried(const char* image_path, const char* carried_path) {
  std::string image;
  if (!ReadWhole(image_path, image)) return Fail(std::string("cannot read ") + image_path);
  if (image.empty() || image.size() > kMaxImageSize) {
    return Fail("the extractor image is " + std::to_string(image.size()) +
                " bytes; it must hold 1 to " + std::to_string(kMaxImageSize));
  }
  unsigned char word[formats::kStubWordSize];
  formats::EncodeFixed32(word, static_cast<std::uint32_t>(image.size()));
  image.append(reinterpret_cast<const char*>(word), sizeof word);
  if (!WriteBytes(carried_path, image, std::ios::trunc)) {
    return Fail(std::string("cannot write ") + carried_path);
  }
  return 0;
}

int Append(const char* executable_path, const char* carried_path) {
  std::string carried;
  if (!ReadWhole(carried_path, carried)) return Fail(std::string("cannot read ") + carried_path);
  // Only a well-formed carried file is appended: its word names the bytes
  // before it exactly.
  if (carried.size() < formats::kStubWordSize ||
      formats::DecodeFixed32(reinterpret_cast<const unsigned char*>(carried.data()) +
                             carried.size() - formats::kStubWordSize) !=
          carried.size() - formats::kStubWordSize) {
    return Fail(std::string(carried_path) + " is not a carried extractor");
  }
  if (!WriteBytes(executable_path, carried, std::ios::app)) {
    return Fail(std::string("cannot append to ") + executable_path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "image") == 0) return MakeCarried(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "append") == 0) {
    for (int i = 3; i < argc; ++i) {
      if (const int status = Append(argv[2], argv[i])) return status;
    }
    return 0;
  }
  return Fail("usage: carry_extractor image IMAGE CARRIED | append EXECUTABLE CARRIED...");
}
