// computeHistogram: refills the three channel histograms from the current
// image, read one pixel at a time through the host's image list.
//
// The samples of a row are fetched into a small buffer on the stack, one
// host call per sample in row order, and then worked on as a batch by a
// kernel: the scalar one below, or the SSE2 or AVX2 one in their own files,
// chosen at run time from what the processor has. The results are exactly
// those of taking the samples one at a time:
// - a float bin incremented by 1.0 from 0 holds the exact count up to 2^24
//   and stays at 2^24 after it, so the bins are counted as integers and
//   converted, saturated at 2^24, at the end;
// - a running peak of bins that only grow ends at the largest bin, so the
//   peaks are taken from the finished bins;
// - each channel is counted into several copies of its bins in turn, so that
//   neighbouring samples in the same bin do not wait for each other, and the
//   copies are summed at the end;
// - the largest of non-negative values does not depend on their order, nor
//   does the bin of each sample.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "viewer/histogram_kernels.h"
#include "viewer/viewer_state.h"

using histogram::Binning;
using histogram::Counts;
using histogram::KernelOps;
using histogram::Sample;
using histogram::Scan;

namespace {

// The normalisation target as the 32-bit float nearest to 1.21
// (1.2100000381469727), used in double expressions.
constexpr float kTarget = 1.21f;

// Folding the copies into the first this often keeps every count below
// 2^25, however many samples an image has.
constexpr uint32_t kFoldEvery = histogram::kFloatCountLimit;

const KernelOps* kernelOps(HistogramKernel kernel);
int fetchBatch(const ImageListServices* list, ImageEntry image, int y, long long* x, long long width, int stepX,
               Sample* batch);
void scanBatch(const Sample* batch, int count, const KernelOps& ops, Scan* scan);
void showAverages(bool averaged);
void foldCounts(Counts* counts);
float finishChannel(const Counts& counts, int channel, float* bins);

}  // namespace

// ---- the rules --------------------------------------------------------------

bool histogramKernelAvailable(HistogramKernel kernel) {
    return kernelOps(kernel) != nullptr;
}

void computeHistogram(void) {
    // The fastest the processor runs.
    HistogramKernel kernel = HistogramKernel::Scalar;
    if (histogramKernelAvailable(HistogramKernel::Avx2))
        kernel = HistogramKernel::Avx2;
    else if (histogramKernelAvailable(HistogramKernel::Sse2))
        kernel = HistogramKernel::Sse2;
    computeHistogramWith(kernel);
}

