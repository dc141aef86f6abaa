// The window's room for the view under a real X server with real input:
// the bars between the parts dragged with the pointer, and an image of
// 16384 x 16384 pixels (larger than one texture of the software OpenGL
// allows) loaded, shown in tiles and read out under the pointer.
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "tests/support/host_test_support.h"
#include "tests/window/window_test_support.h"

namespace {

using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The latest place echoed for `name` after line `from`; empty when none.
Rect latestItem(windowtest::WindowProcess& process, const std::string& name, size_t from = 0) {
    for (size_t i = process.lineCount(); i > from; --i) {
        std::istringstream in(process.line(i - 1));
        std::string word, item;
        Rect r;
        if (in >> word >> item >> r.x >> r.y >> r.w >> r.h && word == "item" && item == name) return r;
    }
    return Rect{};
}

// Waits for `name` to be echoed after line `from` at a place `accept`s.
template <typename Accept>
Rect waitPlace(windowtest::WindowProcess& process, const std::string& name, size_t from, Accept accept) {
    for (size_t at = from;;) {
        const int found = process.waitFor("item " + name + " ", at);
        if (found < 0) return Rect{};
        const Rect r = latestItem(process, name, static_cast<size_t>(found));
        if (accept(r)) return r;
        at = static_cast<size_t>(found) + 1;
    }
}

// Presses on the middle of `bar`, drags it by (dx, dy) in a few moves and lets go.
void dragBar(windowtest::Input& input, const Rect& bar, int dx, int dy) {
    input.move(bar.cx(), bar.cy());
    input.down();
    for (int step = 1; step <= 4; ++step) input.move(bar.cx() + dx * step / 4, bar.cy() + dy * step / 4);
    input.up();
}

std::string writeTinyExr(const std::string& path) {
    const Imf::Rgba pixels[4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1, 1, 1, 1}, {0, 0, 0, 1}, {2, 2, 2, 1}};
    Imf::RgbaOutputFile file(path.c_str(), 2, 2, Imf::WRITE_RGBA);
    file.setFrameBuffer(pixels, 1, 2);
    file.writePixels(2);
    return path;
}

// The column's bar widens the column (and the list in it) and narrows the
// view by as much as it is dragged; the bar above the log makes the log
// taller and the view shorter; nothing covers anything else after either.
TEST(ViewRoom, DraggedBarsMoveTheEdgesBetweenTheParts) {
    testsupport::ScratchDir dir;
    windowtest::WindowProcess process(STANDIN_PROGRAM,
                                      {"window", writeTinyExr(dir.file("tiny.exr")), "--size", "1000x700",
                                       "--echo-fields", "--module", TONESCOPE_MODULE},
                                      dir.path());
    windowtest::Input input;
    ASSERT_GE(process.waitFor("item split-log"), 0) << process.output();
    ASSERT_GE(process.waitFor("item log "), 0) << process.output();
    ASSERT_TRUE(input.find());
    const Rect view = latestItem(process, "image-view"), list = latestItem(process, "layout-list");
    const Rect column = latestItem(process, "split-column");
    ASSERT_GT(column.h, 0) << process.output();

    size_t from = process.lineCount();
    dragBar(input, column, 120, 0);
    const Rect narrower = waitPlace(process, "image-view", from, [&](const Rect& r) { return r.x == view.x + 120; });
    EXPECT_EQ(narrower.w, view.w - 120) << process.output();
    EXPECT_EQ(latestItem(process, "layout-list").w, list.w + 120);

    const Rect log = latestItem(process, "log"), logBar = latestItem(process, "split-log");
    from = process.lineCount();
    dragBar(input, logBar, 0, -80);
    // The strip grows with the log, a frame later; the view then ends above it.
    const Rect taller = waitPlace(process, "log", from, [&](const Rect& r) { return r.y == log.y - 80; });
    EXPECT_EQ(taller.h, log.h + 80) << process.output();
    const Rect shorter = waitPlace(process, "image-view", from, [&](const Rect& r) { return r.h == narrower.h - 80; });
    EXPECT_EQ(shorter.x, narrower.x) << process.output();

    std::map<std::string, Rect> places;
    for (const char* name :
         {"layout-view", "layout-list", "layout-strip", "layout-panel-0", "split-column", "split-log"})
        places[name] = latestItem(process, name);
    for (auto a = places.begin(); a != places.end(); ++a) {
        EXPECT_GT(a->second.w, 0) << a->first;
        for (auto b = std::next(a); b != places.end(); ++b)
            EXPECT_FALSE(overlap(a->second, b->second)) << a->first << " covers " << b->first;
    }
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(), 0) << process.output();
}

