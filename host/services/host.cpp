#include "host/services/host.h"

#include <cstring>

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

struct LoadContext {
    ImageProtocol protocol{};
    FloatImage image;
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
    // assign() keeps the memory of a recycled buffer that is large enough.
    context->image.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
    context->sized = true;
}

void protocolSetParam(void*, int, int, float) {}

int protocolSendLine(void* priv, int row, const void* pixels) {
    auto* context = static_cast<LoadContext*>(priv);
    if (!context->sized || !pixels || row < 0 || row >= context->image.height) return 1;
    size_t rowFloats = static_cast<size_t>(context->image.width) * 4;
    std::memcpy(&context->image.rgba[static_cast<size_t>(row) * rowFloats], pixels, rowFloats * sizeof(float));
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
