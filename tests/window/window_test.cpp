// `standin window` under a real X server, driven by real pointer and key
// events: each interaction is checked through what the program shows, the
// four fields it echoes after every change and the pixels of its F12
// picture.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "host/imageio/image_files.h"
#include "host/imageio/png_files.h"
#include "host/services/host.h"
#include "host/window/host_window.h"
#include "tests/support/host_test_support.h"
#include "tests/support/image_writers.h"
#include "tests/window/window_test_support.h"
#include "tests/window/x_resources.h"

namespace {

using windowtest::Fields;
using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

// A 256 x 8 grey ramp, 0 to 255 left to right: High 1, Low 0, bars across
// the whole unit range.
// What the window said from line `from` on, the --echo-fields lines of the
// frames it drew meanwhile (fields, pointer, places, input, log, view) aside.
std::vector<std::string> saidSince(windowtest::WindowProcess& process, size_t from) {
    const char* const kEcho[] = {"pointer ", "High: ", "item ", "input ", "log ",   "layout ", "panel ",
                                 "pixel ",   "view ",  "band ", "drag ",  "menu: ", "popup: "};
    std::vector<std::string> said;
    for (size_t i = from; i < process.lineCount(); ++i) {
        const std::string line = process.line(i);
        const bool echo = std::any_of(std::begin(kEcho), std::end(kEcho),
                                      [&](const char* prefix) { return line.rfind(prefix, 0) == 0; });
        if (!echo) said.push_back(line);
    }
    return said;
}

std::string writeRamp(const std::string& path) {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            rgba.insert(rgba.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(x / 2),
                                     static_cast<unsigned char>(255 - x), 255});
    std::string error;
    EXPECT_TRUE(standin::savePng(path, 256, 8, rgba, &error)) << error;
    return path;
}

// A uniform grey image, written to a temporary name and renamed into
// place, as renderers write their files.
std::string writeGrey(const std::string& path, int grey) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 16 * 8; ++i)
        rgba.insert(rgba.end(), {static_cast<unsigned char>(grey), static_cast<unsigned char>(grey),
                                 static_cast<unsigned char>(grey), 255});
    std::string error;
    const std::string temporary = path + ".part";
    EXPECT_TRUE(standin::savePng(temporary, 16, 8, rgba, &error)) << error;
    EXPECT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
    return path;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // The pixels of a rectangle, row by row.
    std::vector<unsigned char> crop(const Rect& r) const {
        std::vector<unsigned char> out;
        for (int y = r.y; y < r.y + r.h; ++y) out.insert(out.end(), at(r.x, y), at(r.x + r.w, y));
        return out;
    }
};

bool loadPicture(const std::string& path, Picture* picture) {
    standin::FloatImage image;
    std::string error;
    if (!standin::readImageFile(path, &image, &error)) return false;
    picture->width = image.width;
    picture->height = image.height;
    picture->rgb.clear();
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            picture->rgb.push_back(static_cast<unsigned char>(std::lround(image.rgba[i + c] * 255.0f)));
    return true;
}

