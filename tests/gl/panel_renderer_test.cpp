// Panel pictures: the font and style the renderer draws with agree with the
// sizes the host measures; controls land where their positions say; areas
// show their kept pixels; messages go below the panel; PNG files read back;
// the viewer module's own panel comes out with its histogram area in place.
#include <GL/gl.h>

#include <string>

#include "host/drivers/viewer_driver.h"
#include "host/gl/panel_renderer.h"
#include "host/imageio/png_files.h"
#include "host/services/control_metrics.h"
#include "host/services/panels.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_test_support.h"
#include "tests/support/picture_test_support.h"

namespace {

using gltest::Rgba;
using standin::ControlImpl;
using standin::Host;
using standin::PanelImpl;
using standin::PanelPicture;
using standin::PanelRenderer;
using standin::Panels;

Rgba at(const PanelPicture& picture, int x, int y) {
    return gltest::pixelAt(picture.rgba, picture.width, x, y);
}

// Where a panel point lies in the picture.
Rgba atPanel(const PanelPicture& picture, int x, int y) {
    return at(picture, picture.originX + x, picture.originY + y);
}

// Bright pixels (the text colour is near white) inside a panel rectangle.
int brightPixels(const PanelPicture& picture, int left, int top, int width, int height) {
    int count = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (atPanel(picture, x, y)[0] > 200 && atPanel(picture, x, y)[1] > 200) ++count;
    return count;
}

TEST(PanelRenderer, FontAndStyleMatchTheMeasuredSizes) {
    REQUIRE_GL();
    PanelRenderer renderer;
    std::vector<std::string> texts = {"Reset",
                                      "High: ",
                                      "Tonescope v3.0",
                                      "Gr\xC3\xB6\xC3\x9F"
                                      "e",
                                      "tab\there\nnewline",
                                      "\xFF\xFE bytes",
                                      "\xE6\x97\xA5\xE6\x9C\xAC",
                                      ""};
    for (int c = 0x20; c <= 0xFF; ++c) {
        // Every character the panel font has, one at a time, as UTF-8.
        std::string one = c < 0x80
                              ? std::string(1, static_cast<char>(c))
                              : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        texts.push_back(one);
    }
    for (const std::string& text : texts)
        EXPECT_EQ(renderer.fontTextWidth(text), static_cast<float>(standin::textWidth(text)))
            << "text \"" << text << "\"";
    EXPECT_EQ(renderer.fontFrameHeight(), static_cast<float>(standin::frameHeight()));
}

int gAreaPaints = 0;
void paintRed(Control*, void*) {
    ++gAreaPaints;
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

const char* const kChannels[] = {"BW", "R", "G", "B", nullptr};
int countTwo(void*) {
    return 2;
}
const char* nameOf(void*, int index) {
    return index == 0 ? "(none)" : "alpha.png";
}

// A panel of every control type, built through the services as a module
// builds one, each control placed by hand.
struct SamplePanel {
    Control* popup;
    Control* area;
    Control* button;
    Control* edit;
    Control* check;
    Control* choice;
    Control* drag;
    PanelImpl* panel;

    SamplePanel() {
        PanelServices* s = gltest::panelServices();
        PanelHandle handle = s->create("Sample", nullptr);
        panel = Panels::fromHandle(handle);
        ControlDescriptor d{
            {kCustomPopupControlCode, 100, reinterpret_cast<Word>(countTwo), reinterpret_cast<Word>(nameOf)}};
        popup = s->addControl(handle, kCustomPopupControl, &d, "");
        gltest::place(popup, 0, 0);
        area = gltest::addArea(handle, 64, 32, paintRed);
        gltest::place(area, 4, 30);
        d = {{kButtonControlCode, 0, 0, 0}};
        button = s->addControl(handle, kButtonControl, &d, "Reset");
        gltest::place(button, 100, 30);
        d = {{kEditControlCode, 10, 0, 0}};
        edit = s->addControl(handle, kEditControl, &d, "High: ");
        gltest::place(edit, 4, 70);
        gltest::setText(edit, "0.5");
        d = {{kBoolControlCode, 0, 0, 0}};
        check = s->addControl(handle, kBoolControl, &d, "On");
        gltest::place(check, 140, 70);
        d = {{kChoiceControlCode, reinterpret_cast<Word>(kChannels), 0, 0}};
        choice = s->addControl(handle, kChoiceControl, &d, "");
        gltest::place(choice, 4, 100);
        d = {{kDragButtonControlCode, 0, 0, 0}};
        drag = s->addControl(handle, kDragButtonControl, &d, "");
        gltest::place(drag, 160, 30);
    }
};

TEST(PanelRenderer, ControlsAppearWhereTheirPositionsSay) {
    REQUIRE_GL();
    Host host;
    SamplePanel sample;
    gltest::setInt(sample.popup, kTagValue, 1);
    gltest::setInt(sample.choice, kTagValue, 2);
    PanelRenderer renderer;
    PanelPicture picture;
    std::string error;
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &picture, &error)) << error;

