// The `standin` program's command table and the one way every command's
// words are read: options (each known to its command, with or without a
// value), then the operands (files). The same rows give each command's
// usage line and its help.
#ifndef HOST_CLI_COMMAND_LINE_H
#define HOST_CLI_COMMAND_LINE_H

#include <string>
#include <utility>
#include <vector>

namespace standin {

using Args = std::vector<std::string>;

// Exit statuses of every command besides 0: kExitFailure when something
// failed while working (a file that does not load, a module that cannot be
// used, a picture not written), kExitUsage when the command line itself is
// wrong (unknown command or option, a missing or bad value, an output that
// cannot be written), before any work is done.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct OptionSpec {
    const char* name;   // "--pick"
    const char* value;  // what its value is called ("N"), or null for a switch
    const char* what;   // one line of help, as the README's options table says it
    bool repeatable = false;
    bool valueOptional = false;  // the value only after "=" ("--listen=ADDR"); the name alone takes none
};

// A command's words once read: its options in the order given (name and
// value, the value empty for a switch) and its operands.
struct CommandLine {
    std::vector<std::pair<std::string, std::string>> options;
    Args operands;
};

// Command flags.
enum CommandFlag : unsigned {
    kReadsImages = 1u << 0,  // takes the image limit options (--max-pixels, --memory-budget)
};

struct CommandSpec {
    const char* name;
    const char* operands;  // as the usage writes them: "IMAGE...", "[IMAGE...]", "" for none
    const char* what;      // one line, as the README's commands table says it
    std::vector<OptionSpec> options;
    unsigned flags;
    int (*run)(const CommandLine& line);
};

// Every command, in the order help lists them (command_table.cpp).
const std::vector<CommandSpec>& commandTable();
const CommandSpec* findCommand(const std::string& name);

// The options a command takes: its own, then the image limit options when
// it reads images.
std::vector<OptionSpec> optionsOf(const CommandSpec& command);

// "view IMAGE... [--pick N] ... [--memory-budget SIZE]".
std::string usageOf(const CommandSpec& command);
// The usage line, what the command does and one line per option.
std::string helpOf(const CommandSpec& command);

// Reads a command's words. An option's value is the next word or follows
// "=" ("--out=x.png"); "--" ends the options, so that a file named "-x" can
// be given after it; a lone "-" is an operand. False with a message for an
// unknown option (naming the nearest known one) or a missing value.
// `help` is set when -h or --help comes before any "--".
bool parseCommandLine(const CommandSpec& command, const Args& args, CommandLine* line, bool* help, std::string* error);

// "unexpected argument "WORD" (standin COMMAND takes no files)" for the first
// operand of a command that takes none.
std::string unexpectedOperand(const CommandLine& line);

// The known option nearest to `word` by edit distance; empty when there is none.
std::string nearestOption(const std::vector<OptionSpec>& options, const std::string& word);

}  // namespace standin

#endif
