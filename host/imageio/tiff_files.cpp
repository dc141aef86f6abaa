// TIFF through libtiff: 8 and 16-bit integer and 32-bit float grey and RGB,
// with or without alpha, read as stored; everything else libtiff can turn
// into 8-bit RGBA (palette, YCbCr, CMYK, 1 to 4-bit) through its RGBA
// interface. libtiff's messages are captured per file, never printed.
// Before any pixel is decoded, the header must describe a layout that is read
// (samples a pixel, bit depth, compression), and the bytes it decodes to must
// fit in what the file's compression can expand its bytes to.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"
#include "host/imageio/parallel_blocks.h"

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

using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens the file's first directory through libtiff, its messages kept in
// `source`; null when libtiff refuses it or has no memory.
TiffHandle openTiff(TiffSource* source, const ImageReadOptions& options) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> open(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!open) return TiffHandle(nullptr);
    TIFFOpenOptionsSetErrorHandlerExtR(open.get(), tiffError, source);
    TIFFOpenOptionsSetWarningHandlerExtR(open.get(), tiffWarning, source);
    // No single buffer of libtiff's beyond the budget (at least 16 MiB for
    // its directories and strips).
    const uint64_t single = std::max<uint64_t>(options.memoryLeft(), 16u << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.get(), tmsize_t(std::min<uint64_t>(single, uint64_t(1) << 40)));
    return TiffHandle(TIFFClientOpenExt("TIFF", "r", source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                        tiffMap, tiffUnmap, open.get()));
}

bool fail(const TiffSource& source, const char* what, std::string* reason) {
    *reason = std::string("corrupt TIFF file (") + (source.message.empty() ? what : source.message) + ")";
    return false;
}

// Samples a pixel beyond the colour channels that are accepted (alpha,
// masks and other extra samples, which are skipped).
constexpr int kMaxExtraSamples = 4;

// Bytes of slack in the expansion bound, for headers inside the compressed
// data and rounding.
constexpr uint64_t kExpansionSlack = 4096;

// The most a compression can expand: decoded bytes per byte of the file.
// kOneBitARow: the bilevel fax codes, which can code a plain row in one bit.
// kNoBound: codecs that can describe a flat image of any size in a few bytes
// (WebP lossless, JBIG, LERC, JPEG XL); the pixel limit and the clock bound
// their work.
constexpr uint32_t kOneBitARow = 0;
constexpr uint32_t kNoBound = UINT32_MAX;

struct TiffCodec {
    uint16_t compression;
    const char* name;
    uint32_t maxRatio;
};

// Deflate: 1032 (its longest match, 258 bytes, in two bits); LZW: 12-bit
// codes whose strings grow by one byte each, about 1365 before the table is
// full; PackBits: 128 bytes from 2; JPEG: at least one bit an 8 x 8 block
// of 8 or 12-bit samples, with subsampling; PixarLog: Deflate of 16-bit
// values read as up to 32-bit; LZMA: a few hundredths of a bit for a
// 273-byte match; Zstandard: a 128 KiB block from 4 bytes.
const TiffCodec kTiffCodecs[] = {
    {COMPRESSION_NONE, "none", 1},
    {COMPRESSION_CCITTRLE, "CCITT RLE", kOneBitARow},
    {COMPRESSION_CCITTRLEW, "CCITT RLE (word-aligned)", kOneBitARow},
    {COMPRESSION_CCITTFAX3, "CCITT Group 3", kOneBitARow},
    {COMPRESSION_CCITTFAX4, "CCITT Group 4", kOneBitARow},
    {COMPRESSION_LZW, "LZW", 1400},
    {COMPRESSION_OJPEG, "old-style JPEG", 1024},
    {COMPRESSION_JPEG, "JPEG", 1024},
    {COMPRESSION_ADOBE_DEFLATE, "Deflate", 1032},
    {COMPRESSION_DEFLATE, "Deflate", 1032},
    {COMPRESSION_PACKBITS, "PackBits", 64},
    {COMPRESSION_NEXT, "NeXT", 64},
    {COMPRESSION_THUNDERSCAN, "ThunderScan", 64},
    {COMPRESSION_PIXARLOG, "PixarLog", 2064},
    {COMPRESSION_SGILOG, "SGI LogLuv", 1024},
    {COMPRESSION_SGILOG24, "SGI LogLuv 24-bit", 1024},
    {COMPRESSION_LZMA, "LZMA", 16384},
    {COMPRESSION_ZSTD, "Zstandard", 32768},
    {COMPRESSION_JBIG, "JBIG", kNoBound},
    {COMPRESSION_WEBP, "WebP", kNoBound},
    {COMPRESSION_LERC, "LERC", kNoBound},
    {COMPRESSION_JXL, "JPEG XL", kNoBound},
};

