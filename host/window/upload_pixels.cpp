#include "host/window/upload_pixels.h"

#include <algorithm>
#include <cmath>

#include <Imath/half.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace standin {

namespace {

// Finite values beyond what a half float holds are shown as its largest,
// never as an infinity.
constexpr float kHalfMax = 65504.0f;

// A float's nearest half float (ties to even), by Imath, which OpenEXR
// brings. The values passed are finite and within the half float's range,
// so no infinity or NaN needs encoding.
uint16_t toHalf(float value) {
    return imath_float_to_half(value);
}

}  // namespace

PixelClass pixelClass(const float* rgba) {
    bool posInf = false, negInf = false, negative = false;
    for (int c = 0; c < 3; ++c) {
        const float v = rgba[c];
        if (std::isnan(v)) return PixelClass::Nan;
        posInf |= std::isinf(v) && v > 0.0f;
        negInf |= std::isinf(v) && v < 0.0f;
        negative |= v < 0.0f;
    }
    if (posInf) return PixelClass::PosInf;
    if (negInf) return PixelClass::NegInf;
    return negative ? PixelClass::Negative : PixelClass::Finite;
}

namespace {

void convertPixels(const float* in, size_t count, uint16_t* out) {
    for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
        const PixelClass kind = pixelClass(in);
        for (int c = 0; c < 3; ++c)
            out[c] = toHalf(std::isfinite(in[c]) ? std::clamp(in[c], -kHalfMax, kHalfMax) : 0.0f);
        out[3] = toHalf(static_cast<float>(kind));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the processor's own conversion, four values at once (it
// rounds to nearest even, as toHalf does).
__attribute__((target("f16c,sse4.1"))) void convertPixelsF16c(const float* in, size_t count, uint16_t* out) {
    const __m128 zero = _mm_setzero_ps(), most = _mm_set1_ps(kHalfMax), least = _mm_set1_ps(-kHalfMax);
    for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
        const __m128 value = _mm_loadu_ps(in);
        // x - x is 0 for a finite x, NaN for NaN and the infinities.
        const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(value, value), zero);
        const bool ordinary =
            (_mm_movemask_ps(finite) & 7) == 7 && (_mm_movemask_ps(_mm_cmplt_ps(value, zero)) & 7) == 0;
        const float kind = ordinary ? 0.0f : static_cast<float>(pixelClass(in));
        __m128 half = _mm_and_ps(_mm_min_ps(_mm_max_ps(value, least), most), finite);
        half = _mm_blend_ps(half, _mm_set1_ps(kind), 0x8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtps_ph(half, _MM_FROUND_TO_NEAREST_INT));
    }
}
#endif

}  // namespace

void convertRows(const FloatImage& image, int y0, int rows, uint16_t* out) {
    const float* in = &image.rgba[static_cast<size_t>(y0) * image.width * 4];
    const size_t count = static_cast<size_t>(rows) * image.width;
#if defined(__x86_64__) || defined(__i386__)
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("sse4.1");
    if (f16c) return convertPixelsF16c(in, count, out);
#endif
    convertPixels(in, count, out);
}

UploadBands convertForUpload(const FloatImage& image) {
    UploadBands converted;
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return converted;
    converted.width = image.width;
    converted.height = image.height;
    converted.bands.resize(static_cast<size_t>(uploadBandCount(image.height)));
    for (size_t b = 0; b < converted.bands.size(); ++b) {
        const int y0 = static_cast<int>(b) * kUploadBandRows;
        const int rows = std::min(kUploadBandRows, image.height - y0);
        converted.bands[b].resize(static_cast<size_t>(rows) * image.width * 4);
        convertRows(image, y0, rows, converted.bands[b].data());
    }
    return converted;
}

}  // namespace standin
