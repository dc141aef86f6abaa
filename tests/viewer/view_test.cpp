// Drawing, navigation, pointer readout and the options' effects on the view,
// with the viewer's code linked in and every OpenGL call recorded.
#include <GL/gl.h>

#include <cmath>
#include <type_traits>

#include "host/imageio/image_files.h"
#include "tests/viewer/core_support.h"
#include "tests/viewer/gl_recorder.h"

namespace {

using testsupport::uniformImage;
using viewertest::impl;
using viewertest::ViewerCore;

class ViewerView : public ViewerCore {
protected:
    void draw() {
        glrecord::clear();
        host.panels().redraw(impl(gViewer.controls.glArea));
    }
    // A 2 x 2 image of (0.5, 0.25, 0): red bin 128, green 64, blue 0, four each;
    // the fit gives yScale 256 / 4 = 64.
    ImageEntry pickStandard() { return pick("standard", uniformImage(2, 2, 0.5f, 0.25f, 0.0f)); }
    void point(int x, bool held) { host.panels().pointerMove(*impl(gViewer.controls.glArea).panel, x, 0, held); }
    std::string pos() { return field(gViewer.controls.posField); }
    std::string val() { return field(gViewer.controls.valField); }
};

std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const glrecord::Call& call : glrecord::calls()) result.push_back(call.name);
    return result;
}

TEST_F(ViewerView, WithoutAnImageOnlyTheBackgroundIsDrawn) {
    gViewer.state.selecting = 1;
    draw();
    EXPECT_EQ(names(), (std::vector<std::string>{"glBlendFunc", "glEnable", "glShadeModel", "glClearColor", "glClear",
                                                 "glFlush"}));
    const auto& calls = glrecord::calls();
    EXPECT_EQ(calls[0].enums, (std::vector<unsigned>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(calls[1].enums[0], static_cast<unsigned>(GL_BLEND));
    EXPECT_EQ(calls[2].enums[0], static_cast<unsigned>(GL_SMOOTH));
    EXPECT_EQ(calls[3].floats, (std::vector<float>{0.6f, 0.6f, 0.6f, 0.0f}));
    EXPECT_EQ(calls[4].enums[0], static_cast<unsigned>(GL_COLOR_BUFFER_BIT));
}

TEST_F(ViewerView, BarsShadingAndBandInTheInitialView) {
    pickStandard();
    ASSERT_EQ(gViewer.state.yScale, 64.0f);
    gViewer.state.selecting = 1;
    gViewer.state.selectStartX = 0.5f;
    gViewer.state.pointerX = -0.25f;
    draw();

    // BW: shading, blue, green, red dimmed, the sum highlighted, then the band.
    const std::vector<std::vector<float>> colours = glrecord::colours();
    EXPECT_EQ(colours, (std::vector<std::vector<float>>{{0.3f, 0.3f, 0.3f, 0.1f},
                                                        {0.4f, 0.4f, 0.6f, 0.2f},
                                                        {0.4f, 0.6f, 0.4f, 0.2f},
                                                        {0.6f, 0.4f, 0.4f, 0.2f},
                                                        {0.1f, 0.1f, 0.1f, 0.6f},
                                                        {0.5f, 0.5f, 0.5f, 0.4f}}));
    EXPECT_EQ(names().back(), "glFlush");

    // Shading: E = 10/160 = 0.0625; xL = 10/320 - 1 = -0.96875;
    // xR = 256 * U + M - 1 with U = float(2/320) = 0.006250000093: 0.63125002.
    const auto& calls = glrecord::calls();
    const float xR = static_cast<float>(256.0 * static_cast<double>(0.00625f) + 0.03125 - 1.0);
    const std::vector<std::vector<float>> shading = {{xR, -0.9375f},   {xR, 0.9375f},         {1.0f, 0.9375f},
                                                     {1.0f, -0.9375f}, {-0.96875f, -0.9375f}, {-0.96875f, 0.9375f},
                                                     {-1.0f, 0.9375f}, {-1.0f, -0.9375f}};
    ASSERT_EQ(calls[6].name, "glBegin");
    EXPECT_EQ(calls[6].enums[0], static_cast<unsigned>(GL_QUADS));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[7 + i].floats, shading[i]) << i;
        EXPECT_EQ(calls[13 + i].floats, shading[4 + i]) << i;
    }

    // 310 bars per set at x = (10 + 2i)/320 - 1 (bin i is pixel 5 + i), feet on -0.9375.
    for (size_t set = 1; set <= 4; ++set) {
        const std::vector<glrecord::Bar> bars = glrecord::barsAfterColour(set);
        ASSERT_EQ(bars.size(), 310u) << set;
        EXPECT_EQ(bars[0].x, -0.96875f);
        EXPECT_NEAR(bars[309].x, (10.0 + 618.0) / 320.0 - 1.0, 1e-6);
        EXPECT_EQ(bars[5].foot, -0.9375f);
        EXPECT_EQ(bars[5].top, -0.9375f);  // an empty bin is a line of zero length
    }
    // Red bin 128 holds 4: K = 64/160 = 0.4, top = -0.9375 + 1.6 = 0.6625.
    EXPECT_EQ(glrecord::barsAfterColour(3)[128].top, static_cast<float>(-0.9375 + 4.0 * static_cast<double>(0.4f)));
    // The sum of bin 64 (green 4) rises by 4 * 0.333f/160 * 64, K rounded to a float first.
    const float sumK = static_cast<float>((static_cast<double>(0.333f) / 160.0) * 64.0);
    EXPECT_EQ(glrecord::barsAfterColour(4)[64].top, static_cast<float>(-0.9375 + 4.0 * sumK));

    // The band spans the full height, from the drag's start to the pointer.
    const size_t band = calls.size() - 7;  // begin, four vertices, end, flush
    ASSERT_EQ(calls[band].name, "glBegin");
    EXPECT_EQ(calls[band].enums[0], static_cast<unsigned>(GL_QUADS));
    EXPECT_EQ(calls[band + 1].floats, (std::vector<float>{0.5f, -1.0f}));
    EXPECT_EQ(calls[band + 2].floats, (std::vector<float>{-0.25f, -1.0f}));
    EXPECT_EQ(calls[band + 3].floats, (std::vector<float>{-0.25f, 1.0f}));
    EXPECT_EQ(calls[band + 4].floats, (std::vector<float>{0.5f, 1.0f}));
}

