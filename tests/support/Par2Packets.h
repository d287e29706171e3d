// Packets of recovery files taken apart and written anew, for tests that
// damage or forge them with their digests right.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/digest/Md5.h"
#include "formats/Par2.h"
#include "tests/support/TestUtil.h"

namespace testutil {

// A packet as it lies in a file.
struct Par2Packet {
  formats::Par2Header header;
  std::string body;
};

// The bytes of a packet of |type| with |body|, its length and digest right.
inline std::string Par2PacketBytes(const formats::Md5Digest& set_id, formats::Par2Type type,
                                   const std::string& body) {
  const std::string hashed = formats::Par2HashedHeader(set_id, type) + body;
  formats::Par2Header header;
  header.length = formats::kPar2HeaderSize + body.size();
  header.packet_hash = engine::Md5::Of(hashed.data(), hashed.size());
  header.set_id = set_id;
  header.type = type;
  return formats::EncodePar2Header(header).substr(0, formats::kPar2HashedFrom) + hashed;
}
inline std::string Par2PacketBytes(const Par2Packet& packet) {
  return Par2PacketBytes(packet.header.set_id, packet.header.type, packet.body);
}

// The packets of a recovery file written with no gap between them.
inline std::vector<Par2Packet> Par2PacketsOf(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<Par2Packet> packets;
  for (std::size_t at = 0; at + formats::kPar2HeaderSize <= bytes.size();) {
    const auto header =
        formats::DecodePar2Header(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
    if (!header) {
      ADD_FAILURE() << "no packet at " << at << " of " << path;
      break;
    }
    packets.push_back({*header, bytes.substr(at + formats::kPar2HeaderSize,
                                             header->length - formats::kPar2HeaderSize)});
    at += header->length;
  }
  return packets;
}

inline Par2Packet FirstPar2Packet(const std::vector<Par2Packet>& packets, formats::Par2Type type) {
  for (const Par2Packet& packet : packets)
    if (packet.header.type == type) return packet;
  ADD_FAILURE() << "no packet of that type";
  return {};
}

// A volume beside |index| that is none of the set's: the set's main packet
// and a description of the input |id| under |name| instead of its own.
inline std::string StrayVolume(const std::string& index, const formats::Md5Digest& id,
                               const std::string& name) {
  const std::vector<Par2Packet> packets = Par2PacketsOf(index);
  const Par2Packet main = FirstPar2Packet(packets, formats::Par2Type::kMain);
  for (const Par2Packet& packet : packets) {
    if (packet.header.type != formats::Par2Type::kFileDescription) continue;
    auto file = formats::DecodePar2FileDescription(packet.body);
    if (file->id != id) continue;
    file->name = name;
    return Par2PacketBytes(main) + Par2PacketBytes(main.header.set_id,
                                                   formats::Par2Type::kFileDescription,
                                                   formats::EncodePar2FileDescription(*file));
  }
  ADD_FAILURE() << "no description of that id in " << index;
  return {};
}

// The id of the input named |name| in |index|.
inline formats::Md5Digest Par2IdOf(const std::string& index, const std::string& name) {
  for (const Par2Packet& packet : Par2PacketsOf(index))
    if (packet.header.type == formats::Par2Type::kFileDescription &&
        formats::DecodePar2FileDescription(packet.body)->name == name)
      return formats::DecodePar2FileDescription(packet.body)->id;
  ADD_FAILURE() << "no description of " << name << " in " << index;
  return {};
}

// Rewrites each of |files| without the descriptions of the input |id|.
inline void DropDescriptions(const std::vector<std::string>& files, const formats::Md5Digest& id) {
  for (const std::string& file : files) {
    std::string kept;
    for (const Par2Packet& packet : Par2PacketsOf(file))
      if (packet.header.type != formats::Par2Type::kFileDescription ||
          formats::DecodePar2FileDescription(packet.body)->id != id)
        kept += Par2PacketBytes(packet);
    WriteFile(file, kept);
  }
}

}  // namespace testutil
