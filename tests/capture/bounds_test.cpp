// The capture code linked in directly, with an image utility that checks
// every pixel access against the size each image was created with: no write
// or read ever falls outside the capture, whatever the host sends; and the
// module-wide state between close and the helper loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "capture/capture_state.h"
#include "tests/support/capture_test_support.h"

namespace {

using capturetest::countingImage;
using capturetest::LoaderProbe;
using standin::Host;

// Forwards to the host's image utility, counting accesses to pixels outside
// a live image.
struct CheckedUtility {
    static std::map<ImageHandle, std::pair<int, int>>& sizes() {
        static std::map<ImageHandle, std::pair<int, int>> table;
        return table;
    }
    static int& outside() {
        static int count = 0;
        return count;
    }
    static int& writes() {
        static int count = 0;
        return count;
    }
    static bool inside(ImageHandle image, int x, int y) {
        auto found = sizes().find(image);
        return found != sizes().end() && x >= 0 && y >= 0 && x < found->second.first && y < found->second.second;
    }
    static ImageHandle create(int w, int h, int type) {
        ImageHandle image = standin::ImageUtility::services()->create(w, h, type);
        if (image) sizes()[image] = {w, h};
        return image;
    }
    static void destroy(ImageHandle image) {
        sizes().erase(image);
        standin::ImageUtility::services()->destroy(image);
    }
    static void setPixel(ImageHandle image, int x, int y, const void* pixel) {
        writes() += 1;
        if (!inside(image, x, y)) outside() += 1;
        standin::ImageUtility::services()->setPixel(image, x, y, pixel);
    }
    static void getPixel(ImageHandle image, int x, int y, void* pixel) {
        if (!inside(image, x, y)) outside() += 1;
        standin::ImageUtility::services()->getPixel(image, x, y, pixel);
    }
    static ImageUtilityServices* table() {
        static ImageUtilityServices services = {create, destroy, setPixel, getPixel};
        return &services;
    }
    static void* lookup(const char* name, int mode) {
        if (std::string(name) == kImageUtilityService) return table();
        return Host::lookup(name, mode);
    }
};

class CaptureBounds : public ::testing::Test {
protected:
    void SetUp() override {
        // Fresh counters and module state, also when every test runs in one process.
        CheckedUtility::sizes().clear();
        CheckedUtility::outside() = 0;
        CheckedUtility::writes() = 0;
        resetCapture();
        record.instanceOps = &ops;
        ASSERT_EQ(activateCaptureHandler(4, CheckedUtility::lookup, &record, 0), 0);
        instance = create();
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        for (InstanceHandle made : made_) ops.destroy(made);
        EXPECT_EQ(CheckedUtility::outside(), 0);
    }
    InstanceHandle create() {
        ErrorText error = nullptr;
        InstanceHandle made = ops.create(0, nullptr, &error);
        EXPECT_EQ(error, nullptr);
        if (made) made_.push_back(made);
        return made;
    }
    void destroy(InstanceHandle handle) {
        made_.erase(std::find(made_.begin(), made_.end(), handle));
        ops.destroy(handle);
    }
    void writeLines(InstanceHandle target, int count, int width, float value) {
        std::vector<float> line(static_cast<size_t>(width), value);
        for (int i = 0; i < count; ++i) record.write(target, line.data(), line.data(), line.data(), line.data());
    }
    CaptureInstance& state(InstanceHandle handle) { return *static_cast<CaptureInstance*>(handle); }
    float pixel(int x, int y) {
        float rgba[4];
        standin::ImageUtility::services()->getPixel(gCapture.floatImage, x, y, rgba);
        return rgba[0];
    }