// One window session: a scratch folder with a ramp and a grey image, the
// program started on them, its layout known and its window found.
class WindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        ramp_ = writeRamp(dir_.file("ramp.png"));
        grey_ = writeGrey(dir_.file("grey.png"), 128);
        std::vector<std::string> args = {"window",         ramp_,      grey_,          "--echo-fields", "--module",
                                         TONESCOPE_MODULE, "--module", SHOTKEEP_MODULE};
        const std::vector<std::string> extra = extraArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<windowtest::WindowProcess>(STANDIN_PROGRAM, args, dir_.path());
        ASSERT_GE(process_->waitFor("layout val"), 0) << process_->output();
        Fields f;
        ASSERT_TRUE(process_->waitFields(
            0, [](const Fields& f) { return f.high != "-"; }, &f))
            << process_->output();
        EXPECT_EQ(f.high, "0.499346");  // (255 + 127) / 3 at the right end
        ASSERT_TRUE(input_.find()) << "the window is not on the display";
        area_ = process_->control("area");
        ASSERT_GT(area_.w, 0);
        origin_ = process_->panelOrigin();
        // Pointer events reach the viewer from the first move on.
        EXPECT_NE(pointAt(10).pos, "-") << process_->output();
    }

    void TearDown() override {
        if (!process_) return;
        // Ctrl+Q closes the window; everything is released cleanly (the
        // sanitizer build reports any leak as a failing status).
        input_.move(area_.x - 2, area_.y - 2);
        input_.key("ctrl+q");
        EXPECT_EQ(process_->wait(), 0) << process_->output();
    }

    // Further arguments of the program, for sessions of their own kind.
    virtual std::vector<std::string> extraArgs() { return {}; }

    // The line the program echoes once it has carried out a pointer event
    // at the area's window offset (dx, dy); its fields come before it.
    std::string pointerLine(int dx, int dy, const std::string& state) const {
        return "pointer " + std::to_string(area_.x + dx - origin_.x) + " " + std::to_string(area_.y + dy - origin_.y) +
               " " + state;
    }

    // Moves the pointer over the area at x offset `dx` (and a y that changes
    // every call, so an event is sent); the fields then shown.
    Fields pointAt(int dx) {
        const size_t from = process_->lineCount();
        const int dy = 40 + moves_++ % 2;
        input_.move(area_.x + dx, area_.y + dy);
        const int at = process_->waitFor(pointerLine(dx, dy, "up"), from);
        EXPECT_GE(at, 0) << process_->output();
        return at < 0 ? Fields{} : process_->fieldsBefore(static_cast<size_t>(at));
    }

    // F12; the picture it saved.
    Picture screenshot() {
        const size_t from = process_->lineCount();
        input_.move(area_.x - 2, area_.y - 2);
        input_.key("F12");
        Picture picture;
        const int at = process_->waitFor("screenshot: ", from);
        EXPECT_GE(at, 0) << process_->output();
        if (at < 0) return picture;
        const std::string name = process_->line(static_cast<size_t>(at)).substr(12);
        EXPECT_TRUE(loadPicture(dir_.file(name), &picture)) << name;
        return picture;
    }

    // Drags a drag button `steps` steps to the right, a few pixels at a
    // time, each move waiting for the step it makes.
    void dragRight(const std::string& role, int steps) {
        const Rect button = process_->control(role);
        input_.move(button.cx(), button.cy());
        input_.down();
        for (int i = 1; i <= steps; ++i) {
            const size_t from = process_->lineCount();
            input_.move(button.cx() + i * 5, button.cy());
            EXPECT_GE(process_->waitFor("drag " + role + " ", from), 0) << process_->output();
        }
        input_.up();
    }

    // Clicks a menu of the menu bar, then one of its items.
    void chooseMenu(const std::string& menu, const std::string& item) {
        ASSERT_TRUE(windowtest::chooseMenu(*process_, input_, menu, item));
    }

    // Opens the viewer's image popup; the items it lists, as echoed.
    std::string openImagePopup() {
        const Rect popup = process_->control("popup");
        const size_t from = process_->lineCount();
        input_.click(popup.cx(), popup.cy());
        const int at = process_->waitFor("popup: ", from);
        EXPECT_GE(at, 0) << process_->output();
        return at < 0 ? "" : process_->line(static_cast<size_t>(at)).substr(7);
    }

    // Clicks item `item` of the open image popup; the items lie below it,
    // 17 pixels apart.
    void pickImage(int item) {
        const Rect popup = process_->control("popup");
        input_.click(popup.x + 30, popup.y + popup.h + 8 + item * 17 + 6);
    }

    // Expects "High: " to show `high` in a fields line from line `from` on.
    void expectHigh(size_t from, const std::string& high) {
        Fields f;
        EXPECT_TRUE(process_->waitFields(
            from, [&](const Fields& f) { return f.high == high; }, &f))
            << "High never showed " << high << "\n"
            << process_->output();
    }

    // Clicks the options button and then item `item` of its menu.
    void chooseOption(int item) {
        const Rect options = process_->control("options");
        const size_t from = process_->lineCount();
        input_.click(options.cx(), options.cy());
        ASSERT_GE(process_->waitFor("menu: ", from), 0) << process_->output();
        // The menu opens at the click: padding, then one row per item.
        const int rowHeight = 19 + 4;
        input_.click(options.cx() + 30, options.cy() + 8 + item * rowHeight + 9);
    }

    testsupport::ScratchDir dir_;
    std::string ramp_, grey_;
    std::unique_ptr<windowtest::WindowProcess> process_;
    windowtest::Input input_;
    Rect area_;
    Rect origin_;
    int moves_ = 0;
};

TEST_F(WindowSession, ImagePopupPicksTheImageClicked) {
    const size_t from = process_->lineCount();
    ASSERT_EQ(openImagePopup(), "none | ramp.png | grey.png");
    pickImage(2);
    expectHigh(from, "0.501961");
}

TEST_F(WindowSession, EachChannelHighlightsItsOwnBars) {
    std::set<std::vector<unsigned char>> areas;
    for (const char* item : {"R", "G", "B", "BW"}) {
        const Rect box = process_->waitItem(std::string("channel/") + item);
        ASSERT_GT(box.w, 0) << process_->output();
        input_.click(box.cx(), box.cy());
        Picture picture = screenshot();
        ASSERT_GT(picture.width, area_.x + area_.w);
        areas.insert(picture.crop(area_));
    }
    EXPECT_EQ(areas.size(), 4u) << "two channels drew the same area";
}

TEST_F(WindowSession, ZoomDragChangesThePositionUnderThePointer) {
    const Fields before = pointAt(200);
    dragRight("zoom", 8);
    const Fields after = pointAt(200);
    EXPECT_NE(before.pos, after.pos);
    // Zooming in spreads the bars: the same x now lies at a smaller value.
    EXPECT_LT(std::stod(after.pos), std::stod(before.pos));
}