// A 16384 x 16384 OpenEXR of whole numbers that compress well: R is
// x / 1024, G is y / 1024 (rounded down), B one half, A one. The rows of
// each band of 1024 are alike, so each band is written from one row.
constexpr int kHugeSide = 16384;
constexpr int kHugeBand = 1024;

std::string writeHugeExr(const std::string& path) {
    Imf::RgbaOutputFile file(
        path.c_str(),
        Imf::Header(kHugeSide, kHugeSide, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::RLE_COMPRESSION),
        Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> row(kHugeSide);
    for (int y0 = 0; y0 < kHugeSide; y0 += kHugeBand) {
        for (int x = 0; x < kHugeSide; ++x)
            row[static_cast<size_t>(x)] =
                Imf::Rgba(static_cast<float>(x / kHugeBand), static_cast<float>(y0 / kHugeBand), 0.5f, 1.0f);
        // A row stride of 0: every row of the band reads the same pixels.
        file.setFrameBuffer(row.data(), 1, 0);
        file.writePixels(kHugeBand);
    }
    return path;
}

// Loaded and shown in tiles; the pointer at two places reads the pixel
// under it with its stored values; the window still answers a key.
TEST(ViewRoom, An16kImageIsShownInTilesAndReadOut) {
    testsupport::ScratchDir dir;
    const std::string path = writeHugeExr(dir.file("huge.exr"));
    windowtest::WindowProcess process(
        STANDIN_PROGRAM, {"window", path, "--size", "1000x700", "--echo-fields", "--module", TONESCOPE_MODULE},
        dir.path());
    windowtest::Input input;
    constexpr int kLoadSeconds = 240;
    ASSERT_GE(process.waitFor("item view-image ", 0, "", kLoadSeconds), 0) << process.output();
    ASSERT_TRUE(input.find());
    // More than one texture: 4096 pixels a side at most, fewer where the driver allows less.
    const int tiles = process.waitFor("view tiles ");
    ASSERT_GE(tiles, 0) << process.output();
    EXPECT_GE(std::stoi(process.line(static_cast<size_t>(tiles)).substr(11)), 16);
    const Rect image = latestItem(process, "view-image");
    ASSERT_GT(image.w, 100) << process.output();
    // Image pixels a screen pixel covers, and so how far off the pointer's pixel may be.
    const double perScreen = static_cast<double>(kHugeSide) / image.w;
    for (const auto& [fx, fy] : {std::pair<double, double>{0.2, 0.3}, {0.8, 0.65}}) {
        const int x = image.x + static_cast<int>(image.w * fx), y = image.y + static_cast<int>(image.h * fy);
        size_t from = process.lineCount();
        input.move(x, y);
        // A frame drawn before the move may still echo the pixel under the
        // pointer where it was: the readout of the new place is awaited.
        int px = -1, py = -1;
        float r = 0, g = 0, b = 0, a = 0;
        bool there = false;
        for (int at; !there && (at = process.waitFor("pixel ", from)) >= 0; from = static_cast<size_t>(at) + 1) {
            std::istringstream in(process.line(static_cast<size_t>(at)).substr(6));
            ASSERT_TRUE(in >> px >> py >> r >> g >> b >> a) << process.line(static_cast<size_t>(at));
            there = std::abs(px - (x - image.x) * perScreen) <= perScreen + 1 &&
                    std::abs(py - (y - image.y) * perScreen) <= perScreen + 1;
        }
        ASSERT_TRUE(there) << "no readout of the pixel at " << fx << ", " << fy << "\n" << process.output();
        EXPECT_EQ(r, static_cast<float>(px / kHugeBand));
        EXPECT_EQ(g, static_cast<float>(py / kHugeBand));
        EXPECT_EQ(b, 0.5f);
        EXPECT_EQ(a, 1.0f);
    }
    const size_t from = process.lineCount();
    input.key("e");
    EXPECT_GE(process.waitFor("view exposure 0.5 ", from), 0) << process.output();
    input.key("ctrl+q");
    EXPECT_EQ(process.wait(kLoadSeconds), 0) << process.output();
}

}  // namespace
