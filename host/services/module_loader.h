// Loads a module file the way the host does: dlopen, check the exported
// descriptor, call startup, find servers by class and name, activate them
// with the version the host offers for their class; shutdown and unload on
// destruction. Every failure is reported as text naming the file and the
// reason; nothing here throws or crashes on a bad file.
#ifndef HOST_SERVICES_MODULE_LOADER_H
#define HOST_SERVICES_MODULE_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "frame/host_interface.h"

namespace standin {

class LoadedModule {
public:
    // Opens `path`. On failure returns null and sets *error to
    // "<path>: <reason>".
    static std::unique_ptr<LoadedModule> open(const std::string& path, std::string* error);
    ~LoadedModule();

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return path_; }
    const ModuleDescriptor& descriptor() const { return *descriptor_; }
    Word startupResult() const { return startupResult_; }

    // The rows of the server table, end row excluded.
    const std::vector<const ServerRecord*>& servers() const { return servers_; }
    const ServerRecord* findServer(const char* serverClass, const char* serverName) const;
    // The first server of a class, whatever its name; null if none.
    const ServerRecord* findServerOfClass(const char* serverClass) const;

private:
    LoadedModule() = default;
    std::string path_;
    void* library_ = nullptr;
    const ModuleDescriptor* descriptor_ = nullptr;
    Word startupResult_ = 0;
    std::vector<const ServerRecord*> servers_;
};

// The interface version the host offers for a server class, or 0 for a class
// it does not know.
int offeredVersion(const char* serverClass);

}  // namespace standin

#endif