TEST_F(WindowSession, ScaleDragRedrawsTheBars) {
    const Picture before = screenshot();
    dragRight("scale", 8);
    const Picture after = screenshot();
    EXPECT_NE(before.crop(area_), after.crop(area_));
}

TEST_F(WindowSession, MarkedStretchThenSelectionZoomsToIt) {
    const Fields before = pointAt(150);
    // Press, move with the button held, release: each event waits for the
    // program to carry it out.
    input_.move(area_.x + 60, area_.y + 40);
    input_.down();
    EXPECT_GE(process_->waitFor(pointerLine(60, 40, "pressed")), 0) << process_->output();
    for (int x = 95; x <= 200; x += 35) {
        input_.move(area_.x + x, area_.y + 40);
        EXPECT_GE(process_->waitFor(pointerLine(x, 40, "held")), 0) << process_->output();
    }
    input_.up();
    EXPECT_GE(process_->waitFor(pointerLine(200, 40, "released")), 0) << process_->output();
    const Rect selection = process_->control("selection");
    input_.click(selection.cx(), selection.cy());
    const Fields after = pointAt(150);
    EXPECT_NE(before.pos, after.pos) << process_->output();
}

TEST_F(WindowSession, OptionsInfoShowsTheMessage) {
    const size_t from = process_->lineCount();
    chooseOption(0);
    const int at = process_->waitFor("info: ", from);
    ASSERT_GE(at, 0) << process_->output();
    // The viewer passes "Info" as a title; the kind already says it.
    const std::string info = process_->line(static_cast<size_t>(at));
    EXPECT_EQ(info.find("| Info"), std::string::npos) << info;
}

TEST_F(WindowSession, AutoupdateFollowsTheFileOnDisk) {
    chooseOption(1);
    // Shown again, the menu ticks the switch; a click outside dismisses it.
    const Rect options = process_->control("options");
    size_t from = process_->lineCount();
    input_.click(options.cx(), options.cy());
    ASSERT_GE(process_->waitFor("menu: Info | [x] Autoupdate | [ ] ReCalc Zoom | [x] Quickhisto", from), 0)
        << process_->output();
    input_.click(area_.x + area_.w + 200, area_.y + 300);
    from = process_->lineCount();
    writeGrey(ramp_, 64);
    const int reloaded = process_->waitFor("reloaded ", from, "ramp.png");
    ASSERT_GE(reloaded, 0) << process_->output();
    EXPECT_EQ(process_->line(static_cast<size_t>(reloaded)).find("Autoupdate"), std::string::npos);
    Fields f;
    EXPECT_TRUE(process_->waitFields(
        from, [](const Fields& f) { return f.low == "0.250980"; }, &f))
        << process_->output();
}

// With "Autoupdate" off (the default) no viewer follows a file written
// again: the reload says so, and how to follow.
TEST_F(WindowSession, AReloadNoViewerFollowsSaysHowToFollow) {
    const size_t from = process_->lineCount();
    writeGrey(grey_, 32);
    const int reloaded = process_->waitFor("reloaded ", from, "grey.png");
    ASSERT_GE(reloaded, 0) << process_->output();
    EXPECT_NE(process_->line(static_cast<size_t>(reloaded))
                  .find("no viewer follows image changes (turn on "
                        "\"Autoupdate\" in the viewer's options)"),
              std::string::npos)
        << process_->line(static_cast<size_t>(reloaded));
}

// File > Open: a path typed with Tab completing the file name, then Enter.
TEST_F(WindowSession, FileOpenLoadsTheTypedPathAndTheViewerCanPickIt) {
    writeGrey(dir_.file("third.png"), 200);
    size_t from = process_->lineCount();
    chooseMenu("File", "Open...");
    ASSERT_GT(process_->waitItem("Open image/path", from).w, 0) << process_->output();
    input_.type(dir_.path() + "/thi");
    input_.key("Tab");
    input_.key("Return");
    ASSERT_GE(process_->waitFor("loaded " + dir_.file("third.png"), from), 0) << process_->output();
    from = process_->lineCount();
    ASSERT_EQ(openImagePopup(), "none | ramp.png | grey.png | third.png");
    pickImage(3);
    expectHigh(from, "0.784314");
}

// Frames slowed on purpose, as a large image on a slow machine draws them.
class SlowWindowSession : public WindowSession {
protected:
    void SetUp() override {
        ::setenv("STANDIN_WINDOW_FRAME_DELAY_MS", "250", 1);
        WindowSession::SetUp();
        ::unsetenv("STANDIN_WINDOW_FRAME_DELAY_MS");
    }

