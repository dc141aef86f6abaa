// Renders of the built-in HDR scene through the float framebuffer module:
// the Render menu (one frame, Frames... with its dialog, the module's own
// Options... panel), the job that renders between frames and its progress
// bar in the status strip.
#ifndef HOST_WINDOW_RENDER_ROOM_H
#define HOST_WINDOW_RENDER_ROOM_H

#include <memory>

#include "host/drivers/render_driver.h"
#include "host/window/render_job.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class RenderRoom : public WindowRoom {
public:
    explicit RenderRoom(WindowContext& context) : context_(context) {}

    // Loads the framebuffer module; without it the Render menu is disabled.
    void loadModule(const std::string& path);
    // Renders one frame of the scene now (--demo).
    void renderAtStart();
    // Ends the module's instance.
    void stop() { driver_.reset(); }

    bool offersMenu(const std::string& title) const override { return title == "Render" && driver_ != nullptr; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;
    void status() override;
    void beforeFrame() override;
    void afterFrame() override;
    bool busy() const override { return job_.running(); }

private:
    RenderJob::Say say();

    WindowContext& context_;
    std::unique_ptr<RenderDriver> driver_;
    RenderJob job_;
    bool dialogWanted_ = false;
    bool optionsWanted_ = false;  // Render > Options..., shown between frames
    int width_ = 640, height_ = 360, frames_ = 1;
};

}  // namespace standin

#endif
