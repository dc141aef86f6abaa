// The decoders behind readImageFile, one per format, each reading a whole
// file held in memory. They are the entry points the fuzz targets call.
// Each checks the size its header claims (checkImageSize) before taking pixel
// memory, takes that memory as rows arrive (a file that ends early costs only
// what it held), and on failure returns false with the reason, without the
// file name.
#ifndef HOST_IMAGEIO_DECODERS_H
#define HOST_IMAGEIO_DECODERS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/imageio/byte_source.h"
#include "host/imageio/float_image.h"
#include "host/imageio/image_limits.h"

namespace standin {

bool decodePng(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
               std::string* reason);
bool decodeJpeg(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
                std::string* reason);
bool decodeTiff(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
                std::string* reason);
bool decodeHdr(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
               std::string* reason);
// `select` picks what to read of a multi-part or multi-layer file: "" the
// first part's unnamed layer, a part number from 0 or a part name, a layer
// name, or PART/LAYER.
bool decodeExr(const uint8_t* data, size_t size, const std::string& select, const ImageReadOptions& options,
               FloatImage* image, std::string* reason);
// The same, reading the file's bytes as they are needed.
bool decodeExr(const ByteSource& source, const std::string& select, const ImageReadOptions& options, FloatImage* image,
               std::string* reason);

// Makes the memory pages of `bytes` at `data` present (zeroed by the system
// where never written) on all cores at once: first writes to fresh memory
// cost a page fault each, which one thread would otherwise take in turn. A
// hint only; the contents stay as they are.
void prefaultPages(void* data, size_t bytes);

// Rows of float RGBA collected as a decoder produces them. The pixel memory
// grows with the rows that arrived (doubling, capped at the whole image), so
// a file claiming a large size but ending early costs only what it held.
class RowCollector {
public:
    // `setAside`: bytes of rows to make room for at once (never more than
    // the image), so rows are not moved as they arrive. Decoders give what
    // their file's bytes usually decode to, which holds the whole image of
    // most real files and stays small for a small file; the room is only
    // used as rows fill it.
    RowCollector(FloatImage* image, int width, int height, uint64_t setAside = 0) : image_(image) {
        image_->width = width;
        image_->height = height;
        image_->rgba.clear();
        rowFloats_ = size_t(width) * 4;
        total_ = rowFloats_ * size_t(height);
        if (setAside > 0) reserve(size_t(std::min<uint64_t>(total_, setAside / sizeof(float))));
    }
    // Storage for the next `rows` rows, zero-filled; rows top first.
    float* addRows(size_t rows) {
        const size_t used = image_->rgba.size();
        const size_t need = used + rows * rowFloats_;
        if (need > image_->rgba.capacity()) {
            size_t grown = image_->rgba.capacity() * 2;
            if (grown < need) grown = need;
            if (grown > total_) grown = total_ > need ? total_ : need;
            reserve(grown);
        }
        // The rows' pages, and those of the next rows up to a stretch ahead,
        // are made present together.
        if (need > present_) {
            const size_t from = std::max(present_, used);
            present_ = std::min(image_->rgba.capacity(), std::max(need, from + kPresentAhead));
            prefaultPages(image_->rgba.data() + from, (present_ - from) * sizeof(float));
        }
        image_->rgba.resize(need, 0.0f);
        return image_->rgba.data() + used;
    }
    float* addRow() { return addRows(1); }
    // Whether `rows` more rows fit in the room already taken, so adding them
    // moves none of the rows before.
    bool hasRoomFor(size_t rows) const { return image_->rgba.size() + rows * rowFloats_ <= image_->rgba.capacity(); }
    int64_t rowFloats() const { return int64_t(rowFloats_); }
    size_t rowsDone() const { return rowFloats_ ? image_->rgba.size() / rowFloats_ : 0; }

private:
    // Floats made present at once ahead of the rows: 32 MiB.
    static constexpr size_t kPresentAhead = size_t(8) << 20;

    void reserve(size_t floats) {
        if (floats > image_->rgba.capacity()) present_ = image_->rgba.size();  // moved rows are present
        image_->rgba.reserve(floats);
    }

    FloatImage* image_;
    size_t rowFloats_ = 0;
    size_t total_ = 0;
    size_t present_ = 0;  // floats of the storage made present
};

// Grey, grey+alpha, RGB or RGBA samples of one row into float RGBA, each
// sample divided by `scale` (255, 65535, or 1 for float): grey becomes R, G
// and B, a missing alpha is 1. `channels` counts the samples per pixel that
// are read; `stride` the samples per pixel stored.
template <typename T>
void samplesToRgba(const T* samples, int width, int channels, int stride, float scale, float* out) {
    const float inverse = 1.0f / scale;
    for (int x = 0; x < width; ++x, samples += stride, out += 4) {
        if (channels <= 2) {
            out[0] = out[1] = out[2] = float(samples[0]) * inverse;
            out[3] = channels == 2 ? float(samples[1]) * inverse : 1.0f;
        } else {
            out[0] = float(samples[0]) * inverse;
            out[1] = float(samples[1]) * inverse;
            out[2] = float(samples[2]) * inverse;
            out[3] = channels == 4 ? float(samples[3]) * inverse : 1.0f;
        }
    }
}

// How grey, grey+alpha, RGB and RGBA samples are mapped, for descriptions.
const char* channelMapping(int channels);

}  // namespace standin

#endif
