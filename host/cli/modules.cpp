// `standin modules PATH...`: load each module as the host would and print its
// descriptor codes and server table. A file that fails gets one line on
// stderr; the others are still reported. Also where every command finds the
// modules it loads by default.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "build_config.h"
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

namespace {

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// folder + "/" + relative, with each leading "../" of relative taking off
// the last name of folder: ("/usr/bin", "../lib/standin") -> "/usr/lib/standin".
std::string joinFolder(std::string folder, std::string relative) {
    while (relative.compare(0, 3, "../") == 0 && folder.size() > 1) {
        size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || folder.compare(slash + 1, std::string::npos, "..") == 0) break;
        folder.erase(slash == 0 ? 1 : slash);
        relative.erase(0, 3);
    }
    return folder == "/" ? "/" + relative : folder + "/" + relative;
}

}  // namespace

std::vector<std::string> moduleFolders() {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("STANDIN_MODULE_PATH")) {
        // An empty entry would mean the current folder, which a stray colon
        // should not bring in: empty entries are skipped.
        std::string entries(list);
        size_t start = 0;
        while (start <= entries.size()) {
            size_t end = entries.find(':', start);
            if (end == std::string::npos) end = entries.size();
            if (end > start) folders.push_back(entries.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string program = programFolder();
    folders.push_back(program);
    folders.push_back(joinFolder(program, kInstalledModuleFolder));
    return folders;
}

std::string defaultModulePath(const std::string& name) {
    const std::string file = name + ".so";
    for (const std::string& folder : moduleFolders()) {
        if (isFile(folder + "/" + file)) return folder + "/" + file;
    }
    // Found nowhere: name the file where this program's layout expects it,
    // so that the loader's error points at the right place.
    const std::string program = programFolder();
    const std::string installed = joinFolder(program, kInstalledModuleFolder);
    return (isFolder(installed) ? installed : program) + "/" + file;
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
