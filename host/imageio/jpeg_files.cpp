// JPEG through libjpeg-turbo. Every warning about corrupt or missing data
// (a premature end of the file among them) fails the read: libjpeg would
// otherwise fill the missing pixels in and carry on.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"

namespace standin {

namespace {

// More scans than any encoder writes; a progressive file with more makes
// decoding quadratic.
constexpr int kMaxScans = 500;
// The most pixels a byte of Huffman-coded data can describe: eight blocks of
// 32 x 32 pixels; and a few blocks' worth of slack for the smallest files.
constexpr uint64_t kMaxPixelsAByte = 8 * 32 * 32;
constexpr uint64_t kPixelSlack = 64 * 32 * 32;

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    DecodeClock* clock = nullptr;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpegErrorExit(j_common_ptr info) {
    jpegFail(info);
}

void jpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    switch (info->err->msg_code) {
    // Warnings about metadata only; the pixels are sound.
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC: return;
    default: jpegFail(info);
    }
}

// Called by libjpeg between rows of blocks and between scans.
void jpegProgress(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (errors->clock->expired()) std::longjmp(errors->jump, 1);
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

struct JpegWork {
    JpegWork(size_t fileBytes, const ImageReadOptions& options) : clock(fileBytes, options) {}
    DecodeClock clock;
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool created = false;
    std::vector<uint8_t> row;
    FloatImage result;
    ~JpegWork() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

}  // namespace

bool decodeJpeg(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
                std::string* reason) {
    // Everything that changes after setjmp lives on the heap, so it is
    // intact (and freed) when libjpeg jumps back on an error.
    auto work = std::make_unique<JpegWork>(size, options);
    DecodeClock& clock = work->clock;
    work->errors.clock = &clock;
    jpeg_decompress_struct& info = work->info;
    info.err = jpeg_std_error(&work->errors.manager);
    work->errors.manager.error_exit = jpegErrorExit;
    work->errors.manager.emit_message = jpegMessage;
    if (setjmp(work->errors.jump)) {
        *reason = clock.hasExpired() ? std::string(kTooLongToDecode)
                                     : std::string("corrupt JPEG file (") + work->errors.message + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    work->created = true;
    work->progress.progress_monitor = jpegProgress;
    info.progress = &work->progress;
    // libjpeg's own buffers (whole-image coefficients of a progressive file)
    // stay within the budget; past it, the read fails instead of allocating.
    const uint64_t left = options.memoryLeft();
    info.mem->max_memory_to_use = left > uint64_t(LONG_MAX) ? LONG_MAX : long(left);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        *reason = "corrupt JPEG file (no image in it)";
        return false;
    }
    // Huffman coding spends at least one bit on each 8 x 8 block of a
    // component it codes, and a block covers at most 32 x 32 pixels (the
    // largest subsampling); arithmetic coding has no such floor and is
    // bounded by the pixel limit and the clock alone.
    const uint64_t pixels = uint64_t(info.image_width) * info.image_height;
    if (!info.arith_code && pixels > kMaxPixelsAByte * uint64_t(size) + kPixelSlack) {
        *reason = "JPEG file too short for its size of " + std::to_string(info.image_width) + " x " +
                  std::to_string(info.image_height);
        return false;
    }
    if (!checkImageSize(info.image_width, info.image_height, options, reason)) return false;
    clock.allowPixels(uint64_t(info.image_width) * info.image_height);
    const char* colours = nullptr;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        colours = "grey";
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        colours = info.jpeg_color_space == JCS_RGB ? "RGB" : "YCbCr";
        break;
    default:
        *reason = "unsupported JPEG colour space (" + std::to_string(info.num_components) +
                  " components; grey, YCbCr and RGB are read)";
        return false;
    }
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    if ((channels != 1 && channels != 3) || info.output_width != info.image_width ||
        info.output_height != info.image_height) {
        *reason = "corrupt JPEG file (unexpected output layout)";
        return false;
    }
    work->row.resize(size_t(info.output_width) * channels);
    // Samples coded about ten to one become four floats a pixel.
    RowCollector rows(&work->result, int(info.output_width), int(info.output_height), uint64_t(size) * 64);
    while (info.output_scanline < info.output_height) {
        if (clock.expired()) {
            *reason = kTooLongToDecode;
            return false;
        }
        JSAMPROW row = work->row.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            *reason = "corrupt JPEG file (no more rows)";
            return false;
        }
        samplesToRgba(work->row.data(), int(info.output_width), channels, channels, 255.0f, rows.addRow());
    }
    jpeg_finish_decompress(&info);
    work->result.description = std::string("JPEG ") + (info.progressive_mode ? "progressive " : "") + colours + ": " +
                               channelMapping(channels);
    *image = std::move(work->result);
    return true;
}

}  // namespace standin
