#include "host/imageio/image_stats.h"

#include <cmath>
#include <cstdio>

namespace standin {

ImageStats imageStats(const FloatImage& image) {
    ImageStats stats;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (image.rgba.size() < pixels * 4) return stats;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c) {
            const float v = image.rgba[i * 4 + c];
            ChannelStats& s = stats.channels[c];
            if (!std::isfinite(v)) {
                ++s.notFinite;
                continue;
            }
            if (s.finite == 0 || v < s.minimum) s.minimum = v;
            if (s.finite == 0 || v > s.maximum) s.maximum = v;
            ++s.finite;
            if (v < 0.0f) ++s.negative;
            if (v > 1.0f) ++s.aboveOne;
        }
    }
    return stats;
}

std::string channelStatsLine(const ImageStats& stats, int channel) {
    static const char* const names[] = {"R", "G", "B", "A"};
    const ChannelStats& s = stats.channels[channel & 3];
    char line[160];
    if (s.finite == 0) {
        std::snprintf(line, sizeof line,
                      "%s  min -          max -          negative %lld  above 1 %lld  not finite %lld",
                      names[channel & 3], s.negative, s.aboveOne, s.notFinite);
    } else {
        std::snprintf(line, sizeof line, "%s  min %-12g max %-12g negative %lld  above 1 %lld  not finite %lld",
                      names[channel & 3], s.minimum, s.maximum, s.negative, s.aboveOne, s.notFinite);
    }
    return line;
}

}  // namespace standin
