#include "host/imageio/exr_blocks.h"

#include <Imath/half.h>
#include <OpenEXR/openexr.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/imageio/decoders.h"
#include "host/imageio/parallel_blocks.h"

namespace standin {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "OpenEXR samples are read as little-endian values");

// The file's bytes as the core library reads them, from any thread.
int64_t coreRead(exr_const_context_t, void* user, void* buffer, uint64_t count, uint64_t offset,
                 exr_stream_error_func_ptr_t) {
    return int64_t(static_cast<const ByteSource*>(user)->read(buffer, offset, count));
}

int64_t coreSize(exr_const_context_t, void* user) {
    return int64_t(static_cast<const ByteSource*>(user)->size());
}

void coreQuiet(exr_const_context_t, exr_result_t, const char*) {}

// The part's pixel blocks: `down` rows of `across` blocks, each block
// `blockWidth` x `blockHeight` pixels (whole lines for a scanline part),
// clipped at the data window's right and bottom edges.
struct BlockGrid {
    bool tiled = false;
    exr_attr_box2i_t window{};
    int64_t width = 0, height = 0;
    int64_t across = 1, down = 0;
    int64_t blockWidth = 0, blockHeight = 1;
};

// One thread's decode pipeline, and where the block it decodes goes.
struct Worker {
    exr_decode_pipeline_t decode{};  // all zero, as the library starts one
    bool started = false;
    // Per channel of the part, in the library's order: the float of each
    // RGBA pixel it fills (0 to 3), or -1 when it is skipped.
    std::vector<int> slots;
    bool grey = false;
    bool alpha = false;
    float* out = nullptr;                   // the block's first pixel
    size_t rowFloats = 0;                   // floats from one image row to the next
    exr_result_t status = EXR_ERR_SUCCESS;  // of the block that failed
};

// Samples of one channel's line into every fourth float of `out`.
void convertSamples(const uint8_t* in, uint16_t type, int32_t count, float* out) {
    if (type == EXR_PIXEL_HALF) {
        for (int32_t x = 0; x < count; ++x) {
            uint16_t bits;
            std::memcpy(&bits, in + 2 * x, 2);
            out[4 * x] = imath_half_to_float(bits);
        }
    } else if (type == EXR_PIXEL_FLOAT) {
        for (int32_t x = 0; x < count; ++x) std::memcpy(out + 4 * x, in + 4 * x, 4);
    } else {
        for (int32_t x = 0; x < count; ++x) {
            uint32_t value;
            std::memcpy(&value, in + 4 * x, 4);
            out[4 * x] = float(value);  // identifiers and counts stay unscaled
        }
    }
}

// The pipeline's last step: the block's decompressed samples (per line, each
// channel's samples in turn) into the worker's RGBA rows, grey spread to G
// and B and a missing alpha set to 1. Every byte read lies within the
// decompressed size, and a block whose data did not fill it is refused.
exr_result_t unpackToRgba(exr_decode_pipeline_t* decode) {
    const Worker* worker = static_cast<const Worker*>(decode->decoding_user_data);
    const exr_chunk_info_t& chunk = decode->chunk;
    const uint64_t total = chunk.unpacked_size;
    // The library leaves the decompressed buffer unwritten for a block that
    // stores no bytes, and for an uncompressed block whose stored size is not
    // its pixels' size.
    if (total != 0 && (chunk.packed_size == 0 || (!decode->decompress_fn && chunk.packed_size != total)))
        return EXR_ERR_CORRUPT_CHUNK;
    const uint8_t* in = static_cast<const uint8_t*>(decode->unpacked_buffer);
    if (!in && total != 0) return EXR_ERR_CORRUPT_CHUNK;
    uint64_t used = 0;
    for (int32_t y = 0; y < chunk.height; ++y) {
        float* row = worker->out + size_t(y) * worker->rowFloats;
        for (int c = 0; c < decode->channel_count; ++c) {
            const exr_coding_channel_info_t& channel = decode->channels[c];
            const int slot = worker->slots[size_t(c)];
            // A channel read fills every pixel of the block.
            if (slot >= 0 && (channel.width != chunk.width || channel.height != chunk.height || channel.y_samples != 1))
                return EXR_ERR_CORRUPT_CHUNK;
            if (channel.height == 0) continue;
            if (channel.y_samples > 1 && (int64_t(chunk.start_y) + y) % channel.y_samples != 0) continue;
            const uint64_t bytes = uint64_t(std::max(channel.width, 0)) * uint64_t(channel.bytes_per_element);
            if (bytes > total - used) return EXR_ERR_CORRUPT_CHUNK;
            const uint8_t* samples = in + used;
            used += bytes;
            if (slot >= 0) convertSamples(samples, channel.data_type, chunk.width, row + slot);
        }
        for (int32_t x = 0; x < chunk.width; ++x) {
            float* pixel = row + 4 * size_t(x);
            if (worker->grey) pixel[1] = pixel[2] = pixel[0];
            if (!worker->alpha) pixel[3] = 1.0f;
        }
    }
    return EXR_ERR_SUCCESS;
}

