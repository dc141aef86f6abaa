// Session scripts: every bad line is refused with its line number and the
// reason, and nothing after it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "host/drivers/session_script.h"
#include "host/drivers/test_scene.h"
#include "tests/drivers/grey_png.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::parseSessionLine;
using standin::SessionAction;

// One call parses one line into the reused action; a comment or an empty line succeeds and leaves
// the verb empty, meaning nothing to run.
TEST(SessionScript, ParsesActionsAndChecksTheirArguments) {
    SessionAction action;
    std::string error;
    ASSERT_TRUE(parseSessionLine("  # a comment", &action, &error));
    EXPECT_TRUE(action.verb.empty());
    ASSERT_TRUE(parseSessionLine("", &action, &error));
    // These are the accepted extremes: the step bound -100000 and the largest int. 2147483648 and
    // 1.5 are refused in the table below.
    ASSERT_TRUE(parseSessionLine("move -100000 2147483647", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{-100000, 2147483647}));
    // A choice gives the value its word stands for (a viewer control, a
    // menu item, -1 for "dismiss"), a size its two sides.
    ASSERT_TRUE(parseSessionLine("drag offset -3", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{static_cast<double>(standin::ViewerRole::OffsetDrag), -3}));
    ASSERT_TRUE(parseSessionLine("press selection", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{static_cast<double>(standin::ViewerRole::Selection)}));
    ASSERT_TRUE(parseSessionLine("option dismiss", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{-1}));
    // "ldr" maps to 1, the index of "LDR" in the viewer's range items {"HDR", "LDR"} checked in
    // RangeActionChoosesTheViewersRangeItem.
    ASSERT_TRUE(parseSessionLine("range ldr", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{1}));
    ASSERT_TRUE(parseSessionLine("wait 0", &action, &error)) << error;
    ASSERT_TRUE(parseSessionLine("pick 0", &action, &error)) << error;
    // 8192 is the largest side accepted; 8193x1 and 0x5 are refused below.
    ASSERT_TRUE(parseSessionLine("scene 8192x1", &action, &error)) << error;
    EXPECT_EQ(action.numbers, (std::vector<double>{8192, 1}));
    ASSERT_TRUE(parseSessionLine("edit 1 0 0 2.5 -1 0", &action, &error)) << error;
    EXPECT_EQ(action.numbers.size(), 6u);
    // The trailing carriage return is dropped, so a file saved with CRLF line ends gives the same
    // word, "a.png".
    ASSERT_TRUE(parseSessionLine("image a.png\r", &action, &error)) << error;  // a CRLF line
    EXPECT_EQ(action.words, (std::vector<std::string>{"a.png"}));

    struct Bad {
        const char* line;
        const char* reason;
    };
    // Each refused line is paired with the exact reason text, which names the argument's role, the
    // text given and the allowed form or range.
    const Bad bad[] = {
        {"frobnicate", "unknown action \"frobnicate\""},
        {"pick", "\"pick\" takes: pick N"},
        {"pick 1 2", "\"pick\" takes: pick N"},
        {"edit 1 0 0 1 1", "\"edit\" takes: edit N X Y R G B [A]"},
        {"pick one", "image number \"one\" is not a whole number"},
        {"move 10 2147483648", "coordinate \"2147483648\" is not a whole number"},
        {"move 1.5 2", "coordinate \"1.5\" is not a whole number"},
        {"channel x", "channel \"x\" is not one of bw, r, g, b"},
        {"range HDR", "range \"HDR\" is not one of hdr, ldr"},
        {"drag pan 1", "drag button \"pan\" is not one of zoom, scale, offset"},
        {"drag zoom 1000000", "step count \"1000000\" is not from -100000 to 100000"},
        {"press options", "button \"options\" is not one of reset, selection"},
        {"option all", "option \"all\" is not one of info, autoupdate, recalc, quickhisto, dismiss"},
        {"scene 0x5", "scene size \"0x5\" is not WIDTHxHEIGHT, each from 1 to 8192"},
        {"scene 8193x1", "scene size \"8193x1\" is not WIDTHxHEIGHT, each from 1 to 8192"},
        {"edit 1 0 0 red 0 0", "red \"red\" is not a number"},
        {"edit 1 0 0 1e99 0 0", "red \"1e99\" is not a number"},
        // Negative numbers where none make sense.
        {"wait -1", "wait time \"-1\" is not from 0 to 600000"},
        {"pick -1", "image number \"-1\" is not 0 or more"},
        {"remove 0", "image number \"0\" is not 1 or more"},
        {"replace -2 a.png", "image number \"-2\" is not 1 or more"},
        {"edit 1 -1 0 1 1 1", "x \"-1\" is not 0 or more"},
        {"edit 1 0 -1 1 1 1", "y \"-1\" is not 0 or more"},
    };
    // The same action is reused for every case; only the refusal and its reason are checked, not
    // what the action holds afterwards.
    for (const Bad& b : bad) {
        std::string reason;
        EXPECT_FALSE(parseSessionLine(b.line, &action, &reason)) << b.line;
        EXPECT_EQ(reason, b.reason) << b.line;
    }
}

