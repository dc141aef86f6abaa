// The AVX2 kernel: four channel values converted, scaled and truncated per
// step with no branch, and the scan's sums four at a time. This file alone
// is compiled for AVX2; histogram.cpp calls it only on a processor that has
// it. So nothing here is an inline function another file could share (the
// linker would keep one copy for all), and nothing runs at load time.
#include <immintrin.h>

#include <cstdint>

#include "viewer/histogram_kernels.h"

namespace histogram {

namespace {

// As the SSE2 kernel's scan, with the three channels of four samples
// gathered into one vector each, so that four sums are made, in the same
// order ((r + g) + b in double), and folded per step. The peak works on the
// bits: a non-negative finite float orders as its bits do as an integer, a
// value with the sign set is a negative integer that the maximum with the
// running peak (never below +0.0) discards, and the bits of +inf and NaN are
// masked to +0.0.
void scanAvx2(const Sample* batch, int count, Scan* scan) {
    const __m256d infinity = _mm256_set1_pd(__builtin_inf());
    const __m256d negativeInfinity = _mm256_set1_pd(-__builtin_inf());
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m128i infinityBits = _mm_set1_epi32(static_cast<int32_t>(kInfinityBits));
    __m128i peak = _mm_castps_si128(_mm_set1_ps(scan->peak));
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
    finishScan(batch, i, count, _mm_cvtss_f32(_mm_castsi128_ps(peak)), _mm_cvtsd_f64(high), _mm_cvtsd_f64(low), scan);
}

// Only for a finite scale, so that the one product that is not finite is
// that of a +inf value.
template <bool shift>
void binAvx2(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 infinity = _mm_set1_ps(__builtin_inff());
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
    binScalar(batch + i, count - i, binning, counts);
}

void binAnyAvx2(const Sample* batch, int count, const Binning& binning, Counts* counts) {
    if (!binning.finiteScale)
        binScalar(batch, count, binning, counts);
    else if (binning.shift)
        binAvx2<true>(batch, count, binning, counts);
    else
        binAvx2<false>(batch, count, binning, counts);
}

}  // namespace

const KernelOps kAvx2Kernel = {scanAvx2, binAnyAvx2};

}  // namespace histogram
