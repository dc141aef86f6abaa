// Image files decoded on a worker thread, so that the window keeps drawing
// while a large file loads. Only the decoding, and the conversion to what
// the view's textures take, run there; the finished images are taken on the
// window's thread and put into the image list there, which stays
// single-threaded as the modules expect.
//
// The worker and OpenEXR's decoding threads run at a lower priority than
// the window's thread: on a machine with few cores the decode takes what
// the window leaves, and frames keep coming at their pace.
#ifndef HOST_WINDOW_BACKGROUND_LOADER_H
#define HOST_WINDOW_BACKGROUND_LOADER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/host_interface.h"
#include "host/imageio/float_image.h"
#include "host/imageio/image_limits.h"
#include "host/window/upload_pixels.h"

namespace standin {

class BackgroundLoader {
public:
    // A file to read: into a new entry, or new pixels for `replacing`.
    struct Request {
        std::string path;
        ImageReadOptions options;
        ImageEntry replacing = nullptr;
        std::string note;  // said with the result
    };
    struct Result {
        std::string path;
        ImageEntry replacing = nullptr;
        std::string note;
        FloatImage image;
        UploadBands upload;  // the image converted for the view
        bool ok = false;
        std::string error;  // why it did not load
    };
    // A file being read or waiting its turn, and for how long.
    struct Pending {
        std::string path;
        double seconds = 0.0;
    };

    BackgroundLoader() = default;
    // Waits for the file being read; those still waiting are dropped.
    ~BackgroundLoader();
    BackgroundLoader(const BackgroundLoader&) = delete;
    BackgroundLoader& operator=(const BackgroundLoader&) = delete;

    // Queues a file to decode with its options (limits and memory in use,
    // taken when it is queued). The same reload already waiting is not
    // queued twice.
    void start(Request request);
    // True while files are queued or being read, or results wait to be taken.
    bool busy() const;
    std::vector<Pending> pending() const;
    // Waits up to `most` for a file to finish; the results ready, in the
    // order the files were queued.
    std::vector<Result> take(std::chrono::milliseconds most = std::chrono::milliseconds(0));
    // Waits until every queued file is decoded (the window closing).
    void finish();
    // Frees an image on the worker: letting go of a large one takes the
    // system tens of milliseconds, a frame's worth.
    void discard(FloatImage image);

private:
    struct Job {
        Request request;
        std::chrono::steady_clock::time_point queued;
    };
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool working_ = false;
    std::string current_;
    std::chrono::steady_clock::time_point currentQueued_;
    std::vector<Result> done_;
    std::vector<FloatImage> discarded_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace standin

#endif
