// The image files the window watches: the image file watcher, and a thread
// that wakes the window's event wait when a watched file changes, so the
// window reloads it without polling.
#ifndef HOST_WINDOW_WATCHED_FILES_H
#define HOST_WINDOW_WATCHED_FILES_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers/file_watcher.h"

namespace standin {

// Wakes the window's event wait when a descriptor becomes readable: a
// thread blocks on it and posts an empty GLFW event, then waits until the
// window has read what was there.
class WatchWaker {
public:
    explicit WatchWaker(int watchFd);
    ~WatchWaker();
    WatchWaker(const WatchWaker&) = delete;
    WatchWaker& operator=(const WatchWaker&) = delete;
    // The window read the watcher's events: the thread may wait again.
    void drained();

private:
    void loop();

    int watchFd_;
    int stopFd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable drained_;
    bool posted_ = false;
    bool stopping_ = false;
};

class WatchedFiles {
public:
    WatchedFiles(Host& host, std::function<void(const std::string&)> message) : watcher_(host, std::move(message)) {}

    // Starts waking the window (once GLFW runs); stop() ends it.
    void start() { waker_ = std::make_unique<WatchWaker>(watcher_.fd()); }
    void stop() { waker_.reset(); }

    bool watch(ImageEntry entry, const std::string& path, std::string* error) {
        return watcher_.watch(entry, path, error);
    }
    void forget(ImageEntry entry) { watcher_.forget(entry); }
    // The images whose files changed, for the window to reload them.
    std::vector<ImageFileWatcher::Change> takeChanges() {
        std::vector<ImageFileWatcher::Change> changes = watcher_.takeChanges();
        if (waker_) waker_->drained();
        return changes;
    }

private:
    ImageFileWatcher watcher_;
    std::unique_ptr<WatchWaker> waker_;
};

}  // namespace standin

#endif
