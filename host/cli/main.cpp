// standin: the stand-in host on the command line. Finds the command in the
// command table (command_table.cpp), reads its words by the table's options
// and runs it.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "host/cli/commands.h"
#include "host/imageio/image_limits.h"

namespace {

// Takes the image limit options out of a command's options into the
// process's limits; false with a message on a bad value.
bool takeLimits(standin::CommandLine* line, std::string* error) {
    standin::ImageLimits& limits = standin::processImageLimits();
    std::vector<std::pair<std::string, std::string>> rest;
    for (const auto& option : line->options) {
        const bool pixels = option.first == "--max-pixels";
        if (!pixels && option.first != "--memory-budget") {
            rest.push_back(option);
            continue;
        }
        if (!standin::parseLimitValue(option.second, !pixels, pixels ? &limits.maxPixels : &limits.memoryBudget)) {
            *error = option.first + " \"" + option.second + "\": " +
                     (pixels ? "give a whole number of pixels, 1 or more"
                             : "give a size in bytes, 1 or more, with K, M, G or T for powers of 1024");
            return false;
        }
    }
    line->options = std::move(rest);
    return true;
}

}  // namespace

namespace standin {

int reportError(const char* command, const std::string& message, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "standin %s: %s\n", command, message.c_str());
    return status;
}

}  // namespace standin

int main(int argc, char** argv) {
    using namespace standin;
    if (argc < 2) {
        printCommandList(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "-h" || name == "--help") {
        printCommandList(stdout);
        return kExitSuccess;
    }
    const CommandSpec* command = findCommand(name);
    if (!command) {
        std::fprintf(stderr, "standin: unknown command \"%s\"; standin help lists the commands\n", name.c_str());
        return kExitUsage;
    }
    CommandLine line;
    bool help = false;
    std::string error;
    if (!parseCommandLine(*command, Args(argv + 2, argv + argc), &line, &help, &error))
        return reportError(command->name, error, kExitUsage);
    if (help) {
        std::fputs(helpOf(*command).c_str(), stdout);
        return kExitSuccess;
    }
    if ((command->flags & kReadsImages) && !takeLimits(&line, &error))
        return reportError(command->name, error, kExitUsage);
    // Nothing from outside may end the program without a word: whatever
    // escapes a command is reported as its failure.
    try {
        return command->run(line);
    } catch (const std::bad_alloc&) {
        return reportError(command->name, "not enough memory", kExitFailure);
    } catch (const std::exception& e) {
        return reportError(command->name, e.what(), kExitFailure);
    }
}
