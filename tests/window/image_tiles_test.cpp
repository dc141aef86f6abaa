// The image view's tiles drawn by Mesa into an offscreen framebuffer: every
// display transform, with and without a marked band, shows each class of
// pixel in its own colour, encodes finite values, and dims exactly the
// pixels outside the band. Each transform and band has a program of its
// own, so each is drawn here.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/window/image_tiles.h"
#include "tests/support/gl_test_support.h"

namespace {

using gltest::Rgba;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kColumns = 5, kRows = 2, kScale = 4;

// Row 0: the four classes that have colours of their own, after one
// ordinary value; row 1: values whose false colours are known by hand
// (luminance 1, 16 and next to nothing) and two for the sRGB curve's two
// pieces.
const float kPixels[kRows * kColumns][4] = {
    {0.18f, 0.18f, 0.18f, 1.0f},     {-0.5f, 0.3f, 0.3f, 1.0f},   {kNan, 0.5f, 0.5f, 1.0f},
    {kInf, 0.2f, 0.2f, 1.0f},        {-kInf, 0.1f, 0.1f, 1.0f},   {1.0f, 1.0f, 1.0f, 1.0f},
    {16.0f, 16.0f, 16.0f, 1.0f},     {1e-5f, 1e-5f, 1e-5f, 1.0f}, {0.5f, 0.25f, 0.125f, 1.0f},
    {0.001f, 0.002f, 0.0005f, 1.0f},
};

standin::FloatImage smallImage() {
    standin::FloatImage image;
    image.width = kColumns;
    image.height = kRows;
    for (const auto& p : kPixels) image.rgba.insert(image.rgba.end(), p, p + 4);
    return image;
}

Rgba rgb(standin::SpecialColour c) {
    return {c.r, c.g, c.b, 255};
}

int byte(float v) {
    return static_cast<int>(std::lround(v * 255.0f));
}

// What a finite pixel should show under `settings` (false colour: only the
// pixels of row 1 whose colours are known by hand).
Rgba encoded(const float* p, const standin::DisplaySettings& settings) {
    Rgba out{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(p[c] * std::exp2(settings.exposure) + settings.offset, 0.0f, 1.0f);
        out[c] = byte(settings.transform == standin::DisplayTransform::Srgb ? standin::srgbEncode(v)
                                                                            : std::pow(v, 1.0f / settings.gamma));
    }
    return out;
}

class TilesDrawn : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        framebuffer_ =
            std::make_unique<standin::Framebuffer>(*standin::GlContext::get(), kColumns * kScale, kRows * kScale);
        ASSERT_TRUE(framebuffer_->valid());
        ASSERT_TRUE(framebuffer_->bind());
        std::string error;
        // Tiles of 2 x 2 pixels: every draw crosses tiles.
        ASSERT_TRUE(tiles_.upload(image_, standin::UploadBands{}, 2, &error)) << error;
        ASSERT_TRUE(tiles_.advance(image_, std::chrono::minutes(1), &error)) << error;
        ASSERT_FALSE(tiles_.uploading());
    }
    void TearDown() override {
        if (framebuffer_ && framebuffer_->bind()) tiles_.releaseAll();
    }

    // The colour at the middle of each image pixel, row by row.
    std::vector<Rgba> draw(const standin::DisplaySettings& settings) {
        framebuffer_->bind();
        standin::setAreaDrawingState(framebuffer_->width(), framebuffer_->height());
        glMatrixMode(GL_PROJECTION);
        glOrtho(0.0, framebuffer_->width(), framebuffer_->height(), 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glClear(GL_COLOR_BUFFER_BIT);
        tiles_.draw(0.0f, 0.0f, kScale, settings, 0.0f, 0.0f, framebuffer_->width(), framebuffer_->height());
        std::vector<unsigned char> pixels;
        framebuffer_->read(&pixels);
        std::vector<Rgba> shown;
        for (int i = 0; i < kRows * kColumns; ++i)
            shown.push_back(gltest::pixelAt(pixels, framebuffer_->width(), i % kColumns * kScale + kScale / 2,
                                            i / kColumns * kScale + kScale / 2));
        return shown;
    }

    standin::FloatImage image_ = smallImage();
    standin::ImageTiles tiles_;
    std::unique_ptr<standin::Framebuffer> framebuffer_;
};

void expectNear(const Rgba& shown, const Rgba& expected, int pixel) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], expected[c], 1) << "pixel " << pixel << " channel " << c;
}

TEST_F(TilesDrawn, EachTransformShowsClassesAndEncodedValues) {
    const Rgba specials[] = {rgb(standin::kNegativeColour), rgb(standin::kNanColour), rgb(standin::kPosInfColour),
                             rgb(standin::kNegInfColour)};
    const struct {
        standin::DisplayTransform transform;
        float exposure, offset, gamma;
    } cases[] = {
        {standin::DisplayTransform::Srgb, 1.0f, 0.0f, 2.2f},
        {standin::DisplayTransform::Srgb, 0.0f, -0.1f, 2.2f},
        {standin::DisplayTransform::Gamma, -0.5f, 0.0f, 2.2f},
        {standin::DisplayTransform::Gamma, 0.0f, 0.1f, 1.6f},
        {standin::DisplayTransform::FalseColour, 0.0f, 0.0f, 2.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.transform));
        standin::DisplaySettings settings;
        settings.transform = c.transform;
        settings.exposure = c.exposure;
        settings.offset = c.offset;
        settings.gamma = c.gamma;
        const std::vector<Rgba> shown = draw(settings);
        for (int i = 1; i <= 4; ++i) expectNear(shown[i], specials[i - 1], i);
        if (c.transform != standin::DisplayTransform::FalseColour) {
            for (int i : {0, 5, 6, 7, 8, 9}) expectNear(shown[i], encoded(kPixels[i], settings), i);
            continue;
        }
        // Luminance 1 lies 4/7 of the way from orange to red, 16 is white,
        // and next to nothing black.
        expectNear(shown[5], {255, byte(0.5f * 3.0f / 7.0f), 0, 255}, 5);
        expectNear(shown[6], {255, 255, 255, 255}, 6);
        expectNear(shown[7], {0, 0, 0, 255}, 7);
    }
}

// With a band marked, the pixels in it look as without one and the others,
// special colours included, are dimmed; letting the band go undims them.
TEST_F(TilesDrawn, BandDimsExactlyThePixelsOutsideIt) {
    // In the band: every other pixel of the image.
    const float* first = image_.rgba.data();
    tiles_.mark(image_, [first](const float* p) { return (p - first) / 4 % 2 == 0; });
    for (const auto transform :
         {standin::DisplayTransform::Srgb, standin::DisplayTransform::Gamma, standin::DisplayTransform::FalseColour}) {
        SCOPED_TRACE(static_cast<int>(transform));
        standin::DisplaySettings settings;
        settings.transform = transform;
        const std::vector<Rgba> plain = draw(settings);
        settings.band = true;
        const std::vector<Rgba> marked = draw(settings);
        for (int i = 0; i < kRows * kColumns; ++i) {
            if (i % 2 == 0) {
                EXPECT_EQ(marked[i], plain[i]) << "pixel " << i;
                continue;
            }
            Rgba dimmed = plain[i];
            for (int c = 0; c < 3; ++c) dimmed[c] = byte(plain[i][c] / 255.0f * standin::kBandDim);
            expectNear(marked[i], dimmed, i);
        }
    }
    tiles_.mark(image_, nullptr);
    standin::DisplaySettings settings;
    const std::vector<Rgba> plain = draw(settings);
    settings.band = true;
    EXPECT_EQ(draw(settings), plain);
}

}  // namespace
