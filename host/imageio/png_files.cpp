// PNG through libpng: the decoder for the image list and the writer of panel
// pictures and screenshots.
#include "host/imageio/png_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"

namespace standin {

namespace {

// Shared by the read callback and the error handler: position only grows and never passes size,
// and message holds libpng's last error text.
struct PngState {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::string message;
    DecodeClock* clock = nullptr;
};

// Keeps the text for decodePng's reason, then jumps back to its setjmp; this never returns.
void pngError(png_structp png, png_const_charp message) {
    static_cast<PngState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Warnings are about ancillary data the host does not use (colour profiles,
// text); the pixels are still sound.
void pngWarning(png_structp, png_const_charp) {}

// Called by libpng for each read; the clock is checked here so a slow decode stops at its next
// read, and a request past the end becomes a libpng error rather than a short copy.
void pngReadFromMemory(png_structp png, png_bytep out, size_t count) {
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->clock->expired()) png_error(png, kTooLongToDecode);
    if (count > state->size - state->position) png_error(png, "the file ends early");
    std::memcpy(out, state->data + state->position, count);
    state->position += count;
}

// The most a deflate stream can expand: 1032 bytes out per byte in.
constexpr uint64_t kDeflateMaxRatio = 1032;

const char* colourName(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "grey+alpha";
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    default: return "RGBA";
    }
}

struct PngWork {
    PngWork(size_t fileBytes, const ImageReadOptions& options) : clock(fileBytes, options) {}
    DecodeClock clock;
    std::vector<uint8_t> raw;
    FloatImage result;
};

// Frees the read structures on every return from decodePng, including the one after a longjmp; a
// null info is passed as null.
struct PngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

const char* channelMapping(int channels) {
    switch (channels) {
    case 1: return "grey -> R G B, A = 1";
    case 2: return "grey -> R G B, alpha -> A";
    case 3: return "R G B -> R G B, A = 1";
    default: return "R G B A -> R G B A";
    }
}

// Builds the libpng reader over the in-memory bytes, refuses headers whose claimed size the file
// cannot hold or the options forbid, expands every colour type to 8 or 16-bit samples with 1 to 4
// channels, then converts each row to float RGBA through a RowCollector. On any failure *reason is
// set, false is returned and *image is left untouched.
bool decodePng(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
               std::string* reason) {
    // Everything that changes after setjmp lives on the heap, so it is
    // intact (and freed) when libpng jumps back on an error.
    auto work = std::make_unique<PngWork>(size, options);
    DecodeClock& clock = work->clock;
    PngState state;
    state.data = data;
    state.size = size;
    state.clock = &clock;
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    // libpng gives no message here, so a failed allocation is reported as bad_alloc.
    if (!guard.png) throw std::bad_alloc();
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info) throw std::bad_alloc();
    png_structp png = guard.png;
    png_infop info = guard.info;
    std::vector<uint8_t>& raw = work->raw;
    FloatImage& result = work->result;
    // Reached a second time, with a nonzero result, only through png_longjmp; an expired clock
    // outranks libpng's own message.
    if (setjmp(png_jmpbuf(png))) {
        *reason = clock.hasExpired() ? std::string(kTooLongToDecode) : "corrupt PNG file (" + state.message + ")";
        return false;
    }
    png_set_read_fn(png, &state, pngReadFromMemory);
    // Width and height are each capped at maxPixels, or at 0x7fffffff when that is smaller, so
    // libpng refuses a larger side while reading the header.
    const uint64_t side = options.limits.maxPixels < 0x7fffffffu ? options.limits.maxPixels : 0x7fffffffu;
    png_set_user_limits(png, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side));
    // Caps how many ancillary chunks are kept and, at 8 MiB, the memory any single chunk may take.
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Pixel data is deflated; it cannot expand more than deflate allows, so
    // a file too short for its claimed size is refused here.
    const uint64_t fileRowBytes = 1 + (uint64_t(width) * png_get_channels(png, info) * bitDepth + 7) / 8;
    // Each stored row is one filter byte plus its packed samples. For example, 1000 x 1000 8-bit
    // RGB gives 1 + 3000 = 3001 bytes a row, 3,001,000 in all, which needs a file of at least 2904
    // bytes.
    if (uint64_t(height) * fileRowBytes > kDeflateMaxRatio * size + 4096) {
        *reason = "PNG file too short for its size of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    if (!checkImageSize(width, height, options, reason)) return false;
    clock.allowPixels(uint64_t(width) * height);
    // Read before any transform, since it also chooses the alpha expansion and the description.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    // Puts 16-bit samples in little-endian byte order before convert reads them as uint16_t.
    if (bitDepth == 16) png_set_swap(png);
    // Returns 7 for an Adam7 file and 1 otherwise; the loops below branch on it.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Confirms that the transforms left one or two bytes a sample and one to four channels, the
    // only layout convert handles.
    if (channels < 1 || channels > 4 || rowBytes != size_t(width) * channels * (wide ? 2 : 1)) {
        *reason = "corrupt PNG file (unexpected row layout)";
        return false;
    }

    // Bytes deflated about two to one become four floats each.
    RowCollector rows(&result, int(width), int(height), uint64_t(size) * 16);
    // Rows can come from one chunk already read; the clock is checked per row.
    auto readRow = [&](uint8_t* row) {
        // png_error jumps to the setjmp above, so a row started after expiry is never read.
        if (clock.expired()) png_error(png, kTooLongToDecode);
        png_read_row(png, row, nullptr);
    };
    auto convert = [&](const uint8_t* row) {
        float* out = rows.addRow();
        if (wide)
            samplesToRgba(reinterpret_cast<const uint16_t*>(row), int(width), channels, channels, 65535.0f, out);
        else
            samplesToRgba(row, int(width), channels, channels, 255.0f, out);
    };
    if (passes == 1) {
        // One row buffer is reused, since each row is converted as soon as it is read.
        raw.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            readRow(raw.data());
            convert(raw.data());
        }
    } else {
        // Interlaced rows fill in over seven passes: the whole image is kept
        // in the file's layout until the last pass.
        raw.resize(rowBytes * height);
        // Every pass reads every row into its place, and libpng merges that pass's pixels into
        // what earlier passes left there.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) readRow(raw.data() + rowBytes * y);
        for (png_uint_32 y = 0; y < height; ++y) convert(raw.data() + rowBytes * y);
    }
    // Reads the chunks after the pixels; an error here still jumps back and fails the decode.
    png_read_end(png, nullptr);
    // Names the file's own depth and colour type, not the samples after expansion.
    result.description =
        std::string("PNG ") + std::to_string(bitDepth) + "-bit " + colourName(colourType) +
        (transparency ? " with transparency" : "") + (interlace ? ", interlaced" : "") + ": " +
        (colourType == PNG_COLOR_TYPE_PALETTE ? (transparency ? "palette -> R G B A" : "palette -> R G B, A = 1")
                                              : channelMapping(channels));
    *image = std::move(result);
    return true;
}

