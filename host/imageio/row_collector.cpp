#include <sys/mman.h>

#include <cstdint>

#include "host/imageio/decoders.h"

namespace standin {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

}  // namespace

void RowCollector::reserve(size_t floats) {
    image_->rgba.reserve(floats);
    // Only whole large pages inside the storage are advised; the advice is a
    // hint, and the storage works the same without it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(image_->rgba.data());
    const uintptr_t end = start + image_->rgba.capacity() * sizeof(float);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1), last = end & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace standin
