/*
 * Applies decoded stream packets to the shared image list. Creating an image makes a zeroed float
 * RGBA image and records which of the R, G, B or A slots each named channel feeds. Updates write
 * tile rectangles into those slots. Open, reload, close and vector-graphics packets act on entries
 * found by name. Per-entry streaming state, kept drawings and the set of entries written since the
 * last batch are held in maps keyed by entry. finishBatch ends a batch: it marks written images as
 * edited, clears stale rates and returns the entry to focus.
 */
#include "host/stream/stream_images.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

constexpr uint8_t kGrey = 0x7;  // R, G and B
constexpr uint8_t kAlpha = 0x8;

using Clock = std::chrono::steady_clock;

// R, G, B or A (any case) after the last '.' of a channel name: its slot
// mask; 0 for any other channel.
uint8_t slotOf(const std::string& channel) {
    // Only the part after the last dot counts. "layer.r" gives 1, "B" gives 4, and "layer.Z" or
    // "RG" give 0. The *at test rejects a match on the literal's own terminator.
    const size_t dot = channel.rfind('.');
    const std::string base = dot == std::string::npos ? channel : channel.substr(dot + 1);
    if (base.size() != 1) return 0;
    const char* at = std::strchr("RGBA", std::toupper(static_cast<unsigned char>(base[0])));
    return at && *at ? uint8_t(1u << (at - "RGBA")) : 0;
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

// Divides by 1000 at most three times. For example, 2500000 becomes 2.5 in MB/s and prints as
// "receiving 2.5 MB/s", while 42000 prints as "receiving 42 KB/s".
std::string formatRate(double bytesPerSecond) {
    if (bytesPerSecond <= 0) return "idle";
    const char* units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1000 && unit < 3) {
        bytesPerSecond /= 1000;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, bytesPerSecond < 10 ? "receiving %.1f %s" : "receiving %.0f %s", bytesPerSecond,
                  units[unit]);
    return text;
}

StreamImages::StreamImages(ImageList& images, ImageLimits limits, Message message)
    : images_(images), limits_(limits), message_(std::move(message)) {}

// Streamed images are matched first by their creation name. After that, any entry matches by its
// list name or its source path.
ImageEntry StreamImages::find(const std::string& name) const {
    for (const auto& [entry, s] : streamed_)
        if (s.name == name && images_.contains(entry)) return entry;
    for (ImageEntry entry : images_.entries())
        if (name == images_.name(entry) || name == images_.source(entry)) return entry;
    return nullptr;
}

// As a side effect, this drops the state of an entry that has left the list, so callers get null
// for removed images.
StreamImages::Streamed* StreamImages::streamed(ImageEntry entry) {
    auto at = streamed_.find(entry);
    if (at == streamed_.end()) return nullptr;
    if (images_.contains(entry)) return &at->second;
    // Removed from the list meanwhile (by the user, say): forget it.
    streamed_.erase(at);
    graphics_.erase(entry);
    return nullptr;
}

const StreamedImageInfo* StreamImages::info(ImageEntry entry) const {
    auto at = streamed_.find(entry);
    if (at == streamed_.end() || !images_.contains(entry)) return nullptr;
    return &at->second.info;
}

const std::vector<VectorCommand>* StreamImages::vectorGraphics(ImageEntry entry) const {
    auto at = graphics_.find(entry);
    return at == graphics_.end() || !images_.contains(entry) ? nullptr : &at->second;
}

bool StreamImages::apply(const std::string& client, const StreamPacket& packet, std::string* error) {
    switch (packet.type) {
    case PacketType::kCreateImage: return create(client, packet, error);
    case PacketType::kUpdateImage:
    case PacketType::kUpdateImageV2:
    case PacketType::kUpdateImageV3: {
        const ImageEntry entry = find(packet.name);
        // An update for an unknown or non-streamed name is skipped with a one-time message and
        // still returns true, so the stream goes on.
        Streamed* s = entry ? streamed(entry) : nullptr;
        if (!s) {
            missing(packet);
            return true;
        }
        if (packet.grabFocus) focus_ = entry;
        return update(*s, entry, packet, error);
    }
    case PacketType::kOpenImage:
    case PacketType::kOpenImageV2: open(packet); return true;
    case PacketType::kReloadImage: reload(packet); return true;
    case PacketType::kCloseImage: close(packet); return true;
    case PacketType::kVectorGraphics: keepGraphics(packet); return true;
    }
    return true;
}

