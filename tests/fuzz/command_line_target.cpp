// libFuzzer target for command lines: the words of a command, NUL-separated
// in the input, read by the options of a command that takes files, values,
// a switch and a repeatable option, then each value checked as the commands
// check theirs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/cli/command_line.h"
#include "host/drivers/argument_checks.h"
#include "host/imageio/image_limits.h"

namespace {

// Built once, on first use. "--fixed" has no value name, making it the switch; the extra true on
// "--module" marks the option the header calls repeatable.
const standin::CommandSpec& command() {
    static const standin::CommandSpec fuzzCommand = {"fuzz",
                                                     "[FILE...]",
                                                     "a command with every kind of option",
                                                     {
                                                         {"--out", "FILE", "a file"},
                                                         {"--size", "WxH", "a size"},
                                                         {"--pick", "N", "a number"},
                                                         {"--channel", "bw|r|g|b", "a channel"},
                                                         {"--fixed", nullptr, "a switch"},
                                                         {"--module", "PATH", "a module", true},
                                                     },
                                                     standin::kReadsImages,
                                                     nullptr};
    return fuzzCommand;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin::Args args;
    // Splits the input at each NUL into at most 64 words. Because of <=, empty input gives one
    // empty word and a trailing NUL adds a final empty one: "a\0" gives {"a", ""}.
    for (size_t start = 0; start <= text.size() && args.size() < 64;) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    standin::CommandLine line;
    bool help = false;
    std::string error;
    if (!standin::parseCommandLine(command(), args, &line, &help, &error)) {
        // An abort is what the fuzzer records as a crash, so each broken rule below becomes a
        // saved failing input.
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    // Every parsed option or operand comes from at least one word, so together they can never
    // outnumber the words.
    if (line.options.size() + line.operands.size() > args.size()) std::abort();
    const std::vector<standin::OptionSpec> known = standin::optionsOf(command());
    for (const auto& option : line.options) {
        // Each parsed option's name must already be a known one, so the nearest match to it is
        // itself.
        if (standin::nearestOption(known, option.first) != option.first) std::abort();  // only known options
        int width = 0, height = 0;
        long long number = 0;
        uint64_t limit = 0;
        // The checkers' results are ignored; only a fault inside them matters here, run on
        // whatever values the parser let through.
        if (option.first == "--size") standin::parseFrameSize(option.first, option.second, &width, &height, &error);
        if (option.first == "--pick") standin::parseDigits(option.second, 6, &number);
        if (option.first == "--channel") standin::channelFromName(option.second);
        if (option.first == "--max-pixels" || option.first == "--memory-budget")
            standin::parseLimitValue(option.second, option.first == "--memory-budget", &limit);
    }
    return 0;
}
