#include "host/window/upload_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace standin {

namespace {

// Finite values beyond what a half float holds are shown as its largest,
// never as an infinity.
constexpr float kHalfMax = 65504.0f;

// A float's nearest half float (ties to even). The values passed are
// finite and within the half float's range, so no infinity or NaN needs
// encoding; a texture uploaded as half floats is stored as it is given.
uint16_t toHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    bits &= 0x7fffffffu;
    if (bits < (113u << 23)) {
        // Subnormal or zero: the float addition rounds the mantissa.
        constexpr uint32_t kDenormMagicBits = ((127u - 15u) + (23u - 10u) + 1u) << 23;
        float magic;
        std::memcpy(&magic, &kDenormMagicBits, sizeof magic);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        f += magic;
        std::memcpy(&bits, &f, sizeof bits);
        return static_cast<uint16_t>(sign | (bits - kDenormMagicBits));
    }
    const uint32_t odd = (bits >> 13) & 1u;
    bits += (static_cast<uint32_t>(15 - 127) << 23) + 0xfffu + odd;
    return static_cast<uint16_t>(sign | (bits >> 13));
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

void convertRows(const FloatImage& image, int y0, int rows, uint16_t* out) {
    const float* in = &image.rgba[static_cast<size_t>(y0) * image.width * 4];
    const size_t count = static_cast<size_t>(rows) * image.width;
    for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
        const PixelClass kind = pixelClass(in);
        for (int c = 0; c < 3; ++c)
            out[c] = toHalf(std::isfinite(in[c]) ? std::clamp(in[c], -kHalfMax, kHalfMax) : 0.0f);
        out[3] = toHalf(static_cast<float>(kind));
    }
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
