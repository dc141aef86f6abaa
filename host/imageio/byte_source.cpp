/*
 * Serves byte ranges for both sources, each request clamped to the source's size so an offset at
 * or past the end yields zero bytes. FileSource reads with pread at explicit offsets, so it moves
 * no shared file position.
 */
#include "host/imageio/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace standin {

uint64_t MemorySource::read(void* buffer, uint64_t offset, uint64_t count) const {
    if (offset >= size()) return 0;
    const uint64_t available = std::min(count, size() - offset);
    std::memcpy(buffer, data_ + offset, size_t(available));
    return available;
}

uint64_t FileSource::read(void* buffer, uint64_t offset, uint64_t count) const {
    if (offset >= size()) return 0;
    count = std::min(count, size() - offset);
    uint64_t done = 0;
    while (done < count) {
        // At most 1 GiB a call, as Linux reads no more at once.
        const size_t piece = size_t(std::min<uint64_t>(count - done, uint64_t(1) << 30));
        const ssize_t got = pread(descriptor_, static_cast<char*>(buffer) + done, piece, off_t(offset + done));
        // An interrupted pread is retried. A zero or failing read means the file ended early, and
        // the bytes gathered so far are returned.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint64_t(got);
    }
    return done;
}

}  // namespace standin
