// Rendering into the shotkeep module through the render driver and reading
// back what it published into the host's image list: values kept as sent,
// entry naming in both modes, the helper loader's answers, the options panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "capture/capture_state.h"
#include "tests/support/capture_test_support.h"
#include "tests/support/host_test_support.h"

namespace {

using capturetest::countingImage;
using capturetest::LoadedCapture;
using capturetest::LoaderProbe;
using capturetest::sameFloats;
using standin::FloatImage;
using standin::PanelImpl;

// ---- capture ---------------------------------------------------------------

// Every channel is stored as received: HDR, negative, zero, infinities and
// NaN; alpha passes through and colour is not multiplied by it.
TEST_F(LoadedCapture, ValuesStoredAsReceived) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FloatImage frame;
    frame.width = 3;
    frame.height = 2;
    frame.rgba = {3.5f,  -0.25f, 0.0f,    0.25f,  // alpha 0.25: 3.5 stays 3.5, not 0.875
                  -0.0f, 1e30f,  -1e-30f, 0.0f,   // alpha 0 keeps its colour
                  inf,   -inf,   nan,     2.0f,   // alpha above 1
                  0.5f,  0.5f,   0.5f,    -1.0f,  // negative alpha
                  1.0f,  2.0f,   3.0f,    1.0f,  -3.5f, 0.0f, 3.5f, 0.5f};
    render(frame);
    const FloatImage* published = entryImage("Render| 0 |");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->width, 3);
    EXPECT_EQ(published->height, 2);
    EXPECT_TRUE(sameFloats(published->rgba, frame.rgba));
}

// Lines land in the order sent, the first after begin in row 0; a second
// frame of the same render overwrites the first.
TEST_F(LoadedCapture, FramesOfOneRenderOverwriteFromTheTop) {
    FloatImage first = countingImage(4, 3);
    FloatImage second = testsupport::uniformImage(4, 3, 9.0f, 8.0f, 7.0f, 0.5f);
    std::string error;
    ASSERT_TRUE(driver.render(4, 3, 0, 2, &error, [&](int frame, int y, float* r, float* g, float* b, float* a) {
        capturetest::linesOf(frame == 0 ? first : second)(frame, y, r, g, b, a);
    })) << error;
    EXPECT_EQ(names(), std::vector<std::string>{"Render| 0 |"});
    EXPECT_TRUE(sameFloats(entryImage("Render| 0 |")->rgba, second.rgba));
}

// Two opens in a row keep one capture image, of the second size.
TEST_F(LoadedCapture, ReopenKeepsOneImage) {
    render(countingImage(8, 6));
    render(countingImage(3, 2));
    EXPECT_EQ(host.imageUtility().liveCount(), 1u);
    EXPECT_EQ(entryImage("Render| 1 |")->width, 3);
    EXPECT_TRUE(sameFloats(entryImage("Render| 1 |")->rgba, countingImage(3, 2).rgba));
}

// A new open starts from a zero image, even where the host reuses the old
// image's memory; a frame that sends fewer lines leaves the rest at 0.
TEST_F(LoadedCapture, ReopenStartsFromZero) {
    render(testsupport::uniformImage(4, 4, 7.0f, 7.0f, 7.0f, 7.0f));
    const FrameBufferRecord& record = driver.record();
    record.open(driver.instance(), 4, 4);
    record.begin(driver.instance());
    float line[4] = {1, 1, 1, 1};
    record.write(driver.instance(), line, line, line, line);
    record.close(driver.instance());
    const FloatImage* published = entryImage("Render| 1 |");
    ASSERT_NE(published, nullptr);
    std::vector<float> expected(4 * 4 * 4, 0.0f);
    std::fill(expected.begin(), expected.begin() + 16, 1.0f);  // row 0 only
    EXPECT_TRUE(sameFloats(published->rgba, expected));
}

// Destroying the instance gives the capture image back to the host.
TEST_F(LoadedCapture, DestroyDropsTheCapture) {
    render(countingImage(12, 12));
    driver.destroyInstance();
    EXPECT_EQ(host.imageUtility().liveCount(), 0u);
}

// ---- naming ----------------------------------------------------------------

// Numbered entries count from 0 per instance; a new instance starts again.
TEST_F(LoadedCapture, NumberedNamesCountPerInstance) {
    render(countingImage(2, 2));
    render(countingImage(2, 2));
    std::string error;
    ASSERT_TRUE(driver.createInstance(&error)) << error;  // the old one is destroyed
    render(countingImage(2, 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"Render| 0 |", "Render| 1 |", "Render| 0 |"}));
}

