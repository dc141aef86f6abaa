// libFuzzer target for the display protocol: the input is a stream of
// packets as a client sends them. Each is checked by the packet reader and,
// when it passes, applied to an image list as the server would; a packet
// that does not fit the list ends the stream, as it closes a client.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/stream/stream_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::ImageLimits limits;
    limits.maxPixels = 4194304;
    limits.memoryBudget = uint64_t(256) << 20;
    standin::ImageList list;
    list.setLoader([](const std::string& name, standin::FloatImage*, std::string* error) {
        *error = name + ": no files while fuzzing";
        return false;
    });
    standin::StreamImages images(list, limits, [](const std::string& message) {
        if (message.empty()) std::abort();
    });
    size_t at = 0;
    while (at < size) {
        uint32_t length = 0;
        std::memcpy(&length, data + at, std::min<size_t>(4, size - at));
        // A length past the input takes the rest: the reader must refuse it.
        const size_t take = length < 4 || length > size - at ? size - at : length;
        std::vector<uint8_t> bytes(data + at, data + at + take);
        at += take;
        standin::StreamPacket packet;
        std::string error;
        if (!standin::parseStreamPacket(std::move(bytes), limits, &packet, &error)) {
            if (error.empty() || !packet.bytes.empty()) std::abort();  // a refusal says why and keeps nothing
            break;
        }
        if (!images.apply("fuzz", packet, &error)) {
            if (error.empty()) std::abort();
            break;
        }
    }
    images.finishBatch();
    return 0;
}
