// Blocks of an image (strips, tiles, chunks) decoded on all cores, a band of
// rows at a time: each band is decoded into rows taken for it, so memory
// grows with the blocks decoded, and the first failure in block order stops
// the decode, whichever thread meets it.
#ifndef HOST_IMAGEIO_PARALLEL_BLOCKS_H
#define HOST_IMAGEIO_PARALLEL_BLOCKS_H

#include <cstdint>
#include <functional>
#include <limits>

#include "host/imageio/decode_clock.h"

namespace standin {

constexpr int64_t kNoBlock = std::numeric_limits<int64_t>::max();

// The threads worth using on `pixels`: up to one a core, none idle on a
// small image.
int decodeThreads(int64_t pixels);

// Rows of blocks to take into the next band, after `done` of `total` rows of
// blocks `blockHeight` pixels tall, each pixel row `rowBytes` of floats: as
// many as all before it, and at least 16 MiB of rows.
int64_t nextBandBlockRows(int64_t done, int64_t total, int64_t blockHeight, int64_t rowBytes);

struct BlockFailure {
    int64_t block = kNoBlock;  // kNoBlock: every block decoded
    int worker = 0;            // the worker that met it (0 to threads - 1)
    bool expired = false;      // the decode's CPU time ran out
    bool outOfMemory = false;  // a worker could not take memory it needed
};

// Calls decode(worker, block) once for each block of [first, end), on
// `threads` threads (this one among them, as worker 0), each worker on one
// thread at a time. `decode` returns false when its block fails. Blocks are
// taken in order, so the failure returned is the first in block order;
// blocks after it may be left undecoded. std::bad_alloc in `decode` fails
// its block (outOfMemory), for the caller to throw on its own thread.
BlockFailure decodeBlocks(int64_t first, int64_t end, int threads, SharedDecodeClock* clock,
                          const std::function<bool(int worker, int64_t block)>& decode);

}  // namespace standin

#endif
