// Pixels as the view's textures take them: half floats rounded to nearest
// even, finite values beyond the half range held at its largest, and the
// class of each pixel in the fourth value; the whole image in bands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/window/upload_pixels.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The half floats of the class numbers 0 to 4.
constexpr uint16_t kClassHalf[] = {0x0000, 0x3c00, 0x4000, 0x4200, 0x4400};

TEST(UploadPixels, ValuesBecomeHalfFloatsAndClasses) {
    const struct {
        float value;
        uint16_t half;  // of the value in R, G and B
        int kind;
    } cases[] = {
        {0.0f, 0x0000, 0},
        {-0.0f, 0x8000, 0},
        {1.0f, 0x3c00, 0},
        {0.5f, 0x3800, 0},
        {1.0f + 1.0f / 2048.0f, 0x3c00, 0},  // a tie: to the even neighbour
        {1.0f + 3.0f / 2048.0f, 0x3c02, 0},  // a tie: up to the even one
        {std::ldexp(1.0f, -24), 0x0001, 0},  // the smallest half subnormal
        {std::ldexp(1.0f, -25), 0x0000, 0},  // half of it: a tie, to zero
        {std::ldexp(3.0f, -25), 0x0002, 0},
        {65504.0f, 0x7bff, 0},
        {65520.0f, 0x7bff, 0},  // beyond the half range: its largest, not infinity
        {1.0e10f, 0x7bff, 0},
        {-2.0f, 0xc000, 1},
        {-1.0e10f, 0xfbff, 1},
        {kNan, 0x0000, 2},
        {kInf, 0x0000, 3},
        {-kInf, 0x0000, 4},
    };
    standin::FloatImage image;
    image.width = static_cast<int>(std::size(cases));
    image.height = 1;
    for (const auto& c : cases) image.rgba.insert(image.rgba.end(), {c.value, c.value, c.value, 1.0f});
    std::vector<uint16_t> out(image.rgba.size());
    standin::convertRows(image, 0, 1, out.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 4 + c], cases[i].half);
        EXPECT_EQ(out[i * 4 + 3], kClassHalf[cases[i].kind]);
    }
}

// One channel out of the ordinary decides the class: NaN before +Inf,
// before -Inf, before a negative value.
TEST(UploadPixels, TheStrongestClassOfAPixelWins) {
    const float pixels[][4] = {
        {0.5f, -1.0f, kInf, 1.0f}, {-kInf, kInf, 0.0f, 1.0f}, {kNan, -kInf, 1.0f, 1.0f}, {0.1f, 0.2f, -0.3f, 1.0f}};
    const int kinds[] = {3, 3, 2, 1};
    standin::FloatImage image;
    image.width = 4;
    image.height = 1;
    for (const auto& p : pixels) image.rgba.insert(image.rgba.end(), p, p + 4);
    std::vector<uint16_t> out(16);
    standin::convertRows(image, 0, 1, out.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i * 4 + 3], kClassHalf[kinds[i]]) << "pixel " << i;
}

// Bands of 32 rows, the last one shorter; an image without pixels (or
// whose pixels do not match its size) has none.
TEST(UploadPixels, AnImageIsConvertedInBands) {
    standin::FloatImage image;
    image.width = 3;
    image.height = 70;
    image.rgba.assign(3 * 70 * 4, 0.25f);
    const standin::UploadBands bands = standin::convertForUpload(image);
    ASSERT_EQ(bands.bands.size(), 3u);
    EXPECT_EQ(bands.bands[0].size(), 32u * 3 * 4);
    EXPECT_EQ(bands.bands[2].size(), 6u * 3 * 4);
    EXPECT_EQ(bands.bands[2].back(), 0x0000);  // the class: an ordinary pixel
    EXPECT_EQ(bands.bands[2][0], 0x3400);      // 0.25
    EXPECT_TRUE(bands.fits(image));
    image.rgba.pop_back();
    EXPECT_TRUE(standin::convertForUpload(image).bands.empty());
    EXPECT_TRUE(standin::convertForUpload(standin::FloatImage{}).bands.empty());
}

}  // namespace
