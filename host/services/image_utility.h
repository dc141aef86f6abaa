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
#include "host/imageio/float_image.h"
#include "host/services/active_object.h"

namespace standin {

class ImageUtility : public ActiveObject<ImageUtility> {
public:
    ImageUtility();
    ~ImageUtility();
    static ImageUtilityServices* services();

    // Largest image the host agrees to create, in pixels (4 GiB of floats).
    static constexpr size_t kMaxPixels = kMaxImagePixels;

    ImageHandle create(int width, int height, int type);
    void destroy(ImageHandle image);
    // A new image reads as zeros everywhere. Writes outside the image or to
    // an unknown handle are dropped; reads there give zeros.
    void setPixel(ImageHandle image, int x, int y, const float* pixel) {
        setPixelIn(Views{viewData_, viewCount_}, image, x, y, pixel);
    }
    void getPixel(ImageHandle image, int x, int y, float* pixel) const {
        getPixelIn(Views{viewData_, viewCount_}, image, x, y, pixel);
    }
    // setPixel and getPixel of the active image utility (with none, writes
    // are dropped and reads give zeros), as the service table calls them: the
    // active utility's views are kept where these reach them with no load of
    // the utility itself.
    static void setActivePixel(ImageHandle image, int x, int y, const float* pixel) {
        setPixelIn(activeViews_, image, x, y, pixel);
    }
    static void getActivePixel(ImageHandle image, int x, int y, float* pixel) {
        getPixelIn(activeViews_, image, x, y, pixel);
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
    // What set and get need of a live image, kept flat so that their hot
    // path is one indexed load; a destroyed image's view is 0 by 0.
    struct PixelView {
        float* pixels = nullptr;
        int* filled = nullptr;  // the image's rowFilled
        unsigned width = 0;
        unsigned height = 0;
    };
    struct Views {
        const PixelView* data;
        size_t count;
    };
    // The view of a pixel inside a live image, or null for an unknown or
    // destroyed handle or a pixel outside the image (compared unsigned, so
    // negatives fail too). The hardware prefetcher follows the row-by-row
    // walks of captures by itself.
    static const PixelView* viewAt(Views views, ImageHandle image, int x, int y) {
        const size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(image)) - 1;
        if (index >= views.count) return nullptr;
        const PixelView* view = views.data + index;
        if (static_cast<unsigned>(x) >= view->width || static_cast<unsigned>(y) >= view->height) return nullptr;
        return view;
    }
    static void setPixelIn(Views views, ImageHandle image, int x, int y, const float* pixel) {
        const PixelView* view = viewAt(views, image, x, y);
        if (!view) return;
        int& filled = view->filled[y];
        if (x >= filled) {
            if (x > filled) return setPixelPastGap(*view, x, y, pixel);
            filled = x + 1;
        }
        std::memcpy(pixelOf(*view, x, y), pixel, 4 * sizeof(float));
    }
    static void getPixelIn(Views views, ImageHandle image, int x, int y, float* pixel) {
        const PixelView* view = viewAt(views, image, x, y);
        if (view && x < view->filled[y])
            std::memcpy(pixel, pixelOf(*view, x, y), 4 * sizeof(float));
        else
            std::memset(pixel, 0, 4 * sizeof(float));
    }
    static float* pixelOf(const PixelView& view, int x, int y) {
        return view.pixels +
               (static_cast<size_t>(static_cast<unsigned>(y)) * view.width + static_cast<unsigned>(x)) * 4;
    }
    // A write past the row's filled pixels: the pixels skipped are zero.
    [[gnu::noinline, gnu::cold]] static void setPixelPastGap(const PixelView& view, int x, int y, const float* pixel) {
        int& filled = view.filled[y];
        std::memset(pixelOf(view, filled, y), 0, static_cast<size_t>(x - filled) * 4 * sizeof(float));
        std::memcpy(pixelOf(view, x, y), pixel, 4 * sizeof(float));
        filled = x + 1;
    }

    std::vector<Image> images_;
    // One view per image, and that vector's data and size as viewAt reads
    // them; set whenever views_ grows.
    std::vector<PixelView> views_;
    const PixelView* viewData_ = nullptr;
    size_t viewCount_ = 0;
    // The active utility's viewData_ and viewCount_, kept in step by the
    // constructor, the destructor and every growth of views_.
    static inline Views activeViews_{nullptr, 0};
    // The pixels of the last destroyed image, kept for the next create: a
    // module that replaces its image every render (destroy, then create at
    // the same size) gets memory that is already mapped instead of fresh
    // pages to fault in. Dropped when the next create cannot use it.
    std::vector<float> spare_;
    bool refuseCreate_ = false;
};

}  // namespace standin

#endif