// Sets up a worker's pipeline on its first block: which channel fills which
// float of a pixel, and the library's read and decompress steps with our
// own last step. A requested channel missing from the part fails it.
exr_result_t startWorker(exr_const_context_t context, const ExrBlockRequest& request, const exr_chunk_info_t& chunk,
                         Worker* worker) {
    worker->started = true;
    exr_result_t status = exr_decoding_initialize(context, request.part, &chunk, &worker->decode);
    if (status != EXR_ERR_SUCCESS) return status;
    const std::string* names[] = {&request.red, &request.green, &request.blue, &request.alpha};
    worker->slots.assign(size_t(std::max<int16_t>(worker->decode.channel_count, 0)), -1);
    int found = 0, wanted = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (names[slot]->empty() || (request.grey && (slot == 1 || slot == 2))) continue;
        ++wanted;
        for (size_t c = 0; c < worker->slots.size(); ++c) {
            if (*names[slot] == worker->decode.channels[c].channel_name && worker->slots[c] < 0) {
                worker->slots[c] = slot;
                ++found;
                break;
            }
        }
    }
    if (found != wanted) return EXR_ERR_MISSING_REQ_ATTR;
    worker->grey = request.grey;
    worker->alpha = !request.alpha.empty();
    worker->decode.decoding_user_data = worker;
    // With no channel outputs set, the default routines read and decompress
    // the block; the last step is ours.
    status = exr_decoding_choose_default_routines(context, request.part, &worker->decode);
    worker->decode.unpack_and_convert_fn = unpackToRgba;
    return status;
}

// Decodes one block of the grid into the rows of its band, whose first is
// image row `top` at `base`.
exr_result_t decodeBlock(exr_const_context_t context, const ExrBlockRequest& request, const BlockGrid& grid,
                         int64_t block, int64_t top, float* base, Worker* worker) {
    const int64_t column = block % grid.across, blockRow = block / grid.across;
    const int64_t x0 = column * grid.blockWidth, y0 = blockRow * grid.blockHeight;
    exr_chunk_info_t chunk;
    exr_result_t status =
        grid.tiled ? exr_read_tile_chunk_info(context, request.part, int(column), int(blockRow), 0, 0, &chunk)
                   : exr_read_scanline_chunk_info(context, request.part, int(grid.window.min.y + y0), &chunk);
    if (status != EXR_ERR_SUCCESS) return status;
    // The block must cover exactly its place in the grid, which is where its
    // pixels are written.
    const int64_t width = std::min(grid.blockWidth, grid.width - x0);
    const int64_t height = std::min(grid.blockHeight, grid.height - y0);
    if (chunk.width != width || chunk.height != height) return EXR_ERR_CORRUPT_CHUNK;
    status = worker->started ? exr_decoding_update(context, request.part, &chunk, &worker->decode)
                             : startWorker(context, request, chunk, worker);
    if (status != EXR_ERR_SUCCESS) return status;
    worker->rowFloats = size_t(grid.width) * 4;
    worker->out = base + size_t(y0 - top) * worker->rowFloats + size_t(x0) * 4;
    return exr_decoding_run(context, request.part, &worker->decode);
}

// The layout of the part's full-resolution blocks; false with what is wrong.
bool blockGrid(exr_const_context_t context, int part, uint64_t fileSize, BlockGrid* grid, std::string* what,
               exr_result_t* status) {
    exr_storage_t storage = EXR_STORAGE_SCANLINE;
    *status = exr_get_storage(context, part, &storage);
    if (*status == EXR_ERR_SUCCESS) *status = exr_get_data_window(context, part, &grid->window);
    if (*status != EXR_ERR_SUCCESS) return false;
    // A part can carry a tile description and still be stored as lines.
    grid->tiled = storage == EXR_STORAGE_TILED;
    if (!grid->tiled && storage != EXR_STORAGE_SCANLINE) {
        *what = "deep data";
        return false;
    }
    grid->width = int64_t(grid->window.max.x) - grid->window.min.x + 1;
    grid->height = int64_t(grid->window.max.y) - grid->window.min.y + 1;
    if (grid->width < 1 || grid->height < 1) {
        *what = "an empty data window";
        return false;
    }
    if (grid->tiled) {
        uint32_t xSize = 0, ySize = 0;
        exr_tile_level_mode_t levels;
        exr_tile_round_mode_t rounding;
        *status = exr_get_tile_descriptor(context, part, &xSize, &ySize, &levels, &rounding);
        if (*status != EXR_ERR_SUCCESS) return false;
        if (xSize == 0 || ySize == 0) {
            *what = "tiles of no pixels";
            return false;
        }
        grid->blockWidth = xSize;
        grid->blockHeight = ySize;
        grid->across = (grid->width + xSize - 1) / xSize;
    } else {
        int32_t perChunk = 1;
        *status = exr_get_scanlines_per_chunk(context, part, &perChunk);
        if (*status == EXR_ERR_SUCCESS && perChunk < 1) *status = EXR_ERR_INVALID_ATTR;
        if (*status != EXR_ERR_SUCCESS) return false;
        grid->blockWidth = grid->width;
        grid->blockHeight = perChunk;
    }
    grid->down = (grid->height + grid->blockHeight - 1) / grid->blockHeight;
    // Each block has an 8-byte entry in the file's offset table, so a part
    // claiming more blocks than the file has room for is refused before any
    // is read (a header can claim billions).
    if (grid->across > int64_t(fileSize / 8) || grid->down > int64_t(fileSize / 8) / grid->across) {
        *what = "the file is too short for the offset table of its pixel blocks";
        return false;
    }
    return true;
}

}  // namespace

