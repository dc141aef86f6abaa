// computeHistogram: refills the three channel histograms from the current
// image, read one pixel at a time through the host's image list.
//
// The samples of a row are fetched into a small buffer on the stack, one
// host call per sample in row order, and then worked on as a batch. The
// results are exactly those of taking the samples one at a time:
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "viewer/viewer_state.h"

namespace {

// The normalisation target as the 32-bit float nearest to 1.21
// (1.2100000381469727), used in double expressions.
const float kTarget = 1.21f;

// Samples fetched from the host before they are worked on: 6 KiB of stack.
constexpr int kBatch = 512;
// Copies of the bins that successive samples are counted into: sample i of
// a batch goes to copy i % kCopies.
constexpr int kCopies = 4;
// Bin index of a sample that is not counted: one past the last bin.
constexpr int kNotCounted = binCount;
constexpr int kSlots = binCount + 1;
// A float bin stops growing here: 16777216.0f + 1.0f == 16777216.0f.
constexpr uint32_t kFloatCountLimit = uint32_t(1) << 24;
// Bits of +inf: non-negative floats below it are finite, and their bits
// order them as integers do.
constexpr uint32_t kInfinityBits = 0x7f800000u;
constexpr uint32_t kNegativeZeroBits = 0x80000000u;

struct Sample {
    float rgb[3];
};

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

// The bin of a product: truncated toward zero; a not-finite product counts
// in bin 0; any other product outside 0..309 is not counted (a negative
// fraction truncates to 0 and counts there).
inline int binOf(double product) {
    if (product > -1.0 && product < static_cast<double>(binCount)) return static_cast<int>(product);
    return std::isfinite(product) ? kNotCounted : 0;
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
    const int count = left < kBatch ? static_cast<int>(left) : kBatch;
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
}

// The per-pixel average of the three unclamped channels.
inline float averageOf(const Sample& sample) {
    return static_cast<float>((static_cast<double>(sample.rgb[0]) + sample.rgb[1] + sample.rgb[2]) / 3.0);
}

// What the HDR scan gathers.
struct Scan {
    // The largest finite clamped channel value so far (0.0 while none was
    // above zero).
    float peak = 0.0f;
    // While no finite clamped value has been above zero, the running peak
    // is the last zero met, which is -0.0 when that was a -0.0 channel (the
    // only value that stays -0.0 when clamped).
    bool peakNegativeZero = false;
    bool averaged = false;
    float high = 0.0f;
    float low = 0.0f;
};

// The largest finite clamped value of `values`, at least `peak`.
float largestFinite(const float* values, int count, float peak) {
    int i = 0;
#if defined(__SSE2__)
    // Clamping by max(v, 0) also takes NaN to 0; +inf is then masked out.
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 largest = _mm_set1_ps(peak);
    for (; i + 4 <= count; i += 4) {
        const __m128 clamped = _mm_max_ps(_mm_loadu_ps(values + i), zero);
        largest = _mm_max_ps(largest, _mm_and_ps(clamped, _mm_cmplt_ps(clamped, infinity)));
    }
    largest = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
    largest = _mm_max_ss(largest, _mm_shuffle_ps(largest, largest, 1));
    peak = _mm_cvtss_f32(largest);
#endif
    uint32_t peakBits = bitsOf(peak);
    for (; i < count; ++i) {
        // Sign set (negatives, -0.0) clamps to zero; at or above +inf's bits
        // (+inf, NaN) is not finite.
        const uint32_t bits = bitsOf(values[i]);
        const uint32_t candidate = bits < kInfinityBits ? bits : 0u;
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

// Takes the samples from `done` to `count` into the peak and the largest
// and smallest finite sums a vector loop gathered over the samples before
// them, then folds the batch's averages into the scan (see scanFast).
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

// The largest finite clamped value of the batch and the same fold of its
// averages as averageExtremesInOrder, by value, in one sweep. An average is
// float((r + g + b) / 3.0), which never decreases as the double sum r + g + b
// grows, so the largest and smallest averages are those of the largest and
// smallest sums, and only those two are divided. An average is finite
// exactly when its sum is: a sum of three floats cannot overflow a double,
// and a third of it lies within the float range. The values agree with the
// ordered fold; their bits too, except that a zero result may differ in
// sign. Returns false where this is not built, touching nothing.
bool scanFast(const Sample* batch, int count, Scan* scan) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinityF = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d negativeInfinity = _mm_set1_pd(-std::numeric_limits<double>::infinity());
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    __m128 peak0 = _mm_set1_ps(scan->peak), peak1 = peak0, peak2 = peak0;
    __m128d largest = negativeInfinity;
    __m128d smallest = infinity;
    // The largest finite clamped value: clamping by max(v, 0) also takes NaN
    // to 0; +inf is then masked out.
    auto largestOf = [&](__m128 values, __m128 peak) {
        const __m128 clamped = _mm_max_ps(values, zero);
        return _mm_max_ps(peak, _mm_and_ps(clamped, _mm_cmplt_ps(clamped, infinityF)));
    };
    // Folds two sums in; a sum that is not finite takes part as -inf in the
    // largest and +inf in the smallest, which changes neither.
    auto fold = [&](__m128d sum) {
        const __m128d finite = _mm_cmplt_pd(_mm_and_pd(sum, magnitude), infinity);
        const __m128d kept = _mm_and_pd(finite, sum);
        largest = _mm_max_pd(largest, _mm_or_pd(kept, _mm_andnot_pd(finite, negativeInfinity)));
        smallest = _mm_min_pd(smallest, _mm_or_pd(kept, _mm_andnot_pd(finite, infinity)));
    };
    const float* values = batch[0].rgb;
    int i = 0;
    for (; i + 4 <= count; i += 4, values += 12) {
        // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, as doubles in pairs.
        const __m128 v0 = _mm_loadu_ps(values);
        const __m128 v1 = _mm_loadu_ps(values + 4);
        const __m128 v2 = _mm_loadu_ps(values + 8);
        peak0 = largestOf(v0, peak0);
        peak1 = largestOf(v1, peak1);
        peak2 = largestOf(v2, peak2);
        const __m128d r0g0 = _mm_cvtps_pd(v0), b0r1 = _mm_cvtps_pd(_mm_movehl_ps(v0, v0));
        const __m128d g1b1 = _mm_cvtps_pd(v1), r2g2 = _mm_cvtps_pd(_mm_movehl_ps(v1, v1));
        const __m128d b2r3 = _mm_cvtps_pd(v2), g3b3 = _mm_cvtps_pd(_mm_movehl_ps(v2, v2));
        fold(_mm_add_pd(_mm_add_pd(_mm_shuffle_pd(r0g0, b0r1, 2), _mm_shuffle_pd(r0g0, g1b1, 1)),
                        _mm_shuffle_pd(b0r1, g1b1, 2)));
        fold(_mm_add_pd(_mm_add_pd(_mm_shuffle_pd(r2g2, b2r3, 2), _mm_shuffle_pd(r2g2, g3b3, 1)),
                        _mm_shuffle_pd(b2r3, g3b3, 2)));
    }
    __m128 peak = _mm_max_ps(_mm_max_ps(peak0, peak1), peak2);
    peak = _mm_max_ps(peak, _mm_movehl_ps(peak, peak));
    peak = _mm_max_ss(peak, _mm_shuffle_ps(peak, peak, 1));
    const double high = _mm_cvtsd_f64(_mm_max_sd(largest, _mm_unpackhi_pd(largest, largest)));
    const double low = _mm_cvtsd_f64(_mm_min_sd(smallest, _mm_unpackhi_pd(smallest, smallest)));
    finishScan(batch, i, count, _mm_cvtss_f32(peak), high, low, scan);
    return true;
#else
    (void)batch;
    (void)count;
    (void)scan;
    return false;
#endif
}

#if defined(__x86_64__)
// scanFast with AVX2: the three channels of four samples are gathered into
// one vector each, so that four sums are made, in the same order
// ((r + g) + b in double), and folded per step. The peak works on the bits:
// a non-negative finite float orders as its bits do as an integer, a value
// with the sign set is a negative integer that the maximum with the running
// peak (never below +0.0) discards, and the bits of +inf and NaN are masked
// to +0.0.
__attribute__((target("avx2"))) void scanFastAvx2(const Sample* batch, int count, Scan* scan) {
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d negativeInfinity = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m128i infinityBits = _mm_set1_epi32(static_cast<int32_t>(kInfinityBits));
    __m128i peak = _mm_set1_epi32(static_cast<int32_t>(bitsOf(scan->peak)));
    __m256d largest = negativeInfinity;
    __m256d smallest = infinity;
    auto finiteBits = [&](__m128 values) {
        const __m128i bits = _mm_castps_si128(values);
        return _mm_and_si128(bits, _mm_cmpgt_epi32(infinityBits, bits));
    };
    const float* values = batch[0].rgb;
    int i = 0;
    for (; i + 4 <= count; i += 4, values += 12) {
        // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3
        const __m128 v0 = _mm_loadu_ps(values);
        const __m128 v1 = _mm_loadu_ps(values + 4);
        const __m128 v2 = _mm_loadu_ps(values + 8);
        peak = _mm_max_epi32(peak, _mm_max_epi32(finiteBits(v0), _mm_max_epi32(finiteBits(v1), finiteBits(v2))));
        // r0 r3 r2 r1, g1 g0 g3 g2, b2 b1 b0 b3, then each in order.
        const __m128 r = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x4), v2, 0x2);
        const __m128 g = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x9), v2, 0x4);
        const __m128 b = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x2), v2, 0x9);
        const __m256d red = _mm256_cvtps_pd(_mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 2, 3, 0)));
        const __m256d green = _mm256_cvtps_pd(_mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256d blue = _mm256_cvtps_pd(_mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 1, 2)));
        const __m256d sum = _mm256_add_pd(_mm256_add_pd(red, green), blue);
        // A sum that is not finite takes part as -inf in the largest and
        // +inf in the smallest, which changes neither.
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(sum, magnitude), infinity, _CMP_LT_OQ);
        largest = _mm256_max_pd(largest, _mm256_blendv_pd(negativeInfinity, sum, finite));
        smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(infinity, sum, finite));
    }
    peak = _mm_max_epi32(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(1, 0, 3, 2)));
    peak = _mm_max_epi32(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(2, 3, 0, 1)));
    __m128d high = _mm_max_pd(_mm256_castpd256_pd128(largest), _mm256_extractf128_pd(largest, 1));
    __m128d low = _mm_min_pd(_mm256_castpd256_pd128(smallest), _mm256_extractf128_pd(smallest, 1));
    high = _mm_max_sd(high, _mm_unpackhi_pd(high, high));
    low = _mm_min_sd(low, _mm_unpackhi_pd(low, low));
    finishScan(batch, i, count, floatOf(static_cast<uint32_t>(_mm_cvtsi128_si32(peak))), _mm_cvtsd_f64(high),
               _mm_cvtsd_f64(low), scan);
}
#endif