void computeHistogramWith(HistogramKernel kernel) {
    ViewerState& s = gViewer.state;
    ImageListServices* list = gViewer.services.imageList;
    if (!s.currentImage || !list) return;
    ImageEntry image = s.currentImage;
    const KernelOps* chosen = kernelOps(kernel);
    const KernelOps& ops = chosen ? *chosen : histogram::kScalarKernel;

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

    Sample batch[histogram::kBatch];
    if (s.rangeMode == 0) {
        // HDR: find the brightest finite clamped channel value of the samples,
        // and the largest and smallest finite per-pixel average. Both averages
        // restart at every scan, from its first sample with a finite average,
        // so that they describe the image shown now; a not-finite value takes
        // no part, so one infinite pixel cannot flatten the whole histogram.
        s.highValue = s.lowValue = std::numeric_limits<double>::quiet_NaN();
        Scan scan;
        for (long long y = 0; y < height; y += stepY) {
            for (long long x = 0; x < width;) {
                const int count = fetchBatch(list, image, static_cast<int>(y), &x, width, stepX, batch);
                scanBatch(batch, count, ops, &scan);
            }
            if (scan.averaged) {
                s.highValue = scan.high;
                s.lowValue = scan.low;
            }
            showAverages(scan.averaged);
        }
        // A scan of no row still clears what the fields showed of another image.
        if (height <= 0) showAverages(false);
        s.peakValue = scan.peak != 0.0f ? scan.peak : scan.peakNegativeZero ? -0.0 : 0.0;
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

    Counts counts;
    std::memset(&counts, 0, sizeof counts);
    const double scale = static_cast<double>(s.valueScale) * multiplier;
    const Binning binning{scale, std::isfinite(scale), s.recalcZoom != 0, s.xOffset};
    for (long long y = 0; y < height; y += stepY) {
        for (long long x = 0; x < width;) {
            const int count = fetchBatch(list, image, static_cast<int>(y), &x, width, stepX, batch);
            ops.bin(batch, count, binning, &counts);
            counts.sinceFold += static_cast<uint32_t>(count);
            if (counts.sinceFold >= kFoldEvery) foldCounts(&counts);
        }
    }
    foldCounts(&counts);
    s.peakRed = finishChannel(counts, 0, s.redBins);
    s.peakGreen = finishChannel(counts, 1, s.greenBins);
    s.peakBlue = finishChannel(counts, 2, s.blueBins);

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

// ---- the parts of a pass ------------------------------------------------------

namespace {

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The kernels this build and this processor run. The vector kernels are
// built for x86-64, where SSE2 is always there and AVX2 may be.
const KernelOps* kernelOps(HistogramKernel kernel) {
    switch (kernel) {
    case HistogramKernel::Scalar: return &histogram::kScalarKernel;
#if defined(__x86_64__)
    case HistogramKernel::Sse2: return &histogram::kSse2Kernel;
    case HistogramKernel::Avx2: return __builtin_cpu_supports("avx2") ? &histogram::kAvx2Kernel : nullptr;
#endif
    default: return nullptr;
    }
}

// Fetches `count` samples of row y from column `first` on, one rgb call per
// column in order. Every column is the common case: the loop is unrolled by
// four so that its own branch and counter cost less than the calls.
[[gnu::noinline]] void fetchColumns(void (*rgb)(ImageEntry, int, int, float*), ImageEntry image, int first, int y,
                                    int count, Sample* batch) {
    Sample* sample = batch;
    Sample* const end4 = batch + (count & ~3);
    int column = first;
    for (; sample != end4; sample += 4, column += 4) {
        rgb(image, column, y, sample[0].rgb);
        rgb(image, column + 1, y, sample[1].rgb);
        rgb(image, column + 2, y, sample[2].rgb);
        rgb(image, column + 3, y, sample[3].rgb);
    }
    for (Sample* const end = batch + count; sample != end; ++sample, ++column) rgb(image, column, y, sample->rgb);
}

// Fetches the samples of row y from column *x on (stepping by stepX, while
// below width) into `batch`, at most kBatch of them; advances *x.
// Kept out of line so that the loop around the host calls holds nothing but
// its own values across them.
[[gnu::noinline]] int fetchBatch(const ImageListServices* list, ImageEntry image, int y, long long* x, long long width,
                                 int stepX, Sample* batch) {
    const long long left = (width - *x + stepX - 1) / stepX;
    const int count = left < histogram::kBatch ? static_cast<int>(left) : histogram::kBatch;
    auto* rgb = list->rgb;
    if (stepX == 1) {
        fetchColumns(rgb, image, static_cast<int>(*x), y, count, batch);
    } else {
        long long column = *x;
        for (Sample *sample = batch, *end = batch + count; sample != end; ++sample, column += stepX)
            rgb(image, static_cast<int>(column), y, sample->rgb);
    }
    *x += static_cast<long long>(count) * stepX;
    return count;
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
    gViewer.state.averagesShown = averaged ? 1 : 0;
}

// The per-pixel average of the three unclamped channels.
inline float averageOf(const Sample& sample) {
    return static_cast<float>((static_cast<double>(sample.rgb[0]) + sample.rgb[1] + sample.rgb[2]) / 3.0);
}

// The largest finite clamped value of `values`, at least `peak`.
float largestFinite(const float* values, int count, float peak) {
    uint32_t peakBits = bitsOf(peak);
    for (int i = 0; i < count; ++i) {
        // Sign set (negatives, -0.0) clamps to zero; at or above +inf's bits
        // (+inf, NaN) is not finite.
        const uint32_t bits = bitsOf(values[i]);
        const uint32_t candidate = bits < histogram::kInfinityBits ? bits : 0u;
        peakBits = candidate > peakBits ? candidate : peakBits;
    }
    return floatOf(peakBits);
}

// Folds the finite averages of the batch into the scan's high and low, one
// sample at a time, in order.
void averageExtremesInOrder(const Sample* batch, int count, Scan* scan) {
    int i = 0;
    if (!scan->averaged) {
        for (; i < count; ++i) {
            const float average = averageOf(batch[i]);
            if (std::isfinite(average)) {
                scan->high = scan->low = average;
                scan->averaged = true;
                break;
            }
        }
    }
    float high = scan->high;
    float low = scan->low;
    for (; i < count; ++i) {
        const float average = averageOf(batch[i]);
        if (!std::isfinite(average)) continue;
        high = high > average ? high : average;
        low = low < average ? low : average;
    }
    scan->high = high;
    scan->low = low;
}

void scanBatch(const Sample* batch, int count, const KernelOps& ops, Scan* scan) {
    // The channels of the batch as one run of floats.
    const float* values = batch[0].rgb;
    const int valueCount = 3 * count;
    const float high = scan->high;
    const float low = scan->low;
    const bool averaged = scan->averaged;
    ops.scan(batch, count, scan);
    if (scan->peak == 0.0f) {
        // Nothing above zero yet: the sign of the last finite zero decides.
        for (int i = 0; i < valueCount; ++i) {
            if (values[i] <= 0.0f) scan->peakNegativeZero = bitsOf(values[i]) == histogram::kNegativeZeroBits;
        }
    }
    // Largest and smallest finite average; on a tie the later one is taken,
    // which only shows between 0.0 and -0.0. So a zero result is taken again
    // one sample at a time, in order.
    if (scan->high != 0.0f && scan->low != 0.0f) return;
    scan->high = high;
    scan->low = low;
    scan->averaged = averaged;
    averageExtremesInOrder(batch, count, scan);
}

// Adds the other copies into the first, saturated at 2^24: as exact as
// summing once at the end, since a count that reached 2^24 stays there.
void foldCounts(Counts* counts) {
    using histogram::kCopies;
    using histogram::kSlots;
    for (int i = 0; i < 3 * kSlots; ++i) {
        uint32_t total = 0;
        for (int copy = 0; copy < kCopies; ++copy) {
            total += counts->slots[copy * 3 * kSlots + i];
            counts->slots[copy * 3 * kSlots + i] = 0;
        }
        counts->slots[i] = total < histogram::kFloatCountLimit ? total : histogram::kFloatCountLimit;
    }
    counts->sinceFold = 0;
}

// The folded counts of a channel as float bins; returns the largest bin.
float finishChannel(const Counts& counts, int channel, float* bins) {
    float peak = 0.0f;
    for (int i = 0; i < binCount; ++i) {
        bins[i] = static_cast<float>(counts.slots[channel * histogram::kSlots + i]);
        if (bins[i] >= peak) peak = bins[i];
    }
    return peak;
}

// ---- the scalar kernel ----------------------------------------------------------

// The bin of a product: truncated toward zero; a not-finite product counts
// in bin 0; any other product outside 0..309 is not counted (a negative
// fraction truncates to 0 and counts there).
inline int binOf(double product) {
    if (product > -1.0 && product < static_cast<double>(binCount)) return static_cast<int>(product);
    return std::isfinite(product) ? histogram::kNotCounted : 0;
}

template <bool shift>
void binValues(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    for (int i = 0; i < count; ++i) {
        uint32_t* copy = counts->slots + (i % histogram::kCopies) * 3 * histogram::kSlots;
        for (int c = 0; c < 3; ++c) {
            float value = batch[i].rgb[c];
            if (shift) value = value + binning.offset;
            const float clamped = value < 0.0f ? 0.0f : value;
            copy[c * histogram::kSlots + binOf(clamped * binning.scale)] += 1;
        }
    }
}

void scanScalar(const Sample* batch, int count, Scan* scan) {
    scan->peak = largestFinite(batch[0].rgb, 3 * count, scan->peak);
    averageExtremesInOrder(batch, count, scan);
}

}  // namespace

namespace histogram {

void binScalar(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    if (binning.shift)
        binValues<true>(batch, count, binning, counts);
    else
        binValues<false>(batch, count, binning, counts);
}

void finishScan(const Sample* batch, int done, int count, float peak, double high, double low, Scan* scan) {
    scan->peak = largestFinite(batch[done].rgb, 3 * (count - done), peak);
    for (const Sample* sample = batch + done; sample != batch + count; ++sample) {
        const double sum = static_cast<double>(sample->rgb[0]) + sample->rgb[1] + sample->rgb[2];
        if (!std::isfinite(sum)) continue;
        high = sum > high ? sum : high;
        low = sum < low ? sum : low;
    }
    if (std::isinf(high)) return;  // no finite average in the batch
    const float batchHigh = static_cast<float>(high / 3.0);
    const float batchLow = static_cast<float>(low / 3.0);
    if (!scan->averaged) {
        scan->high = batchHigh;
        scan->low = batchLow;
        scan->averaged = true;
    } else {
        scan->high = scan->high > batchHigh ? scan->high : batchHigh;
        scan->low = scan->low < batchLow ? scan->low : batchLow;
    }
}

const KernelOps kScalarKernel = {scanScalar, binScalar};

}  // namespace histogram
