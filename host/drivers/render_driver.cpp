/*
 * Drives a module's float framebuffer the way a renderer would, keeping the chosen module, its
 * activated handler record and one live instance as shared state. Calls must come in order:
 * loadModule or useModule first, then createInstance, then showOptions or render. createInstance
 * activates the handler only once per module, filling instanceOps_ and handler_. render sends each
 * frame to handler_ as begin, one write per line from row 0, and an optional pause, then closes
 * the instance. The options helpers install a temporary modal responder that plays the user while
 * showOptions activates the interface record.
 */
#include "host/drivers/render_driver.h"

#include <cstring>
#include <vector>

#include "host/drivers/test_scene.h"

namespace standin {

RenderDriver::RenderDriver(Host& host) : host_(host) {}

RenderDriver::~RenderDriver() {
    destroyInstance();
}

bool RenderDriver::loadModule(const std::string& path, std::string* error) {
    LoadedModule* module = host_.loadModule(path, error);
    if (!module) return false;
    return useModule(*module, error);
}

bool RenderDriver::useModule(const LoadedModule& module, std::string* error) {
    // The server check comes before anything is torn down, so a rejected module leaves the current
    // module and instance as they were.
    if (!module.findServer(kFrameBufferHandlerClass, kCaptureServerName)) {
        *error = module.path() + ": not a float framebuffer (no \"" + kCaptureServerName + "\" " +
                 kFrameBufferHandlerClass + ")";
        return false;
    }
    // The old instance was made by the old module's create, so it is destroyed first.
    // handlerActive_ is cleared so the next createInstance activates the new module.
    destroyInstance();
    module_ = &module;
    handlerActive_ = false;
    return true;
}

bool RenderDriver::activateHandler(std::string* error) {
    // After one successful activation the filled records are reused for every later instance of
    // the same module.
    if (handlerActive_) return true;
    instanceOps_ = InstanceOps{};
    handler_ = FrameBufferRecord{};
    // The record points into this driver's own instanceOps_, so one activation fills both. This is
    // one reason the class cannot be copied.
    handler_.instanceOps = &instanceOps_;
    int result = host_.activate(*module_, kFrameBufferHandlerClass, kCaptureServerName, &handler_, error);
    if (result != kActivationOk) {
        // Only positive results get this message; for other failures the text host_.activate put
        // in error is kept.
        if (result > 0)
            *error = module_->path() + ": the framebuffer refused activation (" + std::to_string(result) + ")";
        return false;
    }
    // destroy and pause may stay unset; destroyInstance and render check them before calling.
    if (!instanceOps_.create || !handler_.open || !handler_.begin || !handler_.write || !handler_.close) {
        *error = module_->path() + ": the framebuffer left operations unset";
        return false;
    }
    // Only float lines are accepted, because render always hands write four float arrays.
    if (handler_.type != kFrameBufferFloatLines) {
        *error = module_->path() + ": the framebuffer asks for lines of type " + std::to_string(handler_.type) +
                 ", not 32-bit floats";
        return false;
    }
    handlerActive_ = true;
    return true;
}

bool RenderDriver::createInstance(std::string* error) {
    if (!module_) {
        *error = "no framebuffer module loaded";
        return false;
    }
    if (!activateHandler(error)) return false;
    // The previous instance is destroyed only after activation has succeeded, so a failed
    // activation keeps it alive.
    destroyInstance();
    ErrorText failure = nullptr;
    // create may report a reason through failure; that reason is added to the message only when it
    // is non-null.
    instance_ = instanceOps_.create(instanceOps_.hostPrivate, nullptr, &failure);
    if (!instance_) {
        *error = module_->path() + ": could not create a framebuffer instance" +
                 (failure ? std::string(": ") + failure : std::string());
        return false;
    }
    return true;
}

void RenderDriver::destroyInstance() {
    // instance_ is cleared even when destroy is unset, so the instance is never reused or
    // destroyed twice.
    if (instance_ && instanceOps_.destroy) instanceOps_.destroy(instance_);
    instance_ = nullptr;
}

bool RenderDriver::showOptions(std::string* error) {
    if (!instance_) {
        *error = "no framebuffer instance";
        return false;
    }
    // The record is zeroed and carries only the instance; activation is expected to fill in
    // options.
    InterfaceRecord record{};
    record.instance = instance_;
    int result = host_.activate(*module_, kFrameBufferInterfaceClass, kCaptureServerName, &record, error);
    if (result != kActivationOk) {
        if (result > 0)
            *error = module_->path() + ": the framebuffer options refused activation (" + std::to_string(result) + ")";
        return false;
    }
    if (!record.options) {
        *error = module_->path() + ": the framebuffer has no options";
        return false;
    }
    // A non-null ErrorText from options means failure and is used as the message.
    if (ErrorText failure = record.options(instance_)) {
        *error = module_->path() + ": options: " + failure;
        return false;
    }
    return true;
}

bool RenderDriver::chooseNumbered(bool numbered, std::string* error) {
    bool sawBox = false;
    Panels& panels = host_.panels();
    // For each modal panel, the first live bool control is set and the responder returns 1. A
    // panel with no such control gets 0. sawBox records whether any box was found.
    panels.setModalResponder([&](PanelImpl& panel) {
        for (auto& control : panel.controls) {
            if (control->alive && control->typeName == kBoolControl) {
                panels.setBool(*control, numbered ? 1 : 0);
                sawBox = true;
                return 1;
            }
        }
        return 0;
    });
    bool shown = showOptions(error);
    // The responder is reset even when showing failed, so the lambda's references to locals never
    // outlive this call.
    panels.setModalResponder(ModalResponder());
    if (!shown) return false;
    if (!sawBox) {
        *error = module_->path() + ": the options panel showed no check box";
        return false;
    }
    return true;
}

bool RenderDriver::cancelOptions(std::string* error) {
    // The responder always returns 0 and sets nothing, which cancels the panel.
    host_.panels().setModalResponder([](PanelImpl&) { return 0; });
    bool shown = showOptions(error);
    host_.panels().setModalResponder(ModalResponder());
    return shown;
}

bool RenderDriver::render(int width, int height, int firstFrame, int frames, std::string* error,
                          const LineSource& source, const Progress& progress) {
    if (!instance_) {
        *error = "no framebuffer instance";
        return false;
    }
    // These sizes are checked before open, so the framebuffer is never opened for an empty render.
    if (width <= 0 || height <= 0 || frames <= 0) {
        *error = "nothing to render: " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                 std::to_string(frames) + " frames";
        return false;
    }
    if (ErrorText failure = handler_.open(instance_, width, height)) {
        *error = module_->path() + ": open " + std::to_string(width) + " x " + std::to_string(height) + ": " + failure;
        return false;
    }
    // One buffer holds the four channel lines back to back. The cast avoids int overflow in the
    // multiply. For width 3 it holds 12 floats: red at 0, green at 3, blue at 6, alpha at 9.
    std::vector<float> lines(static_cast<size_t>(width) * 4);
    float* red = lines.data();
    float* green = red + width;
    float* blue = green + width;
    float* alpha = blue + width;
    // Frame numbers run from firstFrame up to firstFrame+frames-1; for example, 10 and 3 give
    // frames 10, 11 and 12.
    for (int frame = firstFrame; frame < firstFrame + frames; ++frame) {
        if (ErrorText failure = handler_.begin(instance_)) {
            *error = module_->path() + ": begin frame " + std::to_string(frame) + ": " + failure;
            // On any failure after open, the instance is closed before returning, so it is never
            // left open.
            handler_.close(instance_);
            return false;
        }
        for (int y = 0; y < height; ++y) {
            if (source)
                source(frame, y, red, green, blue, alpha);
            else
                testSceneLine(y, width, height, frame, red, green, blue, alpha);
            if (ErrorText failure = handler_.write(instance_, red, green, blue, alpha)) {
                *error = module_->path() + ": write line " + std::to_string(y) + " of frame " + std::to_string(frame) +
                         ": " + failure;
                handler_.close(instance_);
                return false;
            }
            if (progress) progress(frame, y);
        }
        // pause is optional and is called once after the last line of each frame.
        if (handler_.pause) handler_.pause(instance_);
    }
    handler_.close(instance_);
    return true;
}

}  // namespace standin
