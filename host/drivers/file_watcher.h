// Watching image files on disk: when a file the image list was loaded from
// is written again, the entry is reloaded through the image list's replace
// path, so modules get their change notification.
//
// FileWatcher uses inotify on each file's folder, so that both ways a
// program writes a file are seen: writing it in place (a close after
// writing) and writing a temporary file renamed into place. Deleting a file,
// or putting something else (a folder) in its place, is reported too.
// Events are only read when asked for: the owner polls fd() or calls wait().
#ifndef HOST_DRIVERS_FILE_WATCHER_H
#define HOST_DRIVERS_FILE_WATCHER_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/services/host.h"

namespace standin {

// The file an image path reads: "FILE#SELECT" (a part, layer or channel of
// an OpenEXR file) reads FILE, unless a file of the whole name exists.
std::string imageFileOf(const std::string& path);

class FileWatcher {
public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False with the reason when inotify is unavailable.
    bool ok(std::string* reason) const;
    // Watches a file (its folder must exist); false with the reason if not.
    bool watch(const std::string& path, std::string* error);
    void unwatch(const std::string& path);
    bool watching(const std::string& path) const;

    // The descriptor that becomes readable when events wait; -1 without inotify.
    int fd() const { return fd_; }
    // Reads what waits, waiting up to `timeoutMs` (0: not at all) for the
    // first event. True when a watched file changed since the last take().
    bool wait(int timeoutMs);
    // The watched paths that changed since the last call, each once.
    std::vector<std::string> take();

private:
    void readEvents();

    int fd_ = -1;
    std::string error_;
    std::map<int, std::string> folders_;        // watch descriptor -> folder
    std::map<std::string, int> folderWatches_;  // folder -> watch descriptor
    std::set<std::string> files_;               // watched paths, as given
    std::map<std::string, std::string> byKey_;  // "folder/name" -> path as given
    std::set<std::string> changed_;
};

// Reloads image-list entries from their files when the watcher sees a change.
// A load that fails (a file caught half-written, corrupt, deleted or made a
// folder) keeps the entry's pixels and is reported; the next good write is
// picked up.
class ImageFileWatcher {
public:
    // `report` receives one line per reload or problem.
    ImageFileWatcher(Host& host, std::function<void(const std::string&)> report);

    // Watches the file an entry was loaded from ("FILE#SELECT": FILE; the
    // entry is reloaded from what it was loaded from, the same part or layer).
    bool watch(ImageEntry entry, const std::string& path, std::string* error);
    // Stops watching an entry (removed from the list).
    void forget(ImageEntry entry);
    int fd() const { return files_.fd(); }

    // Reloads every entry whose file changed; returns how many were reloaded.
    int applyChanges();
    // An entry whose file changed, and what it is reloaded from.
    struct Change {
        ImageEntry entry;
        std::string source;
    };
    // The entries whose files changed, for a caller that reloads them
    // itself; a file gone or no longer a file is reported here.
    std::vector<Change> takeChanges();
    // Waits up to `timeoutMs` for a change, then applies what is pending.
    // False when nothing changed in that time.
    bool waitAndApply(int timeoutMs);

private:
    Host& host_;
    std::function<void(const std::string&)> report_;
    FileWatcher files_;
    std::map<std::string, std::vector<ImageEntry>> entries_;  // path -> entries loaded from it
};

}  // namespace standin

#endif
