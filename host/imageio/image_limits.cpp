/*
 * Keeps the process's image limits and applies them to each read. checkImageSize tests a header's
 * width and height against the pixel limit and the bytes left in the memory budget.
 * takeLimitOptions pulls --max-pixels and --memory-budget out of a command's arguments, using
 * parseLimitValue, into an ImageLimits. Reasons and messages are plain text for the caller to
 * complete.
 */
#include "host/imageio/image_limits.h"

#include <cctype>
#include <vector>

namespace standin {

// A function-local static built with the defaults on the first call; every caller shares, and may
// change, this one object.
ImageLimits& processImageLimits() {
    static ImageLimits limits;
    return limits;
}

namespace {

// Bytes in KiB below 1 MiB, else in MiB, rounded up.
std::string megabytes(uint64_t bytes) {
    // Both branches round up: 1500 bytes gives (1500 + 1023) >> 10 = 2 KiB, and one byte over 3
    // MiB gives 4 MiB.
    if (bytes < (1u << 20)) return std::to_string((bytes + 1023) >> 10) + " KiB";
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

}  // namespace

bool checkImageSize(int64_t width, int64_t height, const ImageReadOptions& options, std::string* reason) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) {
        *reason = "no pixels (" + size + ")";
        return false;
    }
    // Both are at most 2^31 here in practice; guard the product anyway.
    if (width > (int64_t(1) << 31) || height > (int64_t(1) << 31) ||
        uint64_t(width) * uint64_t(height) > options.limits.maxPixels) {
        *reason = "image too large (" + size + ", over the limit of " + std::to_string(options.limits.maxPixels) +
                  " pixels; --max-pixels raises it)";
        return false;
    }
    // Float RGBA costs 16 bytes a pixel, so 1000 x 1000 needs 16,000,000 bytes, about 16 MiB.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4 * sizeof(float);
    // memoryLeft is 0 once the images in use reach the budget, so every image fails here from then
    // on.
    if (bytes > options.memoryLeft()) {
        *reason = "image too large for the memory budget (" + size + " needs " + megabytes(bytes) + ", " +
                  megabytes(options.memoryLeft()) + " of " + megabytes(options.limits.memoryBudget) +
                  " left; --memory-budget raises it)";
        return false;
    }
    return true;
}

bool parseLimitValue(const std::string& text, bool bytes, uint64_t* value) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // An empty run of digits fails before stoull sees it. At most 19 digits keeps the number below
    // 2^64, so stoull cannot go out of range.
    if (digits == 0 || digits > 19) return false;
    uint64_t number = std::stoull(text.substr(0, digits));
    int shift = 0;
    const std::string suffix = text.substr(digits);
    if (!suffix.empty()) {
        // Counts of pixels take no suffix, and a suffix must be exactly one letter.
        if (!bytes || suffix.size() != 1) return false;
        const std::string units = "KMGT";
        size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0]))));
        if (unit == std::string::npos) return false;
        // K is at index 0, so it gives a shift of 10, and T gives 40; "512M" becomes 512 << 20.
        shift = 10 * static_cast<int>(unit + 1);
    }
    const uint64_t most = uint64_t(1) << 62;
    // Comparing against 2^62 shifted right keeps number << shift at most 2^62 without overflowing;
    // "4G" passes as 4 and becomes 2^32, and "0" fails.
    if (number < 1 || number > (most >> shift)) return false;
    *value = number << shift;
    return true;
}

bool takeLimitOptions(std::vector<std::string>* args, ImageLimits* limits, std::string* error) {
    // Other words are kept in order in rest, and *args is replaced only after every option has
    // parsed, so a failure leaves it unchanged. A repeated option overwrites the earlier value.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args->size(); ++i) {
        const std::string& word = (*args)[i];
        const bool pixels = word == "--max-pixels";
        if (!pixels && word != "--memory-budget") {
            rest.push_back(word);
            continue;
        }
        if (i + 1 >= args->size()) {
            *error = word + " needs a value";
            return false;
        }
        // The pre-increment consumes the value, so it is not kept among the remaining arguments.
        const std::string& text = (*args)[++i];
        if (!parseLimitValue(text, !pixels, pixels ? &limits->maxPixels : &limits->memoryBudget)) {
            *error = word + " \"" + text + "\": " +
                     (pixels ? "give a whole number of pixels, 1 or more"
                             : "give a size in bytes, 1 or more, with K, M, G or T for powers of 1024");
            return false;
        }
    }
    *args = std::move(rest);
    return true;
}

}  // namespace standin
