/*
 * Opens a module shared library and checks its _mod_descrip descriptor against the host's sync
 * code, descriptor version and machine code. It then checks the server table up to its all-null
 * end row, calls startup and keeps the result. Any failure returns null and sets "path: reason".
 * The destructor calls shutdown with that result, then closes the library. offeredVersion maps a
 * server class name to the version the host offers, 0 for an unknown class.
 */
#include "host/services/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace standin {

namespace {

// A server table longer than this is taken as a missing end row.
constexpr size_t kMaxServerRows = 256;

std::string hexCode(uint32_t value, int digits = 0) {
    char text[16];
    // With digits 0 there is no padding; 0x1F with 8 digits gives "0x0000001F".
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

int offeredVersion(const char* serverClass) {
    struct ClassVersion {
        const char* name;
        int version;
    };
    static const ClassVersion kVersions[] = {
        {kMasterHandlerClass, kMasterHandlerVersion},
        {kMasterInterfaceClass, kMasterInterfaceVersion},
        {kFrameBufferHandlerClass, kFrameBufferHandlerVersion},
        {kFrameBufferInterfaceClass, kFrameBufferInterfaceVersion},
        {kImageLoaderClass, kImageLoaderVersion},
    };
    if (!serverClass) return 0;
    for (const ClassVersion& entry : kVersions) {
        if (std::strcmp(entry.name, serverClass) == 0) return entry.version;
    }
    return 0;
}

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<LoadedModule> {
        if (error) *error = path + ": " + reason;
        return nullptr;
    };

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail("no such file");
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");

    // dlopen searches the library path for a bare name; a module is always
    // named by its path, so make a bare name relative to the current folder.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    ::dlerror();
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than on first call;
    // RTLD_LOCAL keeps this module's symbols out of later lookups by other modules.
    void* library = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return fail(std::string("not a loadable shared library (") + (reason ? reason : "unknown") + ")");
    }

    // A failure from here on destroys the module, which closes the library; shutdown is not called
    // because descriptor_ is set only after startup succeeds.
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;

    auto* descriptor = static_cast<const ModuleDescriptor*>(::dlsym(library, "_mod_descrip"));
    if (!descriptor) return fail("has no _mod_descrip symbol");
    if (descriptor->syncCode != kSyncCode)
        return fail("sync code " + hexCode(descriptor->syncCode, 8) + ", expected " + hexCode(kSyncCode, 8));
    if (descriptor->descriptorVersion != kDescriptorVersion)
        return fail("descriptor version " + std::to_string(descriptor->descriptorVersion) + ", expected " +
                    std::to_string(kDescriptorVersion));
    if (descriptor->machineCode != kMachineCode)
        return fail("machine code " + hexCode(descriptor->machineCode) + ", expected " + hexCode(kMachineCode));
    if (!descriptor->startup) return fail("descriptor has no startup function");
    if (!descriptor->serverTable) return fail("descriptor has no server table");

    const ServerRecord* row = descriptor->serverTable;
    size_t count = 0;
    for (; count < kMaxServerRows; ++count, ++row) {
        // A row with all three fields null ends the table; a row with only some of them null is
        // refused, numbered from 1.
        if (!row->serverClass && !row->serverName && !row->activation) break;
        if (!row->serverClass || !row->serverName || !row->activation)
            return fail("server table row " + std::to_string(count + 1) + " is incomplete");
    }
    if (count == kMaxServerRows) return fail("server table has no end row");
    // Every row kept has non-null names, which the strcmp searches below rely on.
    for (size_t i = 0; i < count; ++i) module->servers_.push_back(descriptor->serverTable + i);

    Word started = descriptor->startup();
    // A zero startup result counts as a failed start.
    if (started == 0) return fail("startup returned null");
    module->descriptor_ = descriptor;
    module->startupResult_ = started;
    return module;
}

LoadedModule::~LoadedModule() {
    if (descriptor_ && descriptor_->shutdown) descriptor_->shutdown(startupResult_);
    if (library_) ::dlclose(library_);
}

const ServerRecord* LoadedModule::findServer(const char* serverClass, const char* serverName) const {
    for (const ServerRecord* row : servers_) {
        // Returns the first row matching both class and name.
        if (std::strcmp(row->serverClass, serverClass) == 0 && std::strcmp(row->serverName, serverName) == 0)
            return row;
    }
    return nullptr;
}

const ServerRecord* LoadedModule::findServerOfClass(const char* serverClass) const {
    for (const ServerRecord* row : servers_) {
        if (std::strcmp(row->serverClass, serverClass) == 0) return row;
    }
    return nullptr;
}

}  // namespace standin