namespace {

struct PngWriteState {
    std::string message;
};

// Same role as pngError, for the writer's state.
void pngWriteError(png_structp png, png_const_charp message) {
    static_cast<PngWriteState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Closes the file only if savePng has not already closed it, after freeing the write structures.
struct PngWriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngWriteGuard() {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

}  // namespace

bool savePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba,
             std::string* error) {
    // A buffer whose size differs from width x height x 4 bytes is refused before any file is
    // created.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        *error = path + ": no picture to save";
        return false;
    }
    PngWriteState state;
    bool written = false;
    {
        PngWriteGuard guard;
        guard.file = std::fopen(path.c_str(), "wb");
        if (!guard.file) {
            *error = path + ": cannot write (" + std::strerror(errno) + ")";
            return false;
        }
        guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngWriteError, pngWarning);
        if (guard.png) guard.info = png_create_info_struct(guard.png);
        if (!guard.png || !guard.info) {
            state.message = "out of memory";
        } else if (!setjmp(png_jmpbuf(guard.png))) {
            png_init_io(guard.png, guard.file);
            png_set_IHDR(guard.png, guard.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(guard.png, guard.info);
            for (int y = 0; y < height; ++y) png_write_row(guard.png, rgba.data() + static_cast<size_t>(y) * width * 4);
            png_write_end(guard.png, nullptr);
            // Buffered data may only fail to reach the file now, so the flush and the stream's
            // error flag decide success.
            written = std::fflush(guard.file) == 0 && !std::ferror(guard.file);
            if (!written) state.message = std::strerror(errno);
        }
        if (written) {
            // Closed here so that its result counts; the guard is then cleared so it does not
            // close the file twice.
            written = std::fclose(guard.file) == 0;
            guard.file = nullptr;
            if (!written) state.message = std::strerror(errno);
        }
    }
    if (!written) {
        // Removes the partial or empty file, so no broken PNG stays at path.
        std::remove(path.c_str());
        *error = path + ": writing the PNG failed (" + state.message + ")";
    }
    return written;
}

}  // namespace standin
