// Drives a float framebuffer module ("FrameBufferHandler") the way a
// renderer does: activates the handler, creates an instance, and for each
// render opens it at the frame size, sends every frame as begin, one write
// per line from the top, pause, and closes it at the end. The options
// ("FrameBufferInterface") are shown as the host's user would see them; the
// host's modal responder answers the panel.
#ifndef HOST_DRIVERS_RENDER_DRIVER_H
#define HOST_DRIVERS_RENDER_DRIVER_H

#include <functional>
#include <string>

#include "host/services/host.h"

namespace standin {

class RenderDriver {
public:
    explicit RenderDriver(Host& host);
    ~RenderDriver();  // destroys the instance
    RenderDriver(const RenderDriver&) = delete;
    RenderDriver& operator=(const RenderDriver&) = delete;

    // Fills the four channel lines (each `width` floats) of row y of a frame.
    using LineSource = std::function<void(int frame, int y, float* red, float* green, float* blue, float* alpha)>;
    // Called after every line sent, with its frame and row.
    using Progress = std::function<void(int frame, int y)>;

    // Each step returns false with a message naming what went wrong.
    bool loadModule(const std::string& path, std::string* error);
    // Uses a module the host has already loaded.
    bool useModule(const LoadedModule& module, std::string* error);
    bool createInstance(std::string* error);
    void destroyInstance();

    // Shows the options panel of the instance; the host's modal responder
    // (host.panels().setModalResponder) plays the user.
    bool showOptions(std::string* error);
    // Answers the options panel as a user would: sets the check box to
    // `numbered` and confirms.
    bool chooseNumbered(bool numbered, std::string* error);
    // Shows the options panel and cancels it, as a user would.
    bool cancelOptions(std::string* error);

    // One render of `frames` frames of width x height, from frame number
    // `firstFrame`. Lines come from `source`, or from the built-in test scene
    // when it is empty.
    bool render(int width, int height, int firstFrame, int frames, std::string* error,
                const LineSource& source = LineSource(), const Progress& progress = Progress());

    InstanceHandle instance() const { return instance_; }
    const FrameBufferRecord& record() const { return handler_; }
    const InstanceOps& instanceOps() const { return instanceOps_; }

private:
    bool activateHandler(std::string* error);

    Host& host_;
    const LoadedModule* module_ = nullptr;
    bool handlerActive_ = false;
    InstanceOps instanceOps_{};
    FrameBufferRecord handler_{};
    InstanceHandle instance_ = nullptr;
};

}  // namespace standin

#endif
