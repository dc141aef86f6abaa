// Rules every command shares (exit status, frame sizes), `standin view` with
// files that do not load, and `standin demo` viewing the capture as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/drivers/test_scene.h"
#include "host/imageio/png_files.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_test_support.h"

namespace {

using testsupport::run;
using testsupport::RunResult;
using testsupport::ScratchDir;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string standin(const std::string& args) {
    return quoted(STANDIN_PROGRAM) + " " + args;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A 4 x 2 PNG of one grey level.
std::string writeGrey(const ScratchDir& dir, const std::string& name, unsigned char level) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 8; ++i) rgba.insert(rgba.end(), {level, level, level, 255});
    std::string error;
    EXPECT_TRUE(standin::savePng(dir.file(name), 4, 2, rgba, &error)) << error;
    return dir.file(name);
}

TEST(Commands, AWrongCommandLineExits2AndFailuresWhileWorkingExit1) {
    ScratchDir dir;
    const std::string grey = writeGrey(dir, "grey.png", 128);
    const std::string viewer = " --module " + quoted(TONESCOPE_MODULE);
    const std::string capture = " --module " + quoted(SHOTKEEP_MODULE);
    const std::string nowhere = quoted(dir.file("no-folder/x.png"));
    struct Case {
        std::string args;
        int status;
        std::string named;
    };
    const Case cases[] = {
        {"", 2, "usage: standin"},
        {"wobble", 2, "unknown command \"wobble\""},
        {"modules", 2, "give at least one module file"},
        {"images", 2, "give at least one image file"},
        {"run", 2, "give exactly one session script"},
        {"view", 2, "give at least one image file"},
        {"view " + quoted(grey) + " --out " + nowhere + viewer, 2, "no-folder/x.png: cannot write"},
        {"demo --wobble", 2, "unknown argument \"--wobble\""},
        {"demo --out", 2, "--out: missing value"},
        {"demo --out " + nowhere, 2, "no-folder/x.png: cannot write"},
        {"render --wobble", 2, "unknown argument \"--wobble\""},
        // One size rule: each side 1 to 16384, at most 8192 x 8192 pixels in all.
        {"demo --size 0x10", 2, "--size \"0x10\": expected WIDTHxHEIGHT, each side 1 to 16384"},
        {"render --size 0x10", 2, "--size \"0x10\": expected WIDTHxHEIGHT, each side 1 to 16384"},
        {"demo --size 16385x1", 2, "--size \"16385x1\""},
        {"render --size 16385x1", 2, "--size \"16385x1\""},
        {"demo --size 16384x4097", 2, "at most 67108864 pixels in all"},
        {"render --size 16384x4097", 2, "at most 67108864 pixels in all"},
        // The command line was right; the work failed.
        {"view " + quoted(grey) + " --module " + quoted(dir.file("none.so")), 1, "none.so"},
        {"render --module " + quoted(dir.file("none.so")), 1, "none.so"},
        {"images " + quoted(dir.file("missing.png")), 1, "missing.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("standin " + c.args);
        RunResult result = run(standin(c.args));
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(result.out.find(c.named), std::string::npos) << result.out;
    }
}

TEST(Commands, TheLargestSideIsTakenByDemoAndRender) {
    REQUIRE_GL();
    ScratchDir dir;
    RunResult result = run(standin("render --size 16384x1" + std::string(" --module ") + quoted(SHOTKEEP_MODULE)));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "Render| 0 |  16384 x 1\n");
    result = run(standin("demo --size 1x16384 --out " + quoted(dir.file("tall.png"))));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(fileExists(dir.file("tall.png")));
}

