/*
 * Computes the histogram in two passes over the sampled pixel grid, all in the given state. In HDR
 * (`rangeMode` 0), the first pass tracks the peak of the clamped channels and the High and Low of
 * the finite per-pixel averages, and sets both fields after every row; it then derives
 * `valueScale`. The second pass zeroes the bins and counts each channel. It then fits `peakCount`
 * and `yScale`.
 */
#include "tests/viewer/histogram_reference.h"

#include <cmath>
#include <limits>

namespace viewertest {

namespace {

// A peak above this is scaled down onto it, so the peak's product is 1.21 × 256 = 309.76, which is
// bin 309.
constexpr float kTarget = 1.21f;

float clampBelow(float value) {
    return value < 0.0f ? 0.0f : value;
}

// Products in [0, `binCount`) truncate to their bin. NaN, infinities and products in (-1, 0),
// which only a negative zoom makes, go to bin 0. All others are dropped. -0.0 passes `>= 0.0` and
// lands in bin 0.
void countSample(double product, float* bins, float* peak) {
    int index;
    if (product >= 0.0 && product < static_cast<double>(binCount))
        index = static_cast<int>(product);
    else if (!std::isfinite(product) || (product > -1.0 && product < 0.0))
        index = 0;
    else
        return;
    bins[index] += 1.0f;
    // The peak is compared after every increment, so it ends equal to the tallest bin.
    if (bins[index] >= *peak) *peak = bins[index];
}

void showAverages(const ViewerState& s, bool averaged, Control* highField, Control* lowField) {
    if (averaged) {
        setFieldNumber(highField, s.highValue);
        setFieldNumber(lowField, s.lowValue);
    } else {
        setFieldText(highField, "-");
        setFieldText(lowField, "-");
    }
}

}  // namespace

void referenceHistogram(ViewerState& s, const ImageListServices& list, Control* highField, Control* lowField) {
    if (!s.currentImage) return;
    ImageEntry image = s.currentImage;
    list.size(image, &s.imageWidth, &s.imageHeight);
    // `x` and `y` are widened to long long so that adding a step past a large width cannot
    // overflow an int.
    const long long width = s.imageWidth;
    const long long height = s.imageHeight;

    int stepX = 1;
    int stepY = 1;
    // A step is the size over 128, truncated and raised to at least 1. For example, 1000 gives 7
    // and 100 gives 1.
    if (s.quickHisto == 1) {
        stepX = static_cast<int>(s.imageWidth / 128.0);
        stepY = static_cast<int>(s.imageHeight / 128.0);
        if (stepX < 1) stepX = 1;
        if (stepY < 1) stepY = 1;
    }

    float rgb[3];
    if (s.rangeMode == 0) {
        s.peakValue = 0.0;
        float runningPeak = 0.0f;
        // High and Low start as NaN. The first finite average replaces both.
        s.highValue = s.lowValue = std::numeric_limits<double>::quiet_NaN();
        bool averaged = false;
        for (long long y = 0; y < height; y += stepY) {
            for (long long x = 0; x < width; x += stepX) {
                list.rgb(image, static_cast<int>(x), static_cast<int>(y), rgb);
                const float clamped[3] = {clampBelow(rgb[0]), clampBelow(rgb[1]), clampBelow(rgb[2])};
                // The average uses the raw, unclamped channels, summed in double and rounded to
                // float, so negative values lower Low.
                const float average = static_cast<float>((static_cast<double>(rgb[0]) + rgb[1] + rgb[2]) / 3.0);
                for (float value : clamped) {
                    // NaN fails the comparison and infinities are excluded, so only finite values
                    // raise the peak.
                    if (value >= runningPeak && std::isfinite(value)) {
                        runningPeak = value;
                        s.peakValue = value;
                    }
                }
                if (!std::isfinite(average)) continue;
                if (!averaged) {
                    s.highValue = s.lowValue = average;
                    averaged = true;
                }
                // With `>=` and `<=`, a later equal average overwrites the earlier one. This
                // decides which signed zero remains.
                if (average >= s.highValue) s.highValue = average;
                if (average <= s.lowValue) s.lowValue = average;
            }
            showAverages(s, averaged, highField, lowField);
        }
        // With no rows the loop never ran, so the dashes are set once.
        if (height <= 0) showAverages(s, false, highField, lowField);
        if (s.peakValue > static_cast<double>(kTarget))
            s.valueScale = static_cast<float>(static_cast<double>(kTarget) / s.peakValue);
        else
            s.valueScale = 1.0f;
    } else {
        // LDR makes no scan: `peakValue`, High, Low and both fields keep their previous values.
        s.valueScale = 1.0f;
    }

    float multiplier;
    if (s.recalcZoom == 1) {
        // With ReCalc Zoom the zoom scales the multiplier, so 2 gives 512. Otherwise it is folded
        // into `valueScale`, so zoom 2 doubles it.
        multiplier = static_cast<float>(256.0 * s.xZoom);
    } else {
        multiplier = 256.0f;
        s.valueScale = static_cast<float>(static_cast<double>(s.valueScale) * s.xZoom);
    }

    // The bins are cleared even when the image has no pixels.
    for (int i = 0; i < binCount; ++i) s.redBins[i] = s.greenBins[i] = s.blueBins[i] = 0.0f;
    s.peakRed = s.peakGreen = s.peakBlue = s.peakCount = 0.0f;

    for (long long y = 0; y < height; y += stepY) {
        for (long long x = 0; x < width; x += stepX) {
            list.rgb(image, static_cast<int>(x), static_cast<int>(y), rgb);
            // The offset is added before clamping, so 0.25 − 0.5 clamps to 0.
            if (s.recalcZoom != 0) {
                rgb[0] = rgb[0] + s.xOffset;
                rgb[1] = rgb[1] + s.xOffset;
                rgb[2] = rgb[2] + s.xOffset;
            }
            const double scale = s.valueScale;
            countSample(static_cast<double>(clampBelow(rgb[0])) * scale * multiplier, s.redBins, &s.peakRed);
            countSample(static_cast<double>(clampBelow(rgb[1])) * scale * multiplier, s.greenBins, &s.peakGreen);
            countSample(static_cast<double>(clampBelow(rgb[2])) * scale * multiplier, s.blueBins, &s.peakBlue);
        }
    }

    if (s.peakRed > s.peakCount) s.peakCount = s.peakRed;
    if (s.peakGreen > s.peakCount) s.peakCount = s.peakGreen;
    if (s.peakBlue > s.peakCount) s.peakCount = s.peakBlue;

    // A pending refresh, or ReCalc Zoom, keeps `yScale` and clears the flag. Otherwise the tallest
    // bin is fitted to 256, and an empty histogram gets 1.
    if (s.refreshPending != 0 || s.recalcZoom == 1) {
        s.refreshPending = 0;
    } else if (s.peakCount > 0.0f) {
        s.yScale = static_cast<float>(256.0 / s.peakCount);
    } else {
        s.yScale = 1.0f;
    }
}

}  // namespace viewertest
