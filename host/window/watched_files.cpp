/*
 * A thread posts an empty GLFW event when the watch descriptor becomes readable, then blocks until
 * drained() clears posted_, so each batch of changes wakes the window once. The destructor sets
 * stopping_, signals the eventfd and notifies, so the thread leaves whether it sits in poll or in
 * the wait.
 */
#include "host/window/watched_files.h"

#include <GLFW/glfw3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace standin {

WatchWaker::WatchWaker(int watchFd) : watchFd_(watchFd) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // With either descriptor invalid no thread runs; the destructor then only closes stopFd_.
    if (watchFd_ >= 0 && stopFd_ >= 0) thread_ = std::thread([this] { loop(); });
}

WatchWaker::~WatchWaker() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        const uint64_t one = 1;
        if (::write(stopFd_, &one, sizeof one) < 0) {
            // The thread also wakes through the condition below.
        }
        drained_.notify_all();
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

void WatchWaker::drained() {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_ = false;
    drained_.notify_all();
}

void WatchWaker::loop() {
    for (;;) {
        pollfd fds[2] = {{watchFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        posted_ = true;
        glfwPostEmptyEvent();
        // The descriptor stays readable until the window reads it, so without this wait poll would
        // return at once and post events in a loop.
        drained_.wait(lock, [this] { return !posted_ || stopping_; });
        if (stopping_) return;
    }
}

}  // namespace standin