TEST(SessionScript, ChecksTheWholeTextBeforeAnything) {
    std::vector<SessionAction> actions;
    std::string error;
    // A bare "scene" with no size is accepted here, unlike "pick" with no number.
    ASSERT_TRUE(standin::parseSessionScript("# x\n\nscene\n  print  \n", "s", &actions, &error)) << error;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].lineNumber, 3);
    EXPECT_EQ(actions[1].verb, "print");
    EXPECT_EQ(actions[1].lineNumber, 4);

    // "image " is 6 bytes, so this line is exactly kMaxSessionLineBytes long and accepted; one
    // more 'a' below is refused with the line-length message.
    const std::string longest(standin::kMaxSessionLineBytes - 6, 'a');
    EXPECT_TRUE(standin::parseSessionScript("image " + longest, "s", &actions, &error)) << error;
    // A script of exactly kMaxSessionScriptBytes, all newlines, is accepted; one byte more is
    // refused for the whole text, with no line number.
    std::string fullSize(standin::kMaxSessionScriptBytes, '\n');
    EXPECT_TRUE(standin::parseSessionScript(fullSize, "s", &actions, &error)) << error;

    struct Bad {
        std::string text;
        std::string reason;
    };
    const Bad bad[] = {
        {"scene\nprint\npick x\n", "s:3: image number \"x\" is not a whole number"},
        {"scene\nimage " + longest + "a\n", "s:2: longer than 4096 bytes"},
        {std::string("print\n# a\0b\n", 12), "s:2: holds a NUL byte; a session script is text"},
        {fullSize + "\n", "s: longer than 1 MiB (1048576 bytes), the most a session script may hold"},
    };
    for (const Bad& b : bad) {
        // Starting each case with one action shows that a refused script leaves the action list
        // empty rather than half filled.
        actions.assign(1, SessionAction{});
        EXPECT_FALSE(standin::parseSessionScript(b.text, "s", &actions, &error)) << b.reason;
        EXPECT_EQ(error, b.reason);
        EXPECT_TRUE(actions.empty());
    }
}

// Every error of the program starts with "standin run: ".
const std::string kRun = "standin run: ";

// These run the built program as a child process; status 1 and the first error line, prefixed with
// the script path and line number, are what a user sees.
TEST(SessionScript, StopsAtTheFirstFailingLineWithItsNumber) {
    testsupport::ScratchDir dir;
    // Line 3 names a missing file; the edit of line 4 must not run.
    std::ofstream(dir.file("s.txt")) << "# setup\n\nimage " << dir.file("missing.exr") << "\nedit 1 0 0 1 1 1\n";
    testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + dir.file("s.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kRun + dir.file("s.txt") + ":3: " + dir.file("missing.exr") + ": no such file\n");

    // With no images loaded, image numbers start at 1, so "remove 1" already names a missing
    // image, and the message gives the list's size.
    std::ofstream(dir.file("t.txt")) << "remove 1\n";
    result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + dir.file("t.txt"));
    EXPECT_EQ(result.out, kRun + dir.file("t.txt") + ":1: image 1 is not in the image list (0 images)\n");

    std::ofstream(dir.file("u.txt")) << "print\n";
    result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + dir.file("u.txt"));
    EXPECT_EQ(result.out, kRun + dir.file("u.txt") + ":1: no viewer panel is open\n");

    // A bad line anywhere stops the script before its first line runs.
    std::ofstream(dir.file("v.txt")) << "image " << dir.file("missing.exr") << "\nprint\npick\n";
    result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + dir.file("v.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kRun + dir.file("v.txt") + ":3: \"pick\" takes: pick N\n");
    std::ofstream(dir.file("w.txt")) << "image " << dir.file("missing.exr") << "\nwait -1\n";
    result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + dir.file("w.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kRun + dir.file("w.txt") + ":2: wait time \"-1\" is not from 0 to 600000\n");
}