void StreamImages::missing(const StreamPacket& packet) {
    // Tiles keep coming for an image that is gone: say so once per name.
    if (missingNamed_.insert(packet.name).second)
        message_(packetTypeName(int(packet.type)) + ": no streamed image named " + quoted(packet.name) +
                 "; its packets are skipped");
}

bool StreamImages::create(const std::string& client, const StreamPacket& packet, std::string* error) {
    const ImageEntry existing = find(packet.name);
    // The memory the other images hold, and the new one, within the budget.
    ImageReadOptions options;
    // Sums the float storage of every other image; an image being recreated under the same name is
    // left out, since it will be replaced.
    options.limits = limits_;
    for (ImageEntry entry : images_.entries())
        if (entry != existing) options.memoryInUse += images_.image(entry)->rgba.size() * sizeof(float);
    std::string reason;
    if (!checkImageSize(packet.width, packet.height, options, &reason)) {
        *error = "CreateImage " + quoted(packet.name) + ": " + reason;
        return false;
    }
    Streamed s;
    s.name = packet.name;
    s.channels = packet.channels;
    s.info.client = client;
    std::vector<std::string> kept;
    uint8_t taken = 0;
    for (const std::string& channel : packet.channels) {
        // A lone channel fills R, G and B whatever its name. With channels R, R and G, the second
        // R gets slot 0 and is listed as not shown.
        uint8_t slot = packet.channels.size() == 1 ? kGrey : slotOf(channel);
        if (slot & taken) slot = 0;  // a second R: the first one is shown
        taken |= slot;
        s.slots.push_back(slot);
        if (!slot) kept.push_back(channel);
    }
    if (!kept.empty()) {
        std::string names;
        for (const std::string& k : kept) names += (names.empty() ? "" : ", ") + k;
        message_(quoted(packet.name) + ": channels " + names + " are not shown (only R, G, B and A are)");
    }
    FloatImage image;
    image.width = packet.width;
    image.height = packet.height;
    image.description = "streamed by " + client;
    image.rgba.assign(size_t(packet.width) * size_t(packet.height) * 4, 0.0f);
    // Without an A channel, alpha starts at 1, so untouched pixels are opaque black.
    if (!(taken & kAlpha))
        for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 1.0f;
    ImageEntry entry = existing;
    // Recreating an existing name keeps the entry and its place in the list, but drops its old
    // drawings.
    if (entry) {
        images_.replaceImage(entry, std::move(image));
        graphics_.erase(entry);
    } else {
        entry = images_.add(packet.name, std::move(image));
    }
    // A later disappearance of this name can be reported again, and any pending edit mark from the
    // old image is dropped.
    missingNamed_.erase(packet.name);
    written_.erase(entry);
    streamed_[entry] = std::move(s);
    if (packet.grabFocus) focus_ = entry;
    return true;
}

