#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "host/imageio/decoders.h"
#include "host/imageio/parallel_blocks.h"

namespace standin {

namespace {

// Parts start on 2 MiB boundaries, so no page (small or large) is shared by two.
constexpr uintptr_t kPartAlignment = uintptr_t(2) << 20;
constexpr uintptr_t kPage = uintptr_t(4) << 10;
// Less than this is made present by the thread that writes it.
constexpr size_t kPrefaultAtLeast = size_t(8) << 20;
constexpr size_t kPrefaultPerThread = size_t(4) << 20;

}  // namespace

void prefaultPages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes < kPrefaultAtLeast) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::max<size_t>(1, std::min(cores, bytes / kPrefaultPerThread));
    auto populate = [&](size_t part) {
        uintptr_t from = part == 0 ? first : (first + (end - first) * part / parts) & ~(kPartAlignment - 1);
        uintptr_t to = part + 1 == parts ? end : (first + (end - first) * (part + 1) / parts) & ~(kPartAlignment - 1);
        from = std::max(from, first);
        to = std::max(to, from);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    runParts(parts, populate);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace standin
