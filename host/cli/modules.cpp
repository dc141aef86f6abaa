// `standin modules PATH...`: load each module as the host would and print its
// descriptor codes and server table. A file that fails gets one line on
// stderr; the others are still reported.
#include <unistd.h>

#include <cstdio>

#include "host/cli/commands.h"
#include "host/services/host.h"

namespace standin {

std::string programFolder() {
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string full(path);
    size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

std::string defaultModulePath(const std::string& name) {
    return programFolder() + "/" + name + ".so";
}

int forEachFile(const Args& files, const char* command, const char* what,
                const std::function<bool(Host& host, const std::string& path, std::string* error)>& each) {
    if (files.empty()) return reportError(command, std::string("give at least one ") + what, kExitUsage);
    int status = kExitSuccess;
    Host host;
    for (const std::string& path : files) {
        std::string error;
        if (!each(host, path, &error)) status = reportError(command, error, kExitFailure);
    }
    return status;
}

int runModulesCommand(const CommandLine& line) {
    return forEachFile(
        line.operands, "modules", "module file", [](Host& host, const std::string& path, std::string* error) {
            LoadedModule* module = host.loadModule(path, error);
            if (!module) return false;
            const ModuleDescriptor& d = module->descriptor();
            std::printf("%s\n", path.c_str());
            std::printf("  sync code 0x%08X, descriptor version %u, machine code 0x%X, startup returned %ld\n",
                        d.syncCode, d.descriptorVersion, d.machineCode, static_cast<long>(module->startupResult()));
            for (const ServerRecord* row : module->servers()) {
                std::printf("  server %-22s %-20s (host offers version %d)\n", row->serverClass, row->serverName,
                            offeredVersion(row->serverClass));
            }
            return true;
        });
}

}  // namespace standin
