// Blocks of an image (strips, tiles, chunks) decoded on all cores, a band of
// rows at a time: each band is decoded into rows taken for it, so memory
// grows with the blocks decoded, and the first failure in block order stops
// the decode, whichever thread meets it.
#ifndef HOST_IMAGEIO_PARALLEL_BLOCKS_H
#define HOST_IMAGEIO_PARALLEL_BLOCKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"

namespace standin {

constexpr int64_t kNoBlock = std::numeric_limits<int64_t>::max();

// The threads worth using on `pixels`: up to one a core, none idle on a
// small image.
int decodeThreads(int64_t pixels);

// The bands of an image of `height` rows decoded in `blockRowCount` rows of
// blocks, each `blockHeight` rows tall: each band holds as many rows of
// blocks as all bands before it (and at least 16 MiB of float rows), its
// rows taken from `rows` before it is decoded.
class BandRows {
public:
    BandRows(RowCollector* rows, int64_t blockRowCount, int64_t blockHeight, int64_t height);
    // The band: its first row of blocks and how many (0 once past the last
    // band), its first image row and where that row is.
    int64_t blockRow = 0;
    int64_t blockRows = 0;
    int64_t top = 0;
    float* base = nullptr;
    int64_t rows() const { return std::min(height_, (blockRow + blockRows) * blockHeight_) - top; }
    // Takes the next band's rows now, while this band is decoded, when they
    // fit in the room already taken (no row of this band moves).
    void prepareNext();
    // Moves on to the next band, taking its rows if not taken yet.
    void advance();

private:
    int64_t nextBlockRows() const;

    RowCollector* collector_;
    int64_t blockRowCount_, blockHeight_, height_;
    float* nextBase_ = nullptr;
};

struct BlockFailure {
    int64_t block = kNoBlock;  // kNoBlock: every block decoded
    int worker = 0;            // the worker that met it (0 to threads - 1)
    bool expired = false;      // the decode's CPU time ran out
    bool outOfMemory = false;  // a worker could not take memory it needed
};

// Calls run(part) once for each part of [0, parts): part 0 on this thread,
// the others on threads of their own, and any part whose thread cannot be
// started on this thread after the rest. Returns when all are done. For
// work split evenly ahead of time; `run` must not throw.
void runParts(size_t parts, const std::function<void(size_t part)>& run);

// Calls decode(worker, block) once for each block of [first, end), on
// `threads` threads (this one among them, as worker 0), each worker on one
// thread at a time. `decode` returns false when its block fails. Blocks are
// taken in order, so the failure returned is the first in block order;
// blocks after it may be left undecoded. std::bad_alloc in `decode` fails
// its block (outOfMemory), for the caller to throw on its own thread.
// `meanwhile`, when given, runs on this thread while the other threads start
// on the blocks (preparing the next band), before this thread joins them.
BlockFailure decodeBlocks(int64_t first, int64_t end, int threads, SharedDecodeClock* clock,
                          const std::function<bool(int worker, int64_t block)>& decode,
                          const std::function<void()>& meanwhile = nullptr);

}  // namespace standin

#endif
