// The images of the host's list as the window shows them: files loaded
// (given at start, opened, dropped) and watched, reloaded and removed from
// the File menu, and the "Images" window listing each with its statistics.
#ifndef HOST_WINDOW_IMAGE_LIST_ROOM_H
#define HOST_WINDOW_IMAGE_LIST_ROOM_H

#include <functional>
#include <string>
#include <vector>

#include "host/window/watched_files.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class ImageListRoom : public WindowRoom {
public:
    // The list opens right of `panelsRight`, where the panels opened at
    // start end.
    ImageListRoom(WindowContext& context, const float& panelsRight);

    // Loads image files into the list and watches them; each file that
    // cannot be loaded is a message.
    void load(const std::vector<std::string>& paths);
    // True once a file given to load() did not load.
    bool anyFailed() const { return anyFailed_; }
    void reload(ImageEntry entry);
    // A note shown after an entry's size in the list ("" for none).
    void setRowNote(std::function<std::string(ImageEntry)> note) { note_ = std::move(note); }
    void remove(ImageEntry entry);

    // Starts and stops following the files on disk between frames.
    void start() { files_.start(); }
    void stop() { files_.stop(); }

    bool offersMenu(const std::string& title) const override { return title == "File" || title == "Viewer"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;
    void beforeFrame() override;

private:
    void reloadSaying(ImageEntry entry, const std::string& why);
    // The entry loaded from the file `path` names, or null.
    ImageEntry entryLoadedFrom(const std::string& path) const;
    // One file into the list; null with the message to say otherwise.
    ImageEntry loadFile(const std::string& path, std::string* error);

    WindowContext& context_;
    const float& panelsRight_;
    WatchedFiles files_;
    bool shown_ = true;
    bool anyFailed_ = false;
    std::function<std::string(ImageEntry)> note_;
};

}  // namespace standin

#endif