// Each path is refused before any line runs: missing, a folder, a path through a plain file (the
// system's reason is quoted), an empty path passed by the shell as '', and files over the size
// limit.
TEST(SessionScript, RefusesWhatIsNotAReadableScriptOfAtMostOneMebibyte) {
    testsupport::ScratchDir dir;
    std::ofstream(dir.file("plain.txt")) << "print\n";
    // One byte over the limit, so the size check refuses it even though every byte is a comment
    // character.
    std::ofstream(dir.file("big.txt")) << std::string(standin::kMaxSessionScriptBytes + 1, '#');
    struct Case {
        std::string path;
        std::string message;
    };
    // /dev/zero never ends, so it is refused by the size check with the same message as an
    // over-long regular file.
    const Case cases[] = {
        {dir.file("none.txt"), dir.file("none.txt") + ": no such file"},
        {dir.path(), dir.path() + ": is a folder, not a session script"},
        {dir.file("plain.txt/x"), dir.file("plain.txt/x") + ": cannot be read (Not a directory)"},
        {"''", "the session script's path is empty"},
        {dir.file("big.txt"),
         dir.file("big.txt") + ": longer than 1 MiB (1048576 bytes), the most a session script may hold"},
        {"/dev/zero", "/dev/zero: longer than 1 MiB (1048576 bytes), the most a session script may hold"},
    };
    for (const Case& c : cases) {
        testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + c.path);
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_EQ(result.out, kRun + c.message + "\n");
    }
}

}  // namespace

namespace {

// Plays a script through the program in a scratch folder.
testsupport::RunResult play(const testsupport::ScratchDir& dir, const std::string& script) {
    // The program runs from inside the scratch folder, so relative names in the script, such as an
    // output picture, land there.
    std::ofstream(dir.file("play.session")) << script;
    return testsupport::run("cd '" + dir.path() + "' && " + STANDIN_PROGRAM + " run play.session");
}

TEST(SessionScript, OptionsMenuShowsItsSwitchesAndAutoupdateFollowsEdits) {
    testsupport::ScratchDir dir;
    // An edit of the shown image changes "High: " only while "Autoupdate"
    // is on: the image list's change notification makes the viewer
    // recompute. The edited pixel averages (300 + 300 + 300) / 3 = 300.
    testsupport::RunResult result = play(dir,
                                         "scene 64x32\nmodule\ninstance\nopen\npick 1\n"
                                         "edit 1 5 5 100 100 100\nprint\n"
                                         "option autoupdate\noption recalc\noption dismiss\n"
                                         "edit 1 6 6 300 300 300\nprint\noption info\n");
    ASSERT_EQ(result.status, 0) << result.out;
    // These pieces must appear in this order, with other output allowed between them; each menu
    // line shows the switches before the choice and, after the arrow, what was chosen.
    const std::string lines[] = {
        "High: 22.000000\n",
        "menu: Info | [ ] Autoupdate | [ ] ReCalc Zoom | [ ] Quickhisto -> [ ] Autoupdate\n",
        "menu: Info | [x] Autoupdate | [ ] ReCalc Zoom | [x] Quickhisto -> [ ] ReCalc Zoom\n",
        "menu: Info | [x] Autoupdate | [x] ReCalc Zoom | [x] Quickhisto -> nothing\n",
        "High: 300.000000\n",
        "menu: Info | [x] Autoupdate | [x] ReCalc Zoom | [x] Quickhisto -> Info\ninfo: Tonescope v3.0",
    };
    // Each search starts just past the previous match, so a line found earlier in the output does
    // not satisfy a later expectation.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\n" << result.out;
        at = found + line.size();
    }
}

}  // namespace

