// computeHistogram: refills the three channel histograms from the current
// image, read one pixel at a time through the host's image list.
#include <cmath>
#include <limits>

#include "viewer/viewer_state.h"

namespace {

// The normalisation target as the 32-bit float nearest to 1.21
// (1.2100000381469727), used in double expressions.
const float kTarget = 1.21f;

// Adds one sample to a channel: the bin index is the product truncated toward
// zero; a not-finite product counts in bin 0, and a product outside 0..309
// is dropped before it ever becomes an integer.
inline void countSample(double product, float* bins, float* peak) {
    int index;
    if (product >= 0.0 && product < static_cast<double>(binCount))
        index = static_cast<int>(product);
    else if (!std::isfinite(product) || (product > -1.0 && product < 0.0))
        index = 0;  // not finite, or a negative fraction that truncates to 0
    else
        return;
    bins[index] += 1.0f;
    if (bins[index] >= *peak) *peak = bins[index];
}

inline float clampBelow(float value) {
    return value < 0.0f ? 0.0f : value;
}

// Shows "High: " and "Low : ", or a dash in both while the scan has found no
// finite average (the two values are then not numbers).
void showAverages(bool averaged) {
    if (averaged) {
        setFieldNumber(gViewer.controls.highField, gViewer.state.highValue);
        setFieldNumber(gViewer.controls.lowField, gViewer.state.lowValue);
    } else {
        setFieldText(gViewer.controls.highField, "-");
        setFieldText(gViewer.controls.lowField, "-");
    }
}

}  // namespace

void computeHistogram(void) {
    ViewerState& s = gViewer.state;
    ImageListServices* list = gViewer.services.imageList;
    if (!s.currentImage || !list) return;
    ImageEntry image = s.currentImage;

    list->size(image, &s.imageWidth, &s.imageHeight);
    const long long width = s.imageWidth;
    const long long height = s.imageHeight;

    int stepX = 1;
    int stepY = 1;
    if (s.quickHisto == 1) {
        stepX = static_cast<int>(s.imageWidth / 128.0);
        stepY = static_cast<int>(s.imageHeight / 128.0);
        if (stepX < 1) stepX = 1;
        if (stepY < 1) stepY = 1;
    }

    float rgb[3];
    if (s.rangeMode == 0) {
        // HDR: find the brightest finite clamped channel value of the samples,
        // and the largest and smallest finite per-pixel average. Both averages
        // restart at every scan, from its first sample with a finite average,
        // so that they describe the image shown now; a not-finite value takes
        // no part, so one infinite pixel cannot flatten the whole histogram.
        s.peakValue = 0.0;
        float runningPeak = 0.0f;
        s.highValue = s.lowValue = std::numeric_limits<double>::quiet_NaN();
        bool averaged = false;
        for (long long y = 0; y < height; y += stepY) {
            for (long long x = 0; x < width; x += stepX) {
                list->rgb(image, static_cast<int>(x), static_cast<int>(y), rgb);
                const float clamped[3] = {clampBelow(rgb[0]), clampBelow(rgb[1]), clampBelow(rgb[2])};
                const float average =
                    static_cast<float>((static_cast<double>(rgb[0]) + rgb[1] + rgb[2]) / 3.0);
                for (float value : clamped) {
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
                if (average >= s.highValue) s.highValue = average;
                if (average <= s.lowValue) s.lowValue = average;
            }
            showAverages(averaged);
        }
        // A scan of no row still clears what the fields showed of another image.
        if (height <= 0) showAverages(false);
        if (s.peakValue > static_cast<double>(kTarget))
            s.valueScale = static_cast<float>(static_cast<double>(kTarget) / s.peakValue);
        else
            s.valueScale = 1.0f;
    } else {
        s.valueScale = 1.0f;
    }

    float multiplier;
    if (s.recalcZoom == 1) {
        multiplier = static_cast<float>(256.0 * s.xZoom);
    } else {
        multiplier = 256.0f;
        s.valueScale = static_cast<float>(static_cast<double>(s.valueScale) * s.xZoom);
    }

    for (int i = 0; i < binCount; ++i) {
        s.redBins[i] = 0.0f;
        s.greenBins[i] = 0.0f;
        s.blueBins[i] = 0.0f;
    }
    s.peakRed = s.peakGreen = s.peakBlue = s.peakCount = 0.0f;

    const double scale = s.valueScale;
    const double factor = multiplier;
    const bool shift = s.recalcZoom != 0;
    const float offset = s.xOffset;
    for (long long y = 0; y < height; y += stepY) {
        for (long long x = 0; x < width; x += stepX) {
            list->rgb(image, static_cast<int>(x), static_cast<int>(y), rgb);
            if (shift) {
                rgb[0] = rgb[0] + offset;
                rgb[1] = rgb[1] + offset;
                rgb[2] = rgb[2] + offset;
            }
            countSample(static_cast<double>(clampBelow(rgb[0])) * scale * factor, s.redBins, &s.peakRed);
            countSample(static_cast<double>(clampBelow(rgb[1])) * scale * factor, s.greenBins, &s.peakGreen);
            countSample(static_cast<double>(clampBelow(rgb[2])) * scale * factor, s.blueBins, &s.peakBlue);
        }
    }

    float peak = 0.0f;
    if (s.peakRed > peak) peak = s.peakRed;
    if (s.peakGreen > peak) peak = s.peakGreen;
    if (s.peakBlue > peak) peak = s.peakBlue;
    s.peakCount = peak;

    // A refresh from an image change, and every computation with zoom-aware
    // binning, keeps the vertical scale the user set.
    if (s.refreshPending != 0 || s.recalcZoom == 1) {
        s.refreshPending = 0;
    } else if (s.peakCount > 0.0f) {
        s.yScale = static_cast<float>(256.0 / s.peakCount);
    } else {
        s.yScale = 1.0f;
    }
}
