// The bytes of a file being decoded, read at any offset from any thread:
// held in memory, or read from the open file as they are needed, so a
// decoder that reads a file in pieces need not hold all of it.
#ifndef HOST_IMAGEIO_BYTE_SOURCE_H
#define HOST_IMAGEIO_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace standin {

class ByteSource {
public:
    explicit ByteSource(uint64_t size) : size_(size) {}
    virtual ~ByteSource() = default;
    uint64_t size() const { return size_; }
    // Copies up to `count` bytes from `offset` into `buffer`; returns how
    // many (fewer past the end, or when the file cannot be read or has
    // become shorter).
    virtual uint64_t read(void* buffer, uint64_t offset, uint64_t count) const = 0;

private:
    uint64_t size_;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : ByteSource(size), data_(data) {}
    uint64_t read(void* buffer, uint64_t offset, uint64_t count) const override;

private:
    const uint8_t* data_;
};

// An open file of `size` bytes, read with pread (the descriptor stays the
// caller's).
class FileSource : public ByteSource {
public:
    FileSource(int descriptor, uint64_t size) : ByteSource(size), descriptor_(descriptor) {}
    uint64_t read(void* buffer, uint64_t offset, uint64_t count) const override;

private:
    int descriptor_;
};

}  // namespace standin

#endif
