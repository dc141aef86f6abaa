// libFuzzer target for one image decoder, chosen at build time by
// FUZZ_FORMAT (png, jpeg, tiff, hdr, exr). Limits are small so that libFuzzer's
// memory and time limits catch any decoder that takes more than its input
// justifies; a decoded image must be whole and the size it claims. An input
// that runs into the decoders' CPU-time bound is a finding too: the checks
// made from the header should have refused it long before.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"

namespace {

bool decode(const uint8_t* data, size_t size, const standin::ImageReadOptions& options, standin::FloatImage* image,
            std::string* reason) {
#if FUZZ_FORMAT_png
    return standin::decodePng(data, size, options, image, reason);
#elif FUZZ_FORMAT_jpeg
    return standin::decodeJpeg(data, size, options, image, reason);
#elif FUZZ_FORMAT_tiff
    return standin::decodeTiff(data, size, options, image, reason);
#elif FUZZ_FORMAT_hdr
    return standin::decodeHdr(data, size, options, image, reason);
#elif FUZZ_FORMAT_exr
    // The second part by number and a channel by name, then the first part.
    for (const char* select : {"1", "Z"}) {
        standin::FloatImage other;
        std::string otherReason;
        if (standin::decodeExr(data, size, select, options, &other, &otherReason)
                ? other.rgba.size() != size_t(other.width) * other.height * 4
                : otherReason == standin::kTooLongToDecode)
            std::abort();
    }
    return standin::decodeExr(data, size, "", options, image, reason);
#else
#error "FUZZ_FORMAT_<format> not set"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::ImageReadOptions options;
    options.limits.maxPixels = uint64_t(1) << 22;
    options.limits.memoryBudget = uint64_t(256) << 20;
    standin::FloatImage image;
    std::string reason;
    if (decode(data, size, options, &image, &reason)) {
        if (image.width < 1 || image.height < 1 || uint64_t(image.width) * image.height > options.limits.maxPixels ||
            image.rgba.size() != size_t(image.width) * image.height * 4)
            std::abort();
    } else if (reason.empty() || reason == standin::kTooLongToDecode) {
        std::abort();  // every refusal has a reason, and none is a slow decode
    }
    return 0;
}
