// `standin window [IMAGE...] [--module PATH]... [--demo] [--echo-fields] [--size WxH] [--listen[=ADDR]]`:
// the interactive host. Opens a desktop window with one histogram viewer on
// the first image; images given, opened or dropped are watched and reload
// when written again. A module given with --module is used as the viewer or
// as the float framebuffer for live renders, by the servers it has. --demo
// first renders the built-in HDR scene through the framebuffer and shows it;
// --echo-fields prints the viewer's fields after every change, its control
// layout and each menu shown, for whoever drives the window from outside.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/argument_checks.h"
#include "host/drivers/render_driver.h"
#include "host/drivers/viewer_driver.h"
#include "host/stream/stream_server.h"
#include "host/window/host_window.h"

namespace standin {

namespace {

int fail(const std::string& message, int status = 2) {
    std::fprintf(stderr, "standin window: %s\n", message.c_str());
    return status;
}

// Which role a module given with --module takes: asks a scratch host for
// its servers.
bool classifyModule(const std::string& path, WindowOptions* options, std::string* error) {
    Host scratch;
    LoadedModule* module = scratch.loadModule(path, error);
    if (!module) return false;
    if (module->findServer(kMasterInterfaceClass, kViewerServerName)) {
        options->viewerModule = path;
        return true;
    }
    if (module->findServer(kFrameBufferHandlerClass, kCaptureServerName)) {
        options->renderModule = path;
        return true;
    }
    *error = path + ": neither a histogram viewer nor a float framebuffer";
    return false;
}

}  // namespace

int runWindowCommand(const Args& args) {
    WindowOptions options;
    options.viewerModule = defaultModulePath("tonescope");
    options.renderModule = defaultModulePath("shotkeep");
    std::vector<std::string> modules;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--module" || arg == "--size";
        if (takesValue && i + 1 >= args.size()) return fail(arg + ": missing value");
        if (arg == "--module") {
            modules.push_back(args[++i]);
        } else if (arg == "--size") {
            long long w = 0, h = 0;
            if (!parseSizeText(args[++i], &w, &h) || w < 200 || h < 200 || w > 8192 || h > 8192)
                return fail("--size \"" + args[i] + "\": expected WIDTHxHEIGHT, each from 200 to 8192");
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
        } else if (arg == "--demo") {
            options.renderAtStart = true;
        } else if (arg == "--echo-fields") {
            options.echoFields = true;
        } else if (arg == "--listen" || arg.rfind("--listen=", 0) == 0) {
            options.listen = true;
            options.listenAddress = arg.size() > 9 ? arg.substr(9) : "";
            std::string host, why;
            int port = 0;
            if (!parseListenAddress(options.listenAddress, &host, &port, &why)) return fail(why);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option \"" + arg + "\"");
        } else {
            options.images.push_back(arg);
        }
    }
    if (!displayNamed()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 2;
    }
    std::string error;
    for (const std::string& path : modules) {
        if (!classifyModule(path, &options, &error)) return fail(error);
    }
    Host host;
    HostWindow window(host, options);
    bool noDisplay = false;
    if (!window.open(&error, &noDisplay)) return fail(error, noDisplay ? 2 : 1);
    return window.run();
}

}  // namespace standin
