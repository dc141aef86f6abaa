// Shared by the capture tests: the shotkeep module loaded into a stand-in
// host with a render driver, tiny synthetic frames, and a probe that plays
// the host's side of one image-loader request so a test can see exactly what
// the helper loader sends.
#ifndef TESTS_CAPTURE_TEST_SUPPORT_H
#define TESTS_CAPTURE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/drivers/render_driver.h"
#include "host/services/host.h"

namespace capturetest {

// Bitwise equality of float pixels, so NaN payloads, infinities and -0 count.
inline bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// A width x height frame whose pixel (x, y) is (x + 10y, -(x + 10y), 0.5 x, 1 - 0.125 y):
// every pixel different, negatives included.
inline standin::FloatImage countingImage(int width, int height) {
    standin::FloatImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float v = static_cast<float>(x + 10 * y);
            image.rgba.insert(image.rgba.end(), {v, -v, 0.5f * x, 1.0f - 0.125f * y});
        }
    }
    return image;
}

// Lines of a FloatImage, for RenderDriver::render.
inline standin::RenderDriver::LineSource linesOf(const standin::FloatImage& image) {
    return [&image](int, int y, float* r, float* g, float* b, float* a) {
        for (int x = 0; x < image.width; ++x) {
            const float* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            r[x] = p[0];
            g[x] = p[1];
            b[x] = p[2];
            a[x] = p[3];
        }
    };
}

// The host's side of one load request, recording every call the loader makes.
struct LoaderProbe {
    explicit LoaderProbe(const char* fileName) {
        protocol = {this, done, setSize, setParam, sendLine};
        record = {this, 0, fileName, begin, recordDone};
    }
    LoaderProbe(const LoaderProbe&) = delete;

    ImageProtocol protocol{};
    LoaderRecord record{};
    bool refuseBegin = false;
    int beginType = -1;
    int width = -1, height = -1;
    int param = -1, paramInt = -1;
    float paramFloat = 0.0f;
    std::vector<int> rows;
    std::vector<float> pixels;  // rows as sent, in order
    int doneError = -1;
    int doneCount = 0;
    int recordDoneCount = 0;

    static LoaderProbe* of(void* priv) { return static_cast<LoaderProbe*>(priv); }
    static ImageProtocol* begin(void* priv, int type) {
        LoaderProbe* probe = of(priv);
        probe->beginType = type;
        return probe->refuseBegin ? nullptr : &probe->protocol;
    }
    static void recordDone(void* priv, ImageProtocol*) { of(priv)->recordDoneCount += 1; }
    static int done(void* priv, int error) {
        of(priv)->doneError = error;
        of(priv)->doneCount += 1;
        return 0;
    }
    static void setSize(void* priv, int w, int h) {
        of(priv)->width = w;
        of(priv)->height = h;
    }
    static void setParam(void* priv, int p, int i, float f) {
        of(priv)->param = p;
        of(priv)->paramInt = i;
        of(priv)->paramFloat = f;
    }
    static int sendLine(void* priv, int row, const void* line) {
        LoaderProbe* probe = of(priv);
        probe->rows.push_back(row);
        const float* values = static_cast<const float*>(line);
        probe->pixels.insert(probe->pixels.end(), values, values + probe->width * 4);
        return 0;
    }
};

// shotkeep loaded for real, its handler activated and one instance created.
class LoadedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(driver.loadModule(SHOTKEEP_MODULE, &error)) << error;
        module = host.modules().back().get();
        ASSERT_TRUE(driver.createInstance(&error)) << error;
    }

    // One render of one frame with the pixels of `image`.
    void render(const standin::FloatImage& image) {
        std::string error;
        ASSERT_TRUE(driver.render(image.width, image.height, 0, 1, &error, capturetest::linesOf(image))) << error;
    }

    // Asks the helper loader for `name` the way the host's loader chain does.
    void ask(LoaderProbe& probe) {
        std::string error;
        ASSERT_EQ(host.activate(*module, kImageLoaderClass, kHelperLoaderName, &probe.record, &error), kActivationOk)
            << error;
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (ImageEntry entry : host.images().entries()) out.push_back(host.images().name(entry));
        return out;
    }

    const standin::FloatImage* entryImage(const std::string& name) {
        for (ImageEntry entry : host.images().entries()) {
            if (name == host.images().name(entry)) return host.images().image(entry);
        }
        return nullptr;
    }

    standin::Host host;
    standin::RenderDriver driver{host};
    const standin::LoadedModule* module = nullptr;
};

}  // namespace capturetest

#endif
