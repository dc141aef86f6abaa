// The module's exported descriptor and server table.
#include "frame/module_frame.h"
#include "viewer/viewer.h"

namespace {

const ServerRecord kServerTable[] = {
    {CLASS_MASTER_HANDLER, "quarn_tonescope3", activateViewerHandler, nullptr},
    {CLASS_MASTER_INTERFACE, "quarn_tonescope3", activateViewerInterface, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

MODULE_EXPORT const ModuleDescriptor _mod_descrip = {
    kSyncCode, kDescriptorVersion, kMachineCode, moduleStartup, moduleShutdown, kServerTable,
};
