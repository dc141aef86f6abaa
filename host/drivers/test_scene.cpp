#include "host/drivers/test_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace standin {

namespace {

// Rows at the bottom holding negative values: a tenth of the frame, at least one.
int negativeStripRows(int height) {
    int rows = height / 10;
    return rows < 1 ? 1 : rows;
}

// A well-mixed 32-bit hash of a pixel's place and a seed.
uint32_t hashOf(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Uniform in 0..1 from a hash.
double unitOf(uint32_t h) {
    return (h >> 8) * (1.0 / 16777216.0);
}

// Smooth value noise on a lattice of `cell` pixels, 0..1.
double valueNoise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    const double sx = tx * tx * (3.0 - 2.0 * tx), sy = ty * ty * (3.0 - 2.0 * ty);
    const double a = unitOf(hashOf(ix, iy, seed)), b = unitOf(hashOf(ix + 1, iy, seed));
    const double c = unitOf(hashOf(ix, iy + 1, seed)), d = unitOf(hashOf(ix + 1, iy + 1, seed));
    return (a + (b - a) * sx) * (1.0 - sy) + (c + (d - c) * sx) * sy;
}

}  // namespace

void demoScenePixel(int x, int y, int width, int height, int frame, float rgba[4]) {
    const double size = std::max(1, std::min(width, height));
    const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
    const double v = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
    const double px = x + 0.5, py = y + 0.5;
    const double horizon = 0.62;
    double r, g, b;
    // The sun, moving right by 1% per frame, and its glow.
    const double sunX = (0.72 + 0.01 * (frame % 10)) * width, sunY = 0.22 * height;
    const double sunDistance = std::hypot(px - sunX, py - sunY) / (0.035 * size + 1.0);
    const double glow = 1.5 / (1.0 + sunDistance * sunDistance);
    // The ball on the ground and where its shadow falls.
    const double ballX = 0.36 * width, ballY = 0.70 * height, ballRadius = 0.13 * size;
    const double bx = (px - ballX) / ballRadius, by = (py - ballY) / ballRadius;
    const double shadow = std::hypot((px - ballX + 0.12 * size) / (1.5 * ballRadius),
                                     (py - ballY - 0.9 * ballRadius) / (0.35 * ballRadius));
    if (bx * bx + by * by < 1.0) {
        // Lambert shading from the sun's side with a sharp highlight.
        const double bz = std::sqrt(1.0 - bx * bx - by * by);
        const double lx = 0.55, ly = -0.6, lz = 0.58;
        const double lambert = std::max(0.0, bx * lx + by * ly + bz * lz);
        const double highlight = std::pow(std::max(0.0, bx * 0.3 + by * -0.35 + bz * 0.89), 60.0);
        r = 0.03 + 0.80 * lambert + 2.5 * highlight;
        g = 0.02 + 0.25 * lambert + 2.5 * highlight;
        b = 0.02 + 0.12 * lambert + 2.3 * highlight;
    } else if (v < horizon) {
        // Sky: deeper blue upwards and to the left, warmer near the horizon.
        const double t = v / horizon;
        const double clouds = std::max(0.0, valueNoise(px, py * 2.5, 0.08 * size, 7) - 0.55) * 1.6;
        r = 0.10 + 0.55 * t * t + 0.08 * u + clouds;
        g = 0.22 + 0.45 * t + 0.04 * u + clouds;
        b = 0.70 + 0.20 * t - 0.10 * u + clouds * 0.9;
        r += glow * 1.0;
        g += glow * 0.85;
        b += glow * 0.55;
        if (sunDistance < 1.0) r = 8.0, g = 7.2, b = 5.6;
    } else {
        // Ground: tiles with a grainy texture, lit more towards the sun.
        const double depth = (v - horizon) / (1.0 - horizon);
        const double scale = 0.02 * size / (0.15 + depth);
        const bool tile = (static_cast<int>(std::floor(px / (scale * 4.0) + 1000)) +
                           static_cast<int>(std::floor((py - horizon * height) / (scale * 1.5) + 1000))) %
                              2 ==
                          0;
        const double grain = 0.6 + 0.4 * valueNoise(px, py, 3.0, 11) * valueNoise(px, py, 17.0, 13);
        const double light = (0.25 + 0.9 * depth) * (0.7 + 0.5 * u);
        r = (tile ? 0.55 : 0.32) * grain * light;
        g = (tile ? 0.45 : 0.30) * grain * light;
        b = (tile ? 0.33 : 0.26) * grain * light;
        if (shadow < 1.0) {
            // The ball's shadow: nearly black at its core, where the
            // renderer's noise dips below zero.
            const double dark = 0.04 + 0.96 * shadow * shadow;
            r *= dark;
            g *= dark;
            b *= dark;
            const double dip = (unitOf(hashOf(x, y, 5)) - 0.7) * 0.02 * (1.0 - shadow);
            r += dip;
            g += dip;
            b += dip;
        }
    }
    // Film-like noise, a few percent of the value.
    const double noise = 1.0 + 0.06 * (unitOf(hashOf(x, y, 1)) - 0.5);
    r *= noise;
    g *= 1.0 + 0.06 * (unitOf(hashOf(x, y, 2)) - 0.5);
    b *= 1.0 + 0.06 * (unitOf(hashOf(x, y, 3)) - 0.5);
    // Fireflies: rare isolated pixels far brighter than anything around.
    const uint32_t firefly = hashOf(x, y, 4);
    if (firefly % 4000 == 0) {
        const double f = 3.0 + 7.0 * unitOf(hashOf(x, y, 6));
        r = f;
        g = f * 0.9;
        b = f * 0.8;
    }
    rgba[0] = static_cast<float>(r);
    rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b);
    rgba[3] = 1.0f;
    // A renderer's faults: a small block of NaN, a +Inf and a -Inf pixel.
    const int faultX = width / 8, faultY = height * 9 / 10;
    if (x >= faultX && x < faultX + 3 && y >= faultY && y < faultY + 3) rgba[0] = rgba[1] = rgba[2] = NAN;
    if (x == width - 1 - width / 10 && y == height / 2) rgba[0] = rgba[1] = rgba[2] = INFINITY;
    if (x == width / 2 && y == height - 1 - height / 20) rgba[1] = -INFINITY;
}

void demoSceneLine(int y, int width, int height, int frame, float* red, float* green, float* blue, float* alpha) {
    for (int x = 0; x < width; ++x) {
        float rgba[4];
        demoScenePixel(x, y, width, height, frame, rgba);
        red[x] = rgba[0];
        green[x] = rgba[1];
        blue[x] = rgba[2];
        alpha[x] = rgba[3];
    }
}

FloatImage demoSceneImage(int width, int height, int frame) {
    FloatImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            demoScenePixel(x, y, width, height, frame, &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    return image;
}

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
