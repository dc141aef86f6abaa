// The image view of `standin window` under a real X server with real
// input: the colours of known floats in the F12 picture, the stored floats
// read out under the pointer, zoom about the pointer, a stretch marked in
// the histogram lit up in the picture, and the image list's clicks picking
// in the viewer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "host/imageio/image_files.h"
#include "host/window/image_tiles.h"
#include "tests/support/host_test_support.h"
#include "tests/window/window_test_support.h"
#include "tests/window/x_resources.h"

namespace {

using windowtest::Fields;
using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 4 x 4 image of hand-picked floats: ordinary values, values above 1, a
// negative, NaN and both infinities.
const float kKnown[16][4] = {
    {0.0f, 0.0f, 0.0f, 1.0f},   {0.18f, 0.18f, 0.18f, 1.0f}, {0.5f, 0.25f, 0.125f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f},
    {2.0f, 0.75f, 0.05f, 1.0f}, {0.01f, 0.02f, 0.03f, 1.0f}, {-0.5f, 0.3f, 0.3f, 1.0f},   {kNan, 0.5f, 0.5f, 1.0f},
    {kInf, 0.2f, 0.2f, 1.0f},   {-kInf, 0.1f, 0.1f, 1.0f},   {0.4f, 0.6f, 0.8f, 0.25f},   {0.001f, 0.9f, 0.3f, 1.0f},
    {3.5f, 0.12f, 0.7f, 1.0f},  {0.33f, 0.66f, 0.99f, 1.0f}, {0.07f, 0.07f, 0.45f, 1.0f}, {0.6f, 0.0f, 0.35f, 1.0f},
};

standin::FloatImage knownImage() {
    standin::FloatImage image;
    image.width = 4;
    image.height = 4;
    for (const auto& p : kKnown) image.rgba.insert(image.rgba.end(), p, p + 4);
    return image;
}

std::string writeExr(const std::string& path, const standin::FloatImage& image) {
    std::string error;
    EXPECT_TRUE(standin::writeExrFile(path, image, &error)) << error;
    return path;
}

// A 64 x 48 image of smooth gradients with a little noise in each channel,
// every value at least 0.05 so that a dimmed pixel differs from a lit one.
standin::FloatImage gradientImage() {
    standin::FloatImage image;
    image.width = 64;
    image.height = 48;
    unsigned seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) & 0xff) / 255.0f * 0.1f;
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.rgba.insert(image.rgba.end(), {0.05f + x / 70.0f + noise(), 0.05f + y / 50.0f + noise(),
                                                 0.05f + (x + y) / 120.0f + noise(), 1.0f});
    return image;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<int> rgb;
    const int* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// What the view should show for a pixel: its class's colour, or the
// encoding of its exposed value.
std::vector<int> expectedColour(const float* p, float exposure, bool gamma) {
    using standin::PixelClass;
    const PixelClass kind = standin::pixelClass(p);
    const standin::SpecialColour special = kind == PixelClass::Nan      ? standin::kNanColour
                                           : kind == PixelClass::PosInf ? standin::kPosInfColour
                                           : kind == PixelClass::NegInf ? standin::kNegInfColour
                                                                        : standin::kNegativeColour;
    if (kind != PixelClass::Finite) return {special.r, special.g, special.b};
    std::vector<int> colour;
    for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(p[c] * std::exp2(exposure), 0.0f, 1.0f);
        const float encoded = gamma ? std::pow(v, 1.0f / 2.2f) : standin::srgbEncode(v);
        colour.push_back(static_cast<int>(std::lround(encoded * 255.0f)));
    }
    return colour;
}

