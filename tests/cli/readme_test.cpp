// The README's section on the program, held to what the program does: its
// commands table and options table are what `standin help COMMAND` prints,
// and every command line of its examples table gives the status and the
// first line it documents. A command or exit status the README names
// without an example fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/imageio/png_files.h"
#include "tests/support/host_test_support.h"
#include "tests/support/readme_tables.h"

namespace {

using testsupport::readmeTable;

std::string program() {
    return std::string("'") + STANDIN_PROGRAM + "'";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The names of the commands `standin help` lists, in its order.
std::vector<std::string> listedCommands() {
    std::vector<std::string> names;
    for (const std::string& line : linesOf(testsupport::run(program() + " help").out)) {
        if (line.rfind("  standin ", 0) != 0) continue;
        std::istringstream words(line.substr(10));
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

// A command's help, as `standin help NAME` prints it.
struct Help {
    std::string usage;  // after "usage: standin "
    std::string what;
    std::vector<std::pair<std::string, std::string>> options;  // "--pick N", what it does
};

Help helpOf(const std::string& name) {
    const std::vector<std::string> lines = linesOf(testsupport::run(program() + " help -- " + name).out);
    Help help;
    if (lines.size() < 2 || lines[0].rfind("usage: standin ", 0) != 0) return help;
    help.usage = lines[0].substr(15);
    help.what = lines[1];
    for (size_t i = 3; i + 1 < lines.size(); i += 2)
        help.options.emplace_back(lines[i].substr(2), lines[i + 1].substr(6));
    return help;
}

TEST(Readme, ItsCommandsAndOptionsAreWhatHelpPrints) {
    const auto commands = readmeTable("| command | what it does |");
    const auto options = readmeTable("| command | option | what it does |");
    ASSERT_FALSE(commands.empty()) << "no commands table in the README";
    ASSERT_FALSE(options.empty()) << "no options table in the README";

    // The commands table: one row per command help lists, in its order.
    std::vector<std::string> readmeNames;
    for (const auto& row : commands) {
        ASSERT_EQ(row.size(), 2u);
        ASSERT_EQ(row[0].rfind("standin ", 0), 0u) << row[0];
        const std::string usage = row[0].substr(8);
        const std::string name = usage.substr(0, usage.find(' '));
        readmeNames.push_back(name);
        const Help help = helpOf(name);
        EXPECT_EQ(usage, help.usage) << "the README's usage of " << name;
        EXPECT_EQ(row[1], help.what) << "the README's words for " << name;
    }
    EXPECT_EQ(readmeNames, listedCommands());

    // The options table: each command's rows are its help's options, in order.
    for (const std::string& name : readmeNames) {
        SCOPED_TRACE(name);
        std::vector<std::pair<std::string, std::string>> documented;
        for (const auto& row : options) {
            ASSERT_EQ(row.size(), 3u);
            std::istringstream names(row[0]);
            for (std::string one; std::getline(names, one, ',');) {
                if (testsupport::plainCell(one) == name) documented.emplace_back(row[1], row[2]);
            }
        }
        const Help help = helpOf(name);
        // Rows shared by several commands come last in the table, as help lists them.
        EXPECT_EQ(documented, help.options);
    }
}

TEST(Readme, EveryCommandLineOfItsExamplesBehavesAsShown) {
    const auto examples = readmeTable("| command line | status | first line printed |");
    ASSERT_FALSE(examples.empty()) << "no examples table in the README";

    // The folder the README says the examples run in.
    testsupport::ScratchDir dir;
    std::vector<unsigned char> grey;
    for (int i = 0; i < 8; ++i) grey.insert(grey.end(), {128, 128, 128, 255});
    std::string error;
    ASSERT_TRUE(standin::savePng(dir.file("grey.png"), 4, 2, grey, &error)) << error;
    std::ofstream(dir.file("wait.session")) << "scene\nwait -1\n";

    std::set<std::string> commandsShown;
    std::set<std::string> statusesShown;
    for (const auto& row : examples) {
        ASSERT_EQ(row.size(), 3u);
        const std::string& line = row[0];
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind("standin", 0), 0u);
        const testsupport::RunResult result = testsupport::run(
            "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + program() + line.substr(7));
        EXPECT_EQ(std::to_string(result.status), row[1]) << result.out;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), row[2]) << result.out;
        std::istringstream words(line.substr(7));
        std::string command;
        words >> command;
        commandsShown.insert(command);
        statusesShown.insert(row[1]);
    }
    // A documented command or status without an example is a claim untried.
    for (const std::string& name : listedCommands()) EXPECT_TRUE(commandsShown.count(name)) << "no example of " << name;
    for (const auto& row : readmeTable("| status | when |"))
        EXPECT_TRUE(statusesShown.count(row.at(0))) << "no example of status " << row.at(0);
}

}  // namespace
