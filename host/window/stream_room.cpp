#include "host/window/stream_room.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "host/imageio/image_limits.h"

namespace standin {

void StreamRoom::listen(const std::string& address) {
    if (receiver_) return;
    WindowContext& context = context_;
    auto receiver = std::make_unique<StreamReceiver>(
        context.host.images(), [&context](const std::string& text) { context.message(text); },
        StreamServerOptions{processImageLimits()});
    // A packet arriving while the window sleeps in its event wait wakes it.
    receiver->setWakeHandler([] { glfwPostEmptyEvent(); });
    // A client asking for focus gets its image picked in the viewer, as a user would.
    receiver->setFocusHandler([&context](ImageEntry entry) {
        const std::vector<ImageEntry> entries = context.host.images().entries();
        const auto at = std::find(entries.begin(), entries.end(), entry);
        std::string why;
        if (at == entries.end() || !context.viewer.hasPanel()) return;
        if (context.viewer.pickImage(int(at - entries.begin()) + 1, &why))
            context.message(std::string("viewing \"") + context.host.images().name(entry) + "\"");
        else
            context.error("not shown: " + why);
    });
    std::string error;
    if (!receiver->listen(address, &error)) {
        context.error("not listening for renders: " + error);
        return;
    }
    receiver_ = std::move(receiver);
}

void StreamRoom::stop() {
    if (!receiver_) return;
    const std::string address = receiver_->address();
    receiver_.reset();
    context_.message("stopped listening for renders on " + address);
}

std::string StreamRoom::note(ImageEntry entry) const {
    const StreamedImageInfo* info = receiver_ ? receiver_->images().info(entry) : nullptr;
    if (!info) return "";
    return info->client + ", " + std::to_string(info->tiles) + (info->tiles == 1 ? " tile, " : " tiles, ") +
           formatRate(info->bytesPerSecond);
}

void StreamRoom::menu(const std::string&, FrameRequests& requests) {
    const bool listening = receiver_ != nullptr;
    if (ImGui::MenuItem("Listen for renders", nullptr, listening))
        requests.add([this, listening] { listening ? stop() : listen(""); });
    context_.echo.noteItem("File/Listen for renders");
}

void StreamRoom::beforeFrame() {
    // What arrived since the last frame, applied at once: a viewer on
    // Autoupdate recomputes once a frame, not once a tile.
    if (receiver_ && receiver_->pump() > 0) context_.wake();
}

}  // namespace standin
