// standin: the stand-in host on the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "build_config.h"
#include "host/cli/commands.h"
#include "host/imageio/image_limits.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const standin::Args& args);
    const char* usage;
    const char* what;
};

const Command kCommands[] = {
    {"demo", standin::runDemoCommand, "demo [--out FILE] [--size WxH]",
     "render the HDR test scene through shotkeep, view it in tonescope, save the panel as PNG"},
    {"modules", standin::runModulesCommand, "modules PATH...", "load modules, print their descriptors and servers"},
    {"images", standin::runImagesCommand, "images FILE...", "load images, print their size and channel statistics"},
    {"view", standin::runViewCommand, "view IMAGE... [--pick N] [--channel bw|r|g|b] [--out FILE] [--module PATH]",
     "open the histogram viewer on the N-th image, save its panel as PNG"},
    {"render", standin::runRenderCommand, "render [--size WxH] [--frames N] [--fixed] [--save DIR] [--module PATH]",
     "render a test scene into shotkeep, list (and save) its captures"},
    {"run", standin::runRunCommand, "run SESSION", "play a session script of user actions"},
    {"window", standin::runWindowCommand,
     "window [IMAGE...] [--module PATH]... [--demo] [--echo-fields] [--size WxH] [--listen[=ADDR]]",
     "open the host's window: the viewer on the first image, live by mouse and keyboard"},
};

void printUsage(FILE* to) {
    std::fprintf(to, "usage: standin COMMAND [ARGS]\n");
    for (const Command& command : kCommands) std::fprintf(to, "  standin %s\n      %s\n", command.usage, command.what);
    std::fprintf(to,
                 "Commands that read image files (images, view, run, window) also take --max-pixels N (per\n"
                 "image, default 268435456) and --memory-budget SIZE (float RGBA of all images, default 4G).\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return standin::kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--version") {
        std::printf("standin %s\n", standin::kVersion);
        return 0;
    }
    if (name == "-h" || name == "--help" || name == "help") {
        printUsage(stdout);
        return 0;
    }
    standin::Args args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        if (name == "images" || name == "view" || name == "run" || name == "window") {
            std::string error;
            if (!standin::takeLimitOptions(&args, &standin::processImageLimits(), &error)) {
                std::fprintf(stderr, "standin %s: %s\n", command.name, error.c_str());
                return 2;
            }
        }
        // Nothing from outside may end the program without a word: whatever
        // escapes a command is reported as its failure.
        try {
            return command.run(args);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "standin %s: not enough memory\n", command.name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "standin %s: %s\n", command.name, e.what());
        }
        return standin::kExitFailure;
    }
    std::fprintf(stderr, "standin: unknown command \"%s\"\n", name.c_str());
    printUsage(stderr);
    return standin::kExitUsage;
}