// One window on images written to a scratch folder, its view found.
class ViewSession : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& images, const std::string& tileSide = "") {
        if (!tileSide.empty()) ::setenv("STANDIN_VIEW_TILE_SIDE", tileSide.c_str(), 1);
        std::vector<std::string> args = {"window", "--echo-fields", "--module", TONESCOPE_MODULE};
        args.insert(args.end(), images.begin(), images.end());
        process_ = std::make_unique<windowtest::WindowProcess>(STANDIN_PROGRAM, args, dir_.path());
        ::unsetenv("STANDIN_VIEW_TILE_SIDE");
        ASSERT_GE(process_->waitFor("layout val"), 0) << process_->output();
        ASSERT_TRUE(input_.find()) << "the window is not on the display";
        view_ = process_->waitItem("image-view");
        ASSERT_GT(view_.w, 0) << process_->output();
    }

    void TearDown() override {
        if (!process_) return;
        input_.key("ctrl+q");
        EXPECT_EQ(process_->wait(), 0) << process_->output();
    }

    // Where the whole image lies now, in window pixels.
    Rect imageRect(size_t from = 0) {
        Rect r;
        for (size_t i = process_->lineCount(); i > from; --i) {
            std::istringstream in(process_->line(i - 1));
            std::string word, name;
            if (in >> word >> name >> r.x >> r.y >> r.w >> r.h && word == "item" && name == "view-image") return r;
        }
        return Rect{};
    }

    // A key over the view; waits for the settings line it leads to.
    void viewKey(const std::string& key, const std::string& settings) {
        const size_t from = process_->lineCount();
        input_.move(view_.x + 5, view_.y + 5);
        input_.key(key);
        ASSERT_GE(process_->waitFor("view " + settings, from), 0) << process_->output();
    }

    Picture screenshot() {
        const size_t from = process_->lineCount();
        input_.key("F12");
        Picture picture;
        const int at = process_->waitFor("screenshot: ", from);
        EXPECT_GE(at, 0) << process_->output();
        if (at < 0) return picture;
        standin::FloatImage image;
        std::string error;
        EXPECT_TRUE(
            standin::readImageFile(dir_.file(process_->line(static_cast<size_t>(at)).substr(12)), &image, &error))
            << error;
        picture.width = image.width;
        picture.height = image.height;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(static_cast<int>(std::lround(image.rgba[i + c] * 255.0f)));
        return picture;
    }

    // Moves the pointer to (x, y), somewhere it was not; the image pixel
    // and floats it echoes.
    std::vector<std::string> pointAt(int x, int y, size_t from) {
        input_.move(x, y);
        const int at = process_->waitFor("pixel ", from);
        EXPECT_GE(at, 0) << process_->output();
        std::istringstream in(process_->line(static_cast<size_t>(std::max(at, 0))));
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        return words;
    }

    testsupport::ScratchDir dir_;
    std::unique_ptr<windowtest::WindowProcess> process_;
    windowtest::Input input_;
    Rect view_;
};

