// The popup names the image whose bars are drawn and whose numbers the
// fields show, or names "none" while only the background is drawn and the
// four fields show a dash: through a second panel, and when images leave
// the image list or move in it.
#include <functional>
#include <string>

#include "tests/viewer/core_support.h"
#include "tests/viewer/gl_recorder.h"

namespace {

using testsupport::uniformImage;
using viewertest::impl;
using viewertest::ViewerCore;

class ShownImage : public ViewerCore {
protected:
    // Three 1 x 1 images, each its own grey: "a" 0.25 (bin 64), "b" 0.5
    // (bin 128), "c" 0.75 (bin 192); every average is the grey itself.
    void SetUp() override {
        ViewerCore::SetUp();
        a = host.images().add("a", uniformImage(1, 1, 0.25f, 0.25f, 0.25f));
        b = host.images().add("b", uniformImage(1, 1, 0.5f, 0.5f, 0.5f));
        c = host.images().add("c", uniformImage(1, 1, 0.75f, 0.75f, 0.75f));
    }
    void pickItem(int item) { host.panels().pickItem(impl(gViewer.controls.imagePopup), item); }
    // What the popup shows: its item's name as the host asks for it.
    std::string popupName() {
        standin::ControlImpl& popup = impl(gViewer.controls.imagePopup);
        const int count = popup.countFunction(nullptr);
        if (popup.value < 0 || popup.value >= count) return "(nothing)";
        const char* name = popup.nameFunction(nullptr, popup.value);
        return name ? name : "(null)";
    }
    std::string fields() {
        const ViewerControls& controls = gViewer.controls;
        return field(controls.highField) + " " + field(controls.lowField) + " " + field(controls.posField) + " " +
               field(controls.valField);
    }
    // Panel x 5 + 5 + 128: bar 128, pixel value 0.5; "Val: " (BW) reads red +
    // green + blue there.
    void pointAtBar128() { host.panels().pointerMove(*impl(gViewer.controls.glArea).panel, 138, 0, false); }
    // Whether a repaint draws bars (else only the background).
    bool drawsBars() {
        glrecord::clear();
        host.panels().redraw(impl(gViewer.controls.glArea));
        for (const glrecord::Call& call : glrecord::calls()) {
            if (call.name == "glVertex2f") return true;
        }
        return false;
    }

