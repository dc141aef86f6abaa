/*
 * Writes small image files for tests: PNG, JPEG and TIFF go through libpng, libjpeg and libtiff,
 * OpenEXR through its multi-part output API, and Radiance HDR is encoded by hand into a byte
 * buffer that writeBytes saves. Callers lay out samples row by row, top to bottom, and each writer
 * translates that layout into what its library wants. writePng, writeJpeg and writeTiff return
 * false when the file cannot be opened, and writePng and writeTiff also return false when the
 * library reports a failure. readBytes and writeBytes are plain whole-file helpers.
 */
#include "tests/support/image_writers.h"

#include <cstdio>  // jpeglib.h needs FILE first

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTileDescription.h>
#include <OpenEXR/ImfTiledOutputPart.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

bool writePng(const std::string& path, const PngLayout& layout) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to here, so a failure in any later libpng call frees
    // both structs, closes the file and returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> colours;
        // Only complete RGB triples are used, so 7 palette bytes give 2 colours and the last byte
        // is ignored.
        for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
            colours.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        if (!layout.paletteAlpha.empty())
            png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    // The 16-bit rows below are memcpy'd from uint16_t in host byte order, and png_set_swap has
    // libpng swap each byte pair to PNG's big-endian order; this suits a little-endian host. It
    // must follow png_write_info, which sets up the write transformations.
    if (layout.bitDepth == 16) png_set_swap(png);
    // Colour types 0 (grey) and 3 (palette) give 1 channel, 4 gives 2, 2 gives 3, and any other
    // value (6, RGBA) gives 4.
    const int channels = layout.colourType == 0 || layout.colourType == 3 ? 1
                         : layout.colourType == 4                         ? 2
                         : layout.colourType == 2                         ? 3
                                                                          : 4;
    const size_t perRow = size_t(layout.width) * channels;
    // Rows packed as libpng expects: 16-bit native, 8-bit bytes, below 8 bits packed.
    std::vector<std::vector<uint8_t>> rows(layout.height);
    for (int y = 0; y < layout.height; ++y) {
        std::vector<uint8_t>& row = rows[y];
        const uint16_t* in = &layout.samples[size_t(y) * perRow];
        if (layout.bitDepth == 16) {
            row.resize(perRow * 2);
            std::memcpy(row.data(), in, perRow * 2);
        } else if (layout.bitDepth == 8) {
            for (size_t i = 0; i < perRow; ++i) row.push_back(uint8_t(in[i]));
        } else {
            // Sub-byte depths are packed most significant bits first. At depth 2, sample 5 starts
            // at bit 10, which is byte 1 shifted left by 8 - 2 - 2 = 4. A 5-pixel grey row at
            // depth 1 takes (5 + 7) / 8 = 1 byte.
            row.assign((perRow * layout.bitDepth + 7) / 8, 0);
            for (size_t i = 0; i < perRow; ++i) {
                const size_t bit = i * layout.bitDepth;
                row[bit / 8] |= uint8_t(in[i] << (8 - layout.bitDepth - bit % 8));
            }
        }
    }
    // The pointers point into `rows`, which must stay alive until png_write_image has finished.
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// `samples` holds width * components bytes per row. Components 1 is written as grey and anything
// else as RGB.
bool writeJpeg(const std::string& path, int width, int height, int components, const std::vector<uint8_t>& samples,
               int quality, bool progressive) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after in_color_space is set. The
    // TRUE passed to jpeg_set_quality limits the quantisation tables to baseline values.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a non-const row pointer, but it only reads the row during compression.
        JSAMPROW row = const_cast<JSAMPROW>(&samples[size_t(info.next_scanline) * width * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

bool writeTiff(const std::string& path, const TiffLayout& layout) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samplesPerPixel));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(layout.floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(layout.photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(layout.compression));
    if (layout.alpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    // The colour map is the same grey ramp in all three channels, with 2^bits entries. At 8 bits
    // there are 256 entries and entry i is i * 65535 / 255 = i * 257.
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> ramp(size_t(1) << layout.bits);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(i * 65535 / (ramp.size() - 1));
        TIFFSetField(tiff, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    const size_t rowBytes = size_t(layout.width) * layout.samplesPerPixel * layout.bits / 8;
    bool ok = true;
    // Each 16 x 16 tile is zeroed before it is filled, so parts of edge tiles that lie past the
    // image stay zero. With width 20, the tile at left 16 copies only 4 columns.
    if (layout.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
        const size_t pixelBytes = size_t(layout.samplesPerPixel) * layout.bits / 8;
        std::vector<uint8_t> tile(16 * 16 * pixelBytes);
        for (int top = 0; top < layout.height; top += 16)
            for (int left = 0; left < layout.width; left += 16) {
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = top; y < std::min(top + 16, layout.height); ++y)
                    for (int x = left; x < std::min(left + 16, layout.width); ++x)
                        std::memcpy(&tile[((y - top) * 16 + (x - left)) * pixelBytes],
                                    &layout.samples[y * rowBytes + x * pixelBytes], pixelBytes);
                // Because && short-circuits, no further tile is written once one write has failed,
                // and `ok` stays false.
                ok = ok && TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
            }
    } else {
        // Rows are written one scanline at a time, and libtiff groups them into strips of 4 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4u);
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < layout.height; ++y) {
            std::memcpy(row.data(), &layout.samples[y * rowBytes], rowBytes);
            ok = ok && TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tiff);
    return ok;
}

namespace {

// frexp splits the largest channel into m * 2^e with m in [0.5, 1), so scale is 256 / 2^e and that
// channel encodes to m * 256, in [128, 256). For largest 1.0, m is 0.5 and e is 1, giving scale
// 128, a byte of 128 and an exponent byte of 129. Maxima below 1e-32, negatives included, encode
// as all zeros.
void floatToRgbe(const float* rgb, uint8_t* out) {
    const float largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    if (largest < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int exponent = 0;
    const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
    for (int c = 0; c < 3; ++c) out[c] = uint8_t(rgb[c] * scale);
    out[3] = uint8_t(exponent + 128);
}

}  // namespace

// The "-Y h +X w" resolution line means rows run top to bottom and each row runs left to right. A
// flat file holds 4 RGBE bytes per pixel. A run-length row starts with 2, 2 and the width as two
// bytes, then encodes each of the four byte planes separately.
bool writeHdr(const std::string& path, int width, int height, const std::vector<float>& rgb, bool runLengths) {
    std::vector<uint8_t> bytes;
    const std::string header =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    bytes.assign(header.begin(), header.end());
    std::vector<uint8_t> line(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) floatToRgbe(&rgb[(size_t(y) * width + x) * 3], &line[size_t(x) * 4]);
        if (!runLengths) {
            bytes.insert(bytes.end(), line.begin(), line.end());
            continue;
        }
        bytes.insert(bytes.end(), {2, 2, uint8_t(width >> 8), uint8_t(width & 255)});
        for (int c = 0; c < 4; ++c) {
            int x = 0;
            while (x < width) {
                // A run of equal values where there is one, else one literal.
                int run = 1;
                while (x + run < width && run < 127 && line[size_t(x + run) * 4 + c] == line[size_t(x) * 4 + c]) ++run;
                // A run of 2 to 127 equal bytes is written as 128 + run followed by the value. A
                // lone byte is written as a literal count of 1 followed by the value. For example,
                // 5,5,5,7 becomes 131,5 then 1,7.
                if (run >= 2) {
                    bytes.insert(bytes.end(), {uint8_t(128 + run), line[size_t(x) * 4 + c]});
                } else {
                    bytes.insert(bytes.end(), {1, line[size_t(x) * 4 + c]});
                }
                x += run;
            }
        }
    }
    writeBytes(path, bytes);
    return true;
}

// All headers are built first, because MultiPartOutputFile takes every part's header when it is
// constructed. Each part's data window is placed at (left, top) with the part's width and height.
bool writeExr(const std::string& path, const std::vector<ExrPart>& parts) {
    std::vector<Imf::Header> headers;
    for (const ExrPart& part : parts) {
        Imf::Header header(part.width, part.height);
        header.dataWindow() = Imath::Box2i(Imath::V2i(part.left, part.top),
                                           Imath::V2i(part.left + part.width - 1, part.top + part.height - 1));
        if (part.left == 0 && part.top == 0) header.displayWindow() = header.dataWindow();
        header.compression() = Imf::Compression(part.compression);
        if (!part.name.empty()) header.setName(part.name);
        header.setType(part.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        if (part.tiled) header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        for (const ExrChannel& channel : part.channels)
            header.channels().insert(channel.name, Imf::Channel(channel.half ? Imf::HALF : Imf::FLOAT));
        headers.push_back(header);
    }
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
    for (size_t p = 0; p < parts.size(); ++p) {
        const ExrPart& part = parts[p];
        // Half channels are converted into `halves`, which must outlive the write because each
        // Slice points into its buffer. Float channels point straight into channel.values.
        // Slice::Make with the data window makes the first value belong to pixel (left, top).
        std::vector<std::vector<half>> halves(part.channels.size());
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < part.channels.size(); ++c) {
            const ExrChannel& channel = part.channels[c];
            const Imath::Box2i window = headers[p].dataWindow();
            if (channel.half) {
                halves[c].assign(channel.values.begin(), channel.values.end());
                frame.insert(channel.name, Imf::Slice::Make(Imf::HALF, halves[c].data(), window));
            } else {
                frame.insert(channel.name, Imf::Slice::Make(Imf::FLOAT, channel.values.data(), window));
            }
        }
        if (part.tiled) {
            Imf::TiledOutputPart out(file, int(p));
            out.setFrameBuffer(frame);
            // This writes every tile of level 0, the only level that ONE_LEVEL defines.
            out.writeTiles(0, out.numXTiles(0) - 1, 0, out.numYTiles(0) - 1);
        } else {
            Imf::OutputPart out(file, int(p));
            out.setFrameBuffer(frame);
            out.writePixels(part.height);
        }
    }
    return true;
}

// If the file cannot be opened, the stream yields nothing and the result is empty.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement, and write errors are not
// reported to the caller.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace testsupport
