// Pixels in the form the image view's textures take them: half-float RGBA
// whose alpha holds the pixel's class, in bands of rows. A file decoded on
// the worker thread is converted there too, so that the window's thread only
// hands finished bands to OpenGL, a few at a time between frames.
#ifndef HOST_WINDOW_UPLOAD_PIXELS_H
#define HOST_WINDOW_UPLOAD_PIXELS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/host_interface.h"
#include "host/imageio/float_image.h"

namespace standin {

// Rows per band: a band of an 8K image is 2 MB, sent in about a millisecond.
constexpr int kUploadBandRows = 32;

// The class a pixel is shown as; NaN wins over +Inf, over -Inf, over a
// negative value in any of R, G, B.
enum class PixelClass { Finite = 0, Negative = 1, Nan = 2, PosInf = 3, NegInf = 4 };
PixelClass pixelClass(const float* rgba);

// How many bands an image of `height` rows has.
inline int uploadBandCount(int height) {
    return height <= 0 ? 0 : (height + kUploadBandRows - 1) / kUploadBandRows;
}

// Converts rows [y0, y0 + rows) of `image` to four half floats a pixel:
// finite values clamped to the half float's range, not-finite ones as 0,
// the class in the fourth.
void convertRows(const FloatImage& image, int y0, int rows, uint16_t* out);

// A whole image converted, band by band (empty when it has no pixels).
struct UploadBands {
    int width = 0, height = 0;
    std::vector<std::vector<uint16_t>> bands;
    bool fits(const FloatImage& image) const {
        return !bands.empty() && width == image.width && height == image.height;
    }
};
UploadBands convertForUpload(const FloatImage& image);

// The converted pixels of the image list entry most recently decoded on the
// worker, for the view to take when it shows that entry at that revision.
// Only one is kept, and only for a few frames: the view shows a newly
// loaded image at once, and any other is converted when shown.
class UploadStash {
public:
    void put(ImageEntry entry, uint64_t revision, UploadBands bands) {
        entry_ = entry;
        revision_ = revision;
        bands_ = std::move(bands);
        frames_ = 0;
    }
    // A frame went by: bands not taken in time are let go.
    void frameDone() {
        if (!bands_.bands.empty() && ++frames_ > kFramesKept) put(nullptr, 0, UploadBands{});
    }
    // The bands made for `entry` at `revision`; empty for any other.
    UploadBands take(ImageEntry entry, uint64_t revision) {
        UploadBands taken;
        if (entry == entry_ && revision == revision_) taken = std::move(bands_);
        bands_ = UploadBands{};
        entry_ = nullptr;
        return taken;
    }

private:
    // A new entry is picked in the viewer the frame after it joins the list
    // and shown the frame after that.
    static constexpr int kFramesKept = 3;
    ImageEntry entry_ = nullptr;
    uint64_t revision_ = 0;
    UploadBands bands_;
    int frames_ = 0;
};

}  // namespace standin

#endif
