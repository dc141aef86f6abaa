// TIFF through libtiff: 8 and 16-bit integer and 32-bit float grey and RGB,
// with or without alpha, read as stored; everything else libtiff can turn
// into 8-bit RGBA (palette, YCbCr, CMYK, 1 to 4-bit) through its RGBA
// interface. libtiff's messages are captured per file, never printed.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/imageio/decoders.h"

namespace standin {

namespace {

struct TiffSource {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    std::string message;  // the first error libtiff reported
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t count) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    if (count <= 0 || source->position >= source->size) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(count), source->size - source->position);
    std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return toff_t(-1);
    if (offset > UINT64_MAX / 2 || base + offset > UINT64_MAX / 2) return toff_t(-1);
    source->position = base + offset;
    return source->position;
}

int tiffClose(thandle_t) {
    return 0;
}
toff_t tiffSize(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->size;
}

int tiffMap(thandle_t handle, void** base, toff_t* size) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    *base = const_cast<uint8_t*>(source->data);
    *size = source->size;
    return 1;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* handle, const char* module, const char* format, va_list arguments) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    if (source->message.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->message = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;  // handled: nothing goes to stderr
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

bool fail(const TiffSource& source, const char* what, std::string* reason) {
    *reason = std::string("corrupt TIFF file (") + (source.message.empty() ? what : source.message) + ")";
    return false;
}

template <typename T>
void convertRow(const void* samples, int width, int channels, int stride, float scale, bool whiteIsZero, float* out) {
    samplesToRgba(static_cast<const T*>(samples), width, channels, stride, scale, out);
    if (whiteIsZero)
        for (int x = 0; x < width; ++x) out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = 1.0f - out[x * 4];
}

// Grey or RGB samples of 8, 16 or 32 (float) bits, pixels interleaved.
bool readDirect(TIFF* tiff, const TiffSource& source, int width, int height, int samplesPerPixel, int bits, bool floats,
                int channels, bool whiteIsZero, const ImageReadOptions& options, FloatImage* result,
                std::string* reason) {
    const size_t bytes = size_t(bits / 8);
    const size_t rowBytes = size_t(width) * samplesPerPixel * bytes;
    auto convert = [&](const uint8_t* row, float* out) {
        if (floats)
            convertRow<float>(row, width, channels, samplesPerPixel, 1.0f, whiteIsZero, out);
        else if (bits == 16)
            convertRow<uint16_t>(row, width, channels, samplesPerPixel, 65535.0f, whiteIsZero, out);
        else
            convertRow<uint8_t>(row, width, channels, samplesPerPixel, 255.0f, whiteIsZero, out);
    };
    RowCollector rows(result, width, height);
    if (!TIFFIsTiled(tiff)) {
        if (uint64_t(TIFFScanlineSize64(tiff)) != rowBytes) return fail(source, "unexpected row size", reason);
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), uint32_t(y), 0) < 0) return fail(source, "unreadable row", reason);
            convert(row.data(), rows.addRow());
        }
        return true;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const uint64_t tileBytes = uint64_t(tileWidth) * tileHeight * samplesPerPixel * bytes;
    const uint64_t bandBytes = uint64_t(tileHeight) * rowBytes;
    if (tileWidth == 0 || tileHeight == 0 || uint64_t(TIFFTileSize64(tiff)) != tileBytes)
        return fail(source, "unexpected tile size", reason);
    if (tileBytes + bandBytes > options.memoryLeft()) {
        *reason = "TIFF tiles too large for the memory budget";
        return false;
    }
    std::vector<uint8_t> tile(tileBytes), band(bandBytes);
    const size_t tileRowBytes = size_t(tileWidth) * samplesPerPixel * bytes;
    for (uint32_t top = 0; top < uint32_t(height); top += tileHeight) {
        const uint32_t bandRows = std::min<uint32_t>(tileHeight, uint32_t(height) - top);
        for (uint32_t left = 0; left < uint32_t(width); left += tileWidth) {
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return fail(source, "unreadable tile", reason);
            const size_t copyBytes =
                size_t(std::min<uint32_t>(tileWidth, uint32_t(width) - left)) * samplesPerPixel * bytes;
            for (uint32_t r = 0; r < bandRows; ++r)
                std::memcpy(&band[r * rowBytes + size_t(left) * samplesPerPixel * bytes], &tile[r * tileRowBytes],
                            copyBytes);
        }
        for (uint32_t r = 0; r < bandRows; ++r) convert(&band[r * rowBytes], rows.addRow());
    }
    return true;
}

