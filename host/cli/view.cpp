// `standin view IMAGE [IMAGE...] [--pick N] [--channel bw|r|g|b] [--out FILE] [--module PATH]`:
// loads the images into the image list, opens the histogram viewer's panel
// as the host does (handler, instance, interface), picks the N-th image in
// the panel's image popup as a user's click would, optionally picks a
// channel, saves a picture of the whole panel as PNG and prints the
// brightest and darkest values the viewer shows.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"
#include "host/drivers/argument_checks.h"
#include "host/gl/gl_context.h"
#include "host/services/host.h"
#include "host/gl/panel_renderer.h"
#include "host/drivers/viewer_driver.h"

namespace standin {

namespace {

struct ViewOptions {
    std::vector<std::string> images;
    int pick = 1;
    int channel = -1;  // -1: leave the viewer's choice as it is
    std::string out = "panel.png";
    std::string modulePath;
};

// The picture can be written: its folder exists and takes files, and the
// name is not a folder. Checked before any work is done.
bool checkWritable(const std::string& path, std::string* error) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = path + ": cannot write (no folder " + folder + ")";
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        *error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = path + ": cannot write (it is a folder)";
        return false;
    }
    return true;
}

int fail(const std::string& message, int status = 2) {
    std::fprintf(stderr, "standin view: %s\n", message.c_str());
    return status;
}

bool parsePick(const std::string& text, int* pick) {
    long long value = 0;
    if (!parseDigits(text, 6, &value)) return false;
    *pick = static_cast<int>(value);
    return value >= 1;
}

bool parseChannel(const std::string& text, int* channel) {
    *channel = channelFromName(text);
    return *channel >= 0;
}

bool parseArgs(const Args& args, ViewOptions* options, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--pick" || arg == "--channel" || arg == "--out" || arg == "--module";
        if (takesValue && i + 1 >= args.size()) {
            *error = arg + ": missing value";
            return false;
        }
        if (arg == "--pick") {
            if (!parsePick(args[++i], &options->pick)) {
                *error = "--pick \"" + args[i] + "\": expected an image number from 1";
                return false;
            }
        } else if (arg == "--channel") {
            if (!parseChannel(args[++i], &options->channel)) {
                *error = "--channel \"" + args[i] + "\": expected bw, r, g or b";
                return false;
            }
        } else if (arg == "--out") {
            options->out = args[++i];
            if (options->out.empty()) {
                *error = "--out: empty file name";
                return false;
            }
        } else if (arg == "--module") {
            options->modulePath = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option \"" + arg + "\"";
            return false;
        } else {
            options->images.push_back(arg);
        }
    }
    if (options->images.empty()) {
        *error = "give at least one image file";
        return false;
    }
    return true;
}

}  // namespace

int runViewCommand(const Args& args) {
    ViewOptions options;
    std::string error;
    if (!parseArgs(args, &options, &error)) return fail(error);
    if (options.modulePath.empty()) options.modulePath = defaultModulePath("tonescope");
    if (options.pick > static_cast<int>(options.images.size()))
        return fail("--pick " + std::to_string(options.pick) + ": past the list of " +
                    std::to_string(options.images.size()) + (options.images.size() == 1 ? " image" : " images"));
    if (!checkWritable(options.out, &error)) return fail(error);

    // A missing driver is reported once, with the picture it prevents.
    GlContext::setQuiet(true);
    Host host;
    for (const std::string& path : options.images) {
        if (!host.images().load(path, &error)) return fail(error, 1);
    }

    // Redraws of the viewer's OpenGL area go to the host's OpenGL context
    // from the first one on, as on screen.
    GlAreaPainter painter;
    painter.install(host.panels());
    ViewerDriver viewer(host);
    if (!viewer.loadModule(options.modulePath, &error) || !viewer.createInstance(&error) ||
        !viewer.openInterface(&error))
        return fail(error, 1);
    // Popup item 0 is "none"; the images follow in list order.
    if (!viewer.pickImage(options.pick, &error)) return fail(error, 1);
    if (options.channel >= 0 && !viewer.chooseChannel(options.channel, &error)) return fail(error, 1);

    std::printf("High: %s\n", viewer.fieldText(ViewerRole::High).c_str());
    std::printf("Low : %s\n", viewer.fieldText(ViewerRole::Low).c_str());
    std::fflush(stdout);

    PanelRenderer renderer;
    if (!renderer.save(*viewer.panel(), host.messages().all(), options.out, &error))
        return fail("no picture written: " + error, 1);
    std::printf("picture: %s\n", options.out.c_str());
    return 0;
}

}  // namespace standin
