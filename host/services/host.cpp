#include "host/services/host.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "host/imageio/image_files.h"

namespace standin {

namespace {

// "File Request 2" and "LW Scene Info 4": modules only test that the host has
// them. Their tables hold functions that answer "nothing".
struct FileRequestTable {
    int (*request)(const char* title, char* name, char* path, char* fullName, int length);
};
struct SceneInfoTable {
    const char* name;
    const char* filename;
    int numPoints;
    int numPolygons;
    int renderType;
    int renderOpts;
    double frameStart;
    double frameEnd;
};

int fileRequestNothing(const char*, char*, char*, char*, int) {
    return 0;
}

FileRequestTable gFileRequest = {fileRequestNothing};
SceneInfoTable gSceneInfo = {"(untitled)", "", 0, 0, 0, 0, 1.0, 1.0};

// ---- image-loader protocol, host side --------------------------------------

// Images of this many floats (16 MiB) or more are far larger than the caches:
// their rows are stored around the caches, which saves reading every line of
// the destination before it is overwritten, and keeps the cache for the loader.
constexpr size_t kStreamingFloats = size_t(1) << 22;

void copyStreaming(float* to, const float* from, size_t floats) {
#if defined(__SSE2__)
    size_t i = 0;
    // Streaming stores need 16-byte aligned destinations; a vector's floats
    // are, but take the head apart in case.
    for (; i < floats && (reinterpret_cast<uintptr_t>(to + i) & 15) != 0; ++i) to[i] = from[i];
    for (; i + 4 <= floats; i += 4) _mm_stream_ps(to + i, _mm_loadu_ps(from + i));
    for (; i < floats; ++i) to[i] = from[i];
    _mm_sfence();
#else
    std::memcpy(to, from, floats * sizeof(float));
#endif
}

struct LoadContext {
    ImageProtocol protocol{};
    FloatImage image;
    // Per row: 1 once the loader sent it. The pixel memory may be recycled
    // from an older image; rows never sent are zeroed when the image is done.
    std::vector<unsigned char> rowSent;
    bool sized = false;
    bool finished = false;
    bool sizeRejected = false;
    std::string sizeReason;
    ImageReadOptions options;
    int finishedWith = -1;
};

ImageProtocol* loaderBegin(void* priv, int imageType) {
    auto* context = static_cast<LoadContext*>(priv);
    if (imageType != kImageTypeFloatRgba) return nullptr;
    return &context->protocol;
}

void loaderDone(void*, ImageProtocol*) {}

int protocolDone(void* priv, int error) {
    auto* context = static_cast<LoadContext*>(priv);
    context->finished = true;
    context->finishedWith = error;
    if (context->sized) {
        const size_t rowFloats = static_cast<size_t>(context->image.width) * 4;
        for (size_t row = 0; row < context->rowSent.size(); ++row) {
            if (!context->rowSent[row])
                std::memset(&context->image.rgba[row * rowFloats], 0, rowFloats * sizeof(float));
        }
    }
    return (error == 0 && context->sized) ? 0 : kLoaderFailed;
}

void protocolSetSize(void* priv, int width, int height) {
    auto* context = static_cast<LoadContext*>(priv);
    context->sized = false;
    context->image.width = context->image.height = 0;
    if (!checkImageSize(width, height, context->options, &context->sizeReason)) {
        context->sizeRejected = true;
        return;
    }
    context->image.width = width;
    context->image.height = height;
    // resize() keeps the memory of a recycled buffer that is large enough,
    // and writes nothing where the recycled pixels are kept: every row is
    // either sent or zeroed by done, so the image is written once.
    context->image.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    context->rowSent.assign(static_cast<size_t>(height), 0);
    context->sized = true;
}

void protocolSetParam(void*, int, int, float) {}

int protocolSendLine(void* priv, int row, const void* pixels) {
    auto* context = static_cast<LoadContext*>(priv);
    if (!context->sized || !pixels || row < 0 || row >= context->image.height) return 1;
    size_t rowFloats = static_cast<size_t>(context->image.width) * 4;
    float* to = &context->image.rgba[static_cast<size_t>(row) * rowFloats];
    if (context->image.rgba.size() >= kStreamingFloats)
        copyStreaming(to, static_cast<const float*>(pixels), rowFloats);
    else
        std::memcpy(to, pixels, rowFloats * sizeof(float));
    context->rowSent[static_cast<size_t>(row)] = 1;
    return 0;
}

}  // namespace

void* Host::lookup(const char* serviceName, int) {
    Host* host = Host::active();
    if (!host || !serviceName) return nullptr;
    std::string name(serviceName, ::strnlen(serviceName, 256));
    host->lookupLog_.push_back(name);
    if (host->unavailable_.count(name)) return nullptr;
    if (name == kImageListService) return ImageList::services();
    if (name == kImageUtilityService) return ImageUtility::services();
    if (name == kPanelService) return Panels::services();
    if (name == kContextMenuService) return ContextMenus::services();
    if (name == kInfoMessageService) return InfoMessages::services();
    if (name == kFileRequestService) return &gFileRequest;
    if (name == kSceneInfoService) return &gSceneInfo;
    return nullptr;
}

Host::Host() {
    images_.setLoader([this](const std::string& fileName, FloatImage* image, std::string* error) {
        return loadImage(fileName, image, error);
    });
    // A drawing area may be showing the image just removed: every area is
    // repainted, so that its module sees the change at once rather than at
    // the user's next action (a change callback is only registered on the
    // user's request).
    images_.setRemovalObserver([this](ImageEntry) {
        for (PanelImpl* panel : panels_.live()) {
            for (const auto& control : panel->controls) {
                if (control->alive && control->typeName == kOpenGLControl) panels_.redraw(*control);
            }
        }
    });
    // A module may have written its lookup into the panel table's data slot
    // under an earlier host; start clean.
    Panels::services()->lookup = nullptr;
}

Host::~Host() {
    // Modules go first (shutdown, unload) while the services still exist.
    modules_.clear();
}

void Host::setServiceAvailable(const std::string& serviceName, bool available) {
    if (available)
        unavailable_.erase(serviceName);
    else
        unavailable_.insert(serviceName);
}

LoadedModule* Host::loadModule(const std::string& path, std::string* error) {
    std::unique_ptr<LoadedModule> module = LoadedModule::open(path, error);
    if (!module) return nullptr;
    for (const ServerRecord* row : module->servers()) {
        if (std::strcmp(row->serverClass, kImageLoaderClass) == 0) pluginLoaders_.push_back({module.get(), row});
    }
    modules_.push_back(std::move(module));
    return modules_.back().get();
}

int Host::activate(const LoadedModule& module, const char* serverClass, const char* serverName, void* local,
                   std::string* error) {
    const ServerRecord* row = module.findServer(serverClass, serverName);
    if (!row) {
        if (error) *error = module.path() + ": no " + serverClass + " server named \"" + serverName + "\"";
        return -1;
    }
    return row->activation(offeredVersion(serverClass), &Host::lookup, local, 0);
}

bool Host::loadImage(const std::string& fileName, FloatImage* image, std::string* error) {
    // Pixel memory the caller hands in for reuse (see ImageList::replace):
    // a plug-in loader's image is streamed into it when it is large enough.
    std::vector<float> recycled = std::move(image->rgba);
    image->rgba.clear();
    // Every image the list holds counts against the memory budget.
    ImageReadOptions options;
    options.limits = processImageLimits();
    for (ImageEntry entry : images_.entries()) options.memoryInUse += images_.image(entry)->rgba.size() * sizeof(float);
    for (const PluginLoader& loader : pluginLoaders_) {
        LoadContext context;
        context.options = options;
        context.image.rgba = std::move(recycled);
        context.protocol = {&context, protocolDone, protocolSetSize, protocolSetParam, protocolSendLine};
        LoaderRecord record = {&context, 0, fileName.c_str(), loaderBegin, loaderDone};
        int activation = loader.server->activation(kImageLoaderVersion, &Host::lookup, &record, 0);
        if (activation != kActivationOk || record.result == kLoaderNotRecognised) {
            recycled = std::move(context.image.rgba);
            continue;
        }
        if (record.result == kLoaderFailed || !context.finished || !context.sized) {
            if (error) {
                *error = fileName + ": image loader \"" + loader.server->serverName + "\" recognised the name but " +
                         (context.sizeRejected ? "sent an unusable size (" + context.sizeReason + ")"
                                               : std::string("delivered no image"));
            }
            return false;
        }
        *image = std::move(context.image);
        return true;
    }
    return readImageFile(fileName, options, image, error);
}

}  // namespace standin
