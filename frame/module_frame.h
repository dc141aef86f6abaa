// What every module shares: the startup and shutdown entry points, the set
// of host service tables a module keeps, and the activation convention.
#ifndef FRAME_MODULE_FRAME_H
#define FRAME_MODULE_FRAME_H

#include "host_interface.h"

// The one symbol a module exports. Everything else is built with hidden
// visibility and the module's version script keeps it that way.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Host service tables fetched by name, one set per loaded module. Each member
// keeps the value of its last fetch, null included.
struct HostServices {
    PanelServices* panelServices = nullptr;
    InfoMessageServices* infoMessages = nullptr;
    ImageUtilityServices* imageUtility = nullptr;
    ImageListServices* imageList = nullptr;
    void* fileRequest = nullptr;  // only its presence matters
    ContextMenuServices* contextMenus = nullptr;
    void* sceneInfo = nullptr;  // only its presence matters
};

// Startup: returns 4 (non-null), allocates nothing, touches no state.
Word moduleStartup(void);
// Shutdown: ignores its argument and does nothing.
void moduleShutdown(Word startupResult);

// The descriptor a module exports as `_mod_descrip`, around its server table.
constexpr ModuleDescriptor moduleDescriptor(const ServerRecord* serverTable) {
    return ModuleDescriptor{kSyncCode, kDescriptorVersion, kMachineCode, moduleStartup, moduleShutdown, serverTable};
}

// Fetch one service with use mode 0, typed for the member it is stored in.
template <typename Table>
inline Table* fetchService(HostLookup lookup, const char* serviceName) {
    return static_cast<Table*>(lookup(serviceName, 0));
}

#endif  // FRAME_MODULE_FRAME_H