// Fixed mode replaces the first entry named exactly "Render|output" (case
// matters) and adds none; with no such entry it adds one.
TEST_F(LoadedCapture, FixedNameReplacesTheFirstMatch) {
    std::string error;
    ASSERT_TRUE(driver.chooseNumbered(false, &error)) << error;
    render(countingImage(2, 2));
    EXPECT_EQ(names(), std::vector<std::string>{"Render|output"});

    host.images().add("render|output", testsupport::uniformImage(1, 1, 0, 0, 0));
    host.images().add("Render|output", testsupport::uniformImage(1, 1, 5, 5, 5));
    render(countingImage(3, 3));
    EXPECT_EQ(names(), (std::vector<std::string>{"Render|output", "render|output", "Render|output"}));
    std::vector<ImageEntry> entries = host.images().entries();
    EXPECT_TRUE(sameFloats(host.images().image(entries[0])->rgba, countingImage(3, 3).rgba));
    EXPECT_EQ(host.images().image(entries[1])->width, 1);
    EXPECT_EQ(host.images().image(entries[2])->rgba[0], 5.0f);
}

// A new instance puts the module back into numbered mode, with
// "Render|output" as the name the helper loader answers to until the next
// publication.
TEST_F(LoadedCapture, CreateRestoresNumberedMode) {
    render(countingImage(2, 2));  // the loader now answers to "Render| 0 |"
    std::string error;
    ASSERT_TRUE(driver.chooseNumbered(false, &error)) << error;
    ASSERT_TRUE(driver.createInstance(&error)) << error;
    LoaderProbe probe("Render|output");
    ask(probe);
    EXPECT_EQ(probe.record.result, 2);  // recognised; the capture went with the old instance
    render(countingImage(2, 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"Render| 0 |", "Render| 0 |"}));
}

// ---- the helper loader ----------------------------------------------------

// The loader answers for the latest published name only.
TEST_F(LoadedCapture, LoaderRecognisesOnlyTheCurrentName) {
    render(countingImage(4, 4));
    render(countingImage(4, 4));
    for (const char* name : {"Render| 0 |", "Render|output", "Render| 1 | ", "render| 1 |", "", "photo.exr"}) {
        SCOPED_TRACE(name);
        LoaderProbe probe(name);
        ask(probe);
        EXPECT_EQ(probe.record.result, 1);
        EXPECT_EQ(probe.beginType, -1);
    }
    // Nothing above changed the state: the next render is numbered 2.
    render(countingImage(4, 4));
    EXPECT_EQ(names().back(), "Render| 2 |");
}

// Asked while idle, the loader sends a 10 x 10 placeholder from the top-left
// of the capture, through the whole protocol.
TEST_F(LoadedCapture, IdleRequestGetsTheTopLeftPlaceholder) {
    FloatImage frame = countingImage(16, 12);
    render(frame);
    LoaderProbe probe("Render| 0 |");
    ask(probe);
    EXPECT_EQ(probe.record.result, 0);
    EXPECT_EQ(probe.beginType, 6);
    EXPECT_EQ(probe.width, 10);
    EXPECT_EQ(probe.height, 10);
    EXPECT_EQ(probe.param, 1);
    EXPECT_EQ(probe.paramInt, 0);
    EXPECT_EQ(probe.paramFloat, 1.0f);
    EXPECT_EQ(probe.rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(probe.doneError, 0);
    EXPECT_EQ(probe.doneCount, 1);
    EXPECT_EQ(probe.recordDoneCount, 1);
    // Pixel (x, y) of the placeholder is pixel (x, y) of the frame: (7, 9)
    // holds 7 + 10 * 9 = 97 in red.
    ASSERT_EQ(probe.pixels.size(), 10u * 10u * 4u);
    EXPECT_EQ(probe.pixels[(9 * 10 + 7) * 4], 97.0f);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(probe.pixels[(y * 10 + x) * 4 + c], frame.rgba[(y * 16 + x) * 4 + c]) << x << "," << y;
        }
    }
    // A second idle request is answered the same way.
    LoaderProbe again("Render| 0 |");
    ask(again);
    EXPECT_EQ(again.record.result, 0);
    EXPECT_EQ(again.width, 10);
}

