// An image of the list on the window's OpenGL context: its pixels in
// half-float textures, cut into tiles no larger than the driver allows, and
// the display transform (exposure, offset, sRGB or a gamma, false colour)
// run in a GLSL 1.20 shader, so that a change of exposure, zoom or pan
// draws again without uploading anything.
//
// Each texel's alpha holds the pixel's class (finite, negative, NaN, +Inf,
// -Inf), worked out on upload from the stored floats: the shader then never
// computes with a not-finite value, and each class has its own colour in
// every transform. A second, one-byte texture per tile marks the pixels of
// a selected value band, counted on the stored floats so that it selects
// exactly the pixels a count over the image would.
#ifndef HOST_WINDOW_IMAGE_TILES_H
#define HOST_WINDOW_IMAGE_TILES_H

#include <functional>
#include <string>
#include <vector>

#include "host/imageio/float_image.h"

namespace standin {

// How the stored values become screen colours.
enum class DisplayTransform { Srgb, Gamma, FalseColour };

struct DisplaySettings {
    float exposure = 0.0f;  // stops: values are multiplied by 2^exposure
    float offset = 0.0f;    // added after the exposure
    DisplayTransform transform = DisplayTransform::Srgb;
    float gamma = 2.2f;
    bool band = false;  // pixels outside the marked band are dimmed
};

// The colours of pixels that hold no ordinary value, whatever the
// transform: a NaN in any channel, +Inf, -Inf, and a negative value.
struct SpecialColour {
    unsigned char r, g, b;
};
constexpr SpecialColour kNanColour{255, 0, 255};
constexpr SpecialColour kPosInfColour{255, 255, 0};
constexpr SpecialColour kNegInfColour{0, 255, 255};
constexpr SpecialColour kNegativeColour{102, 0, 204};
// Brightness left to pixels outside a marked band.
constexpr float kBandDim = 0.25f;

// The class a pixel is shown as; NaN wins over +Inf, over -Inf, over a
// negative value in any of R, G, B.
enum class PixelClass { Finite = 0, Negative = 1, Nan = 2, PosInf = 3, NegInf = 4 };
PixelClass pixelClass(const float* rgba);

// The sRGB encoding of a linear value in 0..1 (clamped).
float srgbEncode(float linear);

class ImageTiles {
public:
    ImageTiles() = default;
    ~ImageTiles() { releaseAll(); }
    ImageTiles(const ImageTiles&) = delete;
    ImageTiles& operator=(const ImageTiles&) = delete;

    // Uploads `image` in tiles of at most `tileSide` (further capped by the
    // driver's texture limit). False, with the reason, when the GL refuses.
    bool upload(const FloatImage& image, int tileSide, std::string* error);
    // Marks the pixels for which `inBand` is true; no band when null.
    void mark(const FloatImage& image, const std::function<bool(const float*)>& inBand);
    // Deletes the textures; releaseAll() the shader too. Both need the
    // window's context current.
    void release();
    void releaseAll();
    bool empty() const { return tiles_.empty(); }
    size_t tileCount() const { return tiles_.size(); }

    // Draws the image with its top-left corner at (x, y) and `scale` units
    // per image pixel, in the current projection, clipped to the viewport
    // (tiles outside it are skipped).
    void draw(float x, float y, float scale, const DisplaySettings& settings, float clipX0, float clipY0, float clipX1,
              float clipY1);

private:
    struct Tile {
        int x = 0, y = 0, width = 0, height = 0;
        unsigned texture = 0;
        unsigned mask = 0;
    };
    bool ensureProgram(std::string* error);

    std::vector<Tile> tiles_;
    unsigned program_ = 0;
    bool programFailed_ = false;
};

}  // namespace standin

#endif
