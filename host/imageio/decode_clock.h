// The last line of defence against a file that costs far more to decode than
// its size justifies: a bound on the CPU time one decode may take, checked by
// each decoder between rows, strips, chunks and reads. Checks are cheap (the
// thread's CPU clock is read at most every few milliseconds of wall time), and
// once the bound is passed every later check says so, so a decoder that
// unwinds through a library still knows why.
#ifndef HOST_IMAGEIO_DECODE_CLOCK_H
#define HOST_IMAGEIO_DECODE_CLOCK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "host/imageio/image_limits.h"

namespace standin {

// The reason a decode stopped by the clock gives.
constexpr const char* kTooLongToDecode = "the file takes too long to decode";

class DecodeClock {
public:
    // Starts the clock for a file of `fileBytes`, allowing
    // options.decodeSeconds of CPU plus as much again per MiB of file.
    DecodeClock(size_t fileBytes, const ImageReadOptions& options);
    // Allows options.decodeSeconds more per 16 Mi pixels, once a header has
    // named the image's size.
    void allowPixels(uint64_t pixels);
    // Whether the decode has used up its CPU time (sticky).
    bool expired();
    bool hasExpired() const { return expired_; }
    // The CPU seconds still allowed (negative once used up).
    double secondsLeft() const;

private:
    double perUnit_;
    double allowed_;
    double start_;
    std::chrono::steady_clock::time_point lastRead_;
    bool read_ = false;
    bool expired_ = false;
};

// The CPU time a decode may still use, shared by the threads that decode its
// blocks: each thread charges its own CPU time to it as it goes, so the bound
// holds for the decode as a whole however many cores work on it.
class SharedDecodeClock {
public:
    explicit SharedDecodeClock(double seconds) : nanosLeft_(int64_t(seconds * 1e9)) {}
    // One per thread, made and used on that thread.
    class Meter {
    public:
        explicit Meter(SharedDecodeClock* shared);
        // Charges this thread's CPU time since the last call; whether the
        // decode has used up its time (by any of its threads).
        bool expired();

    private:
        SharedDecodeClock* shared_;
        int64_t last_;
    };
    bool expired() const { return nanosLeft_.load(std::memory_order_relaxed) <= 0; }

private:
    std::atomic<int64_t> nanosLeft_;
};

}  // namespace standin

#endif