    // Frames that took input ("input N") from line `from` up to line `to`.
    int inputFrames(size_t from, size_t to) {
        int frames = 0;
        for (size_t i = from; i < to; ++i) frames += process_->line(i).rfind("input ", 0) == 0;
        return frames;
    }
};

// A typed path takes a few frames, not one or more a character.
TEST_F(SlowWindowSession, TypedCharactersNeedNoFrameOfTheirOwn) {
    const std::string name = "thirdimagewithalongname.png";
    writeGrey(dir_.file(name), 200);
    chooseMenu("File", "Open...");
    ASSERT_GT(process_->waitItem("Open image/path").w, 0) << process_->output();
    const size_t from = process_->lineCount();
    input_.type(name);
    input_.key("Return");
    const int loaded = process_->waitFor("loaded " + name, from, "", 60);
    ASSERT_GE(loaded, 0) << process_->output();
    EXPECT_LT(inputFrames(from, static_cast<size_t>(loaded)), static_cast<int>(name.size()) / 4) << process_->output();
}

// A drag of 100 pixels made faster than frames are drawn: 25 steps of 4
// pixels, each its own value change, as at any frame rate.
TEST_F(SlowWindowSession, DragStepsFollowTheTravelNotTheFrames) {
    const Rect button = process_->control("zoom");
    size_t from = process_->lineCount();
    input_.move(button.cx(), button.cy());
    input_.down();
    for (int x = 20; x <= 100; x += 20) input_.move(button.cx() + x, button.cy());
    input_.up();
    // Once a pointer event over the area is carried out, the drag is over.
    input_.move(area_.x + 30, area_.y + 30);
    ASSERT_GE(process_->waitFor(pointerLine(30, 30, "up"), from), 0) << process_->output();
    int steps = 0;
    for (size_t i = from; i < process_->lineCount(); ++i)
        if (process_->line(i).rfind("drag zoom ", 0) == 0) steps += std::stoi(process_->line(i).substr(10));
    EXPECT_EQ(steps, 25) << process_->output();
}

// Submenu items have places too: File > Reload > ramp.png by its echoed
// place; and no place echoed is empty.
TEST_F(WindowSession, SubmenuItemsAreEchoedWithTheirPlaces) {
    const size_t from = process_->lineCount();
    chooseMenu("File", "Reload");
    const Rect item = process_->waitItem("File/Reload/ramp.png", from);
    ASSERT_GT(item.w, 0) << process_->output();
    input_.click(item.cx(), item.cy());
    ASSERT_GE(process_->waitFor("reloaded " + ramp_, from), 0) << process_->output();
    for (size_t i = 0; i < process_->lineCount(); ++i) {
        std::istringstream line(process_->line(i));
        std::string word, name;
        Rect r;
        if (line >> word >> name >> r.x >> r.y >> r.w >> r.h && word == "item") {
            EXPECT_TRUE(r.w > 0 && r.h > 0) << process_->line(i);
        }
    }
}

// Render > One frame: the built-in scene through the framebuffer becomes an
// image the viewer lists and reads.
TEST_F(WindowSession, RenderOneFrameAddsTheCaptureForTheViewer) {
    size_t from = process_->lineCount();
    chooseMenu("Render", "One frame");
    ASSERT_GE(process_->waitFor("rendered 1 frame", from), 0) << process_->output();
    from = process_->lineCount();
    const std::string items = openImagePopup();
    ASSERT_EQ(items.rfind("none | ramp.png | grey.png | Render| ", 0), 0u) << items;
    pickImage(3);
    Fields f;
    EXPECT_TRUE(process_->waitFields(
        from, [](const Fields& f) { return f.high != "-" && f.high != "0.499346" && f.low != "-"; }, &f))
        << process_->output();
}

// A memory budget with room for two captures of 640 x 360 (3.5 MiB each)
// beside the two small images.
class BudgetWindowSession : public WindowSession {
protected:
    std::vector<std::string> extraArgs() override { return {"--memory-budget", "8M"}; }
};

// A capture over the budget is named with the reason and the budget left,
// and the render's message counts what was kept.
TEST_F(BudgetWindowSession, CapturesOverTheMemoryBudgetAreNamed) {
    for (int frame = 0; frame < 2; ++frame) {
        const size_t from = process_->lineCount();
        chooseMenu("Render", "One frame");
        ASSERT_GE(process_->waitFor("rendered 1 frame at 640 x 360", from), 0) << process_->output();
        EXPECT_EQ(process_->line(process_->waitFor("rendered 1 frame", from)).find("not kept"), std::string::npos);
    }
    const size_t from = process_->lineCount();
    chooseMenu("Render", "One frame");
    const int notKept = process_->waitFor("frame 2 not kept: ", from);
    ASSERT_GE(notKept, 0) << process_->output();
    EXPECT_NE(process_->line(static_cast<size_t>(notKept)).find("memory budget"), std::string::npos)
        << process_->line(static_cast<size_t>(notKept));
    EXPECT_NE(process_->line(static_cast<size_t>(notKept)).find("left"), std::string::npos)
        << process_->line(static_cast<size_t>(notKept));
    EXPECT_GE(process_->waitFor("rendered 1 frame at 640 x 360: 0 kept, 1 not kept", from), 0) << process_->output();
    const std::string items = openImagePopup();
    EXPECT_EQ(items, "none | ramp.png | grey.png | Render| 0 | | Render| 1 |") << items;
}

