#include "host/window/image_list_room.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/imageio/image_limits.h"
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

// Frames while files load: often enough for the progress to move, seldom
// enough to leave the decoding its share of a small machine.
constexpr std::chrono::milliseconds kLoadingFramePace(30);

}  // namespace

ImageListRoom::ImageListRoom(WindowContext& context)
    : context_(context), files_(context.host, [&context](const std::string& text) {
          // The watcher says "reloaded ..." when all went well, and what
          // went wrong otherwise.
          const bool reloaded = text.rfind("reloaded ", 0) == 0;
          context.say(reloaded ? text + followNote(context.host) : text, !reloaded);
      }) {}

bool ImageListRoom::checkFile(const std::string& path, std::string* error) const {
    // "FILE#SELECT" reads a part or layer of FILE.
    struct stat info {};
    if (::stat(imageFileOf(path).c_str(), &info) != 0) {
        *error = path + ": cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = path + ": a folder, not an image file";
        return false;
    }
    return true;
}

ImageEntry ImageListRoom::loadFile(const std::string& path, std::string* error) {
    if (!checkFile(path, error)) return nullptr;
    const ImageEntry entry = context_.host.images().load(path, error);
    if (!entry) *error = "not loaded: " + *error;
    return entry;
}

ImageReadOptions ImageListRoom::readOptions() const {
    // Every image the list holds counts against the memory budget.
    ImageReadOptions options;
    options.limits = processImageLimits();
    const ImageList& images = context_.host.images();
    for (ImageEntry entry : images.entries()) options.memoryInUse += images.image(entry)->rgba.size() * sizeof(float);
    return options;
}

void ImageListRoom::load(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // The same file again: its entry is brought up to date, not doubled.
        if (const ImageEntry open = entryLoadedFrom(path)) {
            reloadSaying(open, " (" + path + " is already open)");
            continue;
        }
        std::string error;
        if (background_ && checkFile(path, &error)) {
            loader_.start({path, readOptions(), nullptr, ""});
            continue;
        }
        const ImageEntry entry = error.empty() ? loadFile(path, &error) : nullptr;
        if (!entry) {
            context_.error(error);
            anyFailed_ = true;
            continue;
        }
        loaded(entry, path);
    }
    context_.wake();
}