void scanBatch(const Sample* batch, int count, HistogramKernel kernel, Scan* scan) {
    // The channels of the batch as one run of floats.
    const float* values = batch[0].rgb;
    const int valueCount = 3 * count;
    const float high = scan->high;
    const float low = scan->low;
    const bool averaged = scan->averaged;
#if defined(__x86_64__)
    const bool fast =
        kernel == HistogramKernel::Avx2 ? (scanFastAvx2(batch, count, scan), true) : scanFast(batch, count, scan);
#else
    (void)kernel;
    const bool fast = scanFast(batch, count, scan);
#endif
    if (!fast) scan->peak = largestFinite(values, valueCount, scan->peak);
    if (scan->peak == 0.0f) {
        // Nothing above zero yet: the sign of the last finite zero decides.
        for (int i = 0; i < valueCount; ++i) {
            if (values[i] <= 0.0f) scan->peakNegativeZero = bitsOf(values[i]) == kNegativeZeroBits;
        }
    }
    // Largest and smallest finite average; on a tie the later one is taken,
    // which only shows between 0.0 and -0.0. So a zero result is taken again
    // one sample at a time, in order.
    if (fast && scan->high != 0.0f && scan->low != 0.0f) return;
    scan->high = high;
    scan->low = low;
    scan->averaged = averaged;
    averageExtremesInOrder(batch, count, scan);
}