namespace {

// The extreme int coordinates and image numbers check that out-of-range input is clamped or
// ignored rather than read past the bins or the image list.
TEST(SessionScript, AnyPopupNumberAndAnyPointerPositionIsSafe) {
    testsupport::ScratchDir dir;
    // Past the list the popup shows no image; pointer events far outside the
    // panel, with and without the button, read nothing outside the bins.
    // "print" ends with the image the popup names.
    testsupport::RunResult result = play(dir,
                                         "scene 16x8\nmodule\ninstance\nopen\npick 1\nprint\n"
                                         "move 2147483647 -2147483648\nmove -2147483648 0\n"
                                         "down -2147483648 5\nhold 2147483647 5\nup 0 0\npress selection\n"
                                         "pick 99\npick 2147483647\nmove 12 100\nprint\npick 0\nprint\n");
    ASSERT_EQ(result.status, 0) << result.out;
    // The first print comes before any pointer event, so its value field is "-" while it still
    // names the picked scene.
    EXPECT_NE(result.out.find("Val: -\nImage: HDR test scene\n"), std::string::npos) << result.out;
    // Past the list and item 0 alike name none.
    size_t nones = 0;
    // Searching from one past each match counts every occurrence; of the three prints, those after
    // "pick 2147483647" and "pick 0" should name none.
    for (size_t at = result.out.find("Image: none\n"); at != std::string::npos;
         at = result.out.find("Image: none\n", at + 1))
        ++nones;
    EXPECT_EQ(nones, 2u) << result.out;
}

}  // namespace

namespace {

// runSessionText returns 0 on success and 1 on failure; the host and viewer live across calls, so
// later calls act on the panel the second call opened.
TEST(SessionScript, RangeActionChoosesTheViewersRangeItem) {
    standin::Host host;
    standin::ViewerDriver viewer(host);
    standin::SessionOptions options;
    options.defaultModule = TONESCOPE_MODULE;
    // With no panel open yet, a range choice fails, even though the line parses.
    ASSERT_EQ(standin::runSessionText("r", "range ldr\n", host, viewer, options), 1);  // no panel yet
    ASSERT_EQ(
        standin::runSessionText("r", "scene 16x8\nmodule\ninstance\nopen\npick 1\nrange ldr\n", host, viewer, options),
        0);
    // The scene is the one a render captures, its not-finite corner included.
    const standin::FloatImage* scene = host.images().image(host.images().entries().at(0));
    // Equal means bit for bit, except that NaN never compares equal to itself, so two NaNs at the
    // same place also count as equal.
    const standin::FloatImage rendered = standin::testSceneImage(16, 8, 0);
    EXPECT_TRUE(std::equal(scene->rgba.begin(), scene->rgba.end(), rendered.rgba.begin(), rendered.rgba.end(),
                           [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
    EXPECT_TRUE(std::any_of(scene->rgba.begin(), scene->rgba.end(), [](float v) { return !std::isfinite(v); }));
    standin::ControlImpl* range = viewer.control(standin::ViewerRole::Range);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->items, (std::vector<std::string>{"HDR", "LDR"}));
    // 1 is the index of "LDR"; "range hdr" sets it back to 0.
    EXPECT_EQ(range->value, 1);
    ASSERT_EQ(standin::runSessionText("r", "range hdr\n", host, viewer, options), 0);
    EXPECT_EQ(range->value, 0);
}

}  // namespace

namespace {

// A session script's "wait" picks up a renderer rewriting an image it
// loaded; with nothing written it says so after its time and goes on.
TEST(SessionWait, ReloadsAnImageRewrittenWhileItWaits) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("frame.png");
    ASSERT_TRUE(testsupport::writeGreyPng(path, 51));
    std::atomic<bool> done{false};
    // Each frame is written to a ".part" file and renamed over the watched path, so the file is
    // replaced in one step. Grey goes 60, 70, ..., 250, then 250 % 250 + 10 = 10, and so on, until
    // done is set after the script returns.
    std::thread renderer([&] {
        // Rewrites the file until the script has finished, as a renderer
        // writing frame after frame would.
        for (int grey = 60; !done; grey = grey % 250 + 10) {
            EXPECT_TRUE(testsupport::writeGreyPng(path + ".part", grey));
            std::rename((path + ".part").c_str(), path.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The session's output goes to a temporary file, which is rewound and read back once both runs
    // have finished.
    FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    standin::SessionOptions options;
    options.out = out;
    standin::Host host;
    standin::ViewerDriver viewer(host);
    // The image line loads and watches the file; the 10000 ms wait gives the renderer thread time
    // to rewrite it, and the output must show a reload.
    const int status = standin::runSessionText("w", "image " + path + "\nwait 10000\n", host, viewer, options);
    done = true;
    renderer.join();
    EXPECT_EQ(status, 0);
    // With the renderer stopped nothing changes: the 50 ms wait says so and the run still
    // succeeds.
    EXPECT_EQ(standin::runSessionText("w2", "wait 50\n", host, viewer, options), 0);
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    EXPECT_NE(text.find("reloaded " + path), std::string::npos) << text;
    EXPECT_NE(text.find("wait: no image file changed in 50 ms"), std::string::npos) << text;
}

}  // namespace
