// The host's built-in image file loaders: OpenEXR (half and float, any part
// or layer), Radiance HDR, PNG, JPEG and TIFF (8 and 16-bit, float). Every
// file becomes float RGBA; integer formats map 0..max to 0..1, grey becomes
// R, G and B, and a missing alpha is 1.
#ifndef HOST_IMAGEIO_IMAGE_FILES_H
#define HOST_IMAGEIO_IMAGE_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/imageio/float_image.h"
#include "host/imageio/image_limits.h"

namespace standin {

// Reads `path` into *image. "FILE.exr#PART", "FILE.exr#LAYER" and
// "FILE.exr#PART/LAYER" read one part (a number from 0 or a name) or layer of
// an OpenEXR file. On failure returns false and sets *error to
// "<path>: <reason>" (missing, unreadable, truncated, corrupt, too large,
// unsupported). The first form uses the process's limits and no memory in use.
bool readImageFile(const std::string& path, FloatImage* image, std::string* error);
bool readImageFile(const std::string& path, const ImageReadOptions& options, FloatImage* image, std::string* error);

// Decodes a whole image file held in memory, recognised by its first bytes.
// `select` as after '#' above. False with the reason (no file name).
bool decodeImage(const uint8_t* data, size_t size, const std::string& select, const ImageReadOptions& options,
                 FloatImage* image, std::string* reason);

// Writes float RGBA as a 32-bit float OpenEXR file with R, G, B and A.
bool writeExrFile(const std::string& path, const FloatImage& image, std::string* error);

}  // namespace standin

#endif