TEST_F(ViewerView, DrawingOrderFollowsTheChannel) {
    pickStandard();
    const std::vector<float> sumDim = {0.1f, 0.1f, 0.1f, 0.2f}, redDim = {0.6f, 0.4f, 0.4f, 0.2f},
                             greenDim = {0.4f, 0.6f, 0.4f, 0.2f}, blueDim = {0.4f, 0.4f, 0.6f, 0.2f},
                             redHigh = {0.8f, 0.4f, 0.4f, 0.6f}, greenHigh = {0.4f, 0.8f, 0.4f, 0.6f},
                             blueHigh = {0.4f, 0.4f, 0.8f, 0.6f};
    const std::vector<std::vector<std::vector<float>>> expected = {
        {sumDim, blueDim, greenDim, redHigh},
        {sumDim, redDim, blueDim, greenHigh},
        {sumDim, greenDim, redDim, blueHigh},
    };
    for (int channel = 1; channel <= 3; ++channel) {
        host.panels().pickItem(impl(gViewer.controls.channelChoice), channel);
        EXPECT_EQ(gViewer.state.channelMode, channel);
        draw();
        std::vector<std::vector<float>> colours = glrecord::colours();
        colours.erase(colours.begin());  // the shading
        EXPECT_EQ(colours, expected[channel - 1]) << channel;
    }
}