// Two parts of one OpenEXR file, each a uniform grey of its own, written
// to a temporary name and renamed into place.
void writeTwoParts(const std::string& path, float first, float second) {
    std::vector<testsupport::ExrPart> parts;
    for (const auto& [name, grey] : {std::pair<const char*, float>{"first", first}, {"second", second}}) {
        testsupport::ExrPart part;
        part.name = name;
        part.width = 4;
        part.height = 2;
        for (const char* channel : {"R", "G", "B"})
            part.channels.push_back({channel, false, std::vector<float>(8, grey)});
        parts.push_back(part);
    }
    ASSERT_TRUE(testsupport::writeExr(path + ".part", parts));
    ASSERT_EQ(std::rename((path + ".part").c_str(), path.c_str()), 0);
}

// An OpenEXR part chosen with a selector on the command line.
class SelectorWindowSession : public WindowSession {
protected:
    std::vector<std::string> extraArgs() override {
        parts_ = dir_.file("parts.exr");
        writeTwoParts(parts_, 0.25f, 0.75f);
        return {parts_ + "#1"};
    }
    std::string parts_;
};

// The part named is loaded, watched, and reloaded from the same part when
// the file is written again.
TEST_F(SelectorWindowSession, APartChosenWithASelectorLoadsAndFollowsTheFile) {
    ASSERT_GE(process_->waitFor("loaded " + parts_ + "#1 (4 x 2)"), 0) << process_->output();
    EXPECT_LT(process_->waitFor("not watched", 0, "", 1), 0) << process_->output();
    chooseOption(1);  // Autoupdate: the viewer follows the reload
    size_t from = process_->lineCount();
    ASSERT_EQ(openImagePopup(), "none | ramp.png | grey.png | parts.exr#1") << process_->output();
    pickImage(3);
    expectHigh(from, "0.750000");
    from = process_->lineCount();
    writeTwoParts(parts_, 0.125f, 0.5f);
    ASSERT_GE(process_->waitFor("reloaded " + parts_ + "#1", from), 0) << process_->output();
    expectHigh(from, "0.500000");
}

// Render > Options...: the framebuffer's own modal panel, its check box
// clicked, then Cancel (the setting stays: a numbered entry) and OK (one
// entry, "Render|output").
TEST_F(WindowSession, RenderOptionsPanelIsAnsweredByClicks) {
    for (const char* answer : {"Cancel", "OK"}) {
        const size_t from = process_->lineCount();
        chooseMenu("Render", "Options...");
        const Rect box = process_->waitItem("modal/Generate New Image For each Render", from);
        ASSERT_GT(box.w, 0) << process_->output();
        input_.click(box.x + box.h / 2, box.cy());
        const Rect button = process_->waitItem(std::string("modal/") + answer, from);
        input_.click(button.cx(), button.cy());
        const std::string said =
            std::string("\"quarn Shotkeep FP\": ") + (answer == std::string("OK") ? "OK" : "cancelled");
        ASSERT_GE(process_->waitFor(said, from), 0) << process_->output();
        chooseMenu("Render", "One frame");
        ASSERT_GE(process_->waitFor("rendered 1 frame", from), 0) << process_->output();
    }
    const std::string items = openImagePopup();
    EXPECT_EQ(items.rfind("none | ramp.png | grey.png | Render| ", 0), 0u) << items;
    EXPECT_EQ(items.find("Render|output"), items.size() - std::strlen("Render|output")) << items;
    EXPECT_EQ(items.find("Render| ", items.find("Render| ") + 1), std::string::npos) << items;
}

TEST_F(WindowSession, F12SavesTheWindowWithTheAreaAsDrawn) {
    const Picture picture = screenshot();
    ASSERT_GT(picture.width, area_.x + area_.w);
    // The area's cleared background (0.6 grey) shows at its top edge,
    // above the bars.
    const unsigned char* pixel = picture.at(area_.cx(), area_.y + 2);
    EXPECT_NEAR(pixel[0], 153, 3);
    EXPECT_NEAR(pixel[1], 153, 3);
    EXPECT_NEAR(pixel[2], 153, 3);
}

