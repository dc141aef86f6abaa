// Packets of tev's display protocol, as renderers (pbrt-v4, tevclient and
// others) send them to a display server, and the one function that checks
// raw bytes into a packet.
//
// A packet is `uint32 length` (little-endian, counting its own 4 bytes),
// `uint8 type` and the payload; integers and floats are little-endian, a
// bool is one byte, a string is UTF-8 ending in a NUL. The bytes come from
// outside, so every field is checked before anything is allocated from it:
// lengths, string sizes, channel counts, image and rectangle sizes, and the
// places pixel data is read from.
#ifndef HOST_STREAM_STREAM_PACKET_H
#define HOST_STREAM_STREAM_PACKET_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/imageio/image_limits.h"

namespace standin {

enum class PacketType : uint8_t {
    kOpenImage = 0,
    kReloadImage = 1,
    kCloseImage = 2,
    kUpdateImage = 3,
    kCreateImage = 4,
    kUpdateImageV2 = 5,
    kUpdateImageV3 = 6,
    kOpenImageV2 = 7,
    kVectorGraphics = 8,
};

// The largest packet accepted (the memory budget may lower it) and the
// smallest (the length and the type).
constexpr uint64_t kMaxPacketBytes = uint64_t(1) << 30;
constexpr uint64_t kMinPacketBytes = 5;
// The longest string, NUL not counted, and the channel counts accepted.
constexpr size_t kMaxPacketStringBytes = 4096;
constexpr int kMaxPacketChannels = 1024;

// The packet type's name ("CreateImage"), or "type N" for an unknown one.
std::string packetTypeName(int type);

// One drawing command of a VectorGraphics packet: its id and its floats.
struct VectorCommand {
    uint8_t id = 0;
    uint8_t argCount = 0;
    float args[8] = {};
};

// A checked packet. Pixel updates of every type are given the same way: one
// entry of `channels`, `offsets` and `strides` per channel, and channel c of
// pixel p (row by row in the rectangle) is float `offsets[c] + p * strides[c]`
// of the pixel data, which every such index is inside of.
struct StreamPacket {
    PacketType type = PacketType::kOpenImage;
    bool grabFocus = false;
    std::string name;             // the image's name; the file's path for OpenImage(V2)
    std::string channelSelector;  // OpenImage(V2)
    int width = 0, height = 0;    // CreateImage
    std::vector<std::string> channels;
    int x = 0, y = 0, w = 0, h = 0;  // the rectangle of an update
    std::vector<int64_t> offsets, strides;
    bool append = false;  // VectorGraphics
    std::vector<VectorCommand> commands;

    std::vector<uint8_t> bytes;  // the whole packet
    size_t dataStart = 0;        // where the pixel data starts in `bytes`
    size_t floatCount = 0;       // floats of pixel data

    bool isUpdate() const {
        return type == PacketType::kUpdateImage || type == PacketType::kUpdateImageV2 ||
               type == PacketType::kUpdateImageV3;
    }
    float floatAt(size_t index) const {
        float value;
        std::memcpy(&value, bytes.data() + dataStart + index * sizeof(float), sizeof value);
        return value;
    }
};

// Checks a packet length read from the first 4 bytes, before the rest is
// read: at least kMinPacketBytes, at most kMaxPacketBytes and the memory budget.
bool checkPacketLength(uint64_t length, const ImageLimits& limits, std::string* error);

// Checks a whole packet (its length field included) into *packet, which
// keeps the bytes. A size of a created image is checked against the limits
// (pixels and the memory budget as if nothing else were held); a rectangle
// against those limits only, as the image it updates is not known here.
// False with what was wrong, naming the packet type, otherwise.
bool parseStreamPacket(std::vector<uint8_t> bytes, const ImageLimits& limits, StreamPacket* packet, std::string* error);

}  // namespace standin

#endif