TEST_F(ViewerView, BarsPastTheRightEdgeAreSkippedAndTallBarsStopAtTheTop) {
    pickStandard();
    gViewer.state.xZoom = 2.0f;
    gViewer.state.yScale = 1000.0f;
    draw();
    // S = 0.0125f, M = 0.0625: bar 155 rounds to x = 1.0 and is drawn, 156 is past it.
    const std::vector<glrecord::Bar> red = glrecord::barsAfterColour(3);
    ASSERT_EQ(red.size(), 156u);
    EXPECT_EQ(red.back().x, 1.0f);
    EXPECT_EQ(red[128].top, 1.0f);

    // Offsets to the left leave bars below -1 in the list (clipped by OpenGL).
    gViewer.state.xZoom = 1.0f;
    gViewer.state.xOffset = -0.5f;
    draw();
    EXPECT_EQ(glrecord::barsAfterColour(3).size(), 310u);
    EXPECT_EQ(glrecord::barsAfterColour(3)[0].x, -1.46875f);

    // Zoom-aware binning: one pixel per bar and a 5-pixel margin (M = 10 / 320
    // = 0.03125) whatever the zoom, no offset added; at zoom 100 a margin
    // growing with the zoom would put bar 0 past the right edge.
    gViewer.state.recalcZoom = 1;
    for (float zoom : {2.0f, 100.0f}) {
        SCOPED_TRACE(zoom);
        gViewer.state.xZoom = zoom;
        draw();
        const std::vector<glrecord::Bar> bars = glrecord::barsAfterColour(3);
        ASSERT_EQ(bars.size(), 310u);
        EXPECT_EQ(bars[0].x, static_cast<float>(0.03125 - 1.0));
        EXPECT_EQ(bars[1].x, static_cast<float>(static_cast<double>(0.00625f) + 0.03125 - 1.0));
    }
}

TEST_F(ViewerView, ChoosingFitsTheViewAndResetReturnsToIt) {
    gViewer.state.recalcZoom = 1;
    gViewer.state.quickHisto = 1;
    pickStandard();
    const ViewerState& s = gViewer.state;
    EXPECT_EQ(s.recalcZoom, 0);
    EXPECT_EQ(s.quickHisto, 0);
    EXPECT_EQ(s.xZoom, 1.0f);
    EXPECT_EQ(s.xOffset, 0.0f);
    EXPECT_EQ(s.yScale, 64.0f);
    EXPECT_EQ(s.resetXZoom, 1.0f);
    EXPECT_EQ(s.resetYScale, 64.0f);
    EXPECT_EQ(s.zoomDragLast, 1);
    EXPECT_EQ(s.offsetDragLast, 1);

    // The drag buttons start at 0: the first step to 1 equals the last value 1.
    standin::Panels& panels = host.panels();
    panels.stepDrag(impl(gViewer.controls.zoomDrag), 1);
    EXPECT_EQ(s.xZoom, 1.0f);
    panels.stepDrag(impl(gViewer.controls.zoomDrag), 1);
    EXPECT_EQ(s.xZoom, static_cast<float>(1.0 + 1.0 * 0.1));
    panels.stepDrag(impl(gViewer.controls.offsetDrag), 2);
    EXPECT_EQ(s.xOffset, static_cast<float>(0.0 + 0.01));
    panels.stepDrag(impl(gViewer.controls.offsetDrag), -3);
    EXPECT_EQ(s.xOffset, static_cast<float>(static_cast<float>(0.01) - 0.01));
    // The vertical drag compares with its own last value (0 after the build):
    // up makes the bars shorter.
    panels.stepDrag(impl(gViewer.controls.yScaleDrag), 1);
    EXPECT_EQ(s.yScale, static_cast<float>(64.0 - 64.0 * 0.1));
    panels.stepDrag(impl(gViewer.controls.yScaleDrag), -1);
    EXPECT_EQ(s.yScale, static_cast<float>(57.6f + static_cast<double>(57.6f) * 0.1));

    panels.press(impl(gViewer.controls.resetButton));
    EXPECT_EQ(s.xZoom, 1.0f);
    EXPECT_EQ(s.yScale, 64.0f);
    EXPECT_EQ(s.xOffset, 0.0f);

    // Floors replace a value that reached 0.
    gViewer.state.yScale = 0.0f;
    gViewer.state.xZoom = 0.0f;
    panels.stepDrag(impl(gViewer.controls.yScaleDrag), 1);
    panels.stepDrag(impl(gViewer.controls.zoomDrag), 1);
    EXPECT_EQ(s.yScale, 0.0001f);
    EXPECT_EQ(s.xZoom, 0.001f);

    // "none" clears the image; the area then shows the background only.
    panels.pickItem(impl(gViewer.controls.imagePopup), 0);
    EXPECT_EQ(s.currentImage, nullptr);
    // A position past the end of the list chooses nothing either.
    panels.pickItem(impl(gViewer.controls.imagePopup), 5);
    EXPECT_EQ(s.currentImage, nullptr);
}

