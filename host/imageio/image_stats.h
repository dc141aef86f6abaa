// Per-channel statistics of float pixels, as `standin images` prints them
// and the window's image list shows them.
#ifndef HOST_IMAGEIO_IMAGE_STATS_H
#define HOST_IMAGEIO_IMAGE_STATS_H

#include <string>

#include "host/imageio/float_image.h"

namespace standin {

struct ChannelStats {
    float minimum = 0.0f;  // over the finite values; meaningless when finite is 0
    float maximum = 0.0f;
    long long finite = 0;
    long long negative = 0;
    long long aboveOne = 0;
    long long notFinite = 0;
};

struct ImageStats {
    ChannelStats channels[4];  // R, G, B, A
};

ImageStats imageStats(const FloatImage& image);

// "R  min 0            max 24           negative 0  above 1 12  not finite 3"
std::string channelStatsLine(const ImageStats& stats, int channel);

}  // namespace standin

#endif
