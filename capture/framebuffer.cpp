// The float framebuffer ("FrameBufferHandler"): instance operations and the
// open / begin / write / pause calls through which the host hands over every
// rendered line. Every pixel is stored unclamped into the module's one float
// RGBA image.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture_state.h"

namespace {

const char kAllocationFailed[] = "Couldn't allocate instance data.";
const char kImageFailed[] = "Couldn't create the capture image.";

InstanceHandle createCaptureInstance(Word, void*, ErrorText* error) {
    auto* instance = static_cast<CaptureInstance*>(std::calloc(1, sizeof(CaptureInstance)));
    if (!instance && error) *error = kAllocationFailed;
    // Every create starts the module over in numbered mode, with the fixed
    // name as the one the helper loader answers to.
    std::snprintf(gCapture.currentEntryName, sizeof gCapture.currentEntryName, "%s", kFixedEntryName);
    gCapture.generateNewImage = 1;
    return instance;
}

void destroyCaptureInstance(InstanceHandle handle) {
    // The capture is module-wide: dropping any instance drops it.
    releaseFloatImage();
    auto* instance = static_cast<CaptureInstance*>(handle);
    if (!instance) return;
    // A panel left by a cancelled options call would outlive its instance
    // with nobody to destroy it.
    if (instance->optionsPanel && gCapture.services.panelServices)
        gCapture.services.panelServices->destroy(instance->optionsPanel);
    std::free(instance);
}

ErrorText copyCaptureInstance(InstanceHandle to, InstanceHandle from) {
    auto* destination = static_cast<CaptureInstance*>(to);
    auto* source = static_cast<CaptureInstance*>(from);
    if (!destination || !source || destination == source) return nullptr;
    *destination = *source;
    // The options panel belongs to the source alone.
    destination->optionsPanel = nullptr;
    return nullptr;
}

ErrorText openCapture(InstanceHandle handle, int width, int height) {
    auto* instance = static_cast<CaptureInstance*>(handle);
    if (!instance) return nullptr;
    instance->frameWidth = width;
    instance->frameHeight = height;
    releaseFloatImage();
    // An empty frame needs no image; writes then store nothing.
    if (width <= 0 || height <= 0) return nullptr;
    ImageUtilityServices* utility = gCapture.services.imageUtility;
    gCapture.floatImage = utility ? utility->create(width, height, kImageTypeFloatRgba) : nullptr;
    if (!gCapture.floatImage) return kImageFailed;
    gCapture.imageWidth = width;
    gCapture.imageHeight = height;
    return nullptr;
}

ErrorText beginCapture(InstanceHandle handle) {
    auto* instance = static_cast<CaptureInstance*>(handle);
    if (instance) instance->currentLine = 0;
    return nullptr;
}

ErrorText writeCapture(InstanceHandle handle, const float* red, const float* green, const float* blue,
                       const float* alpha) {
    auto* instance = static_cast<CaptureInstance*>(handle);
    if (!instance) return nullptr;
    const int row = instance->currentLine;
    if (instance->currentLine < INT_MAX) instance->currentLine += 1;

    // Store only inside the image: a line past the frame's last row, or an
    // instance whose frame is wider than the capture (another instance
    // reopened it smaller), stores nothing outside it.
    ImageUtilityServices* utility = gCapture.services.imageUtility;
    if (!gCapture.floatImage || !utility || !red || !green || !blue || !alpha) return nullptr;
    if (row < 0 || row >= instance->frameHeight || row >= gCapture.imageHeight) return nullptr;
    const int width = instance->frameWidth < gCapture.imageWidth ? instance->frameWidth : gCapture.imageWidth;
    // The host changes neither the table nor the image during the line.
    const auto setPixel = utility->setPixel;
    const ImageHandle image = gCapture.floatImage;
    for (int x = 0; x < width; ++x) {
        const float pixel[4] = {red[x], green[x], blue[x], alpha[x]};
        setPixel(image, x, row, pixel);
    }
    return nullptr;
}

void pauseCapture(InstanceHandle) {}

}  // namespace

int activateCaptureHandler(int version, HostLookup lookup, void* local, Word) {
    if (version != kFrameBufferHandlerVersion) return kActivationBadVersion;
    HostServices& services = gCapture.services;
    services.panelServices = fetchService<PanelServices>(lookup, kPanelService);
    services.imageUtility = fetchService<ImageUtilityServices>(lookup, kImageUtilityService);
    services.imageList = fetchService<ImageListServices>(lookup, kImageListService);
    services.sceneInfo = fetchService<void>(lookup, kSceneInfoService);
    if (!services.panelServices || !services.imageUtility || !services.imageList || !services.sceneInfo)
        return kActivationFailed;

    auto* record = static_cast<FrameBufferRecord*>(local);
    if (!record) return kActivationFailed;
    record->type = kFrameBufferFloatLines;
    if (record->instanceOps) {
        record->instanceOps->create = createCaptureInstance;
        record->instanceOps->destroy = destroyCaptureInstance;
        record->instanceOps->copy = copyCaptureInstance;
    }
    record->open = openCapture;
    record->close = closeCapture;
    record->begin = beginCapture;
    record->write = writeCapture;
    record->pause = pauseCapture;
    return kActivationOk;
}
