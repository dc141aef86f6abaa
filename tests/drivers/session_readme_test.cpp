// The session script of the README, played as a user would run it: its
// printed fields and its picture.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <fstream>
#include <sstream>

#include "tests/support/host_test_support.h"

namespace {

// The text of the README's ```session block.
std::string readmeSession() {
    std::ifstream readme(std::string(TEST_SOURCE_DIR) + "/../README.md");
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
    // pointer ends at panel x 100, left of the zoomed band's right edge.
    const std::string afterPick = "High: 22.000000\nLow : -0.729167\nPos: -\nVal: -\n";
    const std::string afterZoom = "High: 22.000000\nLow : -0.729167\nPos: 0.177453\nVal: 20.000000\n";
    EXPECT_EQ(result.out, afterPick + afterZoom + afterZoom);

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(dir.file("zoomed.png").c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << "no picture saved";
    // The picture holds the whole panel: wider than the 320-pixel area.
    EXPECT_GT(width, 320);
    EXPECT_GT(height, 160);
    stbi_image_free(pixels);
}

}  // namespace