// Without a display the window can use: one line naming why, status 2.
TEST(WindowCommand, WithoutAUsableDisplaySaysSoInOneLineAndExits2) {
    struct Case {
        const char* environment;
        std::string said;
    } cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY", std::string(standin::kNoDisplayMessage) + "\n"},
        // A Wayland session alone: this window needs X11 (XWayland).
        {"-u DISPLAY WAYLAND_DISPLAY=wayland-standin",
         "WAYLAND_DISPLAY is set (\"wayland-standin\") but DISPLAY is not"},
        {"-u WAYLAND_DISPLAY DISPLAY=:4093", "cannot open the display \":4093\""},
    };
    for (const Case& c : cases) {
        testsupport::RunResult result =
            testsupport::run("env " + std::string(c.environment) + " " + std::string(STANDIN_PROGRAM) + " window");
        EXPECT_EQ(result.status, 2) << c.environment;
        EXPECT_NE(result.out.find(c.said), std::string::npos) << c.environment << ": " << result.out;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << c.environment << ": " << result.out;
    }
}

// The display going away under an open window: one message, an ordinary
// exit status, nothing from the sanitizers.
TEST(WindowDisplay, ClosingUnderTheWindowIsOneMessage) {
    windowtest::Xvfb server;
    const std::string display = server.start();
    ASSERT_FALSE(display.empty());
    testsupport::ScratchDir dir;
    const std::string ramp = writeRamp(dir.file("ramp.png"));
    windowtest::WindowProcess process(STANDIN_PROGRAM, {"window", ramp, "--echo-fields", "--module", TONESCOPE_MODULE},
                                      dir.path(), display);
    ASSERT_GE(process.waitFor("layout val"), 0) << process.output();
    ASSERT_GE(process.waitFor("High: "), 0) << process.output();
    const size_t from = process.lineCount();
    server.stop();
    EXPECT_EQ(process.wait(), 1) << process.output();
    // One message, whatever the frames still drawn before it echoed.
    const std::vector<std::string> said = saidSince(process, from);
    ASSERT_EQ(said.size(), 1u) << process.output();
    EXPECT_EQ(said[0].rfind("standin window: the display closed", 0), 0u) << process.output();
}

// The window destroyed from outside, whatever frame it happens in (idle,
// or while pointer moves are being drawn): one message, status 1, never a
// signal.
TEST(WindowDisplay, DestroyedFromOutsideIsOneMessageAndStatus1) {
    testsupport::ScratchDir dir;
    const std::string ramp = writeRamp(dir.file("ramp.png"));
    for (int round = 0; round < 12; ++round) {
        windowtest::WindowProcess process(STANDIN_PROGRAM,
                                          {"window", ramp, "--echo-fields", "--module", TONESCOPE_MODULE}, dir.path());
        ASSERT_GE(process.waitFor("High: "), 0) << process.output();
        windowtest::Input input;
        ASSERT_TRUE(input.find()) << process.output();
        const Rect area = process.control("area");
        // Moves queued up to the moment the window goes, more each round.
        for (int i = 0; i < round % 4 * 3; ++i) input.move(area.x + 10 + 7 * i, area.y + 40 + round % 2);
        const size_t from = process.lineCount();
        ASSERT_TRUE(input.destroyWindow());
        EXPECT_EQ(process.wait(), 1) << "round " << round << "\n" << process.output();
        // What it said, the echo of the frames drawn meanwhile aside.
        const std::vector<std::string> said = saidSince(process, from);
        ASSERT_EQ(said.size(), 1u) << "round " << round << "\n" << process.output();
        EXPECT_EQ(said[0].rfind("standin window: the display refused a request (", 0), 0u) << said[0];
    }
}

// Files given that do not load: named, the good one still viewed, and the
// exit status 1 as for every command.
TEST(WindowCommand, AFileThatDidNotLoadMakesTheStatus1) {
    testsupport::ScratchDir dir;
    const std::string ramp = writeRamp(dir.file("ramp.png"));
    const std::string corrupt = dir.file("corrupt.exr");
    FILE* file = std::fopen(corrupt.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("not an image\n", file);
    std::fclose(file);
    windowtest::WindowProcess process(
        STANDIN_PROGRAM, {"window", "nope.exr", corrupt, ramp, "--echo-fields", "--module", TONESCOPE_MODULE},
        dir.path());
    ASSERT_GE(process.waitFor("High: 0.499346"), 0) << process.output();
    EXPECT_GE(process.waitFor("nope.exr: cannot be opened"), 0) << process.output();
    EXPECT_GE(process.waitFor("not loaded: " + corrupt), 0) << process.output();
    windowtest::Input input;
    ASSERT_TRUE(input.find());
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(), 1) << process.output();
}