TEST_F(ViewerView, SelectionZoomsToTheMarkedStretch) {
    pickStandard();
    ViewerState& s = gViewer.state;
    // Normal mode: s = 2/320 = 0.00625f; loN 0.5, hiN 1.0: 0.5 / s rounds to 80 bar
    // spacings, xZoom = 310 / 80 = 3.875, xOffset = 0 - 0.5 * 3.875.
    for (bool reversed : {false, true}) {
        s.xZoom = 1.0f;
        s.xOffset = 0.0f;
        s.selectStartX = reversed ? 0.0f : -0.5f;
        s.pointerX = reversed ? -0.5f : 0.0f;
        host.panels().press(impl(gViewer.controls.selectionButton));
        EXPECT_EQ(s.xZoom, 3.875f);
        EXPECT_EQ(s.xOffset, -1.9375f);
    }
    // An empty stretch restores the fitted view.
    s.selectStartX = s.pointerX = 0.25f;
    host.panels().press(impl(gViewer.controls.selectionButton));
    EXPECT_EQ(s.xZoom, 1.0f);
    EXPECT_EQ(s.yScale, 64.0f);
    EXPECT_EQ(s.xOffset, 0.0f);
}

TEST_F(ViewerView, SelectionWithRecalcZoomSpreadsTheMarkedValuesOverTheBins) {
    // "ReCalc Zoom" on at zoom 1, offset 0: bar i stands 5 + i pixels into the
    // area, and the band runs from xL = 10/320 - 1 = -0.96875 (value 0) over
    // 256 U = 256 x 2 x valueScale / 320 = 1.6 x valueScale (value 1).
    // Marked: panel x 75 to 195, area x 70 and 190 pixels, pointerX -0.5625
    // and 0.1875, that is 0.40625 and 1.15625 right of xL. Both cases span
    // 1.15625 - 0.40625 = 0.75 of area x, which 256 x valueScale x xZoom bins
    // per unit must spread over 310 bins: xZoom = 310 / (256 x 0.75 / 1.6)
    // = 2.5833333 whatever the scale, and xOffset = -v_lo.
    struct Case {
        const char* name;
        standin::FloatImage image;
        float valueScale;
        double low;      // v_lo = 0.40625 / (1.6 x valueScale)
        double high;     // v_hi = 1.15625 / (1.6 x valueScale)
        int redBin;      // of the red value inside the stretch
        float redCount;  // its pixels
    };
    const Case cases[] = {
        // v 0.25390625 .. 0.72265625; red 0.5: (0.5 - 0.25390625) x 256 x
        // 2.5833333 = 162.75.
        {"unit scale", uniformImage(2, 2, 0.5f, 0.25f, 0.0f), 1.0f, 0.25390625, 0.72265625, 162, 4.0f},
        // Peak 2.42: valueScale 0.5; v 0.5078125 .. 1.4453125; red 1.0:
        // (1.0 - 0.5078125) x 0.5 x 256 x 2.5833333 = 162.75; red 0.5 is
        // below the stretch (bin 0), 2.42 beyond it (not counted).
        {"HDR scale 0.5", viewertest::rowImage({{0.5f, 0, 0}, {1.0f, 0, 0}, {2.42f, 0, 0}}), 0.5f, 0.5078125, 1.4453125,
         162, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.name, c.image);
        host.menus().setResponder([](const standin::MenuShowing&) { return 2; });  // "ReCalc Zoom"
        host.panels().press(impl(gViewer.controls.optionsButton));
        ViewerState& s = gViewer.state;
        ASSERT_EQ(s.recalcZoom, 1);
        ASSERT_EQ(s.valueScale, c.valueScale);
        s.yScale = 9.0f;
        point(75, true);
        point(195, true);
        point(195, false);
        host.panels().press(impl(gViewer.controls.selectionButton));

        EXPECT_NEAR(s.xZoom, 310.0 / 120.0, 1e-5);
        EXPECT_NEAR(s.xOffset, -c.low, 1e-6);
        EXPECT_EQ(s.yScale, 9.0f);  // rebinned, the user's scale kept
        EXPECT_EQ(s.redBins[c.redBin], c.redCount);
        // The marked values now fill the bins: bar 0 (area x 5) reads v_lo, the
        // right end of bar 309 (area x 315) reads v_hi.
        s.channelMode = 1;
        point(10, false);
        EXPECT_NEAR(std::stod(pos()), c.low, 2e-6);
        point(320, false);
        EXPECT_NEAR(std::stod(pos()), c.high, 2e-6);
        point(5 + 5 + c.redBin, false);
        EXPECT_EQ(val(), std::to_string(c.redCount));
    }

    // An empty stretch restores the fitted view, as does a band of no width
    // (no value to read).
    ViewerState& s = gViewer.state;
    for (float valueScale : {s.valueScale, 0.0f}) {
        s.valueScale = valueScale;
        s.xZoom = 3.0f;
        s.selectStartX = valueScale == 0.0f ? -0.5f : 0.25f;
        s.pointerX = 0.25f;
        host.panels().press(impl(gViewer.controls.selectionButton));
        EXPECT_EQ(s.xZoom, s.resetXZoom);
        EXPECT_EQ(s.xOffset, 0.0f);
    }
}