// The bins as integer counts: kCopies copies of three channels, each with a
// slot for samples that are not counted.
struct Counts {
    uint32_t slots[kCopies * 3 * kSlots];
    // Samples counted since the copies were last folded into the first.
    uint32_t sinceFold;
};

// Folding the copies into the first this often keeps every count below
// 2^25, however many samples an image has.
constexpr uint32_t kFoldEvery = kFloatCountLimit;

// Adds the other copies into the first, saturated at 2^24: as exact as
// summing once at the end, since a count that reached 2^24 stays there.
void foldCounts(Counts* counts) {
    for (int i = 0; i < 3 * kSlots; ++i) {
        uint32_t total = 0;
        for (int copy = 0; copy < kCopies; ++copy) {
            total += counts->slots[copy * 3 * kSlots + i];
            counts->slots[copy * 3 * kSlots + i] = 0;
        }
        counts->slots[i] = total < kFloatCountLimit ? total : kFloatCountLimit;
    }
    counts->sinceFold = 0;
}

// How the samples map to bins. The product value x valueScale x multiplier
// is taken as value x (valueScale x multiplier): the product of two floats
// is exact in double, so either way the double result is the exact product
// of the three rounded once.
struct Binning {
    double scale;  // valueScale x multiplier
    bool shift;    // add offset to every value first
    float offset;
};

