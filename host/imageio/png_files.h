// PNG pictures the host writes: panel pictures and window screenshots.
#ifndef HOST_IMAGEIO_PNG_FILES_H
#define HOST_IMAGEIO_PNG_FILES_H

#include <string>
#include <vector>

namespace standin {

// Saves an RGBA8 picture (rows top first) as PNG. False with
// "<path>: <reason>" on failure; a failed write leaves no file behind.
bool savePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba,
             std::string* error);

}  // namespace standin

#endif
