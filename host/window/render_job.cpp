#include "host/window/render_job.h"

#include <algorithm>

#include "host/drivers/render_driver.h"

namespace standin {

void RenderJob::start(int width, int height, int frames) {
    width_ = std::clamp(width, 1, kMaxSide);
    height_ = std::clamp(height, 1, kMaxSide);
    total_ = left_ = std::clamp(frames, 1, kMaxFrames);
}

void RenderJob::step(RenderDriver& driver, const std::function<void(const std::string&)>& message) {
    if (!running()) return;
    std::string error;
    if (!driver.render(width_, height_, takeFrameNumber(), 1, &error)) {
        message("render stopped: " + error);
        left_ = 0;
        return;
    }
    left_ -= 1;
    if (left_ == 0)
        message("rendered " + std::to_string(total_) + (total_ == 1 ? " frame" : " frames") + " at " +
                std::to_string(width_) + " x " + std::to_string(height_));
}

float RenderJob::progress() const {
    return total_ > 0 ? static_cast<float>(total_ - left_) / static_cast<float>(total_) : 0.0f;
}

std::string RenderJob::progressText() const {
    return "frame " + std::to_string(total_ - left_ + 1) + " of " + std::to_string(total_);
}

}  // namespace standin
