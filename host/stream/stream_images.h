// What streamed packets do to the image list: CreateImage makes (or
// replaces) an entry, updates write tiles into it, Open/Reload/Close act on
// files and entries, VectorGraphics are kept per entry for the image view.
//
// Channels become R, G, B and A by name, with or without a layer prefix
// ("R", "beauty.R"); an image of one channel is grey. Other channels are
// named once in a message and kept out. Tiles are written in place without
// notifying; finishBatch() then notifies each entry written since the last
// call once, so a viewer recomputes once per batch, not once per tile.
#ifndef HOST_STREAM_STREAM_IMAGES_H
#define HOST_STREAM_STREAM_IMAGES_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/imageio/image_limits.h"
#include "host/services/image_list.h"
#include "host/stream/stream_packet.h"

namespace standin {

// The most drawing commands kept for one image.
constexpr size_t kMaxVectorCommands = size_t(1) << 20;

// What the image list shows of a streamed entry.
struct StreamedImageInfo {
    std::string client;         // "127.0.0.1:53412"
    uint64_t tiles = 0;         // update packets applied
    uint64_t bytes = 0;         // their bytes
    double bytesPerSecond = 0;  // over the last second or so; 0 when idle
};

// "receiving 1.2 GB/s", "receiving 830 KB/s", "idle".
std::string formatRate(double bytesPerSecond);

class StreamImages {
public:
    using Message = std::function<void(const std::string&)>;
    StreamImages(ImageList& images, ImageLimits limits, Message message);

    // Applies one checked packet from a client. False with the reason when
    // the packet does not fit the list (a rectangle outside its image, an
    // image over the memory budget): the caller closes that client.
    bool apply(const std::string& client, const StreamPacket& packet, std::string* error);
    // Notifies each entry written since the last call, once. Returns the
    // entry the last packet asking for focus named (null when none did).
    ImageEntry finishBatch();

    // Null for an entry not made by a client.
    const StreamedImageInfo* info(ImageEntry entry) const;
    const std::vector<VectorCommand>* vectorGraphics(ImageEntry entry) const;

private:
    struct Streamed {
        std::string name;
        std::vector<std::string> channels;
        std::vector<uint8_t> slots;  // per channel: a mask of the R, G, B, A it writes
        StreamedImageInfo info;
        std::chrono::steady_clock::time_point windowStart{};
        std::chrono::steady_clock::time_point lastTile{};
        uint64_t windowBytes = 0;
        std::set<std::string> unknownNamed;  // channels not in the image, named once
    };

    // The entry named so: a streamed one first, then one of the list by
    // name or by the file it was loaded from.
    ImageEntry find(const std::string& name) const;
    Streamed* streamed(ImageEntry entry);
    bool create(const std::string& client, const StreamPacket& packet, std::string* error);
    bool update(Streamed& s, ImageEntry entry, const StreamPacket& packet, std::string* error);
    bool writeInterleaved(const Streamed& s, const StreamPacket& packet, float* pixels, int width);
    void count(Streamed& s, const StreamPacket& packet);
    void open(const StreamPacket& packet);
    void reload(const StreamPacket& packet);
    void close(const StreamPacket& packet);
    void keepGraphics(const StreamPacket& packet);
    void missing(const StreamPacket& packet);

    ImageList& images_;
    ImageLimits limits_;
    Message message_;
    std::map<ImageEntry, Streamed> streamed_;
    std::map<ImageEntry, std::vector<VectorCommand>> graphics_;
    std::set<ImageEntry> written_;
    std::set<std::string> missingNamed_;   // names of packets skipped, said once each
    std::set<ImageEntry> graphicsCapped_;  // entries whose oldest drawing commands were dropped, said once
    ImageEntry focus_ = nullptr;
};

}  // namespace standin

#endif
