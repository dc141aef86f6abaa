// The images of the host's list as the window shows them: files loaded
// (given at start, opened, dropped) and watched, reloaded and removed from
// the File menu, and the "Images" window listing each with its statistics.
#ifndef HOST_WINDOW_IMAGE_LIST_ROOM_H
#define HOST_WINDOW_IMAGE_LIST_ROOM_H

#include <functional>
#include <string>
#include <vector>

#include "host/window/background_loader.h"
#include "host/window/watched_files.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class ImageListRoom : public WindowRoom {
public:
    // The list is placed where the window's layout puts it.
    explicit ImageListRoom(WindowContext& context);

    // Loads image files into the list and watches them; each file that
    // cannot be loaded is a message.
    void load(const std::vector<std::string>& paths);
    // True once a file given to load() did not load.
    bool anyFailed() const { return anyFailed_; }
    void reload(ImageEntry entry);
    // A note shown after an entry's size in the list ("" for none).
    void setRowNote(std::function<std::string(ImageEntry)> note) { note_ = std::move(note); }
    void remove(ImageEntry entry);

    // Starts and stops following the files on disk between frames. Once
    // started, files (opened, dropped, reloaded, rewritten on disk) are
    // decoded on a worker thread and join the list between frames, an entry
    // reloaded keeping its pixels until its new ones are ready; stopping
    // waits for those still loading.
    void start() {
        files_.start();
        background_ = true;
    }
    void stop();

    bool offersMenu(const std::string& title) const override { return title == "File" || title == "Viewer"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;
    void beforeFrame() override;
    bool busy() const override { return loader_.busy(); }

private:
    void reloadSaying(ImageEntry entry, const std::string& why);
    // The entry loaded from the file `path` names, or null.
    ImageEntry entryLoadedFrom(const std::string& path) const;
    // One file into the list; null with the message to say otherwise.
    ImageEntry loadFile(const std::string& path, std::string* error);

    // The files decoded in the background that are ready, into the list.
    void adoptLoaded(std::chrono::milliseconds wait);
    // New pixels for an entry, read again in the background; a read that
    // failed leaves the entry as it was.
    void adoptReloaded(BackgroundLoader::Result& result);
    // Limits, and the memory the list's images take, for a file to read.
    ImageReadOptions readOptions() const;
    // A file that is not there or is a folder: false with the message.
    bool checkFile(const std::string& path, std::string* error) const;
    // Entered into the list, watched, said.
    void loaded(ImageEntry entry, const std::string& path);

    WindowContext& context_;
    WatchedFiles files_;
    bool shown_ = true;
    bool anyFailed_ = false;
    bool background_ = false;
    BackgroundLoader loader_;
    std::chrono::steady_clock::time_point lastFrame_;
    std::function<std::string(ImageEntry)> note_;
};

}  // namespace standin

#endif
