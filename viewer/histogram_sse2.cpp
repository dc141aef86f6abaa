// The SSE2 kernel: four samples (twelve channel values) per step, in the
// lanes of 128-bit vectors. x86-64 always has SSE2.
#include <emmintrin.h>

#include <cstdint>
#include <limits>

#include "viewer/histogram_kernels.h"

namespace histogram {

namespace {

// The largest finite clamped value and the largest and smallest finite
// averages of the batch, by value, in one sweep. An average is
// float((r + g + b) / 3.0), which never decreases as the double sum r + g + b
// grows, so the largest and smallest averages are those of the largest and
// smallest sums, and only those two are divided. An average is finite
// exactly when its sum is: a sum of three floats cannot overflow a double,
// and a third of it lies within the float range.
void scanSse2(const Sample* batch, int count, Scan* scan) {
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
}

template <bool shift>
void binSse2(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    // Four samples (twelve values) at a time: sample k of the four goes to
    // copy k, so value j lands in slot offset[j] + its bin.
    static_assert(kCopies == 4, "four samples per step, one per copy");
    const __m128 zero = _mm_setzero_ps();
    const __m128 offset = _mm_set1_ps(binning.offset);
    const __m128d scale = _mm_set1_pd(binning.scale);
    const __m128i signBit = _mm_set1_epi32(INT32_MIN);
    const __m128i lastBin = _mm_set1_epi32(INT32_MIN + binCount - 1);
    int i = 0;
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
            // Rare: a product outside 0..309 or not finite; count one by one.
            binScalar(batch + i, 4, binning, counts);
            continue;
        }
        // Value j is channel j % 3 of sample j / 3, which goes to copy j / 3:
        // its slots begin at j * kSlots.
        uint32_t* slots = counts->slots;
#pragma GCC unroll 12
        for (int j = 0; j < 12; ++j) slots[j * kSlots + bins[j]] += 1;
    }
    binScalar(batch + i, count - i, binning, counts);
}

void binAnySse2(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    if (binning.shift)
        binSse2<true>(batch, count, binning, counts);
    else
        binSse2<false>(batch, count, binning, counts);
}

}  // namespace

const KernelOps kSse2Kernel = {scanSse2, binAnySse2};

}  // namespace histogram