TEST_F(ViewerView, PointerReadout) {
    // Before any image valueScale is 0: the position is not a number, and
    // with no bar drawn "Val: " keeps its dash.
    point(100, false);
    EXPECT_EQ(pos(), "-");
    EXPECT_EQ(val(), "-");

    pickStandard();  // valueScale 1: xL = -0.96875 at panel x 10
    gViewer.state.redBins[0] = 1.0f;
    gViewer.state.greenBins[0] = 2.0f;
    gViewer.state.blueBins[0] = 4.0f;
    struct Case {
        int channel;
        int x;
        const char* pos;
        const char* val;
    };
    const Case cases[] = {
        {0, 10, "0.000000", "7.000000"},  // at xL, on bar 0: red + green + blue
        {1, 10, "0.000000", "1.000000"},
        {2, 10, "0.000000", "2.000000"},
        {3, 10, "0.000000", "4.000000"},
        // One pixel left of bar 0, more than half a bar step (half a pixel)
        // from every bar: the value keeps its text.
        {1, 9, "-0.003906", "4.000000"},
        {1, 8, "-0.007812", "4.000000"},
        // Far right, past the last bar: the value keeps its text.
        {1, 1000, "3.867188", "4.000000"},  // (995/320*2 - 1 + 0.96875) / 1.6
        // Bar 128 (panel x 10 + 128): red 4 there.
        {1, 138, "0.500000", "4.000000"},
        {2, 138, "0.500000", "0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        gViewer.state.channelMode = c.channel;
        point(c.x, false);
        EXPECT_EQ(pos(), c.pos);
        EXPECT_EQ(val(), c.val);
    }
    // Choosing "none" shows dashes in all four fields, and with no image the
    // pointer reads nothing.
    host.panels().pickItem(impl(gViewer.controls.imagePopup), 0);
    for (Control* shown :
         {gViewer.controls.highField, gViewer.controls.lowField, gViewer.controls.posField, gViewer.controls.valField})
        EXPECT_EQ(field(shown), "-");
    for (int x : {10, 138, 1000}) {
        point(x, false);
        point(x, true);
        EXPECT_EQ(pos(), "-");
        EXPECT_EQ(val(), "-");
    }
}

TEST_F(ViewerView, ValueReadsTheBarUnderThePointerAtAnyScaleZoomAndOffset) {
    // HDR, peak 2.42: valueScale 1.21 / 2.42 = 0.5, 128 bins per unit.
    // Red 0.5 -> bin 64 (twice), 1.0 -> bin 128 (three times), 2.42 -> 309.
    pick("hdr", viewertest::rowImage({{0.5f, 0.0f, 0.0f},
                                      {0.5f, 0.0f, 0.0f},
                                      {1.0f, 0.0f, 0.0f},
                                      {1.0f, 0.0f, 0.0f},
                                      {1.0f, 0.0f, 0.0f},
                                      {2.42f, 0.0f, 0.0f}}));
    ViewerState& s = gViewer.state;
    ASSERT_EQ(s.valueScale, 0.5f);
    s.channelMode = 1;
    // Bar 64 stands 5 + 64 pixels into the area, at panel x 5 + 69 = 74;
    // 256 x q there is 128 (pixel value 0.5 at scale 0.5), but the bar is 64's.
    point(74, false);
    EXPECT_EQ(pos(), "0.500000");
    EXPECT_EQ(val(), "2.000000");
    point(74 + 64, false);  // bar 128
    EXPECT_EQ(val(), "3.000000");
    point(10 + 309, false);  // bar 309, the last
    EXPECT_EQ(val(), "1.000000");

    // From here each bin's count is its own number, so "Val: " names the bar.
    auto numberTheBins = [&s] {
        for (int i = 0; i < binCount; ++i) s.redBins[i] = static_cast<float>(i);
    };
    numberTheBins();
    struct Case {
        int recalc;
        float zoom, offset;
        int x;    // panel x of the pointer
        int bar;  // bar expected under it, -1: none, the value keeps its text
    };
    // Without "ReCalc Zoom" bar i stands at 5 zoom + i zoom + 160 offset pixels
    // into the area; with it at 5 + i pixels whatever the zoom and offset. The
    // area starts at panel x 5.
    const Case cases[] = {
        {0, 1.0f, 0.0f, 5 + 5 + 200, 200},
        {0, 1.0f, 0.0f, 5 + 4, -1},  // a pixel left of bar 0: more than half a step
        {0, 2.0f, 0.0f, 5 + 10 + 2 * 64, 64},
        {0, 2.0f, 0.0f, 5 + 10 + 2 * 64 + 1, 64},  // midway between bars 64 and 65: 64
        {0, 2.0f, 0.0f, 5 + 320, 155},             // the last drawn bar, at the right edge
        {0, 4.0f, 0.0f, 5 + 20 + 4 * 75 + 1, 75},  // a pixel right of the last drawn bar
        {0, 4.0f, 0.0f, 5 + 20 + 4 * 75 + 3, -1},  // three: more than half a step (2)
        {0, 0.5f, 0.0f, 5 + 3 + 100, 201},         // half-pixel steps: bar 201 at 103 px (2.5 + 100.5)
        {0, 1.0f, 0.25f, 5 + 5 + 40 + 64, 64},     // offset 0.25: 40 pixels right
        {0, 1.0f, 0.25f, 5 + 20, -1},              // left of bar 0, which now stands at 45
        {0, 2.0f, -0.5f, 5 + 10 - 80 + 2 * 100, 100},
        {1, 2.0f, -0.5f, 5 + 5 + 128, 128},
        {1, 2.0f, 0.3f, 5 + 5 + 300, 300},
        {1, 80.0f, 0.1f, 5 + 5 + 250, 250},
        {1, 1.0f, 0.0f, 5 + 5 + 7, 7},
    };
    std::string shown = val();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "recalc " << c.recalc << " zoom " << c.zoom << " offset " << c.offset << " x " << c.x);
        s.recalcZoom = c.recalc;
        s.xZoom = c.zoom;
        s.xOffset = c.offset;
        if (c.recalc == 1) {
            computeHistogram();  // rebinned with zoom and offset; the readout follows the bars
            numberTheBins();
        }
        point(c.x, false);
        if (c.bar >= 0) shown = std::to_string(c.bar) + ".000000";
        EXPECT_EQ(val(), shown);
    }
}

