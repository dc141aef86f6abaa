// "Image Utility 2": images of four floats per pixel that modules create,
// fill and read. Handles are slot numbers + 1, never reused, so a destroyed
// or unknown handle is answered with zero pixels and writes to it are dropped.
#ifndef HOST_IMAGE_UTILITY_H
#define HOST_IMAGE_UTILITY_H

#include <cstddef>
#include <vector>

#include "frame/host_interface.h"

namespace standin {

class ImageUtility {
public:
    ImageUtility();
    ~ImageUtility();
    ImageUtility(const ImageUtility&) = delete;
    ImageUtility& operator=(const ImageUtility&) = delete;

    static ImageUtilityServices* services();
    static ImageUtility* active();

    // Largest image the host agrees to create, in pixels (4 GiB of floats).
    static constexpr size_t kMaxPixels = size_t(1) << 28;

    ImageHandle create(int width, int height, int type);
    void destroy(ImageHandle image);
    void setPixel(ImageHandle image, int x, int y, const float* pixel);
    void getPixel(ImageHandle image, int x, int y, float* pixel) const;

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
    friend void utilitySetPixel(ImageHandle, int, int, const void*);
    friend void utilityGetPixel(ImageHandle, int, int, void*);

    std::vector<Image> images_;
    // The pixels of the last destroyed image, kept for the next create: a
    // module that replaces its image every render (destroy, then create at
    // the same size) gets memory that is already mapped instead of fresh
    // pages to fault in. Dropped when the next create cannot use it.
    std::vector<float> spare_;
    bool refuseCreate_ = false;
    ImageUtility* previous_ = nullptr;
};

}  // namespace standin

#endif
