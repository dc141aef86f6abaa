// The demo scene: what a real render has (many distinct values, fireflies,
// negatives in the shadow, not-finite pixels), the same for the same
// arguments, and any size drawn without a fault.
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "host/drivers/test_scene.h"

namespace {

TEST(DemoScene, HasWhatARealRenderHas) {
    const standin::FloatImage image = standin::demoSceneImage(320, 180, 0);
    ASSERT_EQ(image.rgba.size(), 320u * 180u * 4u);
    std::set<float> distinct;
    int nan = 0, posInf = 0, negInf = 0, negative = 0, fireflies = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            const float v = image.rgba[i + c];
            nan += std::isnan(v);
            posInf += std::isinf(v) && v > 0;
            negInf += std::isinf(v) && v < 0;
            negative += std::isfinite(v) && v < 0;
            if (std::isfinite(v)) distinct.insert(v);
        }
        fireflies += image.rgba[i] >= 3.0f && std::isfinite(image.rgba[i]) && image.rgba[i + 1] < 7.0f;
        EXPECT_EQ(image.rgba[i + 3], 1.0f);
    }
    // A histogram of it is a curve: tens of thousands of values, not a few.
    EXPECT_GT(distinct.size(), 50000u);
    EXPECT_GT(nan, 0);
    EXPECT_GT(posInf, 0);
    EXPECT_GT(negInf, 0);
    EXPECT_GT(negative, 0);
    EXPECT_GT(fireflies, 3);
    // The same scene again.
    const standin::FloatImage again = standin::demoSceneImage(320, 180, 0);
    EXPECT_EQ(0, std::memcmp(image.rgba.data(), again.rgba.data(), image.rgba.size() * sizeof(float)));
}

TEST(DemoScene, AnySizeIsDrawn) {
    for (const auto& [w, h] : {std::pair<int, int>{1, 1}, {1, 7}, {9, 1}, {2, 2}, {33, 17}}) {
        const standin::FloatImage image = standin::demoSceneImage(w, h, 3);
        EXPECT_EQ(image.rgba.size(), static_cast<size_t>(w) * h * 4) << w << " x " << h;
    }
    EXPECT_TRUE(standin::demoSceneImage(0, 5, 0).rgba.empty());
}

}  // namespace
