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
constexpr int64_t kFirstBandBytes = int64_t(16) << 20;

}  // namespace

int decodeThreads(int64_t pixels) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::max<int64_t>(1, std::min(cores, 1 + pixels / kPixelsPerThread)));
}

int64_t nextBandBlockRows(int64_t done, int64_t total, int64_t blockHeight, int64_t rowBytes) {
    const int64_t rows = std::max(kFirstBandBytes / std::max<int64_t>(rowBytes, 1), done * blockHeight);
    return std::min(total - done, std::max<int64_t>(1, (rows + blockHeight - 1) / blockHeight));
}

BlockFailure decodeBlocks(int64_t first, int64_t end, int threads, SharedDecodeClock* clock,
                          const std::function<bool(int worker, int64_t block)>& decode) {
    std::atomic<int64_t> next{first};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    BlockFailure failure;
    auto record = [&](int64_t block, int worker, bool expired, bool outOfMemory) {
        std::lock_guard<std::mutex> lock(mutex);
        if (block < failure.block) failure = BlockFailure{block, worker, expired, outOfMemory};
        failed.store(true, std::memory_order_relaxed);
    };
    auto work = [&](int worker) {
        SharedDecodeClock::Meter meter(clock);
        while (!failed.load(std::memory_order_relaxed)) {
            const int64_t block = next.fetch_add(1);
            if (block >= end) return;
            if (meter.expired()) {
                record(block, worker, true, false);
                return;
            }
            try {
                if (!decode(worker, block)) record(block, worker, false, false);
            } catch (const std::bad_alloc&) {
                record(block, worker, false, true);
            }
        }
    };
    std::vector<std::thread> helpers;
    const int64_t blocks = std::max<int64_t>(end - first, 0);
    for (int worker = 1; worker < threads && worker < blocks; ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // fewer threads, the same result
        }
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    return failure;
}

}  // namespace standin
