/*
 * Builds each command's option list, usage line and help text from its CommandSpec row, and reads
 * the words after the command's name into a CommandLine. optionsOf is the one place the option
 * list is assembled: it appends the shared image limit options for commands flagged kReadsImages,
 * so usage, help and parsing all see the same rows. parseCommandLine walks the words once, sorting
 * them into operands, help switches and options. An unknown option gets a message that suggests
 * the nearest known name, found by Levenshtein edit distance.
 */
#include "host/cli/command_line.h"

#include <algorithm>

namespace standin {

namespace {

// The options every command that reads image files takes.
const std::vector<OptionSpec>& limitOptions() {
    // Built once on first call and returned by reference, so repeated calls yield the same vector
    // and optionsOf can pair their begin() and end().
    static const std::vector<OptionSpec> options = {
        {"--max-pixels", "N", "the most pixels one image may have (default 268435456, 16384 x 16384)"},
        {"--memory-budget", "SIZE",
         "bytes of float RGBA that all images together may take, with K, M, G or T for powers of 1024 (default 4G)"},
    };
    return options;
}

// "--pick N", "--listen[=ADDR]", "--demo".
std::string optionWithValue(const OptionSpec& option) {
    if (!option.value) return option.name;
    // A required value gives "--pick N"; an optional one gives "--listen[=ADDR]".
    return std::string(option.name) + (option.valueOptional ? "[=" : " ") + option.value +
           (option.valueOptional ? "]" : "");
}

std::string optionUsage(const OptionSpec& option) {
    std::string usage = "[" + optionWithValue(option) + "]";
    // A repeatable option gets a trailing "...", as in "[--module PATH]...".
    return option.repeatable ? usage + "..." : usage;
}

// Levenshtein distance kept in one row: before column j is updated, row[j] holds the distance
// between a's first i-1 characters and b's first j. For example, "--pik" against "--pick" gives 1,
// one insertion.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Deletion, insertion, or substitution (free when the characters match).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old row[j] becomes the next column's diagonal, because row[j] has just been
            // overwritten.
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string unknownOption(const CommandSpec& command, const std::vector<OptionSpec>& options, const std::string& word) {
    std::string message = "unknown option \"" + word + "\"";
    const std::string nearest = nearestOption(options, word);
    // The nearest name is empty only when the command has no options at all, so the word may be a
    // file whose name starts with "-".
    if (nearest.empty()) return message + " (" + command.name + " takes no options; give a file named so after --)";
    return message + " (did you mean " + nearest + "? standin help " + command.name + " lists the options)";
}

}  // namespace

std::vector<OptionSpec> optionsOf(const CommandSpec& command) {
    std::vector<OptionSpec> options = command.options;
    if (command.flags & kReadsImages) options.insert(options.end(), limitOptions().begin(), limitOptions().end());
    return options;
}

std::string usageOf(const CommandSpec& command) {
    std::string usage = command.name;
    // The first character is read, so operands must not be null; an empty string adds nothing, not
    // even a space.
    if (*command.operands) usage += std::string(" ") + command.operands;
    for (const OptionSpec& option : optionsOf(command)) usage += " " + optionUsage(option);
    return usage;
}

std::string helpOf(const CommandSpec& command) {
    std::string help = "usage: standin " + usageOf(command) + "\n" + command.what + "\n";
    const std::vector<OptionSpec> options = optionsOf(command);
    if (!options.empty()) help += "options:\n";
    for (const OptionSpec& option : options) {
        help += "  " + optionWithValue(option) + "\n      " + option.what + "\n";
    }
    return help;
}

std::string unexpectedOperand(const CommandLine& line) {
    // Precondition: at least one operand, because front() on an empty vector is undefined.
    return "unexpected argument \"" + line.operands.front() + "\" (this command takes no files)";
}

std::string nearestOption(const std::vector<OptionSpec>& options, const std::string& word) {
    std::string nearest;
    size_t best = 0;
    for (const OptionSpec& option : options) {
        const size_t distance = editDistance(word, option.name);
        // The first option always sets the baseline; ties keep the earlier option because the
        // comparison is strict.
        if (nearest.empty() || distance < best) {
            nearest = option.name;
            best = distance;
        }
    }
    return nearest;
}

bool parseCommandLine(const CommandSpec& command, const Args& args, CommandLine* line, bool* help, std::string* error) {
    *line = CommandLine{};
    *help = false;
    // Computed once so that matching uses exactly the rows help shows.
    const std::vector<OptionSpec> options = optionsOf(command);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            // Everything after "--" is an operand, even words starting with "-", and "-h" there is
            // not help.
            line->operands.insert(line->operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // An empty word and a lone "-" are operands.
        if (word.size() < 2 || word[0] != '-') {
            line->operands.push_back(word);
            continue;
        }
        // Parsing goes on after help, so a later bad option still fails.
        if (word == "-h" || word == "--help") {
            *help = true;
            continue;
        }
        // The name ends at the first "=": "--out=x.png" gives "--out" and "x.png", and "--out="
        // gives an empty value.
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        auto known =
            std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) { return name == option.name; });
        if (known == options.end()) {
            *error = unknownOption(command, options, name);
            return false;
        }
        if (!known->value) {
            if (equals != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
            line->options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            line->options.emplace_back(name, word.substr(equals + 1));
        } else if (known->valueOptional) {
            line->options.emplace_back(name, "");
        } else if (i + 1 < args.size()) {
            // The next word is taken even if it starts with "-", so "--out -x" writes to "-x".
            line->options.emplace_back(name, args[++i]);
        } else {
            *error = name + ": missing value (" + name + " " + known->value + ")";
            return false;
        }
    }
    return true;
}

}  // namespace standin