TEST(Commands, ViewShowsEveryFileThatLoadsAndNamesTheOthers) {
    REQUIRE_GL();
    ScratchDir dir;
    const std::string grey = writeGrey(dir, "grey.png", 128);  // 128 / 255 = 0.501961
    const std::string bad = dir.file("bad.tif");
    FILE* file = std::fopen(bad.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not an image", file);
    std::fclose(file);
    const std::string viewer = " --module " + quoted(TONESCOPE_MODULE);
    struct Case {
        std::string files;
        const char* high;  // what the picked image shows
    };
    // --pick counts the files as given: the good file is picked whether the
    // bad one comes before or after it; a picked file that did not load
    // leaves the panel without an image.
    const Case cases[] = {
        {quoted(grey) + " " + quoted(bad), "High: 0.501961"},
        {quoted(bad) + " " + quoted(grey) + " --pick 2", "High: 0.501961"},
        {quoted(bad) + " " + quoted(grey) + " --pick 1", "High: -"},
        {quoted(bad), "High: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        const std::string out = dir.file("x.png");
        std::remove(out.c_str());
        RunResult result = run(standin("view " + c.files + " --out " + quoted(out) + viewer));
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_NE(result.out.find("standin view: " + bad), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.high), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("picture: " + out), std::string::npos) << result.out;
        EXPECT_TRUE(fileExists(out));
    }
}

// "High: " and "Low : " of the scene as captured: the largest and smallest
// finite per-pixel average, the not-finite corner left out.
std::pair<std::string, std::string> sceneHighLow(int width, int height) {
    bool any = false;
    float high = 0, low = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float rgba[4];
            standin::testScenePixel(x, y, width, height, 0, rgba);
            const float average = static_cast<float>((static_cast<double>(rgba[0]) + rgba[1] + rgba[2]) / 3.0);
            if (!std::isfinite(average)) continue;
            high = any ? std::max(high, average) : average;
            low = any ? std::min(low, average) : average;
            any = true;
        }
    }
    if (!any) return {"-", "-"};
    char text[2][64];
    std::snprintf(text[0], sizeof text[0], "%f", high);
    std::snprintf(text[1], sizeof text[1], "%f", low);
    return {text[0], text[1]};
}

TEST(Commands, DemoViewsTheCaptureWithItsNotFinitePixels) {
    REQUIRE_GL();
    ScratchDir dir;
    // 2 x 2 is the scene's not-finite corner alone: no finite average at all
    // (with the corner zeroed the fields would read 0.333333 and 0.000000).
    // 16 x 12 adds sky, sun and the negative strip to the corner.
    for (const char* size : {"2x2", "16x12"}) {
        SCOPED_TRACE(size);
        RunResult result = run(standin(std::string("demo --size ") + size + " --out " + quoted(dir.file("d.png"))));
        ASSERT_EQ(result.status, 0) << result.out;
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
        const auto expected = sceneHighLow(width, height);
        EXPECT_NE(result.out.find("High: " + expected.first + "\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Low : " + expected.second + "\n"), std::string::npos) << result.out;
    }
    EXPECT_EQ(sceneHighLow(2, 2).first, "-");
}

TEST(Commands, DemoZoomsToTheSkyAndMarksABandInIt) {
    REQUIRE_GL();
    ScratchDir dir;
    // The sun (about 24) sets the HDR scale, so the sky's 0..1 fills only the
    // first bars; the demo zooms to 0..1.25 with "Selection" and leaves the
    // band marked up to 0.75, so "Pos: " reads the first x at or past 0.75:
    // after the zoom one panel pixel is about 1.25 / 310 = 0.004 of value.
    RunResult result = run(standin("demo --out " + quoted(dir.file("d.png"))));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("zoomed to pixel values 0 to 1.25 with \"Selection\""), std::string::npos) << result.out;
    double pos = -1.0;
    const size_t at = result.out.find("Pos: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    ASSERT_EQ(std::sscanf(result.out.c_str() + at, "Pos: %lf", &pos), 1);
    EXPECT_GE(pos, 0.75);
    EXPECT_LT(pos, 0.76);

    // A frame that is only the not-finite corner has nothing to zoom to: it
    // is shown as it is, and the demo still succeeds.
    result = run(standin("demo --size 2x2 --out " + quoted(dir.file("c.png"))));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("not zoomed"), std::string::npos) << result.out;
}

}  // namespace
