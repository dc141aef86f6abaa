// The image list as modules see it through "LW Image List 4", and as the host
// changes it: order, safe answers for removed and unknown handles, change
// notifications, and loading through a plug-in image loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/services/host.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::FloatImage;
using standin::Host;
using testsupport::uniformImage;

ImageListServices* list() {
    return static_cast<ImageListServices*>(Host::lookup(kImageListService, 0));
}

// A 3 x 2 image whose pixel (x, y) is (x, y, x + 10 y, 1).
FloatImage gradient() {
    FloatImage image;
    image.width = 3;
    image.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.rgba.insert(image.rgba.end(), {float(x), float(y), float(x + 10 * y), 1.0f});
    return image;
}

TEST(ImageList, ServicesWalkNameSizeAndReadPixelsInListOrder) {
    Host host;
    ImageEntry a = host.images().add("a", gradient());
    ImageEntry b = host.images().add("b", uniformImage(4, 5, 0.5f, -1.0f, 7.0f));
    ImageListServices* s = list();
    EXPECT_EQ(s->first(), a);
    EXPECT_EQ(s->next(a), b);
    EXPECT_EQ(s->next(b), nullptr);
    EXPECT_STREQ(s->name(b), "b");
    int w = -1, h = -1;
    s->size(b, &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 5);
    float rgb[3];
    s->rgb(a, 2, 1, rgb);  // (2, 1, 2 + 10)
    EXPECT_EQ(rgb[0], 2.0f);
    EXPECT_EQ(rgb[1], 1.0f);
    EXPECT_EQ(rgb[2], 12.0f);
    s->rgb(b, 3, 4, rgb);  // values outside 0..1 pass through unchanged
    EXPECT_EQ(rgb[1], -1.0f);
    EXPECT_EQ(rgb[2], 7.0f);
}