TEST_F(ViewerView, SelectionMarking) {
    standin::ControlImpl& area = impl(gViewer.controls.glArea);
    const int redraws = area.redrawCount;
    point(266, true);  // not below 256 + 10: no selection, but a repaint
    EXPECT_EQ(gViewer.state.selecting, 0);
    EXPECT_EQ(area.redrawCount, redraws + 1);
    point(265, true);  // starts here
    EXPECT_EQ(gViewer.state.selecting, 1);
    const float start = gViewer.state.selectStartX;
    EXPECT_EQ(start, static_cast<float>((260.0 / 320.0) * 2.0 - 1.0));
    point(20, true);  // held: the start stays, the band follows the pointer
    EXPECT_EQ(gViewer.state.selectStartX, start);
    EXPECT_EQ(gViewer.state.pointerX, static_cast<float>((15.0 / 320.0) * 2.0 - 1.0));
    EXPECT_EQ(area.redrawCount, redraws + 3);
    point(30, false);  // release: no repaint
    EXPECT_EQ(gViewer.state.selecting, 0);
    EXPECT_EQ(area.redrawCount, redraws + 3);
}

TEST_F(ViewerView, ReplacedImageWithAutoupdateRefreshesAndKeepsTheScale) {
    testsupport::ScratchDir dir;
    std::string error;
    const std::string brighter = dir.file("brighter.exr");
    ASSERT_TRUE(standin::writeExrFile(brighter, uniformImage(2, 2, 0.75f, 0.25f, 0.0f), &error)) << error;

    ImageEntry entry = pickStandard();
    host.menus().setResponder([](const standin::MenuShowing&) { return 1; });  // "Autoupdate"
    host.panels().press(impl(gViewer.controls.optionsButton));
    ASSERT_EQ(gViewer.state.autoUpdate, 1);
    ASSERT_EQ(host.images().changeCallbacks().size(), 1u);
    host.panels().stepDrag(impl(gViewer.controls.yScaleDrag), -1);
    const float userScale = gViewer.state.yScale;
    ASSERT_NE(userScale, 64.0f);

    ASSERT_TRUE(host.images().replace(entry, brighter, &error)) << error;
    // The notification marked the bins and the repaint recomputed them:
    // red 0.75 -> bin 192 (Quickhisto on a 2 x 2 image samples every pixel).
    EXPECT_EQ(gViewer.state.redBins[192], 4.0f);
    EXPECT_EQ(gViewer.state.redBins[128], 0.0f);
    EXPECT_EQ(gViewer.state.refreshPending, 0);
    EXPECT_EQ(gViewer.state.yScale, userScale);

    // A recomputation from the menu refits instead.
    host.menus().setResponder([](const standin::MenuShowing&) { return -1; });
    host.panels().press(impl(gViewer.controls.optionsButton));
    EXPECT_EQ(gViewer.state.yScale, 64.0f);
}

