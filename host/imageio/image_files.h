// The host's built-in image file loaders: OpenEXR (half and float, RGB and
// RGBA), Radiance HDR, PNG and JPEG. Every file becomes float RGBA; 8-bit
// formats map 0..255 to 0..1, and a missing alpha is 1.
#ifndef HOST_IMAGEIO_IMAGE_FILES_H
#define HOST_IMAGEIO_IMAGE_FILES_H

#include <string>

#include "host/imageio/float_image.h"

namespace standin {

// Reads `path` into *image. On failure returns false and sets *error to
// "<path>: <reason>" (missing, unreadable, truncated, corrupt, unsupported).
bool readImageFile(const std::string& path, FloatImage* image, std::string* error);

// Writes float RGBA as a 32-bit float OpenEXR file with R, G, B and A.
bool writeExrFile(const std::string& path, const FloatImage& image, std::string* error);

}  // namespace standin

#endif
