#include "host/window/background_loader.h"

#include <OpenEXR/ImfThreading.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "host/imageio/image_files.h"

namespace standin {

namespace {

// How much nicer than the window's thread the decoding threads are: enough
// that the window's frames come first whenever both want a core, not so
// much that other programs at the usual priority starve the decode.
constexpr int kDecodeNice = 5;

// Lowers the calling thread's priority (which needs no privilege); threads
// it starts afterwards take the same.
void lowerThisThread() {
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now < kDecodeNice) ::setpriority(PRIO_PROCESS, self, kDecodeNice);
}

// Hands a large buffer's memory back to the system a few megabytes at a
// time before freeing it: unmapping hundreds of megabytes at once holds the
// process's memory map locked long enough to stall the window's thread
// (its page faults wait), while each of these steps holds it only shared.
void releaseGradually(std::vector<float>& pixels) {
    constexpr size_t kStep = size_t(8) << 20;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(pixels.data());
    const uintptr_t end = begin + pixels.size() * sizeof(float);
    for (uintptr_t at = (begin + page - 1) / page * page; at + page <= end; at += kStep) {
        const size_t length = std::min<uintptr_t>(kStep, (end - at) / page * page);
        ::madvise(reinterpret_cast<void*>(at), length, MADV_DONTNEED);
    }
    std::vector<float>().swap(pixels);
}

}  // namespace

BackgroundLoader::~BackgroundLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundLoader::start(Request request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file written twice while its entry waits to be read again is read
    // once, when its turn comes.
    const bool queued = request.replacing && std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) {
                            return job.request.path == request.path && job.request.replacing == request.replacing;
                        });
    if (!queued) jobs_.push_back({std::move(request), std::chrono::steady_clock::now()});
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    changed_.notify_all();
}

bool BackgroundLoader::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return working_ || !jobs_.empty() || !done_.empty();
}

std::vector<BackgroundLoader::Pending> BackgroundLoader::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const auto age = [now](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(now - t).count();
    };
    std::vector<Pending> all;
    if (working_) all.push_back({current_, age(currentQueued_)});
    for (const Job& job : jobs_) all.push_back({job.request.path, age(job.queued)});
    return all;
}

std::vector<BackgroundLoader::Result> BackgroundLoader::take(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.empty() && most.count() > 0) changed_.wait_for(lock, most, [this] { return !done_.empty(); });
    std::vector<Result> results;
    results.swap(done_);
    return results;
}

void BackgroundLoader::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !working_; });
}

void BackgroundLoader::discard(FloatImage image) {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_.push_back(std::move(image));
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    changed_.notify_all();
}

void BackgroundLoader::run() {
    // OpenEXR decodes a file's blocks with a pool of threads on all cores,
    // started here so that they take this thread's lower priority (set to
    // none first, so that a pool another caller started is started again).
    lowerThisThread();
    Imf::setGlobalThreadCount(0);
    Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !discarded_.empty(); });
        if (!discarded_.empty()) {
            std::vector<FloatImage> freed;
            freed.swap(discarded_);
            lock.unlock();
            for (FloatImage& image : freed) releaseGradually(image.rgba);
            freed.clear();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        working_ = true;
        current_ = job.request.path;
        currentQueued_ = job.queued;
        lock.unlock();
        Result result;
        result.path = job.request.path;
        result.replacing = job.request.replacing;
        result.note = std::move(job.request.note);
        result.ok = readImageFile(result.path, job.request.options, &result.image, &result.error);
        if (result.ok) result.upload = convertForUpload(result.image);
        lock.lock();
        done_.push_back(std::move(result));
        working_ = false;
        changed_.notify_all();
    }
}

}  // namespace standin