TEST(ImageList, RemovedUnknownAndOutOfRangeAnswersAreZero) {
    Host host;
    ImageEntry a = host.images().add("a", gradient());
    ImageEntry b = host.images().add("b", gradient());
    ImageListServices* s = list();
    struct Probe {
        ImageEntry entry;
        int x, y;
    };
    ASSERT_TRUE(host.images().remove(a));
    EXPECT_FALSE(host.images().remove(a));
    const Probe probes[] = {
        {a, 1, 1},                                               // removed entry
        {reinterpret_cast<ImageEntry>(uintptr_t(12345)), 0, 0},  // never an entry
        {nullptr, 0, 0},
        {b, 3, 0},
        {b, 0, 2},
        {b, -1, 0},
        {b, 0, -1},  // outside b
    };
    for (const Probe& p : probes) {
        float rgb[3] = {9, 9, 9};
        s->rgb(p.entry, p.x, p.y, rgb);
        EXPECT_EQ(rgb[0], 0.0f);
        EXPECT_EQ(rgb[1], 0.0f);
        EXPECT_EQ(rgb[2], 0.0f);
    }
    int w = -1, h = -1;
    s->size(a, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_STREQ(s->name(a), "");
    EXPECT_EQ(s->first(), b);
    EXPECT_EQ(s->next(a), nullptr);
    EXPECT_EQ(s->replace(a, "anything"), 0);
}

std::vector<int> gEvents;
void recordEvent(int code, ImageEntry) {
    gEvents.push_back(code);
}
void removeSelf(int, ImageEntry) {
    list()->changeEvent(removeSelf, kChangeRemove);
    gEvents.push_back(100);
}

TEST(ImageList, ChangeNotificationFollowsEveryChangeAndCanBeRemoved) {
    Host host;
    gEvents.clear();
    ImageListServices* s = list();
    s->changeEvent(recordEvent, kChangeInstall);
    s->changeEvent(recordEvent, kChangeInstall);  // installing twice calls it once
    s->changeEvent(removeSelf, kChangeInstall);
    ImageEntry a = host.images().add("a", gradient());
    const float red[4] = {1, 0, 0, 1};
    host.images().setPixel(a, 0, 0, red);
    EXPECT_FALSE(host.images().setPixel(a, 3, 0, red));  // outside: no change, no event
    host.images().remove(a);
    s->changeEvent(recordEvent, kChangeRemove);
    host.images().add("b", gradient());
    // add (both callbacks, removeSelf removes itself), edit, remove; then nothing.
    EXPECT_EQ(gEvents, (std::vector<int>{standin::kImageAdded, 100, standin::kImageEdited, standin::kImageRemoved}));
    EXPECT_TRUE(host.images().changeCallbacks().empty());
}

TEST(ImageList, LoadsThroughPluginLoaderBeforeFiles) {
    Host host;
    std::string error;
    ASSERT_NE(host.loadModule(std::string(FIXTURE_DIR) + "/fake_goodloader.so", &error), nullptr) << error;
    ImageListServices* s = list();
    ImageEntry entry = s->load("fake:checker");
    ASSERT_NE(entry, nullptr) << host.images().lastError();
    EXPECT_STREQ(s->name(entry), "fake:checker");
    float rgb[3];
    s->rgb(entry, 1, 0, rgb);  // (1 + 0) odd: 5
    EXPECT_EQ(rgb[0], 5.0f);
    s->rgb(entry, 1, 1, rgb);  // even: 0
    EXPECT_EQ(rgb[0], 0.0f);

    // A name the plug-in does not recognise goes on to the file loaders.
    EXPECT_EQ(s->load("/no/such/image.exr"), nullptr);
    EXPECT_EQ(host.images().lastError(), "/no/such/image.exr: no such file");

    // Replace keeps the entry and its place, and notifies.
    ImageEntry other = host.images().add("other", gradient());
    EXPECT_EQ(s->replace(other, "fake:checker"), 1);
    int w, h;
    s->size(other, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(s->next(entry), other);

    // Replaced again, the checker streams into the memory of the pixels it
    // replaces; a failed replace loses nothing.
    EXPECT_EQ(s->replace(other, "fake:checker"), 1);
    EXPECT_EQ(s->replace(other, "/no/such/image.exr"), 0);
    const float checker[] = {0, 0, 0, 1, 5, 5, 5, 1, 5, 5, 5, 1, 0, 0, 0, 1};
    EXPECT_EQ(host.images().image(other)->rgba, std::vector<float>(checker, checker + 16));
    // A row the loader never sends is zero, not what the memory it streams
    // into held before (the checker replaced just before).
    EXPECT_EQ(s->replace(other, "fake:checker"), 1);
    EXPECT_EQ(s->replace(other, "fake:toprow"), 1);
    const float topRow[] = {0, 0, 0, 1, 5, 5, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(host.images().image(other)->rgba, std::vector<float>(topRow, topRow + 16));
}

// A created image reads as zeros until written, also where its memory held
// the pixels of a destroyed one; writes land wherever they are made, in any
// order, and skipped pixels stay zero.
TEST(ImageUtility, NewImagesReadAsZerosWhateverMemoryTheyReuse) {
    Host host;
    ImageUtilityServices* u = standin::ImageUtility::services();
    const float seven[4] = {7, 7, 7, 7};
    ImageHandle old = u->create(4, 3, kImageTypeFloatRgba);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) u->setPixel(old, x, y, seven);
    }
    u->destroy(old);
    struct Case {
        int width, height;
    };
    for (const Case& size : {Case{4, 3}, Case{3, 2}}) {
        SCOPED_TRACE(size.width);
        ImageHandle image = u->create(size.width, size.height, kImageTypeFloatRgba);
        ASSERT_NE(image, nullptr);
        // Row 0: one pixel past a gap; row 1: right to left, then one again.
        const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {-1, 0.5f, 9, 0};
        const struct {
            int x, y;
            const float* pixel;
        } writes[] = {{2, 0, a}, {1, 1, b}, {0, 1, c}, {1, 1, c}};
        std::vector<float> expected(static_cast<size_t>(size.width) * size.height * 4, 0.0f);
        for (const auto& write : writes) {
            u->setPixel(image, write.x, write.y, write.pixel);
            std::copy(write.pixel, write.pixel + 4,
                      &expected[(static_cast<size_t>(write.y) * size.width + write.x) * 4]);
        }
        std::vector<float> read(expected.size());
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x)
                u->getPixel(image, x, y, &read[(static_cast<size_t>(y) * size.width + x) * 4]);
        }
        EXPECT_EQ(read, expected);
        u->destroy(image);
    }
}

}  // namespace
