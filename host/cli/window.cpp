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

// Sides the window may be given with --size.
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 8192;

int fail(const std::string& message, int status) {
    return reportError("window", message, status);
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

int runWindowCommand(const CommandLine& line) {
    WindowOptions options;
    options.viewerModule = defaultModulePath("tonescope");
    options.renderModule = defaultModulePath("shotkeep");
    options.images = line.operands;
    std::vector<std::string> modules;
    for (const auto& option : line.options) {
        const std::string& name = option.first;
        if (name == "--module") modules.push_back(option.second);
        if (name == "--demo") options.renderAtStart = true;
        if (name == "--echo-fields") options.echoFields = true;
        if (name == "--listen") {
            std::string host, why;
            int port = 0;
            if (!parseListenAddress(option.second, &host, &port, &why)) return fail(why, kExitUsage);
            options.listen = true;
            options.listenAddress = option.second;
        }
        if (name == "--size") {
            long long w = 0, h = 0;
            if (!parseSizeText(option.second, &w, &h) || w < kMinWindowSide || h < kMinWindowSide ||
                w > kMaxWindowSide || h > kMaxWindowSide)
                return fail("--size \"" + option.second + "\": expected WIDTHxHEIGHT, each from " +
                                std::to_string(kMinWindowSide) + " to " + std::to_string(kMaxWindowSide),
                            kExitUsage);
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
        }
    }
    // A module that cannot be used is a failure of the work, as in view and
    // render; a missing display is the command line's environment.
    std::string error;
    for (const std::string& path : modules) {
        if (!classifyModule(path, &options, &error)) return fail(error, kExitFailure);
    }
    if (!displayNamed()) return fail(kNoDisplayMessage, kExitUsage);
    Host host;
    HostWindow window(host, options);
    bool noDisplay = false;
    if (!window.open(&error, &noDisplay)) return fail(error, noDisplay ? kExitUsage : kExitFailure);
    return window.run();
}

}  // namespace standin
