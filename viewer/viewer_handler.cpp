// The master handler: its activation and the instance operations. The
// handler does no work on scene events; its instances only carry the panel.
#include <cstdlib>
#include <cstring>

#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

int activateViewerHandler(int version, HostLookup lookup, void* local, Word) {
    if (version != kMasterHandlerVersion) return kActivationBadVersion;
    MasterHandlerRecord* handler = static_cast<MasterHandlerRecord*>(local);
    InstanceOps* ops = handler->instanceOps;
    ops->hostPrivate = reinterpret_cast<Word>(lookup);
    ops->create = createViewerInstance;
    ops->destroy = destroyViewerInstance;
    ops->copy = copyViewerInstance;
    ops->describe = describeViewerInstance;
    handler->handlerType = 0;
    handler->event = viewerEvent;
    handler->flags = viewerFlags;
    return kActivationOk;
}

InstanceHandle createViewerInstance(Word hostPrivate, void*, ErrorText*) {
    ViewerInstance* instance = static_cast<ViewerInstance*>(std::calloc(1, sizeof(ViewerInstance)));
    if (instance) {
        instance->reserved[0] = instance->reserved[1] = instance->reserved[2] = 0.8;
        instance->hostPrivate = hostPrivate;
    }
    // The options are module-wide: a new instance starts every panel with them off.
    gViewer.state.recalcZoom = 0;
    gViewer.state.autoUpdate = 0;
    gViewer.state.quickHisto = 0;
    return instance;
}

void destroyViewerInstance(InstanceHandle handle) {
    // Removed unconditionally: the image list ignores a callback it does not hold.
    if (gViewer.services.imageList) gViewer.services.imageList->changeEvent(imageListChanged, kChangeRemove);
    ViewerInstance* instance = static_cast<ViewerInstance*>(handle);
    if (!instance) return;
    if (instance->panel && gViewer.services.panelServices) gViewer.services.panelServices->destroy(instance->panel);
    std::free(instance);
}

ErrorText copyViewerInstance(InstanceHandle, InstanceHandle) {
    return nullptr;
}

const char* describeViewerInstance(InstanceHandle handle) {
    ViewerInstance* instance = static_cast<ViewerInstance*>(handle);
    std::memcpy(instance->description, kViewerServerName, sizeof kViewerServerName);
    return instance->description;
}

double viewerEvent(InstanceHandle, const void*) {
    return 0.0;
}

unsigned int viewerFlags(InstanceHandle) {
    return 0;
}