void ImageListRoom::loaded(ImageEntry entry, const std::string& path) {
    int width = 0, height = 0;
    context_.host.images().size(entry, &width, &height);
    context_.message("loaded " + path + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    std::string error;
    if (!files_.watch(entry, path, &error)) context_.error("not watched: " + error);
}

void ImageListRoom::adoptLoaded(std::chrono::milliseconds wait) {
    ImageList& images = context_.host.images();
    for (BackgroundLoader::Result& result : loader_.take(wait)) {
        if (result.replacing) {
            adoptReloaded(result);
            continue;
        }
        if (!result.ok) {
            context_.error("not loaded: " + result.error);
            anyFailed_ = true;
            continue;
        }
        // The same file given again while it loaded: one entry, brought up
        // to date with what was just read.
        if (const ImageEntry open = entryLoadedFrom(result.path)) {
            result.replacing = open;
            result.note = " (" + result.path + " is already open)";
            adoptReloaded(result);
            continue;
        }
        // Moved into the list, never copied; the view takes the converted
        // pixels when it shows the new entry.
        const ImageEntry entry = images.add(entryNameFor(result.path), std::move(result.image), result.path);
        context_.uploads.put(entry, images.revision(entry), std::move(result.upload));
        loaded(entry, result.path);
    }
    context_.wake();
}

void ImageListRoom::adoptReloaded(BackgroundLoader::Result& result) {
    ImageList& images = context_.host.images();
    const ImageEntry entry = result.replacing;
    // Removed while its file was read: nothing is left to bring up to date.
    if (!images.contains(entry)) return;
    if (!result.ok) {
        context_.error("not reloaded: " + result.error + "; the image keeps its last pixels");
        return;
    }
    // Said as a reload from the File menu is, or with the size as the
    // watcher says it.
    const std::string what = !result.note.empty() ? result.note
                                                  : " (" + std::to_string(result.image.width) + " x " +
                                                        std::to_string(result.image.height) + ")";
    FloatImage replaced;
    images.replaceImage(entry, std::move(result.image), &replaced);
    loader_.discard(std::move(replaced));
    context_.uploads.put(entry, images.revision(entry), std::move(result.upload));
    context_.message("reloaded " + images.source(entry) + what + followNote(context_.host));
}

void ImageListRoom::stop() {
    // What is still read joins the list; anything it leads to is done at once.
    background_ = false;
    loader_.finish();
    adoptLoaded(std::chrono::milliseconds(0));
    files_.stop();
}

void ImageListRoom::reload(ImageEntry entry) {
    reloadSaying(entry, "");
}

void ImageListRoom::reloadSaying(ImageEntry entry, const std::string& why) {
    ImageList& images = context_.host.images();
    const std::string source = images.source(entry);
    std::string error;
    if (source.empty()) {
        context_.error(std::string(images.name(entry)) + ": not loaded from a file, nothing to reload");
    } else if (background_ && checkFile(source, &error)) {
        // Decoded on the worker; the old pixels stay on show meanwhile.
        loader_.start({source, readOptions(), entry, why});
        context_.wake();
    } else if (images.replace(entry, source, &error)) {
        context_.message("reloaded " + source + why + followNote(context_.host));
    } else {
        context_.error("not reloaded: " + error + "; the image keeps its last pixels");
    }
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

void ImageListRoom::draw(FrameRequests& requests) {
    if (!shown_) return;
    // Where the window's layout puts it: under the panels or under the
    // view. Statistics rows wider than the list scroll sideways.
    const LayoutRect& place = context_.layout.list;
    ImGui::SetNextWindowPos(place.min);
    ImGui::SetNextWindowSize(ImVec2(place.width(), place.height()));
    if (ImGui::Begin("Images", &shown_,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_HorizontalScrollbar)) {
        const std::vector<ImageEntry> entries = context_.host.images().entries();
        const std::vector<BackgroundLoader::Pending> pending = loader_.pending();
        if (entries.empty() && pending.empty()) ImGui::TextUnformatted("No images: File > Open, or drop files here.");
        for (const BackgroundLoader::Pending& file : pending) {
            // The decoder says nothing of how far it is: a bar that sweeps.
            const float sweep = static_cast<float>(std::fmod(file.seconds, 1.5) / 1.5);
            char text[64];
            std::snprintf(text, sizeof text, "loading %.1f s", file.seconds);
            ImGui::ProgressBar(sweep, ImVec2(120.0f, 0.0f), text);
            ImGui::SameLine();
            ImGui::TextUnformatted(displayText(entryNameFor(file.path)).c_str());
        }
        for (ImageEntry entry : entries) {
            const FloatImage* image = context_.host.images().image(entry);
            if (!image) continue;
            std::string title = displayText(context_.host.images().name(entry)) + "  " + std::to_string(image->width) +
                                " x " + std::to_string(image->height);
            const std::string note = note_ ? note_(entry) : std::string();
            if (!note.empty()) title += "  (" + note + ")";
            ImGui::PushID(entry);
            const bool open = ImGui::TreeNode("##entry", "%s", title.c_str());
            // A click on the name shows the image, picked in the viewer.
            if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen() && context_.showImage)
                requests.add([this, entry] { context_.showImage(entry); });
            context_.echo.noteItem(std::string("Images/") + context_.host.images().name(entry));
            if (open) {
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
    context_.uploads.frameDone();
    // Watched files that changed are read again on the worker.
    for (const ImageFileWatcher::Change& change : files_.takeChanges()) {
        std::string error;
        if (!checkFile(change.source, &error)) {
            context_.error("not reloaded: " + error + "; the image keeps its last pixels");
            continue;
        }
        loader_.start({change.source, readOptions(), change.entry, ""});
        context_.wake();
    }
    // While files load, frames come at a steady pace for the progress shown
    // (the time the frame took counts), and a finished file is taken at once.
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastFrame_);
    if (loader_.busy()) adoptLoaded(std::max(std::chrono::milliseconds(0), kLoadingFramePace - since));
    lastFrame_ = std::chrono::steady_clock::now();
}

}  // namespace standin
