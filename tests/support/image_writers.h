// Writers of small image files of every format the host reads, through the
// formats' own libraries (and a plain RGBE writer for Radiance HDR): the
// decoder tests and the fuzzing seed corpora are made with them.
#ifndef TESTS_SUPPORT_IMAGE_WRITERS_H
#define TESTS_SUPPORT_IMAGE_WRITERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// PNG: `samples` holds the channels of `colourType` per pixel (palette: one
// index per pixel, with `palette` RGB triples and optional `paletteAlpha`).
struct PngLayout {
    int width = 1;
    int height = 1;
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> paletteAlpha;
};
bool writePng(const std::string& path, const PngLayout& layout);

// JPEG of 1 (grey) or 3 (RGB) components, 8-bit samples.
bool writeJpeg(const std::string& path, int width, int height, int components, const std::vector<uint8_t>& samples,
               int quality, bool progressive);

// TIFF: `samples` (bytes of 8 or 16-bit integers or 32-bit floats, native
// order) with `samplesPerPixel` interleaved; photometric 1 grey or 2 RGB
// (3 palette: 8-bit indices into a grey ramp); the last sample is
// unassociated alpha when `alpha`.
struct TiffLayout {
    int width = 1;
    int height = 1;
    int samplesPerPixel = 3;
    int bits = 8;
    bool floats = false;
    int photometric = 2;
    bool alpha = false;
    int compression = 1;  // 1 none, 5 LZW, 8 deflate
    bool tiled = false;   // 16 x 16 tiles
    std::vector<uint8_t> samples;
};
bool writeTiff(const std::string& path, const TiffLayout& layout);

// Radiance HDR of RGB floats, flat or with run-length scanlines.
bool writeHdr(const std::string& path, int width, int height, const std::vector<float>& rgb, bool runLengths);

// OpenEXR, one or more parts; each channel holds width x height values.
struct ExrChannel {
    std::string name;
    bool half = false;
    std::vector<float> values;
};
struct ExrPart {
    std::string name;  // "" for none (single part only)
    int width = 1;
    int height = 1;
    int left = 0;  // data window origin; the display window is 0,0 .. width-1,height-1 when 0
    int top = 0;
    bool tiled = false;
    int compression = 3;  // Imf::Compression: 0 none, 3 ZIP, 4 PIZ
    std::vector<ExrChannel> channels;
};
bool writeExr(const std::string& path, const std::vector<ExrPart>& parts);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport

#endif
