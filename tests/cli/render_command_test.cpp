// `standin render` end to end: the listing, the saved OpenEXR files read
// back pixel for pixel against the test scene, and the argument errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "host/drivers/test_scene.h"
#include "host/imageio/image_files.h"
#include "tests/support/capture_test_support.h"
#include "tests/support/host_test_support.h"

namespace {

using testsupport::run;
using testsupport::RunResult;
using testsupport::ScratchDir;

// Single quotes around the program and module paths let sh take paths with spaces; the args are
// appended as given, so each caller quotes its own paths.
std::string render(const std::string& args) {
    return std::string("'") + STANDIN_PROGRAM + "' render --module '" + SHOTKEEP_MODULE + "' " + args;
}

// Values equal, NaN matching NaN.
bool samePixels(const standin::FloatImage& a, const standin::FloatImage& b, std::string* where) {
    // The sizes are compared first, so every index the loop reads is in range in both images;
    // `where` is always written on a mismatch, so callers must pass a real string.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
        *where = "sizes differ";
        return false;
    }
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        float x = a.rgba[i], y = b.rgba[i];
        // NaN never compares equal under ==, so a NaN is accepted only against another NaN; -0.0
        // and 0.0 count as equal here.
        if (!(x == y || (std::isnan(x) && std::isnan(y)))) {
            *where = "float " + std::to_string(i) + ": " + std::to_string(x) + " vs " + std::to_string(y);
            return false;
        }
    }
    return true;
}

TEST(CaptureCli, NumberedFramesSavedAsFloatExr) {
    ScratchDir dir;
    // The folder does not exist yet, so this also checks that --save creates it.
    std::string out = dir.file("out");  // made by the command
    RunResult result = run(render("--size 37x23 --frames 2 --save '" + out + "'"));
    ASSERT_EQ(result.status, 0) << result.out;
    // One listing line per frame, numbered from 0, each naming Render_<frame>.exr inside the
    // --save folder.
    EXPECT_EQ(result.out, "Render| 0 |  37 x 23  saved " + out + "/Render_0.exr\n" + "Render| 1 |  37 x 23  saved " +
                              out + "/Render_1.exr\n");
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        standin::FloatImage saved;
        std::string error;
        ASSERT_TRUE(standin::readImageFile(out + "/Render_" + std::to_string(frame) + ".exr", &saved, &error)) << error;
        // The scene is rebuilt at the same size and frame index, so each saved file must match its
        // own frame, not just the first.
        standin::FloatImage scene = standin::testSceneImage(37, 23, frame);
        EXPECT_TRUE(samePixels(saved, scene, &error)) << error;
        // The scene holds what a clamping capture would lose.
        float low = 0, high = 0;
        for (float v : saved.rgba) {
            // Values that are not finite are skipped, because a NaN would otherwise pass through
            // min and max unpredictably and an infinity would satisfy the high check on its own.
            if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
        }
        EXPECT_LT(low, 0.0f);
        EXPECT_GE(high, standin::kSceneSunValue);
    }
}

TEST(CaptureCli, FixedNameKeepsOneEntry) {
    ScratchDir dir;
    // With --fixed, every frame is written to one name and each frame replaces the last, so the
    // listing shows one "output" entry instead of three numbered ones.
    RunResult result = run(render("--fixed --frames 3 --size 16x9 --save '" + dir.path() + "'"));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "Render|output  16 x 9  saved " + dir.path() + "/Render_output.exr\n");
    standin::FloatImage saved;
    std::string error;
    ASSERT_TRUE(standin::readImageFile(dir.file("Render_output.exr"), &saved, &error)) << error;
    // Frame indices run 0 to 2 for --frames 3, so the kept file must hold frame 2.
    EXPECT_TRUE(samePixels(saved, standin::testSceneImage(16, 9, 2), &error)) << error;  // the last frame
}

TEST(CaptureCli, DefaultsRenderOneFrame) {
    RunResult result = run(render(""));
    ASSERT_EQ(result.status, 0) << result.out;
    // With no options, render makes one 640 x 360 frame; without --save, the line has no "saved"
    // part.
    EXPECT_EQ(result.out, "Render| 0 |  640 x 360\n");
}

// Every bad argument: one line naming it, a non-zero status, nothing rendered.
TEST(CaptureCli, BadArgumentsAreNamed) {
    ScratchDir dir;
    {
        // This is an empty regular file, so the --save case below points at a file where a folder
        // is expected.
        FILE* file = std::fopen(dir.file("plain").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ::mkdir(dir.file("locked").c_str(), 0500);
    struct Case {
        std::string args;
        std::string named;
    };
    std::vector<Case> cases = {
        {"--size 640", "640"},
        {"--size x", "\"x\""},
        {"--size 0x10", "0x10"},
        {"--size 10x0", "10x0"},
        {"--size 100000x10", "100000x10"},
        {"--size 16384x16384", "16384x16384"},
        {"--size -5x5", "-5x5"},
        {"--size 5x5x5", "5x5x5"},
        {"--frames two", "two"},
        {"--frames 0", "--frames \"0\""},
        {"--frames 1.5", "1.5"},
        {"--frames", "--frames"},
        {"--save '" + dir.file("plain") + "'", "plain"},
        {"--save '" + dir.file("no/such/folder") + "'", "no/such/folder"},
        {"--size 8192x8192 --frames 5", "--frames 5"},
        {"--wobble", "--wobble"},
        {"extra", "extra"},
    };
    // Root passes permission checks, so for root the locked folder would be writable and the case
    // could not fail.
    if (::geteuid() != 0) cases.push_back({"--save '" + dir.file("locked") + "'", "locked"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult result = run(render(c.args));
        EXPECT_NE(result.status, 0);
        // Exactly one newline means the refusal is a single line and nothing else was printed.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        EXPECT_NE(result.out.find(c.named), std::string::npos) << result.out;
        // No "Render|" listing line shows the argument was refused before any frame was rendered.
        EXPECT_EQ(result.out.find("Render|"), std::string::npos) << result.out;
    }
    // This command line is built by hand because render() always passes SHOTKEEP_MODULE; here the
    // module path does not exist.
    RunResult missing = run(std::string("'") + STANDIN_PROGRAM + "' render --module '" + dir.file("none.so") + "'");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.out.find("none.so"), std::string::npos) << missing.out;
}

}  // namespace
