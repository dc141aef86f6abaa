/*
 * Asks the kernel to back a buffer with 2 MiB transparent huge pages.
 */
#include <sys/mman.h>

#include <cstdint>

#include "host/imageio/decoders.h"

namespace standin {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

}  // namespace

void adviseLargePages(const void* data, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    // Only whole aligned pages inside the buffer are advised: the start rounds up and the end
    // rounds down, so a buffer spanning no full aligned page gets no call.
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1), last = (start + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace standin
