#include "host/window/image_list_room.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/imageio/image_stats.h"
#include "host/services/control_metrics.h"

namespace standin {

namespace {

// What a reload message adds when no module follows changes to images: the
// viewers keep showing the old pixels.
std::string followNote(Host& host) {
    if (!host.images().changeCallbacks().empty()) return "";
    return "; no viewer follows image changes (turn on \"Autoupdate\" in the viewer's options)";
}

}  // namespace

ImageListRoom::ImageListRoom(WindowContext& context, const float& panelsRight)
    : context_(context), panelsRight_(panelsRight), files_(context.host, [&context](const std::string& text) {
          // The watcher says "reloaded ..." when all went well, and what
          // went wrong otherwise.
          const bool reloaded = text.rfind("reloaded ", 0) == 0;
          context.say(reloaded ? text + followNote(context.host) : text, !reloaded);
      }) {}

ImageEntry ImageListRoom::loadFile(const std::string& path, std::string* error) {
    // "FILE#SELECT" reads a part or layer of FILE.
    struct stat info {};
    if (::stat(imageFileOf(path).c_str(), &info) != 0) {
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
        // The same file again: its entry is brought up to date, not doubled.
        if (const ImageEntry open = entryLoadedFrom(path)) {
            reloadSaying(open, " (" + path + " is already open)");
            continue;
        }
        std::string error;
        const ImageEntry entry = loadFile(path, &error);
        if (!entry) {
            context_.error(error);
            anyFailed_ = true;
            continue;
        }
        int width = 0, height = 0;
        context_.host.images().size(entry, &width, &height);
        context_.message("loaded " + path + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        if (!files_.watch(entry, path, &error)) context_.error("not watched: " + error);
    }
    context_.wake();
}

void ImageListRoom::reload(ImageEntry entry) {
    reloadSaying(entry, "");
}

void ImageListRoom::reloadSaying(ImageEntry entry, const std::string& why) {
    ImageList& images = context_.host.images();
    const std::string source = images.source(entry);
    std::string error;
    if (source.empty())
        context_.error(std::string(images.name(entry)) + ": not loaded from a file, nothing to reload");
    else if (images.replace(entry, source, &error))
        context_.message("reloaded " + source + why + followNote(context_.host));
    else
        context_.error("not reloaded: " + error + "; the image keeps its last pixels");
}

ImageEntry ImageListRoom::entryLoadedFrom(const std::string& path) const {
    const ImageList& images = context_.host.images();
    // The same file, and the same part or layer of it.
    const std::string file = imageFileOf(path);
    for (ImageEntry entry : images.entries()) {
        std::error_code error;
        const std::string source = images.source(entry);
        const std::string sourceFile = imageFileOf(source);
        if (!source.empty() && source.substr(sourceFile.size()) == path.substr(file.size()) &&
            std::filesystem::equivalent(sourceFile, file, error))
            return entry;
    }
    return nullptr;
}

void ImageListRoom::remove(ImageEntry entry) {
    context_.message(std::string("removed \"") + context_.host.images().name(entry) + "\"");
    files_.forget(entry);
    context_.host.images().remove(entry);
}

void ImageListRoom::menu(const std::string& title, FrameRequests& requests) {
    FieldEcho& echo = context_.echo;
    if (title == "Viewer") {
        echo.menuItem("Viewer/Image list", "Image list", nullptr, &shown_);
        return;
    }
    const std::vector<ImageEntry> entries = context_.host.images().entries();
    const struct {
        const char* name;
        void (ImageListRoom::*action)(ImageEntry);
    } actions[] = {{"Reload", &ImageListRoom::reload}, {"Remove", &ImageListRoom::remove}};
    for (const auto& action : actions) {
        const std::string menu = std::string("File/") + action.name;
        if (!echo.beginMenu(menu, action.name, !entries.empty())) continue;
        for (ImageEntry entry : entries) {
            const std::string name = displayText(context_.host.images().name(entry));
            ImGui::PushID(entry);
            if (echo.menuItem(menu + "/" + name, name.c_str()))
                requests.add([this, entry, what = action.action] { (this->*what)(entry); });
            ImGui::PopID();
        }
        echo.endMenu(menu);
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
    // Statistics rows wider than the list scroll sideways.
    if (ImGui::Begin("Images", &shown_, ImGuiWindowFlags_HorizontalScrollbar)) {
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
