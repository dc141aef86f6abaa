// PNG pictures the host wrote, read back as RGBA8 through the host's own
// image reader (8-bit samples come back exactly: v / 255 * 255).
#ifndef TESTS_SUPPORT_PICTURE_TEST_SUPPORT_H
#define TESTS_SUPPORT_PICTURE_TEST_SUPPORT_H

#include <cmath>
#include <string>
#include <vector>

#include "host/imageio/image_files.h"

namespace testsupport {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // empty when the file could not be read
    std::string error;
    const unsigned char* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Picture readPicture(const std::string& path) {
    Picture picture;
    standin::FloatImage image;
    if (!standin::readImageFile(path, &image, &picture.error)) return picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.reserve(image.rgba.size());
    for (float v : image.rgba) picture.rgba.push_back(static_cast<unsigned char>(std::lround(v * 255.0f)));
    return picture;
}

}  // namespace testsupport

#endif