TEST_F(ViewerView, DestroyRemovesTheNotificationAndThePanel) {
    pickStandard();
    gViewer.state.autoUpdate = 1;
    host.panels().pickItem(impl(gViewer.controls.imagePopup), 1);
    ASSERT_EQ(host.images().changeCallbacks().size(), 1u);
    standin::PanelImpl* panel = impl(gViewer.controls.glArea).panel;
    InstanceHandle second = ops.create(ops.hostPrivate, nullptr, nullptr);
    EXPECT_EQ(gViewer.state.autoUpdate, 0);  // module-wide options reset
    EXPECT_EQ(host.images().changeCallbacks().size(), 1u);
    ops.destroy(instance);
    instance = second;
    EXPECT_TRUE(host.images().changeCallbacks().empty());
    EXPECT_FALSE(panel->alive);
}

// The bins and statistics keep the widths the drawing and readouts rely on.
static_assert(std::is_same<decltype(ViewerState::peakValue), double>::value, "peakValue is a double");
static_assert(std::is_same<decltype(ViewerState::highValue), double>::value, "highValue is a double");
static_assert(std::is_same<decltype(ViewerState::valueScale), float>::value, "valueScale is a float");
static_assert(std::is_same<decltype(ViewerState::redBins), float[binCount]>::value, "310 float bins");

// A freshly loaded viewer with no panel yet.
class ViewerBeforePanel : public ViewerCore {
protected:
    void SetUp() override { resetViewer(); }
};

// The offset starts at 1.0 and only the first panel build brings it to 0.0,
// with the area placed just below the measured image popup.
TEST_F(ViewerBeforePanel, PanelBuildStartsTheView) {
    EXPECT_EQ(gViewer.state.xOffset, 1.0f);
    openPanel();
    EXPECT_EQ(gViewer.state.xOffset, 0.0f);
    EXPECT_EQ(gViewer.state.areaTop, impl(gViewer.controls.imagePopup).height + 1);
}

TEST_F(ViewerView, ZoomDragRebinsInZoomAwareMode) {
    pickStandard();
    gViewer.state.recalcZoom = 1;
    gViewer.state.yScale = 9.0f;
    host.panels().stepDrag(impl(gViewer.controls.zoomDrag), 2);  // 0 -> 2, above the last value 1
    // xZoom 1.1f: red 0.5 * 256 * 1.1f = 140.8 -> bin 140; the user's scale stays.
    EXPECT_EQ(gViewer.state.xZoom, 1.1f);
    EXPECT_EQ(gViewer.state.redBins[140], 4.0f);
    EXPECT_EQ(gViewer.state.yScale, 9.0f);
}

}  // namespace
