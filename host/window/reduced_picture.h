// A reduced copy of a large image for the view zoomed out: every k-th
// pixel of every k-th row, k a power of two that brings the image within
// kReducedSide a side, uploaded as tiles of its own. Drawn whenever a
// screen pixel covers k image pixels or more, it gives the same point
// samples the full tiles would, but reads a texture small enough to stay
// in the cache instead of one texel per cache line of an 8K texture.
// Pixels are copied as they are stored, so not-finite and negative values
// keep their own colours and a marked band selects them as in the image.
#ifndef HOST_WINDOW_REDUCED_PICTURE_H
#define HOST_WINDOW_REDUCED_PICTURE_H

#include <functional>
#include <string>

#include "host/imageio/float_image.h"
#include "host/window/image_tiles.h"

namespace standin {

// Images with a side longer than this get a reduced copy.
constexpr int kReducedSide = 2048;

// The power of two an image of `width` x `height` is reduced by to fit
// within `side` a side (1: no reduction needed).
int reductionFactor(int width, int height, int side);

// Every `factor`-th pixel of every `factor`-th row of `image`, from the
// middle of each factor x factor block (clamped to the image).
FloatImage reducedCopy(const FloatImage& image, int factor);

class ReducedPicture {
public:
    // Makes and uploads the copy of `image`, or lets go of the last one when
    // the image needs none. False, with the reason, when the GL refuses.
    bool build(const FloatImage& image, std::string* error);
    // Marks the band in the copy of `image` as ImageTiles::mark does in the image.
    void mark(const FloatImage& image, const std::function<bool(const float*)>& inBand);
    void release();
    void releaseAll();
    // True when the copy stands in for the image at `screenPerImage` screen
    // pixels per image pixel.
    bool serves(float screenPerImage) const;
    // Draws as ImageTiles::draw does the whole image, at `scale` units per
    // pixel of the full image.
    void draw(float x, float y, float scale, const DisplaySettings& settings, float clipX0, float clipY0, float clipX1,
              float clipY1);

private:
    // The copy's pixels live only in its tiles; they are taken again from
    // the image when a band is marked.
    int factor_ = 1;
    ImageTiles tiles_;
};

}  // namespace standin

#endif
