// `standin view IMAGE [IMAGE...] [--pick N] [--channel bw|r|g|b] [--out FILE] [--module PATH]`:
// loads the images into the image list (each file that does not load is
// named and the others still viewed), opens the histogram viewer's panel
// as the host does (handler, instance, interface), picks the N-th image in
// the panel's image popup as a user's click would, optionally picks a
// channel, saves a picture of the whole panel as PNG and prints the
// brightest and darkest values the viewer shows.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/argument_checks.h"
#include "host/drivers/viewer_driver.h"
#include "host/gl/gl_context.h"
#include "host/gl/panel_renderer.h"
#include "host/services/host.h"

namespace standin {

namespace {

struct ViewOptions {
    std::vector<std::string> images;
    int pick = 1;
    int channel = -1;  // -1: leave the viewer's choice as it is
    std::string out = "panel.png";
    std::string modulePath;
};

int fail(const std::string& message, int status = kExitUsage) {
    return reportError("view", message, status);
}

bool parsePick(const std::string& text, int* pick) {
    long long value = 0;
    if (!parseDigits(text, 6, &value)) return false;
    *pick = static_cast<int>(value);
    return value >= 1;
}

bool parseArgs(const CommandLine& line, ViewOptions* options, std::string* error) {
    for (const auto& option : line.options) {
        const std::string& name = option.first;
        const std::string& value = option.second;
        if (name == "--pick" && !parsePick(value, &options->pick)) {
            *error = "--pick \"" + value + "\": expected an image number from 1";
            return false;
        }
        if (name == "--channel" && (options->channel = channelFromName(value)) < 0) {
            *error = "--channel \"" + value + "\": expected bw, r, g or b";
            return false;
        }
        if (name == "--out") options->out = value;
        if (name == "--module") options->modulePath = value;
    }
    options->images = line.operands;
    if (options->images.empty()) {
        *error = "give at least one image file";
        return false;
    }
    return true;
}

}  // namespace

int runViewCommand(const CommandLine& line) {
    ViewOptions options;
    std::string error;
    if (!parseArgs(line, &options, &error)) return fail(error);
    if (options.modulePath.empty()) options.modulePath = defaultModulePath("tonescope");
    if (options.pick > static_cast<int>(options.images.size()))
        return fail("--pick " + std::to_string(options.pick) + ": past the list of " +
                    std::to_string(options.images.size()) + (options.images.size() == 1 ? " image" : " images"));
    if (!checkWritableFile(options.out, &error)) return fail("--out: " + error);

    // A missing driver is reported once, with the picture it prevents.
    GlContext::setQuiet(true);
    Host host;
    // Every file that loads is viewed; each that does not is named, and the
    // command ends with a failure status once the picture is written. The
    // picked image keeps its place among the files given: when it did not
    // load, the panel shows none.
    int status = 0;
    int pickPosition = 0;
    int loaded = 0;
    for (size_t i = 0; i < options.images.size(); ++i) {
        if (!host.images().load(options.images[i], &error)) {
            status = fail(error, kExitFailure);
            continue;
        }
        ++loaded;
        if (static_cast<int>(i) + 1 == options.pick) pickPosition = loaded;
    }

    // Redraws of the viewer's OpenGL area go to the host's OpenGL context
    // from the first one on, as on screen.
    GlAreaPainter painter;
    painter.install(host.panels());
    ViewerDriver viewer(host);
    if (!viewer.loadModule(options.modulePath, &error) || !viewer.createInstance(&error) ||
        !viewer.openInterface(&error))
        return fail(error, kExitFailure);
    // Popup item 0 is "none"; the images follow in list order.
    if (!viewer.pickImage(pickPosition, &error)) return fail(error, kExitFailure);
    if (options.channel >= 0 && !viewer.chooseChannel(options.channel, &error)) return fail(error, kExitFailure);

    printFields(stdout, viewer, {ViewerRole::High, ViewerRole::Low});

    PanelRenderer renderer;
    if (!renderer.save(*viewer.panel(), host.messages().all(), options.out, &error))
        return fail("no picture written: " + error, kExitFailure);
    std::printf("picture: %s\n", options.out.c_str());
    return status;
}

}  // namespace standin
