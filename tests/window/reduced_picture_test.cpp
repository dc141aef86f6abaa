// The reduced copy the view draws when zoomed far out: how much an image is
// reduced, and which stored pixels the copy holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/window/reduced_picture.h"

namespace {

TEST(ReducedPicture, FactorBringsEachSideWithinTheLimit) {
    const struct {
        int width, height, factor;
    } cases[] = {
        {1, 1, 1}, {2048, 2048, 1}, {2049, 10, 2}, {7680, 4320, 4}, {16384, 16384, 8}, {16384, 3, 8}, {3, 16385, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standin::reductionFactor(c.width, c.height, standin::kReducedSide), c.factor)
            << c.width << " x " << c.height;
}

// Each pixel of the copy is the stored pixel in the middle of its block
// (the last row and column where a block is cut short), NaN included.
TEST(ReducedPicture, CopyHoldsTheMiddlePixelOfEachBlock) {
    standin::FloatImage image;
    image.width = 7;
    image.height = 5;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.rgba.insert(image.rgba.end(), {static_cast<float>(x), static_cast<float>(y), -1.0f, 0.5f});
    image.rgba[(2 * 7 + 6) * 4 + 2] = std::numeric_limits<float>::quiet_NaN();
    const standin::FloatImage copy = standin::reducedCopy(image, 4);
    ASSERT_EQ(copy.width, 2);
    ASSERT_EQ(copy.height, 2);
    const float expected[4][2] = {{2, 2}, {6, 2}, {2, 4}, {6, 4}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copy.rgba[i * 4], expected[i][0]) << i;
        EXPECT_EQ(copy.rgba[i * 4 + 1], expected[i][1]) << i;
        EXPECT_EQ(copy.rgba[i * 4 + 3], 0.5f) << i;
    }
    EXPECT_TRUE(std::isnan(copy.rgba[1 * 4 + 2]));
    EXPECT_EQ(copy.rgba[0 * 4 + 2], -1.0f);
}

}  // namespace
