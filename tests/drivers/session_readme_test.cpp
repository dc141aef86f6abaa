// The README's session scripts section: its action table lists the actions
// the parser knows, and its example plays as a user would run it, with its
// printed fields and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/drivers/session_script.h"
#include "tests/support/host_test_support.h"
#include "tests/support/picture_test_support.h"

namespace {

std::ifstream openReadme() {
    return std::ifstream(std::string(TEST_SOURCE_DIR) + "/../README.md");
}

// The text of the README's ```session block.
std::string readmeSession() {
    std::ifstream readme = openReadme();
    std::string line, text;
    bool inside = false;
    while (std::getline(readme, line)) {
        if (line == "```session") {
            inside = true;
        } else if (inside && line == "```") {
            break;
        } else if (inside) {
            text += line + "\n";
        }
    }
    return text;
}

// A cell of a Markdown table as plain text: code marks dropped, "\|" as "|".
std::string plainCell(std::string cell) {
    std::string text;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '`') continue;
        if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') continue;
        text += cell[i];
    }
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The rows of the README's action table: usage and description.
std::vector<standin::SessionActionHelp> readmeActionRows() {
    std::ifstream readme = openReadme();
    std::vector<standin::SessionActionHelp> rows;
    std::string line;
    bool inside = false;
    while (std::getline(readme, line)) {
        if (line == "| action | what the user does |") {
            inside = true;
        } else if (inside && line.rfind("| `", 0) == 0) {
            // Split at the first "|" that is not written "\|".
            size_t bar = 1;
            do bar = line.find('|', bar + 1);
            while (bar != std::string::npos && line[bar - 1] == '\\');
            if (bar == std::string::npos || line.back() != '|') break;
            rows.push_back(
                {plainCell(line.substr(1, bar - 1)), plainCell(line.substr(bar + 1, line.size() - bar - 2))});
        } else if (inside && line.rfind("|---", 0) != 0) {
            break;
        }
    }
    return rows;
}

TEST(SessionScript, TheReadmeListsEveryActionAsTheParserTakesIt) {
    std::vector<standin::SessionActionHelp> rows = readmeActionRows();
    const std::vector<standin::SessionActionHelp>& actions = standin::sessionActionHelp();
    ASSERT_FALSE(rows.empty()) << "no action table in the README";
    for (size_t i = 0; i < std::max(rows.size(), actions.size()); ++i) {
        std::string readme = i < rows.size() ? "| " + rows[i].usage + " | " + rows[i].what + " |" : "(none)";
        std::string table = i < actions.size() ? "| " + actions[i].usage + " | " + actions[i].what + " |" : "(none)";
        EXPECT_EQ(readme, table) << "row " << i + 1 << " of the README's action table";
    }
}

TEST(SessionScript, TheReadmeExampleZoomsToASelectionAndResets) {
    std::string script = readmeSession();
    ASSERT_NE(script.find("press selection"), std::string::npos) << "no session example in the README";
    testsupport::ScratchDir dir;
    std::ofstream(dir.file("example.session")) << script;
    testsupport::RunResult result =
        testsupport::run("cd '" + dir.path() + "' && " + STANDIN_PROGRAM + " run example.session");
    ASSERT_EQ(result.status, 0) << result.out;

    // Three prints. The scene's brightest pixel averages 22 and its darkest
    // -0.729167; before any pointer event "Pos: " and "Val: " show "-". The
    // pointer ends at panel x 100, left of the zoomed band's right edge and
    // nearest to bar 2 of the zoomed view: "Val: " is the sum of the three
    // channels' counts in bin 2.
    const std::string afterPick = "High: 22.000000\nLow : -0.729167\nPos: -\nVal: -\n";
    const std::string afterZoom = "High: 22.000000\nLow : -0.729167\nPos: 0.177453\nVal: 6512.000000\n";
    EXPECT_EQ(result.out, afterPick + afterZoom + afterZoom);

    const testsupport::Picture picture = testsupport::readPicture(dir.file("zoomed.png"));
    ASSERT_FALSE(picture.rgba.empty()) << picture.error;
    // The picture holds the whole panel: wider than the 320-pixel area.
    EXPECT_GT(picture.width, 320);
    EXPECT_GT(picture.height, 160);
}

}  // namespace
