/*
 * Spreads decoding over threads in three ways. runParts runs work split evenly ahead of time.
 * decodeBlocks hands out blocks one at a time through an atomic counter. BandRows takes output
 * rows from a RowCollector one band at a time, each band as large as all the rows done before it,
 * so memory grows with progress. decodeThreads chooses the thread count. A thread that cannot
 * start only reduces parallelism.
 */
#include "host/imageio/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace standin {

namespace {

// A band of fewer pixels a thread than this is decoded by fewer threads.
constexpr int64_t kPixelsPerThread = int64_t(1) << 16;
// Sets the smallest first band; after it, each band matches the rows already done, so band sizes
// roughly double.
constexpr int64_t kFirstBandBytes = int64_t(16) << 20;

}  // namespace

int decodeThreads(int64_t pixels) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Gives one thread plus one more per 65536 pixels, capped by the cores: 200000 pixels gives 1
    // + 3 = 4 threads on four or more cores.
    return int(std::max<int64_t>(1, std::min(cores, 1 + pixels / kPixelsPerThread)));
}

void runParts(size_t parts, const std::function<void(size_t part)>& run) {
    std::vector<std::thread> helpers;
    // started ends as the first part with no thread of its own; those parts run on this thread
    // after the join, in order.
    size_t started = 1;
    for (; started < parts; ++started) {
        try {
            helpers.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;  // fewer threads, the same result
        }
    }
    if (parts > 0) run(0);
    for (std::thread& helper : helpers) helper.join();
    for (size_t part = started; part < parts; ++part) run(part);
}

BandRows::BandRows(RowCollector* rows, int64_t blockRowCount, int64_t blockHeight, int64_t height)
    : collector_(rows), blockRowCount_(blockRowCount), blockHeight_(blockHeight), height_(height) {
    blockRows = nextBlockRows();
    if (blockRows > 0) base = collector_->addRows(size_t(this->rows()));
}

// Takes enough block rows to cover the larger of 16 MiB of rows and all rows done so far, rounded
// up to whole block rows, at least one, never past the last. Example: with 16384-byte rows and
// 64-row blocks, bands get 16, 16, 32, then 64 block rows.
int64_t BandRows::nextBlockRows() const {
    const int64_t done = blockRow + blockRows;
    const int64_t rowBytes = std::max<int64_t>(1, collector_->rowFloats() * int64_t(sizeof(float)));
    const int64_t wanted = std::max(kFirstBandBytes / rowBytes, done * blockHeight_);
    return std::min(blockRowCount_ - done, std::max<int64_t>(1, (wanted + blockHeight_ - 1) / blockHeight_));
}

void BandRows::prepareNext() {
    const int64_t next = nextBlockRows();
    // Nothing is taken past the last band, or when the next band's rows are already taken.
    if (next <= 0 || nextBase_) return;
    const int64_t first = (blockRow + blockRows) * blockHeight_;
    const size_t count = size_t(std::min(height_, first + next * blockHeight_) - first);
    // Rows are taken early only when the collector already has room, so this band's base pointer
    // stays valid.
    if (collector_->hasRoomFor(count)) nextBase_ = collector_->addRows(count);
}

void BandRows::advance() {
    // The size is computed before blockRow moves, because nextBlockRows reads the current band.
    const int64_t next = nextBlockRows();
    blockRow += blockRows;
    blockRows = next;
    top = blockRow * blockHeight_;
    base = nextBase_;
    nextBase_ = nullptr;
    if (blockRows > 0 && !base) base = collector_->addRows(size_t(rows()));
}

BlockFailure decodeBlocks(int64_t first, int64_t end, int threads, SharedDecodeClock* clock,
                          const std::function<bool(int worker, int64_t block)>& decode,
                          const std::function<void()>& meanwhile) {
    std::atomic<int64_t> next{first};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    BlockFailure failure;
    // Threads can fail out of order, so only the lowest block number is kept. Any failure sets
    // failed, which stops every worker from taking more blocks.
    auto record = [&](int64_t block, int worker, bool expired, bool outOfMemory) {
        std::lock_guard<std::mutex> lock(mutex);
        if (block < failure.block) failure = BlockFailure{block, worker, expired, outOfMemory};
        failed.store(true, std::memory_order_relaxed);
    };
    auto work = [&](int worker) {
        SharedDecodeClock::Meter meter(clock);
        while (!failed.load(std::memory_order_relaxed)) {
            // fetch_add gives each block to exactly one worker, in increasing order.
            const int64_t block = next.fetch_add(1);
            if (block >= end) return;
            if (meter.expired()) {
                record(block, worker, true, false);
                return;
            }
            // bad_alloc is caught so it cannot escape a helper thread, which would terminate the
            // process; it is recorded for the caller to rethrow.
            try {
                if (!decode(worker, block)) record(block, worker, false, false);
            } catch (const std::bad_alloc&) {
                record(block, worker, false, true);
            }
        }
    };
    std::vector<std::thread> helpers;
    const int64_t blocks = std::max<int64_t>(end - first, 0);
    // No more helpers are started than there are blocks, so none starts with nothing to take.
    for (int worker = 1; worker < threads && worker < blocks; ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // fewer threads, the same result
        }
    }
    auto joinHelpers = [&] {
        for (std::thread& helper : helpers) helper.join();
    };
    if (meanwhile) {
        // If meanwhile throws, failed stops the helpers, and they are joined before the rethrow,
        // since destroying a joinable std::thread terminates.
        try {
            meanwhile();
        } catch (...) {
            failed.store(true);
            joinHelpers();
            throw;
        }
    }
    // This thread joins in as worker 0 only after meanwhile has finished.
    work(0);
    joinHelpers();
    return failure;
}

}  // namespace standin
