// The module's exported descriptor and server table.
#include "frame/module_frame.h"
#include "viewer/viewer.h"

namespace {

// Two servers under one name, the master handler and its interface, ended by an all-null record.
const ServerRecord kServerTable[] = {
    {kMasterHandlerClass, kViewerServerName, activateViewerHandler, nullptr},
    {kMasterInterfaceClass, kViewerServerName, activateViewerInterface, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The exported descriptor, built from the table.
MODULE_EXPORT const ModuleDescriptor _mod_descrip = moduleDescriptor(kServerTable);
