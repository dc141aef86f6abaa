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
#include "tests/support/readme_tables.h"

namespace {

// The rows of the README's action table: usage and description.
std::vector<standin::SessionActionHelp> readmeActionRows() {
    std::vector<standin::SessionActionHelp> rows;
    for (const auto& cells : testsupport::readmeTable("| action | what the user does |"))
        rows.push_back({cells.size() > 0 ? cells[0] : "", cells.size() > 1 ? cells[1] : ""});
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
    std::string script = testsupport::readmeBlock("session");
    ASSERT_NE(script.find("press selection"), std::string::npos) << "no session example in the README";
    testsupport::ScratchDir dir;
    std::ofstream(dir.file("example.session")) << script;
    testsupport::RunResult result =
        testsupport::run("cd '" + dir.path() + "' && " + STANDIN_PROGRAM + " run example.session");
    ASSERT_EQ(result.status, 0) << result.out;

    // Three prints, each ending with the image the popup names. The scene's brightest pixel averages 22 and its darkest
    // -0.729167; before any pointer event "Pos: " and "Val: " show "-". The
    // pointer ends at panel x 100, left of the zoomed band's right edge and
    // nearest to bar 2 of the zoomed view: "Val: " is the sum of the three
    // channels' counts in bin 2.
    const std::string afterPick = "High: 22.000000\nLow : -0.729167\nPos: -\nVal: -\nImage: HDR test scene\n";
    const std::string afterZoom =
        "High: 22.000000\nLow : -0.729167\nPos: 0.177453\nVal: 6512.000000\nImage: HDR test scene\n";
    EXPECT_EQ(result.out, afterPick + afterZoom + afterZoom);

    const testsupport::Picture picture = testsupport::readPicture(dir.file("zoomed.png"));
    ASSERT_FALSE(picture.rgba.empty()) << picture.error;
    // The picture holds the whole panel: wider than the 320-pixel area.
    EXPECT_GT(picture.width, 320);
    EXPECT_GT(picture.height, 160);
}

}  // namespace
