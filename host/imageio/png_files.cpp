#include "host/imageio/png_files.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace standin {

bool savePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba,
             std::string* error) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        *error = path + ": no picture to save";
        return false;
    }
    // Open the file ourselves first: stb reports no reason when it fails.
    FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) {
        *error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    std::fclose(probe);
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        std::remove(path.c_str());
        *error = path + ": writing the PNG failed";
        return false;
    }
    return true;
}

}  // namespace standin
