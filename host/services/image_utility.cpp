/*
 * Backs the module-facing image utility table: images of four floats per pixel, addressed by
 * handle = index + 1, with a flat view array mirrored into static activeViews_ for the active
 * utility, so setting and reading pixels needs no utility pointer. create reuses the last
 * destroyed buffer when its size is close and marks as filled only the rows that lie wholly in
 * freshly zeroed memory; other rows are cleared as they are written. destroy zeroes the image's
 * view and keeps the larger of its buffer and the current spare for the next create.
 */
#include "host/services/image_utility.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace standin {

static ImageHandle utilityCreate(int width, int height, int type) {
    ImageUtility* utility = ImageUtility::active();
    return utility ? utility->create(width, height, type) : nullptr;
}
static void utilityDestroy(ImageHandle image) {
    if (ImageUtility* utility = ImageUtility::active()) utility->destroy(image);
}

static void utilitySetPixel(ImageHandle image, int x, int y, const void* pixel) {
    if (pixel) ImageUtility::setActivePixel(image, x, y, static_cast<const float*>(pixel));
}

static void utilityGetPixel(ImageHandle image, int x, int y, void* pixel) {
    if (pixel) ImageUtility::getActivePixel(image, x, y, static_cast<float*>(pixel));
}

ImageUtility::ImageUtility() {
    activeViews_ = Views{nullptr, 0};
}

ImageUtility::~ImageUtility() {
    if (active() != this) return;
    const ImageUtility* previous = previousActive();
    activeViews_ = previous ? Views{previous->viewData_, previous->viewCount_} : Views{nullptr, 0};
}

ImageUtilityServices* ImageUtility::services() {
    static ImageUtilityServices table = {utilityCreate, utilityDestroy, utilitySetPixel, utilityGetPixel};
    return &table;
}

ImageHandle ImageUtility::create(int width, int height, int type) {
    if (refuseCreate_ || type != kImageTypeFloatRgba || width <= 0 || height <= 0) return nullptr;
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixels > kMaxPixels) return nullptr;
    Image image;
    image.width = width;
    image.height = height;
    image.alive = true;
    // Reused only when it is not much larger than needed.
    if (spare_.capacity() >= pixels * 4 && spare_.capacity() / 2 <= pixels * 4) image.rgba.swap(spare_);
    // The spare is let go either way, reused or not.
    std::vector<float>().swap(spare_);
    // Floats past the reused ones are zeroed by the resize; rows that lie
    // wholly among them are filled, the others are filled as they are written.
    const size_t reused = std::min(image.rgba.size(), pixels * 4);
    try {
        image.rgba.resize(pixels * 4);
        image.rowFilled.assign(static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    // At width 10 a row is 40 floats; with 100 reused floats, rows 0 to 2 touch old memory and
    // start unfilled, and rows from 3 on are marked filled with width.
    for (size_t y = (reused + rowFloats - 1) / rowFloats; y < image.rowFilled.size(); ++y) image.rowFilled[y] = width;
    images_.push_back(std::move(image));
    const Image& added = images_.back();
    // Moving Image objects when images_ grows keeps their vectors' buffers, so these pointers stay
    // valid.
    views_.push_back(PixelView{const_cast<float*>(added.rgba.data()), const_cast<int*>(added.rowFilled.data()),
                               static_cast<unsigned>(width), static_cast<unsigned>(height)});
    viewData_ = views_.data();
    viewCount_ = views_.size();
    if (active() == this) activeViews_ = Views{viewData_, viewCount_};
    // The size after the push is the new index + 1.
    return reinterpret_cast<ImageHandle>(static_cast<uintptr_t>(images_.size()));
}

ImageUtility::Image* ImageUtility::find(ImageHandle image) {
    size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(image)) - 1;
    if (index >= images_.size() || !images_[index].alive) return nullptr;
    return &images_[index];
}

const ImageUtility::Image* ImageUtility::find(ImageHandle image) const {
    return const_cast<ImageUtility*>(this)->find(image);
}

void ImageUtility::destroy(ImageHandle image) {
    if (Image* found = find(image)) {
        found->alive = false;
        // The view is cleared before the buffers go, so reads and writes through it stop at once.
        views_[static_cast<size_t>(found - images_.data())] = PixelView{};
        if (found->rgba.capacity() > spare_.capacity()) found->rgba.swap(spare_);
        std::vector<float>().swap(found->rgba);
        std::vector<int>().swap(found->rowFilled);
    }
}

size_t ImageUtility::liveCount() const {
    size_t count = 0;
    for (const Image& image : images_) count += image.alive ? 1 : 0;
    return count;
}

bool ImageUtility::contains(ImageHandle image) const {
    return find(image) != nullptr;
}

}  // namespace standin
