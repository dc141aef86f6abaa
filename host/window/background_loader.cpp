#include "host/window/background_loader.h"

#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <utility>

#include "host/imageio/image_files.h"

namespace standin {

BackgroundLoader::~BackgroundLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundLoader::start(const std::string& path, const ImageReadOptions& options) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({path, options, std::chrono::steady_clock::now()});
    if (!worker_.joinable()) {
        // OpenEXR decodes a file's blocks with a pool of threads on all cores.
        Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        worker_ = std::thread([this] { run(); });
    }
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
    for (const Job& job : jobs_) all.push_back({job.path, age(job.queued)});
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

void BackgroundLoader::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        working_ = true;
        current_ = job.path;
        currentQueued_ = job.queued;
        lock.unlock();
        Result result;
        result.path = job.path;
        result.ok = readImageFile(job.path, job.options, &result.image, &result.error);
        lock.lock();
        done_.push_back(std::move(result));
        working_ = false;
        changed_.notify_all();
    }
}

}  // namespace standin
