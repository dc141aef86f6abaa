#include "host/window/image_list_room.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/imageio/image_stats.h"
#include "host/services/control_metrics.h"

namespace standin {

ImageListRoom::ImageListRoom(WindowContext& context, const float& panelsRight)
    : context_(context),
      panelsRight_(panelsRight),
      files_(context.host, [&context](const std::string& text) { context.message(text); }) {}

ImageEntry ImageListRoom::loadFile(const std::string& path, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *error = path + ": cannot be opened (" + std::strerror(errno) + ")";
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = path + ": a folder, not an image file";
        return nullptr;
    }
    const ImageEntry entry = context_.host.images().load(path, error);
    if (!entry) *error = "not loaded: " + *error;
    return entry;
}

void ImageListRoom::load(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::string error;
        const ImageEntry entry = loadFile(path, &error);
        if (!entry) {
            context_.message(error);
            anyFailed_ = true;
            continue;
        }
        int width = 0, height = 0;
        context_.host.images().size(entry, &width, &height);
        context_.message("loaded " + path + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        if (!files_.watch(entry, path, &error)) context_.message("not watched: " + error);
    }
    context_.wake();
}

void ImageListRoom::reload(ImageEntry entry) {
    ImageList& images = context_.host.images();
    const std::string source = images.source(entry);
    std::string error;
    if (source.empty())
        context_.message(std::string(images.name(entry)) + ": not loaded from a file, nothing to reload");
    else if (images.replace(entry, source, &error))
        context_.message("reloaded " + source);
    else
        context_.message("not reloaded: " + error + "; the image keeps its last pixels");
}

void ImageListRoom::remove(ImageEntry entry) {
    context_.message(std::string("removed \"") + context_.host.images().name(entry) + "\"");
    files_.forget(entry);
    context_.host.images().remove(entry);
}

void ImageListRoom::menu(const std::string& title, FrameRequests& requests) {
    if (title == "Viewer") {
        ImGui::MenuItem("Image list", nullptr, &shown_);
        return;
    }
    const std::vector<ImageEntry> entries = context_.host.images().entries();
    const struct {
        const char* name;
        void (ImageListRoom::*action)(ImageEntry);
    } actions[] = {{"Reload", &ImageListRoom::reload}, {"Remove", &ImageListRoom::remove}};
    for (const auto& action : actions) {
        if (!ImGui::BeginMenu(action.name, !entries.empty())) continue;
        for (ImageEntry entry : entries)
            if (ImGui::MenuItem(displayText(context_.host.images().name(entry)).c_str()))
                requests.add([this, entry, what = action.action] { (this->*what)(entry); });
        ImGui::EndMenu();
    }
}

void ImageListRoom::draw(FrameRequests&) {
    if (!shown_) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float width = 520.0f;
    const float top = ImGui::GetFrameHeight() + kPanelGap;
    // At the right edge, but never over the panels opened at start: in a
    // narrow window the list would hide the viewer's area.
    ImGui::SetNextWindowPos(ImVec2(std::max(io.DisplaySize.x - width - kPanelGap, panelsRight_), top),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, 300.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Images", &shown_)) {
        const std::vector<ImageEntry> entries = context_.host.images().entries();
        if (entries.empty()) ImGui::TextUnformatted("No images: File > Open, or drop files here.");
        for (ImageEntry entry : entries) {
            const FloatImage* image = context_.host.images().image(entry);
            if (!image) continue;
            std::string title = displayText(context_.host.images().name(entry)) + "  " + std::to_string(image->width) +
                                " x " + std::to_string(image->height);
            const std::string note = note_ ? note_(entry) : std::string();
            if (!note.empty()) title += "  (" + note + ")";
            ImGui::PushID(entry);
            if (ImGui::TreeNode("##entry", "%s", title.c_str())) {
                const ImageStats stats = imageStats(*image);
                for (int c = 0; c < 4; ++c) ImGui::TextUnformatted(channelStatsLine(stats, c).c_str());
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
}

void ImageListRoom::beforeFrame() {
    if (files_.applyChanges() > 0) context_.wake();
}

}  // namespace standin