    ImageEntry a = nullptr, b = nullptr, c = nullptr;
};

TEST_F(ShownImage, ChoosingNoneClearsAllFourFields) {
    pickItem(2);
    pointAtBar128();
    ASSERT_EQ(fields(), "0.500000 0.500000 0.500000 3.000000");
    for (int item : {0, 9}) {  // "none", and an item past the list
        SCOPED_TRACE(item);
        pickItem(2);
        pickItem(item);
        EXPECT_EQ(popupName(), "none");
        EXPECT_EQ(fields(), "- - - -");
        EXPECT_FALSE(drawsBars());
        pointAtBar128();
        EXPECT_EQ(fields(), "- - - -");
    }
}

TEST_F(ShownImage, APanelBuiltWhileAnImageIsShownNamesItAndShowsItsNumbers) {
    pickItem(3);
    ASSERT_EQ(popupName(), "c");
    InstanceHandle first = instance;
    openPanel();  // a second viewer: new instance, new panel, same module-wide state
    EXPECT_EQ(popupName(), "c");
    EXPECT_EQ(fields(), "0.750000 0.750000 - -");
    EXPECT_TRUE(drawsBars());
    pointAtBar128();  // bin 128 of "c" is empty
    EXPECT_EQ(fields(), "0.750000 0.750000 0.500000 0.000000");

    // With "none" shown a new panel names "none".
    pickItem(0);
    InstanceHandle second = instance;
    openPanel();
    EXPECT_EQ(popupName(), "none");
    EXPECT_EQ(fields(), "- - - -");
    ops.destroy(first);
    ops.destroy(second);
}

TEST_F(ShownImage, RemovingTheShownImageShowsNoneAtOnce) {
    pickItem(2);
    pointAtBar128();
    ASSERT_EQ(fields(), "0.500000 0.500000 0.500000 3.000000");
    // The host repaints the areas when an image leaves the list; the repaint
    // finds the image gone.
    host.images().remove(b);
    EXPECT_EQ(gViewer.state.currentImage, nullptr);
    EXPECT_EQ(impl(gViewer.controls.imagePopup).value, 0);
    EXPECT_EQ(fields(), "- - - -");
    EXPECT_EQ(popupName(), "none");
    EXPECT_FALSE(drawsBars());
}

// In a host that does not repaint on a removal, whatever it asks of the
// viewer next finds it showing none.
TEST_F(ShownImage, RemovingTheShownImageShowsNoneAtTheNextEvent) {
    host.images().setRemovalObserver(nullptr);
    const std::pair<const char*, std::function<void()>> nexts[] = {
        {"the popup is shown", [this] { popupName(); }},
        {"the area is repainted", [this] { drawsBars(); }},
        {"the pointer moves", [this] { pointAtBar128(); }},
        {"LDR is chosen", [this] { host.panels().pickItem(impl(gViewer.controls.rangeChoice), 1); }},
        {"the options menu is dismissed",
         [this] {
             host.menus().setResponder([](const standin::MenuShowing&) { return -1; });
             host.panels().press(impl(gViewer.controls.optionsButton));
         }},
    };
    for (const auto& next : nexts) {
        SCOPED_TRACE(next.first);
        gViewer.state.rangeMode = 0;
        ImageEntry shown = host.images().add("shown", uniformImage(1, 1, 0.5f, 0.5f, 0.5f));
        pickItem(4);
        pointAtBar128();
        ASSERT_EQ(fields(), "0.500000 0.500000 0.500000 3.000000");
        const int redraws = impl(gViewer.controls.glArea).redrawCount;
        host.images().remove(shown);
        next.second();
        EXPECT_EQ(gViewer.state.currentImage, nullptr);
        EXPECT_EQ(impl(gViewer.controls.imagePopup).value, 0);
        EXPECT_EQ(popupName(), "none");
        EXPECT_EQ(fields(), "- - - -");
        EXPECT_GT(impl(gViewer.controls.glArea).redrawCount, redraws);
        EXPECT_FALSE(drawsBars());
    }
}

TEST_F(ShownImage, WithAutoupdateTheRemovalIsFollowedAtOnce) {
    pickItem(2);
    host.menus().setResponder([](const standin::MenuShowing&) { return 1; });  // "Autoupdate"
    host.panels().press(impl(gViewer.controls.optionsButton));
    ASSERT_EQ(host.images().changeCallbacks().size(), 1u);
    host.images().remove(b);
    // The notification itself: nothing else asked of the viewer.
    EXPECT_EQ(gViewer.state.currentImage, nullptr);
    EXPECT_EQ(impl(gViewer.controls.imagePopup).value, 0);
    EXPECT_EQ(fields(), "- - - -");
    // No image shown, so no notification registered; choosing one registers it again.
    EXPECT_TRUE(host.images().changeCallbacks().empty());
    pickItem(2);  // "c", now second
    EXPECT_EQ(host.images().changeCallbacks().size(), 1u);
    EXPECT_EQ(popupName(), "c");
}

TEST_F(ShownImage, ThePopupFollowsTheShownImageWhenImagesBeforeItLeave) {
    pickItem(3);  // "c"
    host.images().remove(a);
    EXPECT_EQ(popupName(), "c");
    EXPECT_EQ(impl(gViewer.controls.imagePopup).value, 2);
    host.images().remove(b);
    EXPECT_EQ(popupName(), "c");
    EXPECT_EQ(gViewer.state.currentImage, c);
    EXPECT_EQ(gViewer.state.redBins[192], 1.0f);  // still its bars, not recomputed
    EXPECT_EQ(fields(), "0.750000 0.750000 - -");
    // Images added after it do not move it.
    host.images().add("d", uniformImage(1, 1, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(popupName(), "c");
}

}  // namespace
