/*
 * Connects a render driver and a RenderJob to the window's room hooks. menu and draw only set
 * flags or queue requests that start the job. beforeFrame advances the job by one render per
 * window frame, and afterFrame opens the module's modal options panel between frames. Without a
 * loaded driver the Render menu is not offered and the job never steps.
 */
#include "host/window/render_room.h"

#include <imgui.h>

#include <algorithm>

namespace standin {

void RenderRoom::loadModule(const std::string& path) {
    auto driver = std::make_unique<RenderDriver>(context_.host);
    std::string why;
    // The driver is kept only when both loading the module and creating its instance succeed, so
    // driver_ never holds a half-ready driver.
    if (driver->loadModule(path, &why) && driver->createInstance(&why))
        driver_ = std::move(driver);
    else
        context_.error("no live renders: " + why);
}

void RenderRoom::renderAtStart() {
    if (!driver_) return;
    if (job_.renderOne(*driver_, context_.host.images(), width_, height_, say()))
        context_.message("rendered the built-in HDR scene at " + std::to_string(width_) + " x " +
                         std::to_string(height_) + " through shotkeep");
}

RenderJob::Say RenderRoom::say() {
    // The callback captures this, so it must not be kept past the room's lifetime.
    return [this](const std::string& text, bool error) { context_.say(text, error); };
}

void RenderRoom::menu(const std::string&, FrameRequests& requests) {
    FieldEcho& echo = context_.echo;
    // Every menu item is disabled while a job runs, so no new job can replace one in progress.
    const bool idle = !job_.running();
    if (echo.menuItem("Render/One frame", "One frame", nullptr, nullptr, idle))
        requests.add([this] { job_.start(width_, height_, 1); });
    if (echo.menuItem("Render/Frames...", "Frames...", nullptr, nullptr, idle)) dialogWanted_ = true;
    ImGui::Separator();
    // The framebuffer's own options panel, shown as it opens it.
    if (echo.menuItem("Render/Options...", "Options...", nullptr, nullptr, idle)) optionsWanted_ = true;
}

void RenderRoom::draw(FrameRequests& requests) {
    if (dialogWanted_) {
        // The menu only sets a flag; the popup is opened here, and the flag is cleared so it opens
        // once.
        ImGui::OpenPopup("Render frames");
        dialogWanted_ = false;
    }
    if (!ImGui::BeginPopupModal("Render frames", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    FieldEcho& echo = context_.echo;
    ImGui::InputInt("width", &width_);
    ImGui::InputInt("height", &height_);
    ImGui::InputInt("frames", &frames_);
    echo.noteItem("Render frames/frames");
    // Clamped each frame to the same limits start applies, so the fields never show a value the
    // job would change.
    width_ = std::clamp(width_, 1, RenderJob::kMaxSide);
    height_ = std::clamp(height_, 1, RenderJob::kMaxSide);
    frames_ = std::clamp(frames_, 1, RenderJob::kMaxFrames);
    const bool clicked = ImGui::Button("Render");
    echo.noteItem("Render frames/Render");
    if (clicked) {
        requests.add([this] { job_.start(width_, height_, frames_); });
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void RenderRoom::status() {
    // The bar appears only while a job is running.
    if (job_.running()) ImGui::ProgressBar(job_.progress(), ImVec2(-1.0f, 0.0f), job_.progressText().c_str());
}

void RenderRoom::beforeFrame() {
    // One frame of a render in progress per turn, so the window stays live.
    if (driver_) job_.step(*driver_, context_.host.images(), say());
}

void RenderRoom::afterFrame() {
    // The framebuffer's options panel, opened between frames: it is modal,
    // and its own frames run until it is answered.
    if (!optionsWanted_) return;
    // The flag is cleared before the panel is shown, so it opens once per request even when
    // showing fails.
    optionsWanted_ = false;
    std::string error;
    if (driver_ && !driver_->showOptions(&error)) context_.error("no render options: " + error);
}

}  // namespace standin