// More errors at start than the log shows at once: those out of sight are
// counted as not seen until the log is scrolled back to them.
TEST(WindowLog, ErrorsOutOfSightAreCountedUntilScrolledTo) {
    testsupport::ScratchDir dir;
    std::vector<std::string> args = {"window"};
    for (int i = 1; i <= 8; ++i) args.push_back("missing" + std::to_string(i) + ".exr");
    args.insert(args.end(), {writeRamp(dir.file("ramp.png")), "--echo-fields", "--module", TONESCOPE_MODULE});
    windowtest::WindowProcess process(STANDIN_PROGRAM, args, dir.path());
    // "log FIRST LAST SIZE UNSEEN": 8 errors, "loaded" and "viewing"; the
    // last four lines are on screen.
    const int shown = process.waitFor("log ");
    ASSERT_GE(shown, 0) << process.output();
    EXPECT_EQ(process.line(static_cast<size_t>(shown)), "log 6 9 10 6") << process.output();
    windowtest::Input input;
    ASSERT_TRUE(input.find());
    const Rect log = process.waitItem("log");
    ASSERT_GT(log.h, 0) << process.output();
    input.move(log.cx(), log.cy());
    input.scroll(5);
    EXPECT_GE(process.waitFor("log 0 3 10 0"), 0) << process.output();
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(), 1) << process.output();
}

// A field's text longer than the field shows in full in a tooltip while the
// pointer rests on it: "Val: " of a bar of 750000 (three channels of
// 250000 black pixels) does not fit.
TEST(WindowTooltips, CutFieldTextShowsInFull) {
    testsupport::ScratchDir dir;
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) {
            const unsigned char v = x < 500 ? 0 : 255;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
    std::string error;
    ASSERT_TRUE(standin::savePng(dir.file("halves.png"), 1000, 500, rgba, &error)) << error;
    windowtest::WindowProcess process(
        STANDIN_PROGRAM, {"window", dir.file("halves.png"), "--echo-fields", "--module", TONESCOPE_MODULE}, dir.path());
    ASSERT_GE(process.waitFor("layout val"), 0) << process.output();
    windowtest::Input input;
    ASSERT_TRUE(input.find());
    const Rect area = process.control("area"), val = process.control("val");
    // Along the left edge of the area to the bar of pixel value 0.
    Fields f;
    for (int x = 0; x < 12 && f.val.size() < 13; ++x) {
        const size_t from = process.lineCount();
        input.move(area.x + x, area.y + 60);
        process.waitFor("pointer ", from);
        f = process.fields();
    }
    ASSERT_EQ(f.val, "750000.000000") << process.output();
    // Pictures with the pointer on the field and beside the panel: only the
    // first shows the tooltip, below right of the pointer.
    std::vector<std::vector<unsigned char>> below;
    for (const Rect& at : {val, Rect{val.x + val.w + 120, val.y, val.w, val.h}}) {
        input.move(at.cx(), at.cy());
        const size_t from = process.lineCount();
        input.key("F12");
        const int shot = process.waitFor("screenshot: ", from);
        ASSERT_GE(shot, 0) << process.output();
        Picture picture;
        ASSERT_TRUE(loadPicture(dir.file(process.line(static_cast<size_t>(shot)).substr(12)), &picture));
        below.push_back(picture.crop(Rect{val.cx() + 30, val.cy() + 6, 60, 12}));
    }
    EXPECT_TRUE(below[0] != below[1]) << "no tooltip over the field";
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(), 0) << process.output();
}

// The layout lines of a window, by control.
std::map<std::string, Rect> layoutOf(windowtest::WindowProcess& process) {
    std::map<std::string, Rect> rects;
    for (const char* role : {"popup", "channel", "options", "area", "zoom", "scale", "selection", "high", "val"})
        rects[role] = process.control(role);
    return rects;
}

// A monitor at 192 dpi (Xft.dpi, as desktops set it): a content scale of 2.
// The window and everything in it are twice as large, and the pointer still
// lands where it points.
TEST(WindowHiDpi, ContentScaleTwoDoublesTheWindowAndInputFollows) {
    testsupport::ScratchDir dir;
    const std::string ramp = writeRamp(dir.file("ramp.png"));
    const std::vector<std::string> args = {"window", ramp, "--echo-fields", "--module", TONESCOPE_MODULE};
    std::map<std::string, Rect> plain;
    {
        windowtest::WindowProcess process(STANDIN_PROGRAM, args, dir.path());
        ASSERT_GE(process.waitFor("panel origin"), 0) << process.output();
        plain = layoutOf(process);
    }
    windowtest::Xvfb server;
    const std::string display = server.start("2560x1600x24");
    ASSERT_FALSE(display.empty());
    const windowtest::XResources resources(display, "Xft.dpi:\t192\n");
    ASSERT_TRUE(resources.ok());
    {
        windowtest::WindowProcess process(STANDIN_PROGRAM, args, dir.path(), display);
        ASSERT_GE(process.waitFor("panel origin"), 0) << process.output();
        for (const auto& [role, r] : layoutOf(process)) {
            EXPECT_EQ(r.x, 2 * plain[role].x) << role;
            EXPECT_EQ(r.y, 2 * plain[role].y) << role;
            EXPECT_EQ(r.w, 2 * plain[role].w) << role;
            EXPECT_EQ(r.h, 2 * plain[role].h) << role;
        }
        windowtest::Input input(display);
        ASSERT_TRUE(input.find());
        const Rect area = process.control("area");
        const Rect origin = process.panelOrigin();
        // Window pixels 2 apart are one panel point apart.
        size_t from = process.lineCount();
        input.move(area.x + 40, area.y + 80);
        EXPECT_GE(process.waitFor("pointer " + std::to_string((area.x + 40 - origin.x) / 2) + " " +
                                      std::to_string((area.y + 80 - origin.y) / 2) + " up",
                                  from),
                  0)
            << process.output();
        from = process.lineCount();
        input.key("F12");
        const int at = process.waitFor("screenshot: ", from);
        ASSERT_GE(at, 0) << process.output();
        Picture picture;
        ASSERT_TRUE(loadPicture(dir.file(process.line(static_cast<size_t>(at)).substr(12)), &picture));
        EXPECT_EQ(picture.width, 2000);  // the window asked for 1000 x 700
        EXPECT_EQ(picture.height, 1400);
        input.key("ctrl+q");
        EXPECT_EQ(process.wait(), 0) << process.output();
    }
}