// Counts sample `sample` (its index in the batch) of channel c with value v.
template <bool shift>
inline void countValue(float value, int sample, int c, const Binning& binning, Counts* counts) {
    if (shift) value = value + binning.offset;
    const float clamped = value < 0.0f ? 0.0f : value;
    counts->slots[((sample % kCopies) * 3 + c) * kSlots + binOf(clamped * binning.scale)] += 1;
}

template <bool shift>
void binBatch(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    int i = 0;
#if defined(__SSE2__)
    // Four samples (twelve values) at a time: sample k of the four goes to
    // copy k, so value j lands in slot offset[j] + its bin.
    static_assert(kCopies == 4, "four samples per step, one per copy");
    const __m128 zero = _mm_setzero_ps();
    const __m128 offset = _mm_set1_ps(binning.offset);
    const __m128d scale = _mm_set1_pd(binning.scale);
    const __m128i signBit = _mm_set1_epi32(INT32_MIN);
    const __m128i lastBin = _mm_set1_epi32(INT32_MIN + binCount - 1);
    for (; i + 4 <= count; i += 4) {
        const float* values = batch[i].rgb;
        alignas(16) int32_t bins[12];
        int outside = 0;
        for (int q = 0; q < 3; ++q) {
            __m128 v = _mm_loadu_ps(values + 4 * q);
            if (shift) v = _mm_add_ps(v, offset);
            // max(v, 0) clamps below zero; it also takes NaN to 0, whose
            // product lands in bin 0 as NaN's would.
            v = _mm_max_ps(v, zero);
            const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(v), scale));
            const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale));
            const __m128i index = _mm_unpacklo_epi64(low, high);
            // Truncation gives 0..309 exactly for products in (-1, 310), and
            // something else for every other product (INT32_MIN for those
            // not finite or too large to convert): compared unsigned (sign
            // bit flipped, then signed), anything above 309.
            const __m128i beyond = _mm_cmpgt_epi32(_mm_xor_si128(index, signBit), lastBin);
            outside |= _mm_movemask_epi8(beyond);
            _mm_store_si128(reinterpret_cast<__m128i*>(bins + 4 * q), index);
        }
        if (outside) {
            // Rare: a product outside 0..310 or not finite; count one by one.
            for (int j = 0; j < 12; ++j) countValue<shift>(values[j], i + j / 3, j % 3, binning, counts);
            continue;
        }
        // Value j is channel j % 3 of sample j / 3, which goes to copy j / 3:
        // its slots begin at j * kSlots.
        uint32_t* slots = counts->slots;
#pragma GCC unroll 12
        for (int j = 0; j < 12; ++j) slots[j * kSlots + bins[j]] += 1;
    }
#endif
    for (; i < count; ++i) {
        for (int c = 0; c < 3; ++c) countValue<shift>(batch[i].rgb[c], i, c, binning, counts);
    }
}

