// "Image Utility 2": images of four floats per pixel that modules create,
// fill and read. Handles are slot numbers + 1, never reused, so a destroyed
// or unknown handle is answered with zero pixels and writes to it are dropped.
#ifndef HOST_SERVICES_IMAGE_UTILITY_H
#define HOST_SERVICES_IMAGE_UTILITY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/host_interface.h"
#include "host/services/active_object.h"
#include "host/imageio/float_image.h"

namespace standin {

class ImageUtility : public ActiveObject<ImageUtility> {
public:
    static ImageUtilityServices* services();

    // Largest image the host agrees to create, in pixels (4 GiB of floats).
    static constexpr size_t kMaxPixels = kMaxImagePixels;

    ImageHandle create(int width, int height, int type);
    void destroy(ImageHandle image);
    // Writes outside the image or to an unknown handle are dropped; reads
    // there give zeros.
    void setPixel(ImageHandle image, int x, int y, const float* pixel) {
        if (float* to = pixelAt(image, x, y)) std::memcpy(to, pixel, 4 * sizeof(float));
    }
    void getPixel(ImageHandle image, int x, int y, float* pixel) const {
        if (const float* from = const_cast<ImageUtility*>(this)->pixelAt(image, x, y))
            std::memcpy(pixel, from, 4 * sizeof(float));
        else
            std::memset(pixel, 0, 4 * sizeof(float));
    }

    size_t liveCount() const;
    bool contains(ImageHandle image) const;
    // Fails every create from now on while set: for tests of what a module does
    // when the host has no memory for an image.
    void setRefuseCreate(bool refuse) { refuseCreate_ = refuse; }

private:
    struct Image {
        int width = 0;
        int height = 0;
        bool alive = false;
        std::vector<float> rgba;
    };
    Image* find(ImageHandle image);
    const Image* find(ImageHandle image) const;
    // Pixels this far ahead of the one accessed are requested from memory
    // now, so a row-by-row walk finds them in cache: 1024 pixels of 16 bytes.
    static constexpr size_t kPrefetchFloats = 1024 * 4;

    // The per-pixel hot path of set and get: the pixel's four floats, or
    // null for an unknown handle or a pixel outside the image. One range
    // check of the handle, one of the coordinates (unsigned, so negatives
    // fail too), and a prefetch ahead for the row-by-row walks of captures.
    float* pixelAt(ImageHandle image, int x, int y) {
        size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(image)) - 1;
        if (index >= images_.size()) return nullptr;
        Image& found = images_[index];
        if (!found.alive || static_cast<unsigned>(x) >= static_cast<unsigned>(found.width) ||
            static_cast<unsigned>(y) >= static_cast<unsigned>(found.height))
            return nullptr;
        float* at = found.rgba.data() + (static_cast<size_t>(y) * found.width + x) * 4;
        __builtin_prefetch(at + kPrefetchFloats);
        return at;
    }

    std::vector<Image> images_;
    // The pixels of the last destroyed image, kept for the next create: a
    // module that replaces its image every render (destroy, then create at
    // the same size) gets memory that is already mapped instead of fresh
    // pages to fault in. Dropped when the next create cannot use it.
    std::vector<float> spare_;
    bool refuseCreate_ = false;
};

}  // namespace standin

#endif
