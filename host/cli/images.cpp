// `standin images FILE...`: load image files into the image list and print,
// per entry, its name, size and per-channel statistics. A file that fails
// gets one line on stderr; the others still load.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/imageio/image_stats.h"
#include "host/services/host.h"

namespace standin {

namespace {

void printEntry(const ImageList& images, ImageEntry entry) {
    const FloatImage* image = images.image(entry);
    std::printf("%s  %d x %d\n", images.name(entry), image->width, image->height);
    if (!image->description.empty()) std::printf("  read: %s\n", image->description.c_str());
    const ImageStats stats = imageStats(*image);
    for (int c = 0; c < 4; ++c) std::printf("  %s\n", channelStatsLine(stats, c).c_str());
}

}  // namespace

int runImagesCommand(const CommandLine& line) {
    return forEachFile(line.operands, "images", "image file",
                       [](Host& host, const std::string& path, std::string* error) {
                           ImageEntry entry = host.images().load(path, error);
                           if (entry) printEntry(host.images(), entry);
                           return entry != nullptr;
                       });
}

}  // namespace standin