    Host host;
    InstanceOps ops{};
    FrameBufferRecord record{};
    InstanceHandle instance = nullptr;

private:
    std::vector<InstanceHandle> made_;
};

// Lines past the frame's height are counted but stored nowhere.
TEST_F(CaptureBounds, WritePastTheLastRow) {
    record.open(instance, 4, 2);
    record.begin(instance);
    writeLines(instance, 2, 4, 1.0f);
    writeLines(instance, 3, 4, 9.0f);
    EXPECT_EQ(state(instance).currentLine, 5);
    EXPECT_EQ(CheckedUtility::writes(), 8);
    EXPECT_EQ(pixel(3, 1), 1.0f);
}

// An instance whose frame is larger than the capture (another instance
// reopened it smaller) stores only what fits.
TEST_F(CaptureBounds, FrameLargerThanTheCapture) {
    InstanceHandle other = create();
    record.open(instance, 8, 8);
    record.open(other, 3, 2);
    record.begin(instance);
    writeLines(instance, 8, 8, 2.0f);
    EXPECT_EQ(CheckedUtility::writes(), 3 * 2);
    EXPECT_EQ(gCapture.imageWidth, 3);
    EXPECT_EQ(pixel(2, 1), 2.0f);
}

// Writes with no capture (before any open, after a destroy, after a refused
// create) store nothing and still count lines; a width of 0 stores nothing.
TEST_F(CaptureBounds, WritesWithoutACapture) {
    record.begin(instance);
    writeLines(instance, 2, 4, 1.0f);
    EXPECT_EQ(state(instance).currentLine, 2);

    InstanceHandle other = create();
    record.open(instance, 4, 4);
    destroy(other);
    EXPECT_EQ(gCapture.floatImage, nullptr);
    writeLines(instance, 2, 4, 1.0f);

    host.imageUtility().setRefuseCreate(true);
    EXPECT_STREQ(record.open(instance, 4, 4), "Couldn't create the capture image.");
    EXPECT_EQ(gCapture.imageWidth, 0);
    record.begin(instance);
    writeLines(instance, 4, 4, 1.0f);
    host.imageUtility().setRefuseCreate(false);

    EXPECT_EQ(record.open(instance, 0, 5), nullptr);
    record.begin(instance);
    writeLines(instance, 1, 4, 1.0f);
    EXPECT_EQ(state(instance).currentLine, 1);
    EXPECT_EQ(CheckedUtility::writes(), 0);
}

// When the loader fails a request it answers 2 and never reads outside the
// capture: a pending size larger than the image or empty, a placeholder
// larger than a small capture, no capture at all (any instance's destroy
// drops it), a host whose begin hands back no protocol.
TEST_F(CaptureBounds, LoaderFailuresAndTheReadsTheyAvoid) {
    struct Case {
        const char* what;
        int imageW, imageH;      // 0: no capture, dropped by another instance's destroy
        int pendingW, pendingH;  // with the loader publishing; 0 x 0: idle
        int result;
        bool refuseBegin = false;  // the host's begin returns no protocol
    };
    const Case cases[] = {
        {"pending wider than the image", 4, 4, 5, 4, 2},   {"pending taller than the image", 4, 4, 4, 5, 2},
        {"negative pending size", 4, 4, -1, 4, 2},         {"publishing a frame of width 0", 4, 4, 0, 4, 2},
        {"publishing a frame of height 0", 4, 4, 4, 0, 2}, {"idle, image narrower than 10", 4, 12, 0, 0, 2},
        {"idle, image lower than 10", 20, 9, 0, 0, 2},     {"idle, no image", 0, 0, 0, 0, 2},
        {"publishing, no image", 0, 0, 4, 4, 2},           {"begin returns no protocol", 10, 10, 0, 0, 2, true},
        {"idle, image of 10 x 10", 10, 10, 0, 0, 0},       {"pending equal to the image", 6, 5, 6, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.imageW)
            record.open(instance, c.imageW, c.imageH);
        else
            destroy(create());
        gCapture.loaderState = (c.pendingW || c.pendingH) ? kLoaderPublishing : kLoaderIdle;
        gCapture.pendingWidth = c.pendingW;
        gCapture.pendingHeight = c.pendingH;
        LoaderProbe probe("Render|output");
        probe.refuseBegin = c.refuseBegin;
        EXPECT_EQ(activateHelperLoader(2, CheckedUtility::lookup, &probe.record, 0), 0);
        EXPECT_EQ(probe.record.result, c.result);
        if (c.result == 2) {
            EXPECT_EQ(probe.beginType, c.refuseBegin ? kImageTypeFloatRgba : -1);
            EXPECT_TRUE(probe.rows.empty());
            EXPECT_EQ(probe.recordDoneCount, 0);
        }
    }
}

// A delivery clears the pending size and the publishing state; the idle
// placeholder leaves the pending size at 0 too. A failed zero-size request
// leaves them as they were.
TEST_F(CaptureBounds, PendingSizeAfterRequests) {
    record.open(instance, 12, 10);
    LoaderProbe idle("Render|output");
    activateHelperLoader(2, CheckedUtility::lookup, &idle.record, 0);
    EXPECT_EQ(idle.record.result, 0);
    EXPECT_EQ(gCapture.pendingWidth, 0);
    EXPECT_EQ(gCapture.pendingHeight, 0);

    gCapture.loaderState = kLoaderPublishing;
    gCapture.pendingWidth = 0;
    gCapture.pendingHeight = 7;
    LoaderProbe empty("Render|output");
    activateHelperLoader(2, CheckedUtility::lookup, &empty.record, 0);
    EXPECT_EQ(empty.record.result, 2);
    EXPECT_EQ(gCapture.pendingHeight, 7);
    EXPECT_EQ(gCapture.loaderState, kLoaderPublishing);

    gCapture.pendingWidth = 12;
    LoaderProbe full("Render|output");
    activateHelperLoader(2, CheckedUtility::lookup, &full.record, 0);
    EXPECT_EQ(full.record.result, 0);
    EXPECT_EQ(full.width, 12);
    EXPECT_EQ(full.height, 7);
    EXPECT_EQ(gCapture.pendingWidth, 0);
    EXPECT_EQ(gCapture.pendingHeight, 0);
    EXPECT_EQ(gCapture.loaderState, kLoaderIdle);
}

}  // namespace
