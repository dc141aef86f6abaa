/*
 * Completes the last component of a typed path. completePath splits the text at its last slash and
 * lists that folder through a FolderReader. It keeps the names that start with the typed part and
 * extends the text to the longest start those names share. diskFolders supplies a reader backed by
 * opendir/readdir and stat, and callers may pass any other reader instead.
 */
#include "host/window/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

namespace standin {

FolderReader diskFolders() {
    FolderReader reader;
    reader.list = [](const std::string& folder, std::vector<std::string>* names) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return false;
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") names->push_back(name);
        }
        ::closedir(dir);
        return true;
    };
    reader.isFolder = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    return reader;
}

std::string completePath(const std::string& text, const FolderReader& folders) {
    const size_t slash = text.find_last_of('/');
    // With no slash, the current folder is listed. A slash at position 0 lists the root, so "/us"
    // lists "/" with prefix "us". Otherwise the folder is everything before the slash: "a/b/c"
    // lists "a/b" with prefix "c".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    const std::string head = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string prefix = text.substr(head.size());
    std::vector<std::string> names;
    // An unreadable folder leaves the text unchanged, the same as no match.
    if (!folders.list(folder, &names)) return text;
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0) matches.push_back(name);
    if (matches.empty()) return text;
    std::string common = matches[0];
    // Cuts common down to the part each match agrees with: matches "report1" and "report2" leave
    // "report".
    for (const std::string& match : matches) {
        size_t n = 0;
        while (n < common.size() && n < match.size() && common[n] == match[n]) ++n;
        common.resize(n);
    }
    std::string completed = head + common;
    // Only a folder that is the sole match gets "/", so the next completion lists inside it.
    if (matches.size() == 1 && folders.isFolder(completed)) completed += "/";
    return completed;
}

}  // namespace standin
