// `standin images FILE...`: load image files into the image list and print,
// per entry, its name, size and per-channel statistics. A file that fails
// gets one line on stderr; the others still load.
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/cli/commands.h"
#include "host/services/host.h"

namespace standin {

namespace {

struct ChannelStats {
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    long long negative = 0;
    long long aboveOne = 0;
    long long notFinite = 0;
};

void printEntry(const ImageList& images, ImageEntry entry) {
    const FloatImage* image = images.image(entry);
    std::printf("%s  %d x %d\n", images.name(entry), image->width, image->height);
    if (!image->description.empty()) std::printf("  read: %s\n", image->description.c_str());
    ChannelStats stats[4];
    const size_t pixels = static_cast<size_t>(image->width) * image->height;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c) {
            float v = image->rgba[i * 4 + c];
            ChannelStats& s = stats[c];
            if (!std::isfinite(v)) {
                ++s.notFinite;
                continue;
            }
            if (v < s.minimum) s.minimum = v;
            if (v > s.maximum) s.maximum = v;
            if (v < 0.0f) ++s.negative;
            if (v > 1.0f) ++s.aboveOne;
        }
    }
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        const ChannelStats& s = stats[c];
        if (s.minimum > s.maximum) {
            std::printf("  %s  min -          max -          negative %lld  above 1 %lld  not finite %lld\n", names[c],
                        s.negative, s.aboveOne, s.notFinite);
        } else {
            std::printf("  %s  min %-12g max %-12g negative %lld  above 1 %lld  not finite %lld\n", names[c],
                        s.minimum, s.maximum, s.negative, s.aboveOne, s.notFinite);
        }
    }
}

}  // namespace

int runImagesCommand(const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "standin images: give at least one image file\n");
        return kExitUsage;
    }
    int status = 0;
    Host host;
    for (const std::string& path : args) {
        std::string error;
        ImageEntry entry = host.images().load(path, &error);
        if (!entry) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = kExitFailure;
            continue;
        }
        printEntry(host.images(), entry);
    }
    return status;
}

}  // namespace standin
