#include "host/imageio/image_stats.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "host/imageio/parallel_blocks.h"

namespace standin {

namespace {

// Images of fewer pixels per thread than this are counted on fewer threads.
constexpr size_t kPixelsPerThread = size_t(1) << 20;
// Pixels counted in 32-bit lanes before they are added up.
constexpr size_t kStretch = size_t(1) << 30;

// The counts of one stretch of pixels. The minimum and maximum start at the
// infinities, so they hold the finite values only; a stretch without any
// finite value keeps them, and the counts say so.
struct Counts {
    float minimum[4];
    float maximum[4];
    long long finite[4] = {};
    long long negative[4] = {};
    long long aboveOne[4] = {};

    Counts() {
        std::fill(minimum, minimum + 4, std::numeric_limits<float>::infinity());
        std::fill(maximum, maximum + 4, -std::numeric_limits<float>::infinity());
    }

    void count(const float* rgba, size_t pixels) {
#ifdef __SSE2__
        // The four channels of a pixel in one vector: counts kept as 32-bit
        // lanes for a stretch of pixels at a time, then added up.
        const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        __m128 low = _mm_loadu_ps(minimum), high = _mm_loadu_ps(maximum);
        for (size_t done = 0; done < pixels;) {
            const size_t stretch = std::min(pixels - done, kStretch);
            __m128i finites = _mm_setzero_si128(), negatives = _mm_setzero_si128(), aboveOnes = _mm_setzero_si128();
            for (size_t i = 0; i < stretch; ++i, rgba += 4) {
                const __m128 v = _mm_loadu_ps(rgba);
                // |v| < infinity: false for both infinities and NaN.
                const __m128 isFinite = _mm_cmplt_ps(_mm_and_ps(v, noSign), infinity);
                finites = _mm_sub_epi32(finites, _mm_castps_si128(isFinite));
                negatives = _mm_sub_epi32(negatives, _mm_castps_si128(_mm_and_ps(isFinite, _mm_cmplt_ps(v, zero))));
                aboveOnes = _mm_sub_epi32(aboveOnes, _mm_castps_si128(_mm_and_ps(isFinite, _mm_cmpgt_ps(v, one))));
                // Not-finite values count as the infinities the extremes
                // start at; the earlier of two equal values is kept.
                low = _mm_min_ps(_mm_or_ps(_mm_and_ps(isFinite, v), _mm_andnot_ps(isFinite, infinity)), low);
                high = _mm_max_ps(
                    _mm_or_ps(_mm_and_ps(isFinite, v), _mm_andnot_ps(isFinite, _mm_sub_ps(zero, infinity))), high);
            }
            int32_t lanes[3][4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0]), finites);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1]), negatives);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[2]), aboveOnes);
            for (int c = 0; c < 4; ++c) {
                finite[c] += lanes[0][c];
                negative[c] += lanes[1][c];
                aboveOne[c] += lanes[2][c];
            }
            done += stretch;
        }
        _mm_storeu_ps(minimum, low);
        _mm_storeu_ps(maximum, high);
#else
        for (size_t i = 0; i < pixels; ++i, rgba += 4) {
            for (int c = 0; c < 4; ++c) {
                const float v = rgba[c];
                const bool isFinite = std::isfinite(v);
                finite[c] += isFinite;
                negative[c] += isFinite & (v < 0.0f);
                aboveOne[c] += isFinite & (v > 1.0f);
                minimum[c] = isFinite && v < minimum[c] ? v : minimum[c];
                maximum[c] = isFinite && v > maximum[c] ? v : maximum[c];
            }
        }
#endif
    }

    // Adds the counts of the stretch after this one.
    void add(const Counts& next) {
        for (int c = 0; c < 4; ++c) {
            if (next.minimum[c] < minimum[c]) minimum[c] = next.minimum[c];
            if (next.maximum[c] > maximum[c]) maximum[c] = next.maximum[c];
            finite[c] += next.finite[c];
            negative[c] += next.negative[c];
            aboveOne[c] += next.aboveOne[c];
        }
    }
};

}  // namespace

ImageStats imageStats(const FloatImage& image) {
    ImageStats stats;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (image.rgba.size() < pixels * 4) return stats;
    // Stretches of the image counted on all cores, then added in order.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::max<size_t>(1, std::min(cores, pixels / kPixelsPerThread));
    std::vector<Counts> counts(parts);
    auto countPart = [&](size_t part) {
        const size_t first = pixels * part / parts, end = pixels * (part + 1) / parts;
        counts[part].count(image.rgba.data() + first * 4, end - first);
    };
    runParts(parts, countPart);
    for (size_t part = 1; part < parts; ++part) counts[0].add(counts[part]);
    for (int c = 0; c < 4; ++c) {
        ChannelStats& s = stats.channels[c];
        s.finite = counts[0].finite[c];
        s.notFinite = static_cast<long long>(pixels) - s.finite;
        s.negative = counts[0].negative[c];
        s.aboveOne = counts[0].aboveOne[c];
        if (s.finite > 0) {
            s.minimum = counts[0].minimum[c];
            s.maximum = counts[0].maximum[c];
        }
    }
    return stats;
}

std::string channelStatsLine(const ImageStats& stats, int channel) {
    static const char* const names[] = {"R", "G", "B", "A"};
    const ChannelStats& s = stats.channels[channel & 3];
    char line[160];
    if (s.finite == 0) {
        std::snprintf(line, sizeof line,
                      "%s  min -          max -          negative %lld  above 1 %lld  not finite %lld",
                      names[channel & 3], s.negative, s.aboveOne, s.notFinite);
    } else {
        std::snprintf(line, sizeof line, "%s  min %-12g max %-12g negative %lld  above 1 %lld  not finite %lld",
                      names[channel & 3], s.minimum, s.maximum, s.negative, s.aboveOne, s.notFinite);
    }
    return line;
}

}  // namespace standin
