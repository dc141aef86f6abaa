/*
 * Runs a batch of renders one frame per step call. It counts the frames left and the captures the
 * image list refused, and reports the outcome through a Say callback. start sets up the batch,
 * step renders frames and ends the batch, and progress and progressText read the counters.
 * renderOne also serves on its own for a single render.
 */
#include "host/window/render_job.h"

#include <algorithm>

#include "host/drivers/render_driver.h"
#include "host/services/image_list.h"

namespace standin {

void RenderJob::start(int width, int height, int frames) {
    width_ = std::clamp(width, 1, kMaxSide);
    height_ = std::clamp(height, 1, kMaxSide);
    total_ = left_ = std::clamp(frames, 1, kMaxFrames);
    notKept_ = 0;
}

bool RenderJob::renderOne(RenderDriver& driver, const ImageList& images, int width, int height, const Say& say) {
    // If the failed-load count rises during the render, this frame's capture was refused.
    const size_t failedBefore = images.failedLoads();
    // The number is taken before rendering, so a failed render still uses it up and numbers are
    // never reused.
    const int frame = takeFrameNumber();
    std::string error;
    if (!driver.render(width, height, frame, 1, &error)) {
        say("render stopped: " + error, true);
        return false;
    }
    // The module published its capture; the image list may have refused it.
    if (images.failedLoads() != failedBefore) {
        say("frame " + std::to_string(frame) + " not kept: " + images.lastError(), true);
        ++notKept_;
    }
    return true;
}

void RenderJob::step(RenderDriver& driver, const ImageList& images, const Say& say) {
    if (!running()) return;
    if (!renderOne(driver, images, width_, height_, say)) {
        // A failed render ends the job at once. Its reason was already said, so no summary
        // follows.
        left_ = 0;
        return;
    }
    left_ -= 1;
    if (left_ > 0) return;
    std::string text = "rendered " + std::to_string(total_) + (total_ == 1 ? " frame" : " frames") + " at " +
                       std::to_string(width_) + " x " + std::to_string(height_);
    if (notKept_ > 0)
        text += ": " + std::to_string(total_ - notKept_) + " kept, " + std::to_string(notKept_) + " not kept";
    // The summary counts as an error whenever a capture was lost: 10 frames with 2 refused says "8
    // kept, 2 not kept".
    say(text, notKept_ > 0);
}

float RenderJob::progress() const {
    return total_ > 0 ? static_cast<float>(total_ - left_) / static_cast<float>(total_) : 0.0f;
}

std::string RenderJob::progressText() const {
    // Counts the frame in progress: with 5 in total and 3 left, the text is "frame 3 of 5".
    return "frame " + std::to_string(total_ - left_ + 1) + " of " + std::to_string(total_);
}

}  // namespace standin