// Anything else libtiff turns into 8-bit RGBA, a band of rows at a time.
bool readThroughRgba(TIFF* tiff, const TiffSource& source, int width, int height, FloatImage* result,
                     std::string* reason) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        *reason = std::string("unsupported TIFF layout (") + message + ")";
        return false;
    }
    TIFFRGBAImage picture;
    if (!TIFFRGBAImageBegin(&picture, tiff, 0, message)) return fail(source, message, reason);
    picture.req_orientation = ORIENTATION_TOPLEFT;
    const int band = 64;
    std::vector<uint32_t> pixels(size_t(width) * band);
    RowCollector rows(result, width, height);
    bool ok = true;
    for (int top = 0; top < height && ok; top += band) {
        const int count = std::min(band, height - top);
        picture.row_offset = top;
        picture.col_offset = 0;
        ok = TIFFRGBAImageGet(&picture, pixels.data(), uint32_t(width), uint32_t(count)) != 0;
        if (!ok) break;
        float* out = rows.addRows(size_t(count));
        for (size_t i = 0; i < size_t(width) * count; ++i) {
            const uint32_t p = pixels[i];
            out[i * 4 + 0] = TIFFGetR(p) / 255.0f;
            out[i * 4 + 1] = TIFFGetG(p) / 255.0f;
            out[i * 4 + 2] = TIFFGetB(p) / 255.0f;
            out[i * 4 + 3] = TIFFGetA(p) / 255.0f;
        }
    }
    TIFFRGBAImageEnd(&picture);
    return ok || fail(source, "unreadable pixels", reason);
}

std::string photometricName(uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "grey (white is zero)";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    default: return "photometric " + std::to_string(photometric);
    }
}

}  // namespace

bool decodeTiff(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
                std::string* reason) {
    TiffSource source;
    source.data = data;
    source.size = size;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> open(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!open) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(open.get(), tiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(open.get(), tiffWarning, &source);
    // No single buffer of libtiff's beyond the budget (at least 16 MiB for
    // its directories and strips).
    const uint64_t single = std::max<uint64_t>(options.memoryLeft(), 16u << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.get(), tmsize_t(std::min<uint64_t>(single, uint64_t(1) << 40)));
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("TIFF", "r", &source, tiffRead, tiffWrite, tiffSeek,
                                                             tiffClose, tiffSize, tiffMap, tiffUnmap, open.get()));
    if (!tiff) return fail(source, "unreadable header", reason);

    uint32_t width = 0, height = 0;
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    const bool hasPhotometric = TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (compression == COMPRESSION_NONE) {
        // Uncompressed pixels must be in the file.
        const uint64_t need =
            uint64_t(TIFFScanlineSize64(tiff.get())) * height * (planar == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1);
        if (need > size) {
            *reason = "TIFF file too short for its size of " + std::to_string(width) + " x " + std::to_string(height);
            return false;
        }
    }
    if (!checkImageSize(width, height, options, reason)) return false;

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool grey =
        hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const bool rgb = hasPhotometric && photometric == PHOTOMETRIC_RGB;
    const int colours = rgb ? 3 : 1;
    const bool alpha = samplesPerPixel > colours && extraCount > 0 && extraTypes &&
                       (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    const bool direct =
        (grey || rgb) && planar == PLANARCONFIG_CONTIG && samplesPerPixel >= colours &&
        ((format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) || (format == SAMPLEFORMAT_IEEEFP && bits == 32));
    FloatImage result;
    bool ok;
    const int channels = colours + (alpha ? 1 : 0);
    if (direct) {
        ok = readDirect(tiff.get(), source, int(width), int(height), samplesPerPixel, bits,
                        format == SAMPLEFORMAT_IEEEFP, channels, photometric == PHOTOMETRIC_MINISWHITE, options,
                        &result, reason);
        result.description =
            "TIFF " + std::to_string(bits) + "-bit " + (format == SAMPLEFORMAT_IEEEFP ? "float " : "") +
            (rgb                                     ? "RGB"
             : photometric == PHOTOMETRIC_MINISWHITE ? "grey (white is zero)"
                                                     : "grey") +
            (alpha ? (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA ? "+alpha (premultiplied)" : "+alpha") : "") + ": " +
            channelMapping(channels);
    } else {
        ok = readThroughRgba(tiff.get(), source, int(width), int(height), &result, reason);
        result.description = "TIFF " + std::to_string(bits) + "-bit " + photometricName(photometric) + ", " +
                             std::to_string(samplesPerPixel) + (samplesPerPixel == 1 ? " sample" : " samples") +
                             " a pixel: converted by libtiff to 8-bit R G B A";
    }
    if (!ok) return false;
    *image = std::move(result);
    return true;
}

}  // namespace standin
