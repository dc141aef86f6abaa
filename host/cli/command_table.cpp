// The `standin` program's commands, their operands and options, each with
// the words help and the README give it.
#include <cstdio>

#include "build_config.h"
#include "host/cli/commands.h"

namespace standin {

namespace {

// Declared ahead of the table so that its rows can point at these runners, which are defined at
// the end of the file.
int runHelpCommand(const CommandLine& line);
int runVersionCommand(const CommandLine& line);

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    // Rows are, in order: name, operands, help line, options, flags and runner. An option row
    // ending in true is repeatable, and one ending in "false, true" takes its value only after
    // "=". Rows flagged kReadsImages also get --max-pixels and --memory-budget through optionsOf.
    // The order here is the order printCommandList shows.
    static const std::vector<CommandSpec> table = {
        {"modules",
         "PATH...",
         "load each module file, print its descriptor codes and server table",
         {},
         0,
         runModulesCommand},
        {"images",
         "FILE...",
         "load image files, print size, what was read and per-channel min, max and counts of negative, above-one "
         "and not-finite values",
         {},
         kReadsImages,
         runImagesCommand},
        {"demo",
         "",
         "the main job: render the built-in HDR test scene through shotkeep, open tonescope, pick the published "
         "render in its image popup, save a picture of the panel",
         {
             {"--out", "FILE", "where the picture goes (default: demo-panel.png in the current folder)"},
             {"--size", "WxH", "the frame's size (default 640x360)"},
         },
         0,
         runDemoCommand},
        {"view",
         "IMAGE...",
         "open tonescope on one of the images, print \"High: \" and \"Low : \", save a picture of the panel",
         {
             {"--pick", "N", "the image to view, counting the files as given from 1 (default 1)"},
             {"--channel", "bw|r|g|b", "the channel to show (default: the viewer's own, bw)"},
             {"--out", "FILE", "where the picture goes (default: panel.png in the current folder)"},
             {"--module", "PATH", "the viewer module file (default: tonescope.so where the program finds its modules)"},
         },
         kReadsImages,
         runViewCommand},
        {"render",
         "",
         "render the HDR test scene through shotkeep, list the image-list entries it published",
         {
             {"--size", "WxH", "each frame's size (default 640x360)"},
             {"--frames", "N", "how many frames, 1 to 10000 (default 1)"},
             {"--fixed", nullptr, "switch shotkeep to its single entry \"Render|output\" first"},
             {"--save", "DIR",
              "save every entry as a float OpenEXR file in DIR, made if missing (default: none saved)"},
             {"--module", "PATH",
              "the float framebuffer module file (default: shotkeep.so where the program finds its modules)"},
         },
         0,
         runRenderCommand},
        {"run",
         "SESSION",
         "play a session script of user actions; without one, list the actions",
         {},
         kReadsImages,
         runRunCommand},
        {"window",
         "[IMAGE...]",
         "the host's window: tonescope on the first image, live by mouse and keyboard",
         {
             {"--module", "PATH", "a viewer or float framebuffer module file in place of the program's own", true},
             {"--demo", nullptr, "render the HDR test scene through shotkeep first and show it"},
             {"--echo-fields", nullptr,
              "print the four fields after every change, each pointer event over the area, and where menu items, "
              "dialog buttons and modal controls are"},
             {"--size", "WxH", "the window's size, each side 200 to 8192 (default 1000x700)"},
             {"--listen", "ADDR",
              "serve renders streamed in tev's protocol, on ADDR or 127.0.0.1:14158 (File > Listen for renders "
              "too)",
              false, true},
         },
         kReadsImages,
         runWindowCommand},
        {"help", "[COMMAND]", "list the commands, or one command's usage and options", {}, 0, runHelpCommand},
        {"--version", "", "print the version of the program and its modules", {}, 0, runVersionCommand},
    };
    // The static vector lives for the whole program, so pointers from findCommand stay valid.
    return table;
}

// An exact, case-sensitive match on the name; "--version" is found this way too, because main
// passes argv[1] here after handling only -h and --help itself.
const CommandSpec* findCommand(const std::string& name) {
    for (const CommandSpec& command : commandTable()) {
        if (name == command.name) return &command;
    }
    // An unknown name gives null, which main and runHelpCommand turn into a usage error.
    return nullptr;
}

// Each command takes two lines: "standin" with its usage, then its help line indented below it.
void printCommandList(FILE* to) {
    std::fprintf(to, "usage: standin COMMAND [ARGS]   (standin help COMMAND: its options)\n");
    for (const CommandSpec& command : commandTable())
        std::fprintf(to, "  standin %s\n      %s\n", usageOf(command).c_str(), command.what);
}

namespace {

// Only the version from build_config.h is printed; any operands are ignored.
int runVersionCommand(const CommandLine&) {
    std::printf("standin %s\n", kVersion);
    return kExitSuccess;
}

// With no operand, the whole list goes to stdout. One known command gives its help, and more than
// one operand or an unknown name exits with kExitUsage. Options never reach here, because help has
// none and parseCommandLine rejects them first.
int runHelpCommand(const CommandLine& line) {
    if (line.operands.empty()) {
        printCommandList(stdout);
        return kExitSuccess;
    }
    if (line.operands.size() > 1) return reportError("help", "give at most one command", kExitUsage);
    const CommandSpec* command = findCommand(line.operands[0]);
    // "help --version" works because names are compared exactly, including the dashes.
    if (!command) return reportError("help", "unknown command \"" + line.operands[0] + "\"", kExitUsage);
    std::fputs(helpOf(*command).c_str(), stdout);
    return kExitSuccess;
}

}  // namespace

}  // namespace standin
