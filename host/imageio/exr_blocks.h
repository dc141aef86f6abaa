// OpenEXR pixel blocks decoded straight into float RGBA rows through the
// library's core interface, each block once, spread over all cores. Every
// block must decode to exactly the bytes of the lines or tile it covers; a
// block that decodes short is refused, so no pixel is left unwritten.
#ifndef HOST_IMAGEIO_EXR_BLOCKS_H
#define HOST_IMAGEIO_EXR_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/imageio/byte_source.h"
#include "host/imageio/decode_clock.h"
#include "host/imageio/float_image.h"

namespace standin {

// What to read of one part: the channels that become R, G, B and A ("" for
// none; with `grey`, `red` alone fills R, G and B; without `alpha`, A is 1).
struct ExrBlockRequest {
    int part = 0;
    std::string red, green, blue, alpha;
    bool grey = false;
    // The largest side the core reader accepts for an image or a tile.
    int maxSide = 0;
};

enum class ExrBlockResult {
    kRead,
    // The part's compression is one the core library does not decompress
    // (DWAA and DWAB in some versions); nothing usable was read.
    kNotImplemented,
    kFailed,
};

// Reads the part's full-resolution data window into `image` (its size is set
// here; memory is taken in bands as blocks are decoded). The reason on
// kFailed is the whole message ("corrupt OpenEXR file (...)" or the clock's).
ExrBlockResult readExrBlocks(const ByteSource& source, const ExrBlockRequest& request, DecodeClock* clock,
                             FloatImage* image, std::string* reason);

}  // namespace standin

#endif