bool StreamImages::update(Streamed& s, ImageEntry entry, const StreamPacket& packet, std::string* error) {
    int width = 0, height = 0;
    images_.size(entry, &width, &height);
    // The sums are taken in 64 bits so that x + w cannot overflow int.
    if (int64_t(packet.x) + packet.w > width || int64_t(packet.y) + packet.h > height) {
        *error = packetTypeName(int(packet.type)) + " " + quoted(packet.name) + ": the rectangle " +
                 std::to_string(packet.w) + " x " + std::to_string(packet.h) + " at " + std::to_string(packet.x) +
                 ", " + std::to_string(packet.y) + " is outside the image (" + std::to_string(width) + " x " +
                 std::to_string(height) + ")";
        return false;
    }
    float* pixels = images_.pixelsForWriting(entry);
    // This is the fast path; if the packet's layout does not fit it, the values are copied one at
    // a time below.
    if (pixels && writeInterleaved(s, packet, pixels, width)) {
        count(s, packet);
        written_.insert(entry);
        return true;
    }
    for (size_t c = 0; c < packet.channels.size(); ++c) {
        const auto at = std::find(s.channels.begin(), s.channels.end(), packet.channels[c]);
        if (at == s.channels.end()) {
            if (s.unknownNamed.insert(packet.channels[c]).second)
                message_(quoted(packet.name) + ": it has no channel " + quoted(packet.channels[c]) +
                         "; its values are skipped");
            continue;
        }
        const uint8_t slots = s.slots[size_t(at - s.channels.begin())];
        if (!slots || !pixels) continue;
        const int64_t stride = packet.strides[c];
        // The index keeps running across rows. With offset 2 and stride 4, a tile 3 wide reads
        // indices 2, 6 and 10 for row 0, then 14, 18 and 22 for row 1.
        int64_t index = packet.offsets[c];
        for (int row = 0; row < packet.h; ++row) {
            float* out = pixels + (size_t(packet.y + row) * size_t(width) + size_t(packet.x)) * 4;
            if (slots == kGrey) {
                for (int col = 0; col < packet.w; ++col, index += stride, out += 4)
                    out[0] = out[1] = out[2] = packet.floatAt(size_t(index));
            } else {
                // For a single-slot mask, the trailing-zero count is the component index; for
                // example, B (4) gives 2.
                const int slot = __builtin_ctz(slots);
                for (int col = 0; col < packet.w; ++col, index += stride, out += 4)
                    out[slot] = packet.floatAt(size_t(index));
            }
        }
    }
    written_.insert(entry);
    count(s, packet);
    return true;
}

bool StreamImages::writeInterleaved(const Streamed& s, const StreamPacket& packet, float* pixels, int width) {
    // R, G, B and A in this order, stride 4 from one base: each row of the
    // rectangle is one copy (tevclient sends its tiles so).
    if (packet.channels.size() != 4) return false;
    const int64_t base = packet.offsets[0];
    for (size_t c = 0; c < 4; ++c) {
        const auto at = std::find(s.channels.begin(), s.channels.end(), packet.channels[c]);
        if (at == s.channels.end() || s.slots[size_t(at - s.channels.begin())] != (1u << c) ||
            packet.offsets[c] != base + int64_t(c) || packet.strides[c] != 4)
            return false;
    }
    // dataStart is where the values begin in the packet bytes; the rows follow one another with no
    // gap.
    const uint8_t* source = packet.bytes.data() + packet.dataStart + size_t(base) * sizeof(float);
    const size_t rowBytes = size_t(packet.w) * 4 * sizeof(float);
    for (int row = 0; row < packet.h; ++row) {
        float* out = pixels + (size_t(packet.y + row) * size_t(width) + size_t(packet.x)) * 4;
        std::memcpy(out, source + size_t(row) * rowBytes, rowBytes);
    }
    return true;
}

void StreamImages::count(Streamed& s, const StreamPacket& packet) {
    // Tiles and bytes, and the rate over windows of about a second.
    const auto now = Clock::now();
    StreamedImageInfo& info = s.info;
    ++info.tiles;
    info.bytes += packet.bytes.size();
    // A default time point means no tile has arrived yet, so the first window starts at the first
    // tile.
    if (s.windowStart == Clock::time_point{}) s.windowStart = now;
    s.windowBytes += packet.bytes.size();
    s.lastTile = now;
    const double seconds = std::chrono::duration<double>(now - s.windowStart).count();
    // Once a second has passed, the rate is the window's bytes divided by its length and a new
    // window starts. Before that, a first estimate appears after 50 ms so the image does not read
    // as idle.
    if (seconds >= 1.0) {
        info.bytesPerSecond = double(s.windowBytes) / seconds;
        s.windowStart = now;
        s.windowBytes = 0;
    } else if (info.bytesPerSecond == 0 && seconds > 0.05) {
        info.bytesPerSecond = double(s.windowBytes) / seconds;  // a first figure before a whole window
    }
}

