/*
 * Turns the raw bytes of one packet into a StreamPacket. parseStreamPacket checks the length and
 * the type byte, then readFields walks the payload with a FieldReader. The reader's first failure
 * is latched and fails every later read, so each case can read field after field and test once at
 * the end. readRectangle and takePixelData check updates, recording a per-channel offset and
 * stride into the pixel floats for every update type. The packet keeps its bytes, and the pixel
 * data stays in place to be read later through floatAt.
 */
#include "host/stream/stream_packet.h"

#include <algorithm>

namespace standin {

namespace {

// Indexed by the PacketType value, so the order must follow the enum; kTypeCount is also the bound
// parseStreamPacket uses to refuse an unknown type.
constexpr const char* kTypeNames[] = {"OpenImage",     "ReloadImage",   "CloseImage",  "UpdateImage",   "CreateImage",
                                      "UpdateImageV2", "UpdateImageV3", "OpenImageV2", "VectorGraphics"};
constexpr int kTypeCount = sizeof kTypeNames / sizeof kTypeNames[0];

// Floats each vector graphics command carries, by id.
constexpr uint8_t kCommandArgs[] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 2, 2, 5, 6, 6, 3, 4, 4, 4, 5, 8};
// Ids at or past this count are refused in readFields; no entry may exceed 8, the size of
// VectorCommand::args.
constexpr int kCommandCount = sizeof kCommandArgs;

// Reads little-endian fields from the packet's bytes; the first field that
// does not fit sets the error and every later read fails.
class FieldReader {
public:
    // Reading starts at `at`, which is 5 for a packet, just past the length and the type byte.
    FieldReader(const std::vector<uint8_t>& bytes, size_t at, std::string* error)
        : bytes_(bytes), at_(at), error_(error) {}

    // Keeps only the first reason, so the message names the field where the packet went wrong
    // rather than a later read that failed because of it; it returns false so callers can write
    // `return in.fail(...)`.
    bool fail(const std::string& what) {
        if (ok_) *error_ = what;
        ok_ = false;
        return false;
    }
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    size_t left() const { return bytes_.size() - at_; }

