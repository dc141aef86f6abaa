/*
 * Budgets a decode's CPU time, counted on the decoding thread's own CPU clock. The allowance is
 * decodeSeconds times one plus the file's MiB, and allowPixels adds decodeSeconds per 16 Mi
 * pixels. For example, 2 seconds and a 3 MiB file allow 2 × (1 + 3) = 8 seconds.
 */
#include "host/imageio/decode_clock.h"

#include <time.h>

namespace standin {

namespace {

// Nanoseconds of CPU this thread has used.
int64_t threadCpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double threadCpuSeconds() {
    return double(threadCpuNanos()) * 1e-9;
}

// Wall time between two reads of the CPU clock, which costs a system call.
constexpr auto kReadInterval = std::chrono::milliseconds(4);
constexpr double kBytesPerUnit = double(1 << 20);
constexpr double kPixelsPerUnit = double(1 << 24);

}  // namespace

DecodeClock::DecodeClock(size_t fileBytes, const ImageReadOptions& options)
    : perUnit_(options.decodeSeconds),
      allowed_(options.decodeSeconds * (1.0 + double(fileBytes) / kBytesPerUnit)),
      start_(threadCpuSeconds()) {}

void DecodeClock::allowPixels(uint64_t pixels) {
    allowed_ += perUnit_ * double(pixels) / kPixelsPerUnit;
}

bool DecodeClock::expired() {
    if (expired_) return true;
    const auto now = std::chrono::steady_clock::now();
    // The first call always reads the clock. Later calls within 4 ms answer false without reading
    // it.
    if (read_ && now - lastRead_ < kReadInterval) return false;
    read_ = true;
    lastRead_ = now;
    // Once set, expired_ makes every later call return true at once, whatever is added by
    // allowPixels.
    expired_ = threadCpuSeconds() - start_ >= allowed_;
    return expired_;
}

double DecodeClock::secondsLeft() const {
    return allowed_ - (threadCpuSeconds() - start_);
}

SharedDecodeClock::Meter::Meter(SharedDecodeClock* shared) : shared_(shared), last_(threadCpuNanos()) {}

bool SharedDecodeClock::Meter::expired() {
    const int64_t now = threadCpuNanos();
    // Charges the CPU time this thread used since its last check to the shared nanosLeft_. The
    // shared clock's expired() then gives the answer.
    shared_->nanosLeft_.fetch_sub(now - last_, std::memory_order_relaxed);
    last_ = now;
    return shared_->expired();
}

}  // namespace standin
