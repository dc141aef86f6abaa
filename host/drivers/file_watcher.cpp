/*
 * Watches files through one inotify watch per folder and reloads image-list entries when their
 * files change. FileWatcher maps each event's folder and name back to the watched path as given
 * and gathers changed paths, reading events only inside wait() and take(). ImageFileWatcher maps
 * each file to the entries loaded from it; takeChanges() drains the watcher, reports files gone or
 * no longer regular files, forgets entries the list no longer has, and applyChanges() reloads the
 * rest through the image list's replace.
 */
#include "host/drivers/file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace standin {

namespace {

// A close after writing, renames into and out of the folder, deletes and creates cover both
// writing in place and renaming a temporary file over the name.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string keyOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

}  // namespace

std::string imageFileOf(const std::string& path) {
    const size_t hash = path.rfind('#');
    struct stat info {};
    // A path without '#', or one that exists as written, is its own file; "a.exr#left" with no
    // such file gives "a.exr".
    if (hash == std::string::npos || ::stat(path.c_str(), &info) == 0) return path;
    return path.substr(0, hash);
}

FileWatcher::FileWatcher() {
    // Non-blocking so readEvents() can read until EAGAIN; on failure fd_ stays -1 and the reason
    // is kept for ok().
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error_ = std::string("no file watching (inotify: ") + std::strerror(errno) + ")";
}

FileWatcher::~FileWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileWatcher::ok(std::string* reason) const {
    if (fd_ >= 0) return true;
    *reason = error_;
    return false;
}

bool FileWatcher::watch(const std::string& path, std::string* error) {
    if (!ok(error)) return false;
    if (files_.count(path)) return true;
    const std::string folder = folderOf(path);
    auto known = folderWatches_.find(folder);
    if (known == folderWatches_.end()) {
        // IN_ONLYDIR makes the call fail unless the folder is a directory; a failure here leaves
        // every map unchanged.
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
        if (wd < 0) {
            *error = path + ": cannot be watched (" + std::strerror(errno) + ")";
            return false;
        }
        folders_[wd] = folder;
        known = folderWatches_.emplace(folder, wd).first;
    }
    files_.insert(path);
    // The key is built the same way readEvents() joins a watch's folder with an event's name:
    // "shots/a.exr" keys as "shots/a.exr", and "a.exr" as "./a.exr".
    byKey_[keyOf(folder, nameOf(path))] = path;
    return true;
}

void FileWatcher::unwatch(const std::string& path) {
    if (!files_.erase(path)) return;
    const std::string folder = folderOf(path);
    byKey_.erase(keyOf(folder, nameOf(path)));
    changed_.erase(path);
    // The folder's watch goes with its last file.
    for (const std::string& other : files_) {
        if (folderOf(other) == folder) return;
    }
    auto known = folderWatches_.find(folder);
    if (known == folderWatches_.end()) return;
    ::inotify_rm_watch(fd_, known->second);
    folders_.erase(known->second);
    folderWatches_.erase(known);
}

bool FileWatcher::watching(const std::string& path) const {
    return files_.count(path) != 0;
}

void FileWatcher::readEvents() {
    if (fd_ < 0) return;
    // Each record is a fixed inotify_event header followed by len bytes of name; the alignment
    // lets the buffer be read as those headers.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) return;  // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The offset moves past the record before any check, so every continue goes on to the
            // next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: look at every file again.
                changed_.insert(files_.begin(), files_.end());
                continue;
            }
            // A new plain file is looked at when its writer closes it; a new
            // folder in a file's place is reported at once.
            if ((event->mask & IN_CREATE) && !(event->mask & IN_ISDIR)) continue;
            auto folder = folders_.find(event->wd);
            // Records without a name, such as those about a watched folder itself, and records
            // from watches no longer in folders_ are skipped.
            if (folder == folders_.end() || event->len == 0) continue;
            auto file = byKey_.find(keyOf(folder->second, event->name));
            if (file != byKey_.end()) changed_.insert(file->second);
        }
    }
}

bool FileWatcher::wait(int timeoutMs) {
    if (fd_ < 0) return false;
    readEvents();
    // A negative timeout acts as 0: the loop then ends at once with only what was already waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (changed_.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // An interrupted poll reads and loops until the deadline; any other poll error ends the
        // wait with what has been read.
        if (ready < 0 && errno != EINTR) break;
        readEvents();
    }
    return !changed_.empty();
}

std::vector<std::string> FileWatcher::take() {
    readEvents();
    std::vector<std::string> paths(changed_.begin(), changed_.end());
    changed_.clear();
    return paths;
}

ImageFileWatcher::ImageFileWatcher(Host& host, std::function<void(const std::string&)> report)
    : host_(host), report_(std::move(report)) {}

bool ImageFileWatcher::watch(ImageEntry entry, const std::string& path, std::string* error) {
    const std::string file = imageFileOf(path);
    if (!files_.watch(file, error)) return false;
    std::vector<ImageEntry>& list = entries_[file];
    // An entry watched again through the same file is listed once.
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    return true;
}

void ImageFileWatcher::forget(ImageEntry entry) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        std::vector<ImageEntry>& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
        if (list.empty()) {
            // A file with no entries left is unwatched, and with the folder's last file its folder
            // watch goes too.
            files_.unwatch(it->first);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<ImageFileWatcher::Change> ImageFileWatcher::takeChanges() {
    std::vector<Change> changes;
    for (const std::string& path : files_.take()) {
        auto found = entries_.find(path);
        if (found == entries_.end()) continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            report_(path + ": the file is gone; its image keeps its last pixels");
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            report_(path + ": no longer a file; its image keeps its last pixels");
            continue;
        }
        // Iterates a copy because forget() can erase entries from this list or drop the file's map
        // entry altogether.
        for (ImageEntry entry : std::vector<ImageEntry>(found->second)) {
            if (!host_.images().contains(entry)) {
                forget(entry);
                continue;
            }
            // From what it was loaded from: the same part or layer.
            std::string source = host_.images().source(entry);
            changes.push_back({entry, source.empty() ? path : source});
        }
    }
    return changes;
}

int ImageFileWatcher::applyChanges() {
    int reloaded = 0;
    for (const Change& change : takeChanges()) {
        std::string error;
        // A change counts only when replace succeeds; on failure the file stays watched, so its
        // next write is picked up again.
        if (host_.images().replace(change.entry, change.source, &error)) {
            ++reloaded;
            int width = 0, height = 0;
            host_.images().size(change.entry, &width, &height);
            report_("reloaded " + change.source + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        } else {
            report_("not reloaded: " + error + "; the image keeps its last pixels");
        }
    }
    return reloaded;
}

bool ImageFileWatcher::waitAndApply(int timeoutMs) {
    // True once changes are applied, even when every reload failed.
    if (!files_.wait(timeoutMs)) return false;
    applyChanges();
    return true;
}

}  // namespace standin