    // Copies nothing and leaves the position alone once failed or when fewer than `count` bytes
    // remain, so a short packet is never read past its end.
    bool bytes(void* out, size_t count, const char* what) {
        if (!ok_) return false;
        if (left() < count)
            return fail(std::string("the packet ends inside ") + what + " (" + std::to_string(left()) +
                        " bytes left, " + std::to_string(count) + " needed)");
        std::memcpy(out, bytes_.data() + at_, count);
        at_ += count;
        return true;
    }
    // Little-endian integers, as the protocol writes them; this host is
    // little-endian too (x86-64, AArch64).
    template <typename T>
    T number(const char* what) {
        // Value-initialized, so a failed read yields 0; callers test ok() before trusting it.
        T value{};
        bytes(&value, sizeof value, what);
        return value;
    }
    bool flag(const char* what) { return number<uint8_t>(what) != 0; }
    std::string text(const char* what) {
        if (!ok_) return {};
        const uint8_t* start = bytes_.data() + at_;
        // The NUL is searched for in at most 4097 bytes: a 4096-byte string with its NUL at index
        // 4096 passes, while 4097 bytes without one count as too long, whether or not the packet
        // ends there.
        const size_t most = std::min(left(), kMaxPacketStringBytes + 1);
        const void* nul = std::memchr(start, 0, most);
        if (!nul) {
            if (most > kMaxPacketStringBytes)
                fail(std::string(what) + " is longer than " + std::to_string(kMaxPacketStringBytes) + " bytes");
            else
                fail(std::string(what) + " has no NUL before the packet ends");
            return {};
        }
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        // Steps past the NUL as well, so the next field starts right after the string.
        at_ += length + 1;
        return std::string(reinterpret_cast<const char*>(start), length);
    }
    // A channel count, then that many channel names.
    std::vector<std::string> channelNames() {
        const int32_t count = number<int32_t>("the channel count");
        if (!ok_) return {};
        // Checked before any name is read or stored, so a claimed count near 2^31 costs nothing.
        if (count < 1 || count > kMaxPacketChannels) {
            fail("channel count " + std::to_string(count) + " is not from 1 to " + std::to_string(kMaxPacketChannels));
            return {};
        }
        std::vector<std::string> names;
        for (int32_t c = 0; c < count && ok_; ++c) names.push_back(text("a channel name"));
        return names;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_;
    std::string* error_;
    bool ok_ = true;
};

// x, y, w and h of an update: a corner at 0 or more, sides of 0 or more,
// and no more pixels than an image may have.
bool readRectangle(FieldReader& in, const ImageLimits& limits, StreamPacket* p) {
    p->x = in.number<int32_t>("the rectangle");
    p->y = in.number<int32_t>("the rectangle");
    p->w = in.number<int32_t>("the rectangle");
    p->h = in.number<int32_t>("the rectangle");
    if (!in.ok()) return false;
    const std::string shown = std::to_string(p->w) + " x " + std::to_string(p->h) + " at " + std::to_string(p->x) +
                              ", " + std::to_string(p->y);
    if (p->x < 0 || p->y < 0 || p->w < 0 || p->h < 0)
        return in.fail("the rectangle " + shown + " has a negative corner or side");
    // Both sides are non-negative int32 here, so the 64-bit product cannot overflow; a zero side
    // passes and makes an empty update.
    if (uint64_t(p->w) * uint64_t(p->h) > limits.maxPixels)
        return in.fail("the rectangle " + shown + " has more pixels than the limit of " +
                       std::to_string(limits.maxPixels));
    return true;
}

// The pixel data after the fields: whole floats, and for types 3 and 5
// exactly the rectangle's pixels for every channel.
bool takePixelData(FieldReader& in, StreamPacket* p) {
    if (!in.ok()) return false;
    const size_t left = in.left();
    const uint64_t pixels = uint64_t(p->w) * uint64_t(p->h);
    p->dataStart = in.at();
    // The position is not moved past the pixel data, which is why readFields lets update packets
    // end with bytes left over.
    p->floatCount = left / sizeof(float);
    // UpdateImage and UpdateImageV2 carry no offsets or strides, so their pixel data must be
    // exactly the rectangle's floats for every channel, and the offsets and strides are made here.
    if (p->type != PacketType::kUpdateImageV3) {
        // pixels <= maxPixels <= 2^62 and at most 1024 channels of 4 bytes: checked multiplication.
        uint64_t needed = 0;
        const bool tooMany = __builtin_mul_overflow(pixels, uint64_t(p->channels.size()) * sizeof(float), &needed);
        if (tooMany || needed != left)
            return in.fail("the packet holds " + std::to_string(left) + " bytes of pixels, " +
                           std::to_string(p->channels.size()) + " channels of " + std::to_string(p->w) + " x " +
                           std::to_string(p->h) + " need " + (tooMany ? "over 2^64" : std::to_string(needed)));
        for (size_t c = 0; c < p->channels.size(); ++c) {
            // UpdateImage has one channel, at 0; UpdateImageV2 is planar, so 3 channels of a 2 x 2
            // rectangle need 48 bytes and get offsets 0, 4 and 8, each with stride 1.
            p->offsets.push_back(p->type == PacketType::kUpdateImage ? 0 : int64_t(c * pixels));
            p->strides.push_back(1);
        }
        return true;
    }
    if (left % sizeof(float) != 0)
        return in.fail("the pixel data of " + std::to_string(left) + " bytes is not a whole number of floats");
    // An empty rectangle reads nothing, so its offsets and strides are not checked against the
    // data.
    if (pixels == 0) return true;
    for (size_t c = 0; c < p->channels.size(); ++c) {
        // The first and the last index of the channel; every index between
        // lies between them. 128-bit: an offset and stride near 2^63 times
        // up to 2^62 pixels cannot overflow.
        const __int128 first = p->offsets[c];
        // A negative stride makes `last` the lower end, hence min and max: offset 2 and stride -1
        // over 3 pixels read floats 2, 1 and 0.
        const __int128 last = first + __int128(pixels - 1) * p->strides[c];
        if (std::min(first, last) < 0 || std::max(first, last) >= __int128(p->floatCount))
            return in.fail("channel \"" + p->channels[c] + "\" (offset " + std::to_string(p->offsets[c]) + ", stride " +
                           std::to_string(p->strides[c]) + ") reads outside the " + std::to_string(p->floatCount) +
                           " floats of pixel data");
        // One pixel reads at its offset only: any stride will do, and 0 keeps
        // a writer stepping past the last pixel from overflowing.
        if (pixels == 1) p->strides[c] = 0;
    }
    return true;
}

bool readFields(FieldReader& in, const ImageLimits& limits, StreamPacket* p) {
    switch (p->type) {
    case PacketType::kOpenImage: {
        p->grabFocus = in.flag("grabFocus");
        const std::string both = in.text("the path");
        // Path and selector share one string, split at the last colon: "shot.exr:R" gives name
        // "shot.exr" and selector "R"; with no colon, substr(0, npos) keeps the whole string and
        // the selector stays empty.
        const size_t colon = both.rfind(':');
        p->name = both.substr(0, colon);
        if (colon != std::string::npos) p->channelSelector = both.substr(colon + 1);
        break;
    }
    case PacketType::kOpenImageV2:
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the path");
        p->channelSelector = in.text("the channel selector");
        break;
    case PacketType::kReloadImage:
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the image name");
        break;
    case PacketType::kCloseImage: p->name = in.text("the image name"); break;
    case PacketType::kCreateImage: {
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the image name");
        p->width = in.number<int32_t>("the width");
        p->height = in.number<int32_t>("the height");
        // The size is checked before any channel name is read, so an oversized image fails on its
        // size.
        if (!in.ok()) break;
        std::string reason;
        if (!checkImageSize(p->width, p->height, ImageReadOptions{limits, 0}, &reason)) return in.fail(reason);
        p->channels = in.channelNames();
        break;
    }
    case PacketType::kUpdateImage:
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the image name");
        p->channels.push_back(in.text("the channel name"));
        // The result is not tested here: a failed rectangle latches the reader's error, and
        // takePixelData returns at once on it.
        readRectangle(in, limits, p);
        takePixelData(in, p);
        break;
    case PacketType::kUpdateImageV2:
    case PacketType::kUpdateImageV3:
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the image name");
        p->channels = in.channelNames();
        // V3's offsets and then its strides follow the rectangle, one int64 per channel each, and
        // they must be read before takePixelData checks them against the data.
        if (!readRectangle(in, limits, p)) break;
        if (p->type == PacketType::kUpdateImageV3) {
            for (size_t c = 0; c < p->channels.size(); ++c) p->offsets.push_back(in.number<int64_t>("the offsets"));
            for (size_t c = 0; c < p->channels.size(); ++c) p->strides.push_back(in.number<int64_t>("the strides"));
        }
        takePixelData(in, p);
        break;
    case PacketType::kVectorGraphics: {
        p->grabFocus = in.flag("grabFocus");
        p->name = in.text("the image name");
        p->append = in.flag("append");
        const int32_t count = in.number<int32_t>("the command count");
        if (!in.ok()) break;
        // Each command takes one byte at least: a count past the bytes left is refused before any memory is taken.
        if (count < 0 || uint64_t(count) > in.left())
            return in.fail("command count " + std::to_string(count) + " does not fit the " + std::to_string(in.left()) +
                           " bytes left");
        p->commands.reserve(size_t(count));
        for (int32_t i = 0; i < count && in.ok(); ++i) {
            VectorCommand command;
            command.id = in.number<uint8_t>("a command");
            if (!in.ok()) break;
            // An id outside the table ends the parse at once, since the number of floats to read
            // would be unknown.
            if (command.id >= kCommandCount)
                return in.fail("command " + std::to_string(i) + " has the unknown id " + std::to_string(command.id));
            command.argCount = kCommandArgs[command.id];
            // Only argCount floats are read; the rest of args keep their zero.
            in.bytes(command.args, command.argCount * sizeof(float), "a command's floats");
            p->commands.push_back(command);
        }
        break;
    }
    }
    if (!in.ok()) return false;
    // Update packets end in pixel data the reader never steps over, so only the other types must
    // be used up exactly.
    if (!p->isUpdate() && in.left() != 0)
        return in.fail(std::to_string(in.left()) + " bytes follow the packet's last field");
    return true;
}

}  // namespace

std::string packetTypeName(int type) {
    return type >= 0 && type < kTypeCount ? kTypeNames[type] : "type " + std::to_string(type);
}

bool checkPacketLength(uint64_t length, const ImageLimits& limits, std::string* error) {
    if (length < kMinPacketBytes) {
        *error =
            "packet length " + std::to_string(length) + " is less than " + std::to_string(kMinPacketBytes) + " bytes";
        return false;
    }
    // The memory budget can lower the cap below 1 GiB, and the message then says that the budget
    // is what limits it.
    const uint64_t most = std::min(kMaxPacketBytes, limits.memoryBudget);
    if (length > most) {
        *error = "packet length " + std::to_string(length) + " is over the limit of " + std::to_string(most) +
                 " bytes" + (most < kMaxPacketBytes ? " (the memory budget; --memory-budget raises it)" : "");
        return false;
    }
    return true;
}

bool parseStreamPacket(std::vector<uint8_t> bytes, const ImageLimits& limits, StreamPacket* packet,
                       std::string* error) {
    *packet = StreamPacket{};
    uint32_t length = 0;
    // With fewer than 4 bytes, the length stays 0, which the minimum check refuses.
    if (bytes.size() >= sizeof length) std::memcpy(&length, bytes.data(), sizeof length);
    if (!checkPacketLength(length, limits, error)) return false;
    // The length counts its own 4 bytes, so it must equal the buffer's size; with the length at
    // least 5, bytes[4] below is then always present.
    if (length != bytes.size()) {
        *error = "packet length " + std::to_string(length) + " but " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    const int type = bytes[4];
    // The type is one unsigned byte, so only the upper bound needs checking.
    if (type >= kTypeCount) {
        *error = "unknown packet type " + std::to_string(type);
        return false;
    }
    packet->type = static_cast<PacketType>(type);
    // Moved in before parsing, since the reader and the recorded pixel positions refer to the
    // packet's own copy.
    packet->bytes = std::move(bytes);
    std::string reason;
    FieldReader in(packet->bytes, 5, &reason);
    if (!readFields(in, limits, packet)) {
        *error = packetTypeName(type) + (packet->name.empty() ? "" : " \"" + packet->name + "\"") + ": " + reason;
        *packet = StreamPacket{};
        return false;
    }
    return true;
}

}  // namespace standin