// The F12 picture of the 4 x 4 known floats at exposure 0 and +1, sRGB and
// gamma 2.2: each pixel's colour within 1 in 255 of the encoding of its
// exposed value, each special value in its own colour; the same drawn in
// tiles of 3 x 3 pixels.
TEST_F(ViewSession, KnownFloatsShowTheirEncodedValues) {
    start({writeExr(dir_.file("known.exr"), knownImage())}, "3");
    const struct {
        const char* key;  // pressed over the view first
        const char* settings;
        float exposure;
        bool gamma;
    } cases[] = {
        {"", "exposure 0 offset 0 transform sRGB", 0.0f, false},
        {"e", "exposure 0.5 offset 0 transform sRGB", 0.5f, false},
        {"e", "exposure 1 offset 0 transform sRGB", 1.0f, false},
        {"t", "exposure 1 offset 0 transform gamma", 1.0f, true},
        {"0", "exposure 0 offset 0 transform gamma", 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        if (*c.key)
            viewKey(c.key, c.settings);
        else
            ASSERT_GE(process_->waitFor("view " + std::string(c.settings)), 0) << process_->output();
        const Rect image = imageRect();
        ASSERT_GT(image.w, 100) << process_->output();
        const Picture picture = screenshot();
        ASSERT_GT(picture.width, 0);
        for (int i = 0; i < 16; ++i) {
            // Each pixel's lower right corner: its values are written above.
            const int x = image.x + (i % 4 + 1) * image.w / 4 - 4, y = image.y + (i / 4 + 1) * image.h / 4 - 4;
            const std::vector<int> expected = expectedColour(kKnown[i], c.exposure, c.gamma);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(picture.at(x, y)[ch], expected[ch], 1) << "pixel " << i << " channel " << ch;
        }
    }
}

// An image of one pixel and one of NaN only: shown, the NaN in its colour.
TEST_F(ViewSession, OnePixelAndNanOnlyImagesAreShown) {
    standin::FloatImage one;
    one.width = one.height = 1;
    one.rgba = {0.5f, 0.5f, 0.5f, 1.0f};
    standin::FloatImage nan;
    nan.width = 3;
    nan.height = 2;
    nan.rgba.assign(24, kNan);
    start({writeExr(dir_.file("one.exr"), one), writeExr(dir_.file("nan.exr"), nan)});
    const int grey = static_cast<int>(std::lround(standin::srgbEncode(0.5f) * 255.0f));
    Picture picture = screenshot();
    Rect image = imageRect();
    ASSERT_GT(image.w, 0);
    EXPECT_NEAR(picture.at(image.x + image.w - 3, image.y + image.h - 3)[1], grey, 1);
    const size_t from = process_->lineCount();
    const Rect entry = process_->waitItem("Images/nan.exr");
    input_.click(entry.cx(), entry.cy());
    ASSERT_GE(process_->waitFor("view image nan.exr", from), 0) << process_->output();
    picture = screenshot();
    image = imageRect(from);
    ASSERT_GT(image.w, 0);
    const int* shown = picture.at(image.x + image.w - 3, image.y + image.h - 3);
    EXPECT_EQ((std::vector<int>{shown[0], shown[1], shown[2]}),
              (std::vector<int>{standin::kNanColour.r, standin::kNanColour.g, standin::kNanColour.b}));
}

// The pointer over a pixel echoes exactly its stored floats; the wheel
// zooms about the pointer, which stays over the same pixel.
TEST_F(ViewSession, PointerReadsStoredFloatsAndZoomKeepsThePixel) {
    start({writeExr(dir_.file("known.exr"), knownImage())});
    ASSERT_GE(process_->waitFor("item view-image"), 0) << process_->output();
    const Rect image = imageRect();
    for (int i : {0, 2, 6, 7, 8, 9, 10, 12}) {
        const int x = image.x + (i % 4) * image.w / 4 + image.w / 8, y = image.y + (i / 4) * image.h / 4 + image.h / 8;
        const std::vector<std::string> words = pointAt(x, y, process_->lineCount());
        ASSERT_EQ(words.size(), 7u);
        EXPECT_EQ(words[1], std::to_string(i % 4));
        EXPECT_EQ(words[2], std::to_string(i / 4));
        for (int c = 0; c < 4; ++c) {
            const float read = std::strtof(words[3 + c].c_str(), nullptr);
            if (std::isnan(kKnown[i][c]))
                EXPECT_TRUE(std::isnan(read)) << words[3 + c];
            else
                EXPECT_EQ(read, kKnown[i][c]) << "pixel " << i << " channel " << c;
        }
    }
    // Zoom in and out about points off the image's centre.
    int step = 0;
    for (const auto& [i, button] : {std::pair<int, int>{5, 4}, {5, 4}, {10, 4}, {10, 5}, {0, 5}}) {
        const int x = image.x + (i % 4) * image.w / 4 + image.w / 8 + 3 + step++,
                  y = image.y + (i / 4) * image.h / 4 + image.h / 8 - 2;
        size_t from = process_->lineCount();
        const std::vector<std::string> before = pointAt(x, y, from);
        from = process_->lineCount();
        ASSERT_EQ(windowtest::shell("xdotool click " + std::to_string(button)), 0);
        ASSERT_GE(process_->waitFor("view exposure", from, " zoom "), 0) << process_->output();
        const int at = process_->waitFor("pixel ", from);
        ASSERT_GE(at, 0) << process_->output();
        EXPECT_EQ(process_->line(static_cast<size_t>(at)), "pixel " + before[1] + " " + before[2] + " " + before[3] +
                                                               " " + before[4] + " " + before[5] + " " + before[6]);
    }
}

// A stretch marked in the histogram (press, drag, release in its area)
// lights up exactly the pixels a count over the image selects, in the
// channel chosen (BW: any of R, G, B); "Reset" lets it go.
TEST_F(ViewSession, MarkedStretchLightsUpExactlyItsPixels) {
    const standin::FloatImage gradient = gradientImage();
    start({writeExr(dir_.file("gradient.exr"), gradient)});
    const size_t shown = process_->lineCount();
    viewKey("1", "exposure 0 offset 0 transform sRGB zoom 1");
    ASSERT_GE(process_->waitFor("item view-image ", shown, " 64 48"), 0) << process_->output();
    const Rect image = imageRect();
    ASSERT_EQ(image.w, gradient.width) << process_->output();
    const Picture plain = screenshot();
    const Rect area = process_->control("area");
    for (const char* channel : {"BW", "R", "B"}) {
        SCOPED_TRACE(channel);
        const Rect choice = process_->waitItem(std::string("channel/") + channel);
        ASSERT_GT(choice.w, 0);
        input_.click(choice.cx(), choice.cy());
        size_t from = process_->lineCount();
        input_.move(area.x + area.w * 3 / 10, area.cy());
        input_.down();
        input_.move(area.x + area.w * 4 / 10, area.cy());
        input_.move(area.x + area.w * 5 / 10, area.cy());
        input_.up();
        const int at = process_->waitFor("band ", from, ".");
        ASSERT_GE(at, 0) << process_->output();
        std::istringstream in(process_->line(static_cast<size_t>(at)).substr(5));
        int which = -1;
        double low = 0.0, high = 0.0;
        ASSERT_TRUE(in >> which >> low >> high);
        int expected = 0;
        for (size_t i = 0; i < gradient.rgba.size(); i += 4) {
            bool in = false;
            for (int c = 0; c < 3; ++c) {
                const double v = std::max(0.0, static_cast<double>(gradient.rgba[i + c]));
                in |= (which == 0 || which == c + 1) && v >= low && v <= high;
            }
            expected += in;
        }
        ASSERT_GT(expected, 0);
        ASSERT_LT(expected, gradient.width * gradient.height);
        const Picture marked = screenshot();
        int lit = 0;
        for (int y = image.y; y < image.y + image.h; ++y)
            for (int x = image.x; x < image.x + image.w; ++x)
                lit += std::equal(plain.at(x, y), plain.at(x, y) + 3, marked.at(x, y));
        EXPECT_EQ(lit, expected) << "band " << low << " .. " << high;
        from = process_->lineCount();
        const Rect reset = process_->control("reset");
        input_.click(reset.cx(), reset.cy());
        ASSERT_GE(process_->waitFor("band none", from), 0) << process_->output();
    }
}

// A click on an image list entry picks it in the viewer: High and the view
// follow; a newly opened image is shown too.
TEST_F(ViewSession, ImageListClickPicksInTheViewer) {
    standin::FloatImage grey = knownImage();
    for (float& v : grey.rgba) v = 0.25f;
    start({writeExr(dir_.file("known.exr"), knownImage()), writeExr(dir_.file("grey.exr"), grey)});
    ASSERT_GE(process_->waitFor("view image known.exr"), 0) << process_->output();
    size_t from = process_->lineCount();
    const Rect entry = process_->waitItem("Images/grey.exr");
    ASSERT_GT(entry.w, 0) << process_->output();
    input_.click(entry.cx(), entry.cy());
    ASSERT_GE(process_->waitFor("view image grey.exr", from), 0) << process_->output();
    Fields f;
    EXPECT_TRUE(process_->waitFields(
        from, [](const Fields& f) { return f.high == "0.250000"; }, &f))
        << process_->output();
}

// Files opened once the window is up are decoded on a worker thread: a
// file that fails there is named and the list keeps what it had; a good
// one loads and is shown, picked in the viewer.
TEST_F(ViewSession, OpenedFilesLoadInTheBackgroundAndFailuresAreNamed) {
    const std::string known = writeExr(dir_.file("known.exr"), knownImage());
    const std::string broken = dir_.file("broken.exr");
    {
        // An OpenEXR header cut short.
        const std::string bytes = "\x76\x2f\x31\x01\x02\x00\x00\x00channels";
        FILE* file = std::fopen(broken.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    standin::FloatImage grey = knownImage();
    for (float& v : grey.rgba) v = 0.75f;
    const std::string good = writeExr(dir_.file("grey.exr"), grey);
    for (const std::string& path : {broken, good}) {
        SCOPED_TRACE(path);
        start({known});
        const size_t from = process_->lineCount();
        const Rect menu = process_->waitItem("File");
        input_.click(menu.cx(), menu.cy());
        const Rect item = process_->waitItem("File/Open...", from);
        ASSERT_GT(item.w, 0) << process_->output();
        input_.click(item.cx(), item.cy());
        ASSERT_GT(process_->waitItem("Open image/path", from).w, 0) << process_->output();
        input_.type(path);
        input_.key("Return");
        if (path == broken) {
            ASSERT_GE(process_->waitFor("not loaded: " + broken, from), 0) << process_->output();
        } else {
            ASSERT_GE(process_->waitFor("loaded " + good, from), 0) << process_->output();
            ASSERT_GE(process_->waitFor("view image grey.exr", from), 0) << process_->output();
            Fields f;
            EXPECT_TRUE(process_->waitFields(
                from, [](const Fields& f) { return f.high == "0.750000"; }, &f))
                << process_->output();
        }
        EXPECT_GT(process_->waitItem("Images/known.exr").w, 0) << "the list lost an image\n" << process_->output();
        input_.key("ctrl+q");
        // A file that did not load makes the status 1.
        EXPECT_EQ(process_->wait(), path == broken ? 1 : 0) << process_->output();
        process_.reset();
    }
}

}  // namespace

namespace {

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The latest place echoed for every item whose name starts with `prefix`.
std::map<std::string, Rect> placesOf(windowtest::WindowProcess& process, const std::string& prefix) {
    std::map<std::string, Rect> places;
    for (size_t i = 0; i < process.lineCount(); ++i) {
        std::istringstream in(process.line(i));
        std::string word, name;
        Rect r;
        if (in >> word >> name >> r.x >> r.y >> r.w >> r.h && word == "item" && name.rfind(prefix, 0) == 0)
            places[name] = r;
    }
    return places;
}

// Panels, view, image list and messages side by side at every window size
// down to 640 x 480, a second viewer's panel too: none covers another and
// each lies inside the window.
TEST(ViewLayout, NothingOverlapsAtAnySize) {
    testsupport::ScratchDir dir;
    const std::string image = writeExr(dir.file("known.exr"), knownImage());
    for (const auto& [width, height, viewers] :
         {std::tuple<int, int, int>{640, 480, 1}, {800, 600, 1}, {1280, 780, 2}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        windowtest::WindowProcess process(
            STANDIN_PROGRAM, {"window", image, "--size", size, "--echo-fields", "--module", TONESCOPE_MODULE},
            dir.path());
        windowtest::Input input;
        ASSERT_GE(process.waitFor("item layout-panel-0"), 0) << process.output();
        ASSERT_TRUE(input.find());
        if (viewers == 2) {
            size_t from = process.lineCount();
            const Rect menu = process.waitItem("Viewer");
            input.click(menu.cx(), menu.cy());
            const Rect item = process.waitItem("Viewer/New viewer", from);
            input.click(item.cx(), item.cy());
            ASSERT_GE(process.waitFor("item layout-panel-1", from), 0) << process.output();
            // The list moves once the column has no room left for it.
            process.waitFor("item layout-list", from);
        }
        const std::map<std::string, Rect> places = placesOf(process, "layout-");
        ASSERT_EQ(places.size(), 3u + viewers) << process.output();
        for (auto a = places.begin(); a != places.end(); ++a) {
            const Rect& r = a->second;
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= width && r.y + r.h <= height)
                << a->first << " " << r.x << " " << r.y << " " << r.w << " " << r.h;
            for (auto b = std::next(a); b != places.end(); ++b)
                EXPECT_FALSE(overlap(r, b->second)) << a->first << " covers " << b->first;
        }
        input.key("ctrl+q");
        EXPECT_EQ(process.wait(), 0) << process.output();
    }
}

// With a content scale of 2 (Xft.dpi 192) on a 1600 x 1000 screen, the
// window asked for at 1000 x 700 opens no larger than the screen.
TEST(ViewLayout, WindowFitsTheScreen) {
    testsupport::ScratchDir dir;
    windowtest::Xvfb server;
    const std::string display = server.start("1600x1000x24");
    ASSERT_FALSE(display.empty());
    const windowtest::XResources resources(display, "Xft.dpi:\t192\n");
    ASSERT_TRUE(resources.ok());
    windowtest::WindowProcess process(STANDIN_PROGRAM, {"window", "--echo-fields", "--module", TONESCOPE_MODULE},
                                      dir.path(), display);
    windowtest::Input input(display);
    ASSERT_GE(process.waitFor("item layout-view"), 0) << process.output();
    ASSERT_TRUE(input.find());
    const int at = [&] {
        input.key("F12");
        return process.waitFor("screenshot: ");
    }();
    ASSERT_GE(at, 0) << process.output();
    standin::FloatImage picture;
    std::string error;
    ASSERT_TRUE(standin::readImageFile(dir.file(process.line(static_cast<size_t>(at)).substr(12)), &picture, &error));
    EXPECT_LE(picture.width, 1600);
    EXPECT_LE(picture.height, 1000);
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(), 0) << process.output();
}

}  // namespace