// Opens a window on `host` with its messages going to a temporary file,
// lets `act` use it, closes it and returns what it wrote.
std::string messagesOf(standin::Host& host, const std::function<void(standin::HostWindow&)>& act) {
    FILE* log = std::tmpfile();
    if (!log) return "no temporary file";
    standin::WindowOptions options;
    options.viewerModule = TONESCOPE_MODULE;
    options.out = log;
    {
        standin::HostWindow window(host, options);
        std::string error;
        if (!window.open(&error)) {
            std::fclose(log);
            return "the window did not open: " + error;
        }
        act(window);
    }
    std::rewind(log);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, log)) out += buffer;
    std::fclose(log);
    return out;
}

// A file dropped again, under another spelling of its path: its entry is
// reloaded and the message says so; no second entry of the same name.
TEST(WindowDrop, AFileAlreadyOpenIsReloaded) {
    testsupport::ScratchDir dir;
    const std::string grey = writeGrey(dir.file("grey.png"), 64);
    standin::Host host;
    const std::string out = messagesOf(host, [&](standin::HostWindow& window) {
        window.dropFiles({grey});
        writeGrey(grey, 192);
        window.dropFiles({dir.path() + "/./grey.png"});
    });
    ASSERT_EQ(host.images().entries().size(), 1u) << out;
    EXPECT_FLOAT_EQ(host.images().image(host.images().entries()[0])->rgba[0], 192.0f / 255.0f);
    EXPECT_NE(out.find("reloaded " + grey + " (" + dir.path() + "/./grey.png is already open)"), std::string::npos)
        << out;
}

// Selectors in dropped and opened paths: each part its own entry, the same
// part again reloaded in its entry.
TEST(WindowDrop, SelectorsChooseParts) {
    testsupport::ScratchDir dir;
    const std::string parts = dir.file("parts.exr");
    writeTwoParts(parts, 0.25f, 0.75f);
    standin::Host host;
    const std::string out = messagesOf(host, [&](standin::HostWindow& window) {
        window.dropFiles({parts + "#1", parts + "#0", parts + "#1", parts + "#9"});
    });
    const std::vector<ImageEntry> entries = host.images().entries();
    ASSERT_EQ(entries.size(), 2u) << out;
    EXPECT_FLOAT_EQ(host.images().image(entries[0])->rgba[0], 0.75f);
    EXPECT_FLOAT_EQ(host.images().image(entries[1])->rgba[0], 0.25f);
    EXPECT_NE(out.find("reloaded " + parts + "#1 (" + parts + "#1 is already open)"), std::string::npos) << out;
    EXPECT_NE(out.find("not loaded: " + parts + "#9"), std::string::npos) << out;
}

// Files dropped onto the window, through its drop entry point: each bad one
// is a message, and the good ones still load.
TEST(WindowDrop, BadFilesAreMessagesAndGoodOnesLoad) {
    testsupport::ScratchDir dir;
    const std::string good = writeRamp(dir.file("ramp.png"));
    const std::string text = dir.file("notes.png");
    FILE* file = std::fopen(text.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("not an image\n", file);
    std::fclose(file);
    standin::Host host;
    const std::string out = messagesOf(host, [&](standin::HostWindow& window) {
        window.dropFiles({dir.path(), text, dir.file("missing.exr"), good});
        window.drawFrame();
    });
    ASSERT_EQ(host.images().entries().size(), 1u) << out;
    EXPECT_STREQ(host.images().name(host.images().entries()[0]), "ramp.png");
    EXPECT_NE(out.find(dir.path() + ": a folder, not an image file"), std::string::npos) << out;
    EXPECT_NE(out.find("not loaded: " + text), std::string::npos) << out;
    EXPECT_NE(out.find("missing.exr: cannot be opened"), std::string::npos) << out;
    EXPECT_NE(out.find("loaded " + good), std::string::npos) << out;
}

}  // namespace
