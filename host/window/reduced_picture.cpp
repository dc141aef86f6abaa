/*
 * Builds and draws a point-sampled, power-of-two reduced copy of a large image. reductionFactor
 * picks the factor, reducedCopy samples the pixels, and ReducedPicture uploads them into its own
 * ImageTiles. factor_ is 1 whenever no copy is held, and serves relies on that. build comes first;
 * mark, serves and draw then work on what it uploaded, and draw scales by factor_ so the copy
 * covers the full image's area.
 */
#include "host/window/reduced_picture.h"

#include <algorithm>
#include <chrono>

namespace standin {

int reductionFactor(int width, int height, int side) {
    int factor = 1;
    while ((width + factor - 1) / factor > side || (height + factor - 1) / factor > side) factor *= 2;
    return factor;
}

FloatImage reducedCopy(const FloatImage& image, int factor) {
    FloatImage copy;
    if (image.width <= 0 || image.height <= 0 || factor < 1) return copy;
    copy.width = (image.width + factor - 1) / factor;
    copy.height = (image.height + factor - 1) / factor;
    copy.rgba.resize(static_cast<size_t>(copy.width) * copy.height * 4);
    float* out = copy.rgba.data();
    for (int y = 0; y < copy.height; ++y) {
        // Reads the middle of each block, clamped to the last row: with factor 4 and height 10,
        // copy row 2 reads row 10, clamped to 9.
        const int sy = std::min(y * factor + factor / 2, image.height - 1);
        const float* row = &image.rgba[static_cast<size_t>(sy) * image.width * 4];
        for (int x = 0; x < copy.width; ++x, out += 4) {
            const float* p = row + static_cast<size_t>(std::min(x * factor + factor / 2, image.width - 1)) * 4;
            std::copy(p, p + 4, out);
        }
    }
    return copy;
}

bool ReducedPicture::build(const FloatImage& image, std::string* error) {
    release();
    factor_ = reductionFactor(image.width, image.height, kReducedSide);
    // Factor 1 means no copy is needed, so nothing is uploaded and serves stays false.
    if (factor_ == 1) return true;
    // Small enough to be sent whole in the frame it is made in.
    const FloatImage copy = reducedCopy(image, factor_);
    if (tiles_.upload(copy, UploadBands{}, kReducedSide, error) && tiles_.advance(copy, std::chrono::minutes(1), error))
        return true;
    // If either the upload or the advance fails, the partial tiles are dropped and factor_ goes
    // back to 1, so serves reports no copy.
    release();
    return false;
}

void ReducedPicture::mark(const FloatImage& image, const std::function<bool(const float*)>& inBand) {
    // Without a band, an empty image is passed and no reduced copy is made.
    if (!tiles_.empty()) tiles_.mark(inBand ? reducedCopy(image, factor_) : FloatImage(), inBand);
}

void ReducedPicture::release() {
    tiles_.release();
    factor_ = 1;
}

void ReducedPicture::releaseAll() {
    release();
    tiles_.releaseAll();
}

bool ReducedPicture::serves(float screenPerImage) const {
    // The copy is used only once a screen pixel spans at least factor_ image pixels: at factor 4,
    // a zoom of 0.25 is served and 0.5 is not.
    return factor_ > 1 && !tiles_.empty() && screenPerImage * factor_ <= 1.0f;
}

void ReducedPicture::draw(float x, float y, float scale, const DisplaySettings& settings, float clipX0, float clipY0,
                          float clipX1, float clipY1) {
    // Multiplying the scale by factor_ makes each copy pixel span factor_ pixels of the full
    // image.
    tiles_.draw(x, y, scale * factor_, settings, clipX0, clipY0, clipX1, clipY1);
}

}  // namespace standin