const TiffCodec* findCodec(uint16_t compression) {
    for (const TiffCodec& codec : kTiffCodecs)
        if (codec.compression == compression) return &codec;
    return nullptr;
}

// The colour channels of a photometric interpretation; without the tag
// libtiff takes one or three.
int colourChannels(bool hasPhotometric, uint16_t photometric) {
    if (!hasPhotometric) return 3;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_MASK:
    case PHOTOMETRIC_LOGL: return 1;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 3;
    }
}

std::string photometricName(bool hasPhotometric, uint16_t photometric) {
    if (!hasPhotometric) return "no photometric tag";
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

std::string mebibytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// Refuses, from the header alone, a layout that is not read or pixels that
// the file's bytes cannot hold.
bool checkLayout(TIFF* tiff, size_t fileBytes, uint32_t width, uint32_t height, std::string* reason) {
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    const int colours = colourChannels(hasPhotometric, photometric);
    if (samplesPerPixel > colours + kMaxExtraSamples) {
        *reason = "unsupported TIFF layout (" + std::to_string(samplesPerPixel) + " samples a pixel, " +
                  photometricName(hasPhotometric, photometric) + ": at most " +
                  std::to_string(colours + kMaxExtraSamples) + " are read)";
        return false;
    }
    const bool logLuv = hasPhotometric && (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV);
    const bool integerBits =
        format != SAMPLEFORMAT_IEEEFP && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16);
    if (!logLuv && !integerBits && !(format == SAMPLEFORMAT_IEEEFP && bits == 32)) {
        *reason = "unsupported TIFF sample format (" + std::to_string(bits) + "-bit " +
                  (format == SAMPLEFORMAT_IEEEFP ? "float" : "integer") +
                  "; 1, 2, 4, 8 and 16-bit integers and 32-bit floats are read)";
        return false;
    }
    const TiffCodec* codec = findCodec(compression);
    if (!codec || !TIFFIsCODECConfigured(compression)) {
        *reason = "unsupported TIFF compression (" + std::to_string(compression) + ")";
        return false;
    }
    // What libtiff will decode: every tile whole, or every row of every plane.
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1;
    uint64_t decoded = 0, rows = 0;
    if (TIFFIsTiled(tiff)) {
        uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const uint64_t tileBytes = uint64_t(TIFFTileSize64(tiff)), tiles = TIFFNumberOfTiles(tiff);
        decoded = tiles && tileBytes > UINT64_MAX / tiles ? UINT64_MAX : tileBytes * tiles;
        rows = uint64_t(tileHeight) * TIFFNumberOfTiles(tiff);
    } else {
        decoded = uint64_t(TIFFScanlineSize64(tiff)) * height * planes;
        rows = uint64_t(height) * planes;
    }
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (codec->maxRatio == 1 && decoded > fileBytes) {
        *reason = "TIFF file too short for its size of " + size;
        return false;
    }
    const bool tooShort =
        codec->maxRatio == kOneBitARow
            ? rows > 8 * uint64_t(fileBytes) + kExpansionSlack
            : codec->maxRatio != kNoBound && decoded > uint64_t(codec->maxRatio) * fileBytes + kExpansionSlack;
    if (tooShort) {
        *reason = "TIFF file too short for its size of " + size + " (" + mebibytes(decoded) + " of " + codec->name +
                  " data cannot come from " + std::to_string(fileBytes) + " bytes)";
        return false;
    }
    return true;
}