    // Window background: a spot no control covers.
    const Rgba background = atPanel(picture, 185, 110);
    const Rgba red{255, 0, 0, 255};

    // The area: 64 x 32 at (4, 30), so columns 4..67, rows 30..61.
    EXPECT_EQ(atPanel(picture, 4, 30), red);
    EXPECT_EQ(atPanel(picture, 67, 61), red);
    EXPECT_EQ(atPanel(picture, 3, 45), background);
    EXPECT_EQ(atPanel(picture, 68, 45), background);
    EXPECT_EQ(atPanel(picture, 30, 62), background);

    // "Reset": 5 characters of 7 plus 4 padding each side = 43 wide (measured
    // 5 wider, for a right neighbour placed 5 into it), 13 + 2 x 3 = 19 high,
    // at (100, 30): filled from column 100 to 142, rows 30 to 48.
    const Rgba buttonFill = atPanel(picture, 101, 31);
    EXPECT_NE(buttonFill, background);
    EXPECT_EQ(atPanel(picture, 142, 48), buttonFill);
    EXPECT_EQ(atPanel(picture, 143, 40), background);
    EXPECT_EQ(atPanel(picture, 99, 40), background);
    EXPECT_EQ(atPanel(picture, 120, 49), background);
    EXPECT_GT(brightPixels(picture, 100, 30, 43, 19), 0);  // its label

    // "High: " then the field: label 6 x 7 = 42 plus 4 spacing, so the frame
    // runs from 4 + 46 = 50 for 10 x 7 + 8 = 78 columns, to 127.
    const Rgba fieldFill = atPanel(picture, 51, 71);
    EXPECT_NE(fieldFill, background);
    EXPECT_EQ(atPanel(picture, 49, 71), background);
    EXPECT_EQ(atPanel(picture, 127, 88), fieldFill);
    EXPECT_EQ(atPanel(picture, 128, 80), background);
    EXPECT_GT(brightPixels(picture, 4, 70, 42, 19), 0);   // "High: "
    EXPECT_GT(brightPixels(picture, 50, 70, 78, 19), 0);  // "0.5"

    // The choice: items BW, R, G, B each a 19-pixel circle, 4 spacing, the
    // text, then 5 to the next: BW at 4, R at 4 + 37 + 5 = 46, G at 46 + 30 + 5
    // = 81. The picked item, G, has its dot; the others are empty circles.
    const int centreY = 100 + 9;
    EXPECT_NE(atPanel(picture, 81 + 9, centreY), atPanel(picture, 4 + 9, centreY));
    EXPECT_EQ(atPanel(picture, 46 + 9, centreY), atPanel(picture, 4 + 9, centreY));

    // The popup shows the name of its current item, "alpha.png".
    EXPECT_GT(brightPixels(picture, 0, 0, 100, 19), 0);
    // The title bar spans the top of the picture above the origin.
    EXPECT_NE(at(picture, 2, 2), background);
    EXPECT_EQ(at(picture, 2, picture.originY - 2), background);
}

