// The stand-in host: owns the services modules call (image list, image
// utility, panels, context menus, info messages, and minimal "File Request 2"
// and "LW Scene Info 4" tables), answers service lookups, loads modules and
// activates their servers, and loads images through the plug-in image
// loaders first and then the built-in file loaders.
//
// Service tables are plain C function tables, so they reach the host through
// one active Host per process (the most recently constructed one still
// alive). Everything runs on one thread, one call at a time.
#ifndef HOST_SERVICES_HOST_H
#define HOST_SERVICES_HOST_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "host/services/active_object.h"
#include "host/services/context_menus.h"
#include "host/services/image_list.h"
#include "host/services/image_utility.h"
#include "host/services/info_messages.h"
#include "host/services/module_loader.h"
#include "host/services/panels.h"

namespace standin {

class Host : public ActiveObject<Host> {
public:
    Host();
    ~Host();

    // The lookup function handed to every activation.
    static void* lookup(const char* serviceName, int useMode);

    ImageList& images() { return images_; }
    ImageUtility& imageUtility() { return imageUtility_; }
    Panels& panels() { return panels_; }
    ContextMenus& menus() { return menus_; }
    InfoMessages& messages() { return messages_; }

    // Service availability, for hosts that lack a service (tests).
    void setServiceAvailable(const std::string& serviceName, bool available);
    // Names asked of lookup, in order, since the host was made or the log cleared.
    const std::vector<std::string>& lookupLog() const { return lookupLog_; }
    void clearLookupLog() { lookupLog_.clear(); }

    // Loads a module file; its "ImageLoader" servers join the plug-in loaders.
    // Null with "<path>: <reason>" in *error on failure.
    LoadedModule* loadModule(const std::string& path, std::string* error);
    const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return modules_; }

    // Activates a server with the version the host offers for its class.
    // Returns the activation's result, or -1 (with *error set) when the module
    // has no such server.
    int activate(const LoadedModule& module, const char* serverClass, const char* serverName, void* local,
                 std::string* error);

    // The loader chain behind the image list: plug-in loaders in load order,
    // then the built-in file loaders.
    bool loadImage(const std::string& fileName, FloatImage* image, std::string* error);

private:
    struct PluginLoader {
        const LoadedModule* module;
        const ServerRecord* server;
    };

    ImageList images_;
    ImageUtility imageUtility_;
    Panels panels_;
    ContextMenus menus_;
    InfoMessages messages_;
    std::set<std::string> unavailable_;
    std::vector<std::string> lookupLog_;
    std::vector<PluginLoader> pluginLoaders_;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
};

}  // namespace standin

#endif
