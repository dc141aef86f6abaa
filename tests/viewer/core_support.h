// A viewer opened inside the test program itself: the viewer's code linked
// directly (so tests read its module-wide state), driven through the
// stand-in host's services like a loaded module.
#ifndef TESTS_VIEWER_CORE_SUPPORT_H
#define TESTS_VIEWER_CORE_SUPPORT_H

#include <gtest/gtest.h>

#include "host/services/host.h"
#include "tests/support/host_test_support.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

namespace viewertest {

inline standin::ControlImpl& impl(Control* control) {
    return *standin::Panels::fromControl(control);
}

// An image of width × 1 pixels with the given (r, g, b) pixels, alpha 1.
inline standin::FloatImage rowImage(std::initializer_list<std::initializer_list<float>> pixels) {
    standin::FloatImage image;
    image.width = static_cast<int>(pixels.size());
    image.height = 1;
    for (const auto& pixel : pixels) {
        for (float channel : pixel) image.rgba.push_back(channel);
        image.rgba.push_back(1.0f);
    }
    return image;
}

class ViewerCore : public ::testing::Test {
protected:
    void SetUp() override {
        // Every case starts from a freshly loaded module, also when all of
        // them run in one process.
        resetViewer();
        openPanel();
    }
    // Activates the handler, creates an instance and opens its panel.
    void openPanel() {
        handler.instanceOps = &ops;
        ASSERT_EQ(activateViewerHandler(4, &standin::Host::lookup, &handler, 0), 0);
        instance = ops.create(ops.hostPrivate, nullptr, nullptr);
        ASSERT_NE(instance, nullptr);
        InterfaceRecord record{instance, nullptr, nullptr, nullptr};
        ASSERT_EQ(activateViewerInterface(4, &standin::Host::lookup, &record, 0), 0);
    }
    void TearDown() override {
        if (instance) ops.destroy(instance);
    }

    // Adds an image to the host's list and picks it in the popup, as a user does.
    ImageEntry pick(const std::string& name, standin::FloatImage image) {
        ImageEntry entry = host.images().add(name, std::move(image));
        std::vector<ImageEntry> entries = host.images().entries();
        int position = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == entry) position = static_cast<int>(i) + 1;
        }
        host.panels().pickItem(impl(gViewer.controls.imagePopup), position);
        return entry;
    }
    // Makes an image current and computes it directly, without the popup's resets.
    void compute(ImageEntry entry) {
        gViewer.state.currentImage = entry;
        computeHistogram();
    }
    std::string field(Control* control) { return impl(control).text; }

    standin::Host host;
    InstanceOps ops{};
    MasterHandlerRecord handler{};
    InstanceHandle instance = nullptr;
};

}  // namespace viewertest

#endif