void StreamImages::open(const StreamPacket& packet) {
    std::string fileName = packet.channelSelector.empty() ? packet.name : packet.name + "#" + packet.channelSelector;
    // OpenImage splits "path:selector" at the last colon, which cuts a path
    // that has a colon of its own and no selector; such a file is opened whole.
    const std::string whole = packet.name + ":" + packet.channelSelector;
    // This applies only to the older open packet. If the bare name does not exist but
    // name:selector does, the whole string is used as the path: "shot:1.exr" with selector "1.exr"
    // opens that file.
    if (packet.type == PacketType::kOpenImage && !packet.channelSelector.empty() &&
        ::access(packet.name.c_str(), F_OK) != 0 && ::access(whole.c_str(), F_OK) == 0)
        fileName = whole;
    std::string error;
    ImageEntry entry = nullptr;
    // Matched on source path; when several match, the last one wins.
    for (ImageEntry e : images_.entries())
        if (images_.source(e) == fileName) entry = e;
    // A file open already is read again, as opening it twice in tev shows its new content.
    const bool ok =
        entry ? images_.replace(entry, fileName, &error) : (entry = images_.load(fileName, &error)) != nullptr;
    if (!ok) {
        message_(packetTypeName(int(packet.type)) + ": " + error);
        return;
    }
    if (packet.grabFocus) focus_ = entry;
}

void StreamImages::reload(const StreamPacket& packet) {
    const ImageEntry entry = find(packet.name);
    std::string error;
    if (!entry) {
        error = "no image named " + quoted(packet.name);
    } else if (streamed(entry)) {
        error = quoted(packet.name) + " was streamed, not loaded from a file";
    } else if (images_.replace(entry, images_.source(entry), &error)) {
        if (packet.grabFocus) focus_ = entry;
        return;
    }
    message_("ReloadImage: " + error);
}

void StreamImages::close(const StreamPacket& packet) {
    const ImageEntry entry = find(packet.name);
    if (!entry) {
        message_("CloseImage: no image named " + quoted(packet.name));
        return;
    }
    // All state for the entry is erased before it leaves the list.
    streamed_.erase(entry);
    graphics_.erase(entry);
    written_.erase(entry);
    if (focus_ == entry) focus_ = nullptr;
    images_.remove(entry);
}

void StreamImages::keepGraphics(const StreamPacket& packet) {
    const ImageEntry entry = find(packet.name);
    if (!entry) {
        missing(packet);
        return;
    }
    std::vector<VectorCommand>& kept = graphics_[entry];
    // Without append, the previous drawing is replaced. Past the cap, only the newest
    // kMaxVectorCommands are kept, and the cap is reported once per entry.
    if (!packet.append) kept.clear();
    kept.insert(kept.end(), packet.commands.begin(), packet.commands.end());
    if (kept.size() > kMaxVectorCommands) {
        if (graphicsCapped_.insert(entry).second)
            message_("VectorGraphics " + quoted(packet.name) + ": more than " + std::to_string(kMaxVectorCommands) +
                     " drawing commands; the oldest are dropped");
        kept.erase(kept.begin(), kept.end() - kMaxVectorCommands);
    }
    if (packet.grabFocus) focus_ = entry;
}

ImageEntry StreamImages::finishBatch() {
    // Edits are marked once per batch rather than once per tile.
    for (ImageEntry entry : written_) images_.markEdited(entry);
    written_.clear();
    // A streamed entry that received nothing for two seconds is idle.
    const auto now = Clock::now();
    for (auto& [entry, s] : streamed_)
        if (s.info.bytesPerSecond > 0 && now - s.lastTile > std::chrono::seconds(2)) s.info.bytesPerSecond = 0;
    const ImageEntry focus = focus_;
    focus_ = nullptr;
    // The focus is handed out once and then cleared; an entry closed since it was focused gives
    // null.
    return focus && images_.contains(focus) ? focus : nullptr;
}

}  // namespace standin