TEST(PanelRenderer, PictureShowsTheCheckAndPopupStates) {
    REQUIRE_GL();
    Host host;
    SamplePanel sample;
    PanelRenderer renderer;
    std::string error;
    PanelPicture before, after;
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &before, &error)) << error;
    gltest::setInt(sample.popup, kTagValue, 1);  // "(none)" -> "alpha.png"
    gltest::setInt(sample.check, kTagValue, 1);
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &after, &error)) << error;
    ASSERT_EQ(before.width, after.width);
    // "alpha.png" is longer than "(none)": more text in the popup.
    EXPECT_GT(brightPixels(after, 0, 0, 80, 19), brightPixels(before, 0, 0, 80, 19));
    // The check box (19 x 19 at (140, 70)) gains its check mark.
    EXPECT_NE(atPanel(after, 140 + 9, 70 + 10), atPanel(before, 140 + 9, 70 + 10));
    EXPECT_EQ(atPanel(after, 140 + 1, 70 + 1), atPanel(before, 140 + 1, 70 + 1));
}

TEST(PanelRenderer, AreasShowKeptPixelsAndArePaintedOnlyWhenNeverDrawn) {
    REQUIRE_GL();
    Host host;
    SamplePanel sample;
    PanelRenderer renderer;
    PanelPicture picture;
    std::string error;
    // Never redrawn: the renderer paints it once itself.
    gAreaPaints = 0;
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &picture, &error)) << error;
    EXPECT_EQ(gAreaPaints, 1);
    EXPECT_EQ(atPanel(picture, 10, 40), (Rgba{255, 0, 0, 255}));
    // Kept pixels are shown as they are, opaque, without another paint.
    ControlImpl* area = Panels::fromControl(sample.area);
    for (size_t i = 0; i < area->areaPixels.size(); i += 4) {
        area->areaPixels[i] = 0;
        area->areaPixels[i + 1] = 128;
        area->areaPixels[i + 2] = 0;
        area->areaPixels[i + 3] = 0;  // drawn alpha does not make the area see-through
    }
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &picture, &error)) << error;
    EXPECT_EQ(gAreaPaints, 1);
    EXPECT_EQ(atPanel(picture, 10, 40), (Rgba{0, 128, 0, 255}));
}

TEST(PanelRenderer, MessagesAreListedBelowThePanel) {
    REQUIRE_GL();
    Host host;
    SamplePanel sample;
    PanelRenderer renderer;
    std::string error;
    PanelPicture plain, withTwo, withMany;
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &plain, &error)) << error;
    EXPECT_EQ(plain.messagesY, plain.height);

    std::vector<standin::InfoMessage> messages = {{"info", "Image: alpha.png", "320 x 200"}, {"warning", "second", ""}};
    ASSERT_TRUE(renderer.render(*sample.panel, messages, &withTwo, &error)) << error;
    // Two lines of 13 + 4 pixels with 8 above and below: 50 more rows.
    EXPECT_EQ(withTwo.height, plain.height + 50);
    EXPECT_EQ(withTwo.messagesY, plain.height);
    int bright = 0;
    for (int y = withTwo.messagesY; y < withTwo.height; ++y)
        for (int x = 0; x < withTwo.width; ++x) bright += at(withTwo, x, y)[0] > 200 ? 1 : 0;
    EXPECT_GT(bright, 0);

    // Many: the last lines only, after one line counting the earlier ones.
    messages.assign(30, standin::InfoMessage{"info", "again", ""});
    ASSERT_TRUE(renderer.render(*sample.panel, messages, &withMany, &error)) << error;
    EXPECT_EQ(withMany.height, plain.height + 16 + PanelRenderer::kMaxMessageLines * 17);
}

TEST(PanelRenderer, SavedPngReadsBackAndBadPathsAreNamed) {
    REQUIRE_GL();
    Host host;
    SamplePanel sample;
    PanelRenderer renderer;
    PanelPicture picture;
    std::string error;
    ASSERT_TRUE(renderer.render(*sample.panel, {}, &picture, &error)) << error;
    testsupport::ScratchDir dir;
    const std::string path = dir.file("panel.png");
    ASSERT_TRUE(standin::savePng(path, picture.width, picture.height, picture.rgba, &error)) << error;
    const testsupport::Picture read = testsupport::readPicture(path);
    ASSERT_FALSE(read.rgba.empty()) << read.error;
    EXPECT_EQ(read.width, picture.width);
    EXPECT_EQ(read.height, picture.height);
    EXPECT_EQ(read.rgba, picture.rgba);

    const std::string bad = dir.file("missing-folder/panel.png");
    EXPECT_FALSE(renderer.save(*sample.panel, {}, bad, &error));
    EXPECT_EQ(error.rfind(bad + ": cannot write", 0), 0u) << error;
}