bool tooLong(std::string* reason) {
    *reason = kTooLongToDecode;
    return false;
}

// The largest strip decoded whole, once a thread.
constexpr uint64_t kMaxStripBytes = uint64_t(16) << 20;

// Strips of rows decoded on all cores, each thread through its own libtiff
// handle on the same bytes, and converted by `convert` (a row of the file
// into a row of float RGBA) as each strip arrives.
bool readStrips(TIFF* tiff, const TiffSource& source, int width, int height, uint32_t rowsPerStrip, size_t rowBytes,
                const std::function<void(const uint8_t*, float*)>& convert, const ImageReadOptions& options,
                DecodeClock* clock, FloatImage* result, std::string* reason) {
    struct Worker {
        TiffSource source;
        TiffHandle own{nullptr};
        TIFF* tiff = nullptr;
        std::vector<uint8_t> strip;
    };
    std::vector<Worker> workers(size_t(decodeThreads(int64_t(width) * height)));
    workers[0].tiff = tiff;
    SharedDecodeClock shared(clock->secondsLeft());
    // Decodes strip `index` into the rows of its band, whose first is image
    // row `top` at `base`.
    auto decodeStrip = [&](Worker* worker, int64_t index, int64_t top, float* base) {
        if (!worker->tiff) {
            worker->source.data = source.data;
            worker->source.size = source.size;
            worker->own = openTiff(&worker->source, options);
            worker->tiff = worker->own.get();
            if (!worker->tiff) return false;
        }
        const int64_t first = index * rowsPerStrip;
        const int64_t count = std::min<int64_t>(rowsPerStrip, height - first);
        const tmsize_t bytes = tmsize_t(size_t(count) * rowBytes);
        worker->strip.resize(size_t(bytes));
        if (TIFFReadEncodedStrip(worker->tiff, uint32_t(index), worker->strip.data(), bytes) != bytes) return false;
        for (int64_t r = 0; r < count; ++r)
            convert(worker->strip.data() + size_t(r) * rowBytes, base + size_t(first + r - top) * width * 4);
        return true;
    };
    // Samples of one to four bytes, perhaps compressed, become four floats.
    RowCollector rows(result, width, height, uint64_t(source.size) * 16);
    const int64_t strips = (int64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    for (BandRows band(&rows, strips, rowsPerStrip, height); band.blockRows > 0; band.advance()) {
        const int64_t top = band.top;
        float* base = band.base;
        const int threads = std::min(int(workers.size()), decodeThreads(band.rows() * width));
        const BlockFailure failure = decodeBlocks(
            band.blockRow, band.blockRow + band.blockRows, threads, &shared,
            [&](int worker, int64_t index) { return decodeStrip(&workers[size_t(worker)], index, top, base); },
            [&] { band.prepareNext(); });
        if (failure.outOfMemory) throw std::bad_alloc();
        if (failure.expired) return tooLong(reason);
        if (failure.block != kNoBlock)
            return fail(failure.worker == 0 ? source : workers[size_t(failure.worker)].source, "unreadable row",
                        reason);
    }
    return true;
}

template <typename T>
void convertRow(const void* samples, int width, int channels, int stride, float scale, bool whiteIsZero, float* out) {
    samplesToRgba(static_cast<const T*>(samples), width, channels, stride, scale, out);
    if (whiteIsZero)
        for (int x = 0; x < width; ++x) out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = 1.0f - out[x * 4];
}

// Grey or RGB samples of 8, 16 or 32 (float) bits, pixels interleaved.
bool readDirect(TIFF* tiff, const TiffSource& source, int width, int height, int samplesPerPixel, int bits, bool floats,
                int channels, bool whiteIsZero, const ImageReadOptions& options, DecodeClock* clock, FloatImage* result,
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
    if (!TIFFIsTiled(tiff)) {
        if (uint64_t(TIFFScanlineSize64(tiff)) != rowBytes) return fail(source, "unexpected row size", reason);
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min<uint32_t>(std::max<uint32_t>(rowsPerStrip, 1), uint32_t(height));
        // Strips of whole rows, small enough to hold one a thread, are
        // decoded on all cores; one large strip is decoded row by row.
        const uint64_t strips = TIFFNumberOfStrips(tiff);
        if (strips > 1 && strips == (uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip &&
            uint64_t(rowsPerStrip) * rowBytes <= kMaxStripBytes)
            return readStrips(tiff, source, width, height, rowsPerStrip, rowBytes, convert, options, clock, result,
                              reason);
    }
    RowCollector rows(result, width, height);
    if (!TIFFIsTiled(tiff)) {
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            if (clock->expired()) return tooLong(reason);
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
            if (clock->expired()) return tooLong(reason);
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

// Anything else libtiff turns into 8-bit RGBA, a band of rows at a time. A
// band holds whole strips or tiles where memory allows, since libtiff
// decodes a strip or tile from its start for every band that reads from it.
bool readThroughRgba(TIFF* tiff, const TiffSource& source, int width, int height, const ImageReadOptions& options,
                     DecodeClock* clock, FloatImage* result, std::string* reason) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        *reason = std::string("unsupported TIFF layout (") + message + ")";
        return false;
    }
    TIFFRGBAImage picture;
    if (!TIFFRGBAImageBegin(&picture, tiff, 0, message)) return fail(source, message, reason);
    picture.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t blockRows = 0;
    if (!TIFFGetField(tiff, TIFFIsTiled(tiff) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &blockRows)) blockRows = 0;
    const uint64_t imageBytes = uint64_t(width) * height * 4 * sizeof(float);
    const uint64_t spare = options.memoryLeft() > imageBytes ? options.memoryLeft() - imageBytes : 0;
    int band = 64;
    if (blockRows > uint32_t(band) && uint64_t(width) * std::min<uint32_t>(blockRows, height) * 4 <= spare)
        band = int(std::min<uint32_t>(blockRows, uint32_t(height)));
    std::vector<uint32_t> pixels(size_t(width) * band);
    RowCollector rows(result, width, height);
    bool ok = true;
    for (int top = 0; top < height && ok; top += band) {
        if (clock->expired()) break;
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
    if (clock->hasExpired()) return tooLong(reason);
    return ok || fail(source, "unreadable pixels", reason);
}

}  // namespace

bool decodeTiff(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
                std::string* reason) {
    DecodeClock clock(size, options);
    TiffSource source;
    source.data = data;
    source.size = size;
    TiffHandle tiff = openTiff(&source, options);
    if (!tiff) return fail(source, "unreadable header", reason);

    uint32_t width = 0, height = 0;
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    const bool hasPhotometric = TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    // The layout first: for a tiny file that claims a huge size, "too short"
    // says more than "too large".
    if (!checkLayout(tiff.get(), size, width, height, reason) || !checkImageSize(width, height, options, reason))
        return false;
    clock.allowPixels(uint64_t(width) * height);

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
                        format == SAMPLEFORMAT_IEEEFP, channels, photometric == PHOTOMETRIC_MINISWHITE, options, &clock,
                        &result, reason);
        result.description =
            "TIFF " + std::to_string(bits) + "-bit " + (format == SAMPLEFORMAT_IEEEFP ? "float " : "") +
            (rgb                                     ? "RGB"
             : photometric == PHOTOMETRIC_MINISWHITE ? "grey (white is zero)"
                                                     : "grey") +
            (alpha ? (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA ? "+alpha (premultiplied)" : "+alpha") : "") + ": " +
            channelMapping(channels);
    } else {
        ok = readThroughRgba(tiff.get(), source, int(width), int(height), options, &clock, &result, reason);
        result.description = "TIFF " + std::to_string(bits) + "-bit " + photometricName(hasPhotometric, photometric) +
                             ", " + std::to_string(samplesPerPixel) + (samplesPerPixel == 1 ? " sample" : " samples") +
                             " a pixel: converted by libtiff to 8-bit R G B A";
    }
    if (!ok) return false;
    *image = std::move(result);
    return true;
}

}  // namespace standin
