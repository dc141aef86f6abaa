// Frames rendered through the float framebuffer one at a time between the
// window's frames, so the window stays live while a long render runs.
#ifndef HOST_WINDOW_RENDER_JOB_H
#define HOST_WINDOW_RENDER_JOB_H

#include <functional>
#include <string>

namespace standin {

class ImageList;
class RenderDriver;

class RenderJob {
public:
    // Largest render the window asks for.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxFrames = 1000;

    // Starts `frames` frames of width x height, each clamped to 1 and the
    // largest above.
    void start(int width, int height, int frames);
    bool running() const { return left_ > 0; }
    using Say = std::function<void(const std::string& text, bool error)>;
    // Renders the next frame; says when the job ends, done or failed, and
    // names each capture `images` could not keep (over the memory budget).
    void step(RenderDriver& driver, const ImageList& images, const Say& say);
    // Renders one frame now, outside a job; false when it failed (said).
    bool renderOne(RenderDriver& driver, const ImageList& images, int width, int height, const Say& say);
    // The frame number the next render takes; numbers go on across jobs.
    int takeFrameNumber() { return nextFrame_++; }

    // How far the job has come, 0 to 1, and as "frame N of M".
    float progress() const;
    std::string progressText() const;

private:
    int width_ = 0, height_ = 0;
    int total_ = 0, left_ = 0;
    int notKept_ = 0;  // captures of this job the image list refused
    int nextFrame_ = 0;
};

}  // namespace standin

#endif