#if defined(__x86_64__)
// binBatch with AVX2: four values converted, scaled and truncated per step,
// and no branch per step. Only for a finite scale, so that the one product
// that is not finite is that of a +inf value.
template <bool shift>
__attribute__((target("avx2"))) void binBatchAvx2(const Sample* batch, int count, const Binning& binning,
                                                  Counts* counts) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 offset = _mm_set1_ps(binning.offset);
    const __m256d scale = _mm256_set1_pd(binning.scale);
    const __m128i notCounted = _mm_set1_epi32(kNotCounted);
    // Value j of four samples is channel j % 3 of sample j / 3, which goes to
    // copy j / 3: its slots begin at j * kSlots.
    const __m128i first = _mm_setr_epi32(0, kSlots, 2 * kSlots, 3 * kSlots);
    const __m128i step = _mm_set1_epi32(4 * kSlots);
    uint32_t* slots = counts->slots;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const float* values = batch[i].rgb;
        alignas(16) int32_t at[12];
        __m128i base = first;
#pragma GCC unroll 3
        for (int q = 0; q < 3; ++q, base = _mm_add_epi32(base, step)) {
            __m128 v = _mm_loadu_ps(values + 4 * q);
            if (shift) v = _mm_add_ps(v, offset);
            // max(v, 0) clamps below zero and takes NaN to 0, whose product
            // lands in bin 0 as NaN's would.
            v = _mm_max_ps(v, zero);
            const __m128i finite = _mm_castps_si128(_mm_cmplt_ps(v, infinity));
            // Truncation gives 0..309 exactly for products in (-1, 310), and
            // as unsigned something above 309 for every other finite product
            // (INT32_MIN for those too large to convert): the minimum with
            // 310 sends them all to the slot not counted. A +inf value goes
            // to bin 0.
            const __m128i index = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(v), scale));
            const __m128i bin = _mm_and_si128(_mm_min_epu32(index, notCounted), finite);
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * q), _mm_add_epi32(bin, base));
        }
#pragma GCC unroll 12
        for (int j = 0; j < 12; ++j) slots[at[j]] += 1;
    }
    for (; i < count; ++i) {
        for (int c = 0; c < 3; ++c) countValue<shift>(batch[i].rgb[c], i, c, binning, counts);
    }
}
#endif

// The folded counts of a channel as float bins; returns the largest bin.
float finishChannel(const Counts& counts, int channel, float* bins) {
    float peak = 0.0f;
    for (int i = 0; i < binCount; ++i) {
        bins[i] = static_cast<float>(counts.slots[channel * kSlots + i]);
        if (bins[i] >= peak) peak = bins[i];
    }
    return peak;
}

// Counts the samples of one batch with the kernel asked for.
void binRow(const Sample* batch, int count, const Binning& binning, HistogramKernel kernel, Counts* counts) {
#if defined(__x86_64__)
    if (kernel == HistogramKernel::Avx2 && std::isfinite(binning.scale)) {
        if (binning.shift)
            binBatchAvx2<true>(batch, count, binning, counts);
        else
            binBatchAvx2<false>(batch, count, binning, counts);
        return;
    }
#else
    (void)kernel;
#endif
    if (binning.shift)
        binBatch<true>(batch, count, binning, counts);
    else
        binBatch<false>(batch, count, binning, counts);
}

}  // namespace

bool histogramKernelAvailable(HistogramKernel kernel) {
    switch (kernel) {
    case HistogramKernel::Baseline: return true;
    case HistogramKernel::Avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

void computeHistogram(void) {
    computeHistogramWith(histogramKernelAvailable(HistogramKernel::Avx2) ? HistogramKernel::Avx2
                                                                         : HistogramKernel::Baseline);
}

void computeHistogramWith(HistogramKernel kernel) {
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

    Sample batch[kBatch];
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
                scanBatch(batch, count, kernel, &scan);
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
    const Binning binning{static_cast<double>(s.valueScale) * multiplier, s.recalcZoom != 0, s.xOffset};
    for (long long y = 0; y < height; y += stepY) {
        for (long long x = 0; x < width;) {
            const int count = fetchBatch(list, image, static_cast<int>(y), &x, width, stepX, batch);
            binRow(batch, count, binning, kernel, &counts);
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
