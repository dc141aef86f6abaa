#include "host/drivers/test_scene.h"

#include <cmath>
#include <limits>

namespace standin {

namespace {

// Rows at the bottom holding negative values: a tenth of the frame, at least one.
int negativeStripRows(int height) {
    int rows = height / 10;
    return rows < 1 ? 1 : rows;
}

}  // namespace

void testScenePixel(int x, int y, int width, int height, int frame, float rgba[4]) {
    // Not-finite values in the top-left 2 x 2 corner.
    if (x < 2 && y < 2) {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float corner[4][4] = {
            {nan, 0.5f, 0.5f, 1.0f}, {inf, inf, inf, 1.0f}, {-inf, 0.0f, 0.0f, 1.0f}, {nan, nan, nan, nan}};
        const float* value = corner[y * 2 + x];
        for (int c = 0; c < 4; ++c) rgba[c] = value[c];
        return;
    }
    const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
    const double v = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;

    // Negative strip: -0.25 at the left edge down to -1.25 at the right,
    // with half alpha so that alpha is seen to pass through unchanged.
    if (y >= height - negativeStripRows(height)) {
        const float value = static_cast<float>(-0.25 - u);
        rgba[0] = value;
        rgba[1] = value * 0.5f;
        rgba[2] = value * 0.25f;
        rgba[3] = 0.5f;
        return;
    }

    // Sky: deep blue at the top, pale near the horizon.
    double r = 0.15 + 0.55 * v;
    double g = 0.30 + 0.45 * v;
    double b = 0.85 + 0.10 * v;

    // Sun: a bright disc with a soft glow, moving right by 2% per frame.
    const double size = width < height ? width : height;
    const double sunX = (0.70 + 0.02 * (frame % 10)) * width;
    const double sunY = 0.25 * height;
    const double dx = x + 0.5 - sunX;
    const double dy = y + 0.5 - sunY;
    const double distance = std::sqrt(dx * dx + dy * dy) / (0.05 * size + 1.0);
    if (distance < 1.0) {
        r = kSceneSunValue;
        g = kSceneSunValue * 0.95;
        b = kSceneSunValue * 0.8;
    } else {
        const double glow = 4.0 / (distance * distance * distance);
        r += glow;
        g += glow * 0.9;
        b += glow * 0.6;
    }
    rgba[0] = static_cast<float>(r);
    rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b);
    rgba[3] = 1.0f;
}

void testSceneLine(int y, int width, int height, int frame, float* red, float* green, float* blue, float* alpha) {
    for (int x = 0; x < width; ++x) {
        float rgba[4];
        testScenePixel(x, y, width, height, frame, rgba);
        red[x] = rgba[0];
        green[x] = rgba[1];
        blue[x] = rgba[2];
        alpha[x] = rgba[3];
    }
}

FloatImage testSceneImage(int width, int height, int frame) {
    FloatImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            testScenePixel(x, y, width, height, frame, &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
    return image;
}

}  // namespace standin
