// `standin window` under a real X server, driven by real pointer and key
// events: each interaction is checked through what the program shows, the
// four fields it echoes after every change and the pixels of its F12
// picture.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <set>

#include "host/imageio/image_files.h"
#include "host/imageio/png_files.h"
#include "host/services/host.h"
#include "host/window/host_window.h"
#include "tests/support/host_test_support.h"
#include "tests/window/window_test_support.h"

namespace {

using windowtest::Fields;
using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

// A 256 x 8 grey ramp, 0 to 255 left to right: High 1, Low 0, bars across
// the whole unit range.
std::string writeRamp(const std::string& path) {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x) rgba.insert(rgba.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(x / 2), static_cast<unsigned char>(255 - x), 255});
    std::string error;
    EXPECT_TRUE(standin::savePng(path, 256, 8, rgba, &error)) << error;
    return path;
}

// A uniform grey image, written to a temporary name and renamed into
// place, as renderers write their files.
std::string writeGrey(const std::string& path, int grey) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 16 * 8; ++i)
        rgba.insert(rgba.end(), {static_cast<unsigned char>(grey), static_cast<unsigned char>(grey), static_cast<unsigned char>(grey), 255});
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
        for (int c = 0; c < 3; ++c) picture->rgb.push_back(static_cast<unsigned char>(std::lround(image.rgba[i + c] * 255.0f)));
    return true;
}

// One window session: a scratch folder with a ramp and a grey image, the
// program started on them, its layout known and its window found.
class WindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        ramp_ = writeRamp(dir_.file("ramp.png"));
        grey_ = writeGrey(dir_.file("grey.png"), 128);
        process_ = std::make_unique<windowtest::WindowProcess>(
            STANDIN_PROGRAM, std::vector<std::string>{"window", ramp_, grey_, "--echo-fields", "--module", TONESCOPE_MODULE},
            dir_.path());
        ASSERT_GE(process_->waitFor("layout val"), 0) << process_->output();
        Fields f;
        ASSERT_TRUE(process_->waitFields(0, [](const Fields& f) { return f.high != "-"; }, &f)) << process_->output();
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
    const Rect popup = process_->control("popup");
    const size_t from = process_->lineCount();
    input_.click(popup.cx(), popup.cy());
    ASSERT_GE(process_->waitFor("popup: none | ramp.png | grey.png", from), 0) << process_->output();
    // Items below the popup: "none", ramp.png, grey.png, 17 pixels apart.
    input_.click(popup.x + 30, popup.y + popup.h + 8 + 2 * 17 + 6);
    Fields f;
    EXPECT_TRUE(process_->waitFields(from, [](const Fields& f) { return f.high == "0.501961"; }, &f))
        << process_->output();
}

TEST_F(WindowSession, EachChannelHighlightsItsOwnBars) {
    const Rect channel = process_->control("channel");
    // Radio items: BW, R, G, B; box, spacing, text, gap between items.
    const int itemX[] = {0, 45, 83, 121};
    std::set<std::vector<unsigned char>> areas;
    for (int item : {1, 2, 3, 0}) {
        input_.click(channel.x + itemX[item] + 9, channel.cy());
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
    EXPECT_GE(process_->waitFor("info: ", from), 0) << process_->output();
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
    ASSERT_GE(process_->waitFor("reloaded ", from, "ramp.png"), 0) << process_->output();
    Fields f;
    EXPECT_TRUE(process_->waitFields(from, [](const Fields& f) { return f.low == "0.250980"; }, &f))
        << process_->output();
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

TEST(WindowCommand, WithoutADisplaySaysSoAndExits2) {
    testsupport::RunResult result =
        testsupport::run("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(STANDIN_PROGRAM) + " window");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, std::string(standin::kNoDisplayMessage) + "\n");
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
    FILE* log = std::tmpfile();
    ASSERT_TRUE(log);
    standin::Host host;
    standin::WindowOptions options;
    options.viewerModule = TONESCOPE_MODULE;
    options.out = log;
    {
        standin::HostWindow window(host, options);
        std::string error;
        ASSERT_TRUE(window.open(&error)) << error;
        window.dropFiles({dir.path(), text, dir.file("missing.exr"), good});
        window.drawFrame();
    }
    ASSERT_EQ(host.images().entries().size(), 1u);
    EXPECT_STREQ(host.images().name(host.images().entries()[0]), "ramp.png");
    std::rewind(log);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, log)) out += buffer;
    std::fclose(log);
    EXPECT_NE(out.find(dir.path() + ": a folder, not an image file"), std::string::npos) << out;
    EXPECT_NE(out.find("not loaded: " + text), std::string::npos) << out;
    EXPECT_NE(out.find("missing.exr: cannot be opened"), std::string::npos) << out;
    EXPECT_NE(out.find("loaded " + good), std::string::npos) << out;
}

}  // namespace