// A frame of width 0 (or height 0) has nothing to publish: the loader
// answers 2, so the image list gains nothing, and the module carries on.
TEST_F(LoadedCapture, EmptyFramePublishesNothing) {
    for (auto size : {std::pair<int, int>{0, 4}, {4, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        const FrameBufferRecord& record = driver.record();
        record.open(driver.instance(), size.first, size.second);
        record.begin(driver.instance());
        float line[4] = {1, 2, 3, 4};
        record.write(driver.instance(), line, line, line, line);
        record.close(driver.instance());
        EXPECT_TRUE(names().empty());
        EXPECT_NE(host.images().lastError().find(kHelperLoaderName), std::string::npos) << host.images().lastError();
    }
    render(countingImage(2, 2));
    EXPECT_EQ(names(), std::vector<std::string>{"Render| 2 |"});
}

// When the host cannot create the capture image, open says so; a host that
// renders on regardless gets nothing published and nothing is touched.
TEST_F(LoadedCapture, ImageThatCannotBeCreated) {
    host.imageUtility().setRefuseCreate(true);
    std::string error;
    EXPECT_FALSE(driver.render(4, 4, 0, 1, &error));
    EXPECT_NE(error.find("open 4 x 4"), std::string::npos) << error;

    const FrameBufferRecord& record = driver.record();
    EXPECT_NE(record.open(driver.instance(), 4, 4), nullptr);
    record.begin(driver.instance());
    float line[4] = {1, 2, 3, 4};
    for (int y = 0; y < 4; ++y) record.write(driver.instance(), line, line, line, line);
    record.close(driver.instance());
    EXPECT_TRUE(names().empty());

    host.imageUtility().setRefuseCreate(false);
    render(countingImage(2, 2));
    EXPECT_EQ(names(), std::vector<std::string>{"Render| 1 |"});
}

// ---- the options panel ----------------------------------------------------

// Confirming with the box cleared switches to the fixed name; the panel shows
// the current setting, is modal, and is gone afterwards.
TEST_F(LoadedCapture, OptionsConfirmSwitchesToFixedName) {
    int shownValue = -1;
    std::string title, label, type;
    host.panels().setModalResponder([&](PanelImpl& panel) {
        title = panel.title;
        EXPECT_EQ(panel.openFlags, 1);
        EXPECT_EQ(panel.controls.size(), 1u);
        standin::ControlImpl& box = *panel.controls[0];
        type = box.typeName;
        label = box.label;
        EXPECT_EQ(box.descriptor.words[0], 8);
        shownValue = box.value;
        host.panels().setBool(box, 0);
        return 1;
    });
    std::string error;
    ASSERT_TRUE(driver.showOptions(&error)) << error;
    EXPECT_EQ(title, "quarn Shotkeep FP");
    EXPECT_EQ(type, kBoolControl);
    EXPECT_EQ(label, "Generate New Image For each Render");
    EXPECT_EQ(shownValue, 1);
    EXPECT_TRUE(host.panels().live().empty());

    render(countingImage(2, 2));
    render(countingImage(2, 2));
    EXPECT_EQ(names(), std::vector<std::string>{"Render|output"});
    // The loader answers for the fixed name now, and the panel shows 0.
    LoaderProbe probe("Render|output");
    ask(probe);
    EXPECT_EQ(probe.record.result, 2);  // idle, and a 2 x 2 capture is smaller than the placeholder
    ASSERT_TRUE(driver.showOptions(&error)) << error;
    EXPECT_EQ(shownValue, 0);
}

// Cancelling keeps the setting whatever the box showed; the panel stays
// until the next options call (one panel recorded) or close destroys it.
TEST_F(LoadedCapture, OptionsCancelKeepsSettingAndPanel) {
    host.panels().setModalResponder([&](PanelImpl& panel) {
        host.panels().setBool(*panel.controls[0], 0);
        return 0;
    });
    std::string error;
    ASSERT_TRUE(driver.showOptions(&error)) << error;
    EXPECT_EQ(host.panels().live().size(), 1u);
    ASSERT_TRUE(driver.showOptions(&error)) << error;
    EXPECT_EQ(host.panels().live().size(), 1u);
    EXPECT_EQ(host.panels().all().size(), 2u);

    render(countingImage(2, 2));
    EXPECT_TRUE(host.panels().live().empty());
    EXPECT_EQ(names(), std::vector<std::string>{"Render| 0 |"});
}

// A panel left by a cancel is not left behind when its instance goes.
TEST_F(LoadedCapture, DestroyTakesACancelledPanelAlong) {
    std::string error;
    ASSERT_TRUE(driver.cancelOptions(&error)) << error;
    EXPECT_EQ(host.panels().live().size(), 1u);
    driver.destroyInstance();
    EXPECT_TRUE(host.panels().live().empty());
}

// A copy keeps its source's frame size, line and render count, and never
// shares its options panel: closing the copy leaves the source's panel alone.
TEST_F(LoadedCapture, CopyHasNoOptionsPanel) {
    render(countingImage(2, 2));
    std::string error;
    ASSERT_TRUE(driver.showOptions(&error)) << error;  // cancelled, kept
    const InstanceOps& ops = driver.instanceOps();
    InstanceHandle copy = ops.create(ops.hostPrivate, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ops.copy(copy, driver.instance()), nullptr);
    const CaptureInstance& copied = *static_cast<CaptureInstance*>(copy);
    EXPECT_EQ(copied.currentLine, 2);
    EXPECT_EQ(copied.renderCount, 1);
    EXPECT_EQ(copied.optionsPanel, nullptr);
    EXPECT_NE(static_cast<CaptureInstance*>(driver.instance())->optionsPanel, nullptr);
    driver.record().close(copy);
    EXPECT_EQ(host.panels().live().size(), 1u);
    // The copy's frame size is the source's 2 x 2, its count 1.
    EXPECT_EQ(names(), (std::vector<std::string>{"Render| 0 |", "Render| 1 |"}));
    EXPECT_EQ(entryImage("Render| 1 |")->width, 2);
    ops.destroy(copy);
}

}  // namespace