ExrBlockResult readExrBlocks(const ByteSource& source, const ExrBlockRequest& request, DecodeClock* clock,
                             FloatImage* image, std::string* reason) {
    const uint64_t size = source.size();
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = const_cast<ByteSource*>(&source);
    init.read_fn = coreRead;
    init.size_fn = coreSize;
    init.error_handler_fn = coreQuiet;
    init.max_image_width = init.max_image_height = request.maxSide;
    init.max_tile_width = init.max_tile_height = request.maxSide;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    // The context and the workers' pipelines, closed however the read ends.
    struct Reading {
        exr_context_t context = nullptr;
        std::vector<Worker> workers;
        ~Reading() {
            for (Worker& worker : workers)
                if (worker.started) exr_decoding_destroy(context, &worker.decode);
            exr_finish(&context);
        }
    } reading;
    exr_context_t& context = reading.context;
    std::vector<Worker>& workers = reading.workers;
    auto finish = [&](ExrBlockResult result, const std::string& what) {
        if (result == ExrBlockResult::kFailed)
            *reason = what.empty() ? std::string(kTooLongToDecode) : "corrupt OpenEXR file (" + what + ")";
        return result;
    };
    auto failed = [&](exr_result_t status) {
        if (status == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return finish(ExrBlockResult::kNotImplemented, "");
        if (status == EXR_ERR_CORRUPT_CHUNK)
            return finish(ExrBlockResult::kFailed, "a pixel block does not decode to the bytes its pixels need");
        return finish(ExrBlockResult::kFailed, exr_get_default_error_message(status));
    };
    exr_result_t status = exr_start_read(&context, "OpenEXR file", &init);
    if (status != EXR_ERR_SUCCESS) return failed(status);
    BlockGrid grid;
    std::string what;
    if (!blockGrid(context, request.part, size, &grid, &what, &status))
        return what.empty() ? failed(status) : finish(ExrBlockResult::kFailed, what);
    // The first block's place, read here, loads the offset table once before
    // threads share the context.
    exr_chunk_info_t first;
    status = grid.tiled ? exr_read_tile_chunk_info(context, request.part, 0, 0, 0, 0, &first)
                        : exr_read_scanline_chunk_info(context, request.part, grid.window.min.y, &first);
    if (status != EXR_ERR_SUCCESS) return failed(status);

    workers.resize(size_t(decodeThreads(grid.width * grid.height)));
    SharedDecodeClock shared(clock->secondsLeft());
    // Half samples, compressed about two to one, become four floats a pixel.
    RowCollector rows(image, int(grid.width), int(grid.height), uint64_t(size) * 8);
    for (BandRows band(&rows, grid.down, grid.blockHeight, grid.height); band.blockRows > 0; band.advance()) {
        const int64_t top = band.top;
        float* base = band.base;
        const int threads = std::min(int(workers.size()), decodeThreads(band.rows() * grid.width));
        const BlockFailure failure = decodeBlocks(
            band.blockRow * grid.across, (band.blockRow + band.blockRows) * grid.across, threads, &shared,
            [&](int worker, int64_t block) {
                Worker* own = &workers[size_t(worker)];
                own->status = decodeBlock(context, request, grid, block, top, base, own);
                return own->status == EXR_ERR_SUCCESS;
            },
            [&] { band.prepareNext(); });
        if (failure.outOfMemory) throw std::bad_alloc();
        if (failure.expired) return finish(ExrBlockResult::kFailed, "");
        if (failure.block != kNoBlock) return failed(workers[size_t(failure.worker)].status);
    }
    return finish(ExrBlockResult::kRead, "");
}

}  // namespace standin
