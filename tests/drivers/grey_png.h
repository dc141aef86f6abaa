// A small PNG of one grey level, for the tests that rewrite image files.
#ifndef TESTS_DRIVERS_GREY_PNG_H
#define TESTS_DRIVERS_GREY_PNG_H

#include <string>
#include <vector>

#include "host/imageio/png_files.h"

namespace testsupport {

// Writes an 8 x 4 PNG whose pixels are all `grey` (0 to 255); false when
// it cannot be written.
[[nodiscard]] inline bool writeGreyPng(const std::string& path, int grey) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 8 * 4; ++i)
        rgba.insert(rgba.end(), {static_cast<unsigned char>(grey), static_cast<unsigned char>(grey),
                                 static_cast<unsigned char>(grey), 255});
    std::string error;
    return standin::savePng(path, 8, 4, rgba, &error);
}

}  // namespace testsupport

#endif
