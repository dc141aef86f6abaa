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
    // A new image reads as zeros everywhere. Writes outside the image or to
    // an unknown handle are dropped; reads there give zeros.
    void setPixel(ImageHandle image, int x, int y, const float* pixel) {
        Image* found = imageAt(image, x, y);
        if (!found) return;
        int& filled = found->rowFilled[y];
        if (x >= filled) {
            if (x > filled) return setPixelPastGap(*found, x, y, pixel);
            filled = x + 1;
        }
        std::memcpy(rowOf(*found, y) + static_cast<size_t>(x) * 4, pixel, 4 * sizeof(float));
    }
    void getPixel(ImageHandle image, int x, int y, float* pixel) const {
        const Image* found = const_cast<ImageUtility*>(this)->imageAt(image, x, y);
        if (found && x < found->rowFilled[y])
            std::memcpy(pixel, rowOf(*found, y) + static_cast<size_t>(x) * 4, 4 * sizeof(float));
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
        // Per row: how many leading pixels of the row's memory hold the
        // image's pixels; the rest still hold whatever an older image left in
        // reused memory and read as zeros. A write beyond them zeroes the gap
        // first. So a new image costs no pass over its memory, and a row
        // written from left to right is never cleared at all.
        std::vector<int> rowFilled;
    };
    Image* find(ImageHandle image);
    const Image* find(ImageHandle image) const;
    // Pixels this far ahead of the one accessed are requested from memory
    // now, so a row-by-row walk finds them in cache: 1024 pixels of 16 bytes.
    static constexpr size_t kPrefetchFloats = 1024 * 4;

    // The per-pixel hot path of set and get: the image, or null for an
    // unknown handle or a pixel outside the image. One range check of the
    // handle, one of the coordinates (unsigned, so negatives fail too), and a
    // prefetch ahead for the row-by-row walks of captures.
    Image* imageAt(ImageHandle image, int x, int y) {
        size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(image)) - 1;
        if (index >= images_.size()) return nullptr;
        Image& found = images_[index];
        if (!found.alive || static_cast<unsigned>(x) >= static_cast<unsigned>(found.width) ||
            static_cast<unsigned>(y) >= static_cast<unsigned>(found.height))
            return nullptr;
        __builtin_prefetch(rowOf(found, y) + static_cast<size_t>(x) * 4 + kPrefetchFloats);
        return &found;
    }
    // A write past the row's filled pixels: the pixels skipped are zero.
    [[gnu::noinline, gnu::cold]] static void setPixelPastGap(Image& image, int x, int y, const float* pixel) {
        float* row = rowOf(image, y);
        int& filled = image.rowFilled[y];
        std::memset(row + static_cast<size_t>(filled) * 4, 0, static_cast<size_t>(x - filled) * 4 * sizeof(float));
        std::memcpy(row + static_cast<size_t>(x) * 4, pixel, 4 * sizeof(float));
        filled = x + 1;
    }
    static float* rowOf(const Image& image, int y) {
        return const_cast<float*>(image.rgba.data()) + static_cast<size_t>(y) * image.width * 4;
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
