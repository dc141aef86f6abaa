// Decoded pixels as every part of the host passes them around: float RGBA,
// rows top first. The image list owns them once an image is loaded.
#ifndef HOST_IMAGEIO_FLOAT_IMAGE_H
#define HOST_IMAGEIO_FLOAT_IMAGE_H

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// width × height pixels of four floats (r, g, b, a), rows top first.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
    // What was read from the file and how its channels became R, G, B and A,
    // e.g. "PNG 8-bit grey+alpha: grey -> R G B, alpha -> A". Empty for
    // images that came from elsewhere.
    std::string description;
};

// The largest image the host keeps by default: 2^28 pixels (16384 x 16384),
// 4 GiB of float RGBA.
constexpr size_t kMaxImagePixels = size_t(1) << 28;

}  // namespace standin

#endif
