// An image of the list on the window's OpenGL context: its pixels in
// half-float textures, cut into tiles no larger than the driver allows, and
// the display transform (exposure, offset, sRGB or a gamma, false colour)
// run in GLSL 1.20 shaders, so that a change of exposure, zoom or pan
// draws again without uploading anything. Each transform, with and without
// a marked band, has a program of its own, compiled when first drawn, that
// holds only the code it needs.
//
// Pixels are sent a band of rows at a time, under a time budget per frame,
// so that a large image never holds a frame up: the picture fills in from
// the top, and new pixels of an image of the same size replace the old ones
// band by band, the old picture staying on show meanwhile.
//
// Each texel's alpha holds the pixel's class (finite, negative, NaN, +Inf,
// -Inf), worked out on upload from the stored floats: the shader then never
// computes with a not-finite value, and each class has its own colour in
// every transform. A second, one-byte texture per tile marks the pixels of
// a selected value band, counted on the stored floats so that it selects
// exactly the pixels a count over the image would.
#ifndef HOST_WINDOW_IMAGE_TILES_H
#define HOST_WINDOW_IMAGE_TILES_H

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/imageio/float_image.h"
#include "host/window/upload_pixels.h"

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
// Time a frame spends sending rows of a picture to its textures.
constexpr std::chrono::microseconds kUploadBudgetPerFrame(5000);
// Brightness left to pixels outside a marked band.
constexpr float kBandDim = 0.25f;

// The sRGB encoding of a linear value in 0..1 (clamped).
float srgbEncode(float linear);

class ImageTiles {
public:
    ImageTiles() = default;
    ~ImageTiles() { releaseAll(); }
    ImageTiles(const ImageTiles&) = delete;
    ImageTiles& operator=(const ImageTiles&) = delete;

    // Starts showing `image` in tiles of at most `tileSide` (further capped
    // by the driver's texture limit and at 1024, so that making one fits in
    // a frame's time budget): the textures are laid out (kept when the
    // size and tiling are those on show) and every row waits for advance().
    // `converted`: the image already converted (else converted a band at a
    // time as it is sent). False, with the reason, when the GL refuses.
    bool upload(const FloatImage& image, UploadBands converted, int tileSide, std::string* error);
    // Sends rows that wait, a band at a time, until `budget` is spent (at
    // least one band); textures are made as their first rows arrive.
    // `image` is the one given to upload(), as it is now. False, with the
    // reason and the textures let go, when the GL refuses a texture.
    bool advance(const FloatImage& image, std::chrono::microseconds budget, std::string* error);
    // True while rows wait to be sent.
    bool uploading() const { return waiting_ > 0; }
    // Marks the pixels for which `inBand` is true; no band when null.
    void mark(const FloatImage& image, const std::function<bool(const float*)>& inBand);
    // Deletes the textures; releaseAll() the shaders too. Both need the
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
    // One compiled display shader: a transform, with or without a band.
    struct Program {
        unsigned id = 0;
        bool failed = false;
        int gain = -1, offset = -1, inverseGamma = -1;
    };
    static constexpr int kTransformCount = 3;
    static int variantOf(const DisplaySettings& settings, bool band);
    // The program of `variant`, compiled on first use; null, with the
    // reason, when the GL refuses it.
    const Program* program(int variant, std::string* error);
    bool layOutTiles(int side, std::string* error);
    bool makeTexture(Tile& tile, std::string* error);
    // Sends band `band` to every tile it crosses.
    void sendBand(const FloatImage& image, int band);
    // Rows from the top whose pixels are on the textures.
    int filledRows() const;

    std::vector<Tile> tiles_;
    int width_ = 0, height_ = 0, side_ = 0;
    // Per band: waiting to be sent; sent at least once.
    std::vector<char> dirty_, filled_;
    int waiting_ = 0;
    int next_ = 0;  // the band to look at first: bands go round in order
    UploadBands converted_;
    std::vector<uint16_t> staging_;
    std::array<Program, kTransformCount * 2> programs_;
    int lastVariant_ = 0;
};

}  // namespace standin

#endif