// The tonescope module's own panel, driven as a user drives it: its area is
// repainted by the module through libGL into the host's context, and the
// picture shows it where the module placed it.
TEST(PanelRenderer, ViewerPanelShowsItsHistogramArea) {
    REQUIRE_GL();
    Host host;
    standin::GlAreaPainter painter;
    painter.install(host.panels());
    host.images().add("grey", testsupport::uniformImage(8, 8, 0.5f, 0.5f, 0.5f));
    standin::ViewerDriver viewer(host);
    std::string error;
    ASSERT_TRUE(viewer.loadModule(TONESCOPE_MODULE, &error)) << error;
    ASSERT_TRUE(viewer.createInstance(&error)) << error;
    if (!viewer.openInterface(&error)) FAIL() << "the viewer built no panel: " << error;
    ASSERT_TRUE(viewer.pickImage(1, &error)) << error;
    ControlImpl* area = viewer.control(standin::ViewerRole::Area);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->areaPixels.size(), static_cast<size_t>(area->width) * area->height * 4)
        << "the pick repainted the area";

    PanelRenderer renderer;
    PanelPicture picture;
    ASSERT_TRUE(renderer.render(*viewer.panel(), host.messages().all(), &picture, &error)) << error;
    // The viewer clears to grey 0.6 (153); 2 pixels in from the area's
    // top-left corner nothing else is drawn.
    EXPECT_EQ(atPanel(picture, area->x + 2, area->y + 2), (Rgba{153, 153, 153, 255}));
    // Every pixel of the image is 0.5: all counts fall into one bin, whose
    // bar is the tallest and so reaches well up the area. Pixel values 0 to
    // 1 lie between columns 5 and 5 + 256 of the area, unshaded; at half
    // height only the one bar differs from the background there.
    const int middle = area->y + area->height / 2;
    int barColumns = 0;
    for (int x = area->x + 5; x < area->x + 5 + 256; ++x)
        if (atPanel(picture, x, middle) != (Rgba{153, 153, 153, 255})) ++barColumns;
    EXPECT_GE(barColumns, 1);
    EXPECT_LE(barColumns, 4);
}

}  // namespace

namespace {

TEST(PanelRenderer, OnAndOffIconsShowAsATickedAndAnEmptyBox) {
    REQUIRE_GL();
    Host host;
    PanelServices* s = gltest::panelServices();
    PanelHandle handle = s->create("Switches", nullptr);
    ControlDescriptor d{{kButtonControlCode, 0, 0, 0}};
    Control* on = s->addControl(handle, kButtonControl, &d, "\x03(i:4) On");
    Control* off = s->addControl(handle, kButtonControl, &d, "\x03(i:11) Off");
    gltest::place(on, 0, 0);
    gltest::place(off, 0, 30);
    PanelRenderer renderer;
    PanelPicture picture;
    std::string error;
    ASSERT_TRUE(renderer.render(*Panels::fromHandle(handle), {}, &picture, &error)) << error;
    // The icon's box is 13 pixels square, 4 pixels in from the button's left
    // edge and centred in its 19-pixel height; its inside spans 9 x 9 pixels
    // from (6, 5). The tick fills part of it; the empty box leaves it bare.
    EXPECT_GT(brightPixels(picture, 6, 5, 9, 9), 6);
    EXPECT_EQ(brightPixels(picture, 6, 35, 9, 9), 0);
    EXPECT_EQ(standin::labelAsText("\x03(i:4) On"), "[x] On");
    EXPECT_EQ(standin::labelAsText("\x03(i:11) Off"), "[ ] Off");
    EXPECT_EQ(standin::labelAsText("\x03(i:16) Options"), "Options");
    EXPECT_EQ(standin::labelAsText("Plain"), "Plain");
}

}  // namespace
