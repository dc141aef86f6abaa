// Limits on what image files may cost, checked from a file's header before
// any pixel memory is taken: a per-image pixel limit and a memory budget for
// all images one command holds.
#ifndef HOST_IMAGEIO_IMAGE_LIMITS_H
#define HOST_IMAGEIO_IMAGE_LIMITS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/imageio/float_image.h"

namespace standin {

// Defaults: 2^28 pixels per image (16384 x 16384) and 4 GiB of float RGBA
// (16 bytes a pixel) for all images of a command.
constexpr uint64_t kDefaultMaxPixels = kMaxImagePixels;
constexpr uint64_t kDefaultMemoryBudget = uint64_t(4) << 30;
// CPU seconds a decode may take for a small file (see DecodeClock).
constexpr double kDefaultDecodeSeconds = 2.0;

struct ImageLimits {
    uint64_t maxPixels = kDefaultMaxPixels;
    uint64_t memoryBudget = kDefaultMemoryBudget;
};

// What one read may use: the limits, and the bytes of images already held
// (which count against the budget).
struct ImageReadOptions {
    ImageLimits limits;
    uint64_t memoryInUse = 0;
    // CPU seconds a decode may take, plus as much per MiB of file and per
    // 16 Mi pixels of image; 0 stops every decode at its first check.
    double decodeSeconds = kDefaultDecodeSeconds;
    // Bytes still free in the budget.
    uint64_t memoryLeft() const { return memoryInUse >= limits.memoryBudget ? 0 : limits.memoryBudget - memoryInUse; }
};

// The limits of this process: the defaults, or what the program's
// --max-pixels and --memory-budget options set.
ImageLimits& processImageLimits();

// Checks a size claimed by a file's header: width and height of 1 or more,
// no more pixels than the limit, float RGBA within the budget left. False
// with the reason (without the file name) otherwise.
bool checkImageSize(int64_t width, int64_t height, const ImageReadOptions& options, std::string* reason);

// Reads a count ("268435456") or a byte size with an optional K, M, G or T
// suffix (powers of 1024: "4G", "512M"). False unless it is a whole number
// from 1 to 2^62.
bool parseLimitValue(const std::string& text, bool bytes, uint64_t* value);

// Takes --max-pixels N and --memory-budget SIZE out of a command's
// arguments into *limits. False with a usage message on a bad value.
bool takeLimitOptions(std::vector<std::string>* args, ImageLimits* limits, std::string* error);

}  // namespace standin

#endif
