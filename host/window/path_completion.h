// Tab completion of a typed path: the last component is completed as far as
// the names of its folder agree, and "/" is added after a folder that is
// the only match. Pure: the folder is read through the functions given.
#ifndef HOST_WINDOW_PATH_COMPLETION_H
#define HOST_WINDOW_PATH_COMPLETION_H

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct FolderReader {
    // The names in a folder ("." and ".." left out); false when it cannot be read.
    std::function<bool(const std::string& folder, std::vector<std::string>* names)> list;
    std::function<bool(const std::string& path)> isFolder;
};

// The file system as it is.
FolderReader diskFolders();

// `text` completed; `text` itself when nothing matches.
std::string completePath(const std::string& text, const FolderReader& folders);

}  // namespace standin

#endif
