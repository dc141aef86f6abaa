// Publishing a capture: the framebuffer's close asks the image list to load
// (or replace) the entry name, and the host calls the module's helper image
// loader ("ImageLoader") from inside that request, which streams the capture
// back line by line. CaptureShared carries the size and name between the two.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture_state.h"

namespace {

// The first entry of the image list named exactly `name`, or none.
ImageEntry findEntry(const ImageListServices* list, const char* name) {
    for (ImageEntry entry = list->first(); entry; entry = list->next(entry)) {
        const char* entryName = list->name(entry);
        if (entryName && std::strcmp(entryName, name) == 0) return entry;
    }
    return nullptr;
}

}  // namespace

void closeCapture(InstanceHandle handle) {
    auto* instance = static_cast<CaptureInstance*>(handle);
    if (!instance) return;
    if (instance->optionsPanel) {
        if (gCapture.services.panelServices) gCapture.services.panelServices->destroy(instance->optionsPanel);
        instance->optionsPanel = nullptr;
    }

    gCapture.pendingWidth = instance->frameWidth;
    gCapture.pendingHeight = instance->frameHeight;
    gCapture.loaderState = kLoaderPublishing;

    ImageListServices* list = gCapture.services.imageList;
    if (gCapture.generateNewImage) {
        std::snprintf(gCapture.currentEntryName, sizeof gCapture.currentEntryName, kNumberedEntryFormat,
                      instance->renderCount);
        if (instance->renderCount < INT_MAX) instance->renderCount += 1;
        if (list) instance->publishedImage = list->load(gCapture.currentEntryName);
    } else {
        std::snprintf(gCapture.currentEntryName, sizeof gCapture.currentEntryName, "%s", kFixedEntryName);
        if (list) {
            ImageEntry target = findEntry(list, kFixedEntryName);
            if (target) {
                instance->publishedImage = target;
                list->replace(target, kFixedEntryName);
            } else {
                instance->publishedImage = list->load(kFixedEntryName);
            }
        }
    }
    gCapture.loaderState = kLoaderIdle;
}

void deliverCapture(int width, int height, LoaderRecord* record) {
    // Only an area that lies inside the capture is ever read; anything else
    // (no capture, a capture smaller than asked for) fails the load.
    const ImageUtilityServices* utility = gCapture.services.imageUtility;
    if (width <= 0 || height <= 0 || !gCapture.floatImage || !utility || width > gCapture.imageWidth ||
        height > gCapture.imageHeight) {
        record->result = kLoaderFailed;
        return;
    }
    auto* line = static_cast<float*>(std::malloc(static_cast<size_t>(width) * 4 * sizeof(float)));
    if (!line) {
        record->result = kLoaderFailed;
        return;
    }
    ImageProtocol* protocol = record->begin ? record->begin(record->priv, kImageTypeFloatRgba) : nullptr;
    if (!protocol) {
        std::free(line);
        record->result = kLoaderFailed;
        return;
    }

    protocol->setSize(protocol->priv, width, height);
    protocol->setParam(protocol->priv, 1, 0, 1.0f);
    // The host changes neither the table nor the image during the delivery.
    const auto getPixel = utility->getPixel;
    const ImageHandle image = gCapture.floatImage;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) getPixel(image, x, y, line + 4 * x);
        protocol->sendLine(protocol->priv, y, line);
    }
    record->result = protocol->done(protocol->priv, 0);
    if (record->done) record->done(record->priv, protocol);

    gCapture.pendingWidth = 0;
    gCapture.pendingHeight = 0;
    gCapture.loaderState = kLoaderIdle;
    std::free(line);
}

int activateHelperLoader(int version, HostLookup lookup, void* local, Word) {
    if (version != kImageLoaderVersion) return kActivationBadVersion;
    HostServices& services = gCapture.services;
    if (!services.imageUtility || !services.imageList) {
        services.imageUtility = fetchService<ImageUtilityServices>(lookup, kImageUtilityService);
        services.imageList = fetchService<ImageListServices>(lookup, kImageListService);
    }

    auto* record = static_cast<LoaderRecord*>(local);
    if (!record) return kActivationOk;
    // Before any instance exists the module has no name of its own, and an
    // empty file name is nobody's capture.
    if (!record->fileName || gCapture.currentEntryName[0] == '\0' ||
        std::strcmp(record->fileName, gCapture.currentEntryName) != 0) {
        record->result = kLoaderNotRecognised;
        return kActivationOk;
    }

    if (gCapture.loaderState == kLoaderPublishing) {
        if (gCapture.pendingWidth <= 0 || gCapture.pendingHeight <= 0) {
            record->result = kLoaderFailed;
            return kActivationOk;
        }
        deliverCapture(gCapture.pendingWidth, gCapture.pendingHeight, record);
    } else {
        // Asked while idle: a small placeholder from the capture's top-left.
        gCapture.pendingWidth = 10;
        gCapture.pendingHeight = 10;
        deliverCapture(10, 10, record);
    }
    return kActivationOk;
}
