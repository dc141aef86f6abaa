// Rules every command shares (exit status, options, help, frame sizes), the
// `images` and `modules` commands, `standin view` with files that do not
// load, `standin demo` viewing the capture as it is, and run.sh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "host/drivers/test_scene.h"
#include "host/imageio/image_files.h"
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
        {"demo --wobble", 2, "standin demo: unknown option \"--wobble\""},
        {"demo --out", 2, "--out: missing value"},
        {"demo --out " + nowhere, 2, "no-folder/x.png: cannot write"},
        {"render --wobble", 2, "standin render: unknown option \"--wobble\""},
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
        // A module that cannot be used fails the window's work as it does view's.
        {"window" + std::string(" --module ") + quoted(dir.file("none.so")), 1, "none.so: no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("standin " + c.args);
        RunResult result = run(standin(c.args));
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(result.out.find(c.named), std::string::npos) << result.out;
    }
}

// Every command: an option it does not take is refused in one line naming
// the nearest one it takes, before any work; --help is the command's help.
TEST(Commands, EveryCommandRefusesAnUnknownOptionAndHelpsWithItsOwn) {
    ScratchDir dir;
    const std::string grey = writeGrey(dir, "grey.png", 128);
    struct Case {
        const char* command;
        const char* typo;
        const char* nearest;
    };
    const Case cases[] = {
        {"modules", "--x", nullptr},
        {"images", "--max-pixel", "--max-pixels"},
        {"demo", "--sise", "--size"},
        {"view", "--chanel", "--channel"},
        {"render", "--frame", "--frames"},
        {"run", "--memory-budgt", "--memory-budget"},
        {"window", "--echo-field", "--echo-fields"},
        {"help", "--all", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult result = run(standin(std::string(c.command) + " " + c.typo + " " + quoted(grey)));
        EXPECT_EQ(result.status, 2);
        const std::string said = std::string("standin ") + c.command + ": unknown option \"" + c.typo + "\" (" +
                                 (c.nearest ? std::string("did you mean ") + c.nearest + "?" : c.command) + " ";
        EXPECT_EQ(result.out.rfind(said, 0), 0u) << result.out;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;

        const RunResult help = run(standin(std::string(c.command) + " --help"));
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: standin ") + c.command, 0), 0u) << help.out;
        EXPECT_EQ(help.out, run(standin(std::string("help ") + c.command)).out);
    }
}

// "--" ends the options: a file whose name starts with "-" can be given,
// and an option's value may follow "=".
TEST(Commands, FilesAfterDoubleDashAreFilesWhateverTheirName) {
    ScratchDir dir;
    const std::string grey = writeGrey(dir, "grey.png", 128);
    ASSERT_EQ(std::rename(grey.c_str(), dir.file("-x.png").c_str()), 0);
    RunResult result = run("cd " + quoted(dir.path()) + " && " + standin("images --max-pixels=8 -- -x.png --help"));
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out.rfind("-x.png  4 x 2\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("  R  min 0.501961"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("standin images: --help: no such file"), std::string::npos) << result.out;
    result = run("cd " + quoted(dir.path()) + " && " + standin("images --max-pixels=7 -- -x.png"));
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("over the limit of 7 pixels"), std::string::npos) << result.out;
}

TEST(ImagesCommand, PrintsStatisticsAndNamesTheFilesThatFail) {
    ScratchDir dir;
    standin::FloatImage image;
    image.width = 2;
    image.height = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    image.rgba = {-0.5f, 0.5f, 2.0f, 1.0f, 1.5f, 0.0f, 0.25f, 1.0f, nan, 0.5f, 0.5f, 1.0f, 0.0f, 3.0f, 0.5f, 1.0f};
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("stats.exr"), image, &error)) << error;
    const RunResult result =
        run(standin("images " + quoted(dir.file("stats.exr")) + " " + quoted(dir.file("gone.png"))));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("stats.exr  2 x 2\n  read: OpenEXR part 0 of 1, unnamed layer: R G B -> R G B, A -> A\n"),
              std::string::npos)
        << result.out;
    // R: -0.5, 1.5, NaN, 0 -> min -0.5, max 1.5, one negative, one above 1, one not finite.
    EXPECT_NE(result.out.find("R  min -0.5         max 1.5          negative 1  above 1 1  not finite 1"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("G  min 0            max 3            negative 0  above 1 1  not finite 0"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("standin images: " + dir.file("gone.png") + ": no such file"), std::string::npos)
        << result.out;
}

TEST(ModulesCommand, ReportsGoodModulesAndNamesTheBadOnes) {
    const RunResult result = run(standin("modules " + quoted(TONESCOPE_MODULE) + " /no/such/module.so " +
                                         quoted(std::string(FIXTURE_DIR) + "/fake_badsync.so")));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("sync code 0x04121994, descriptor version 3, machine code 0x300"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("server MasterHandler"), std::string::npos);
    EXPECT_NE(result.out.find("standin modules: /no/such/module.so: no such file"), std::string::npos);
    EXPECT_NE(result.out.find("fake_badsync.so: sync code 0x12345678"), std::string::npos);
}

// run.sh: its arguments go to the demo; the window follows only with an X11
// display, and a Wayland display alone is said and is no failure. Run from a
// copy whose set-up steps and program are stand-ins that say what they were
// asked.
TEST(RunScript, PassesItsArgumentsToTheDemoAndNeedsX11ForTheWindow) {
    ScratchDir root;
    ASSERT_EQ(std::system(("mkdir -p " + quoted(root.file("scripts")) + " " + quoted(root.file("build/bin")) +
                           " && cp " + quoted(std::string(TEST_SOURCE_DIR) + "/../run.sh") + " " + quoted(root.path()))
                              .c_str()),
              0);
    for (const char* stub : {"scripts/install-packages.sh", "scripts/build.sh", "build/bin/standin"}) {
        std::ofstream(root.file(stub)) << "#!/bin/sh\necho \"" << stub << " $*\"\n";
        ASSERT_EQ(::chmod(root.file(stub).c_str(), 0755), 0);
    }
    const std::string demo = "build/bin/standin demo --out " + root.file("out/demo-panel.png") + " --size 8x8\n";
    struct Case {
        const char* environment;
        std::string tail;  // what follows the demo
    };
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY", ""},
        {"-u WAYLAND_DISPLAY DISPLAY=:7", "build/bin/standin window --demo\n"},
        {"-u DISPLAY WAYLAND_DISPLAY=wayland-0",
         "run.sh: the picture is in out/demo-panel.png; the window needs X11 (or XWayland with DISPLAY set), and "
         "only WAYLAND_DISPLAY is set\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const RunResult result =
            run("env " + std::string(c.environment) + " sh " + quoted(root.file("run.sh")) + " --size 8x8");
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, "scripts/install-packages.sh \nscripts/build.sh build\n" + demo + c.tail);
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
