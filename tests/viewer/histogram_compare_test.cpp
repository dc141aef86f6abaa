// computeHistogram against the straightforward routine of the tests, over a
// table of images and views: every output field and bin bit for bit, and the
// same calls into the host in the same order (one rgb per sample, the two
// fields set after every sampled row of the HDR scan).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/viewer/core_support.h"
#include "tests/viewer/histogram_reference.h"

namespace {

using viewertest::ViewerCore;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- calls into the host, as they are made --------------------------------

struct Call {
    char kind;  // 's' size, 'p' rgb, 'h' high field, 'l' low field
    int x, y;
    std::string text;
    bool operator==(const Call& other) const {
        return kind == other.kind && x == other.x && y == other.y && text == other.text;
    }
};
std::vector<Call> gCalls;
// Past this many rgb calls only their number is kept.
size_t gRgbKept = 0;
size_t gRgbCalls = 0;
ImageListServices gHostList;
void (*gFieldSet)(Control*, int, ValueRecord*) = nullptr;

void recordSize(ImageEntry entry, int* width, int* height) {
    gCalls.push_back({'s', 0, 0, ""});
    gHostList.size(entry, width, height);
}
void recordRgb(ImageEntry entry, int x, int y, float rgb[3]) {
    if (gRgbCalls++ < gRgbKept) gCalls.push_back({'p', x, y, ""});
    gHostList.rgb(entry, x, y, rgb);
}
void recordFieldSet(Control* control, int tag, ValueRecord* value) {
    const char* text = reinterpret_cast<const char*>(value->words[1]);
    gCalls.push_back({control == gViewer.controls.highField ? 'h' : 'l', tag, static_cast<int>(value->words[2]),
                      text ? text : "(none)"});
    gFieldSet(control, tag, value);
}

const char* kernelName(HistogramKernel kernel) {
    switch (kernel) {
    case HistogramKernel::Scalar: return "scalar kernel";
    case HistogramKernel::Sse2: return "SSE2 kernel";
    case HistogramKernel::Avx2: return "AVX2 kernel";
    }
    return "?";
}

// The outputs of a computation, field by field, compared bit for bit (so
// that -0.0 differs from 0.0 and a NaN equals itself).
template <typename T>
void expectSameBits(const char* name, const T& expected, const T& actual) {
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(T)), 0) << name;
}

void expectSameState(const ViewerState& expected, const ViewerState& actual) {
#define SAME(field) expectSameBits(#field, expected.field, actual.field)
    SAME(imageWidth);
    SAME(imageHeight);
    SAME(redBins);
    SAME(greenBins);
    SAME(blueBins);
    SAME(valueScale);
    SAME(peakValue);
    SAME(peakRed);
    SAME(peakGreen);
    SAME(peakBlue);
    SAME(peakCount);
    SAME(highValue);
    SAME(lowValue);
    SAME(yScale);
    SAME(refreshPending);
    SAME(xZoom);
    SAME(xOffset);
#undef SAME
}

class HistogramCompare : public ViewerCore {
protected:
    void SetUp() override {
        ViewerCore::SetUp();
        gHostList = *gViewer.services.imageList;
        recording = gHostList;
        recording.size = recordSize;
        recording.rgb = recordRgb;
        gFieldSet = gViewer.controls.highField->set;
        gViewer.controls.highField->set = recordFieldSet;
        gViewer.controls.lowField->set = recordFieldSet;
    }
    void TearDown() override {
        gViewer.controls.highField->set = gFieldSet;
        gViewer.controls.lowField->set = gFieldSet;
        gViewer.services.imageList = standin::ImageList::services();
        ViewerCore::TearDown();
    }

    // Runs the straightforward routine on a copy of the state and then
    // computeHistogram on the state itself, both through `list` (the
    // recording one unless given), and compares what they did.
    void compareOn(ImageEntry entry, const ImageListServices* list = nullptr, size_t rgbKept = SIZE_MAX) {
        if (list) gHostList = *list;
        gViewer.state.currentImage = entry;
        gRgbKept = rgbKept;

        ViewerState expected = gViewer.state;
        gCalls.clear();
        gRgbCalls = 0;
        viewertest::referenceHistogram(expected, recording, gViewer.controls.highField, gViewer.controls.lowField);
        const std::vector<Call> expectedCalls = gCalls;
        const size_t expectedRgbCalls = gRgbCalls;

        // Every kernel this processor runs, each from the same state.
        const ViewerState before = gViewer.state;
        for (HistogramKernel kernel : {HistogramKernel::Scalar, HistogramKernel::Sse2, HistogramKernel::Avx2}) {
            if (!histogramKernelAvailable(kernel)) continue;
            SCOPED_TRACE(kernelName(kernel));
            gViewer.state = before;
            gCalls.clear();
            gRgbCalls = 0;
            gViewer.services.imageList = &recording;
            computeHistogramWith(kernel);
            gViewer.services.imageList = standin::ImageList::services();

            expectSameState(expected, gViewer.state);
            EXPECT_EQ(gRgbCalls, expectedRgbCalls);
            ASSERT_EQ(gCalls.size(), expectedCalls.size());
            for (size_t i = 0; i < gCalls.size(); ++i) {
                if (!(gCalls[i] == expectedCalls[i])) {
                    ADD_FAILURE() << "call " << i << ": " << gCalls[i].kind << " " << gCalls[i].x << " " << gCalls[i].y
                                  << " " << gCalls[i].text << ", expected " << expectedCalls[i].kind << " "
                                  << expectedCalls[i].x << " " << expectedCalls[i].y << " " << expectedCalls[i].text;
                    break;
                }
            }
        }
    }

    ImageListServices recording{};
};

// An image whose pixel (x, y) is made by `pixel`.
standin::FloatImage makeImage(int width, int height, const std::function<void(int, int, float*)>& pixel) {
    standin::FloatImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<size_t>(width) * height * 4, 1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixel(x, y, &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
    return image;
}

// Smooth HDR gradients, up to `top`, with a few negative values.
standin::FloatImage gradients(int width, int height, float top) {
    return makeImage(width, height, [=](int x, int y, float* p) {
        p[0] = top * x / width;
        p[1] = top / 2 * y / height;
        p[2] = ((x ^ y) & 255) / 200.0f - 0.05f;
    });
}

// Not-finite, negative and signed-zero values scattered over a gradient.
standin::FloatImage specials(int width, int height) {
    const float values[] = {kNaN, kInf, -kInf, -0.0f, 0.0f, -0.25f, 3.5f, FLT_MAX, -FLT_MAX, 1e-45f, -1e-45f};
    const int count = sizeof values / sizeof values[0];
    return makeImage(width, height, [=](int x, int y, float* p) {
        p[0] = 2.0f * x / width;
        p[1] = 1.0f * y / height;
        p[2] = 0.5f;
        const int at = (x * 7 + y * 13) % 23;
        if (at < count) p[(x + y) % 3] = values[at];
    });
}

// Zeros of both signs and the smallest floats of both signs, mixed; with
// `wider`, now and then a value of 0.25 or -0.5 as well.
standin::FloatImage tinyValues(int width, int height, bool wider = false) {
    const float values[] = {0.0f, -0.0f, 1e-45f, -1e-45f, 0.25f, -0.5f};
    return makeImage(width, height, [=](int x, int y, float* p) {
        const int count = wider && (x + y) % 11 == 0 ? 6 : 4;
        for (int c = 0; c < 3; ++c) p[c] = values[(x * 5 + y * 3 + c * 7 + x / 4) % count];
    });
}

struct View {
    int rangeMode = 0;
    int quickHisto = 0;
    int recalcZoom = 0;
    float xZoom = 1.0f;
    float xOffset = 0.0f;
    int refreshPending = 0;
};

struct Case {
    const char* name;
    std::function<standin::FloatImage()> image;
    View view;
};

TEST_F(HistogramCompare, EveryBuildRunsTheScalarKernelAndX86AlsoSse2) {
    EXPECT_TRUE(histogramKernelAvailable(HistogramKernel::Scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(histogramKernelAvailable(HistogramKernel::Sse2));
#endif
}

TEST_F(HistogramCompare, SameStateAndCallsAsTheStraightforwardRoutine) {
    const Case cases[] = {
        {"smooth gradients, HDR", [] { return gradients(613, 9, 4.0f); }, {}},
        {"smooth gradients, LDR", [] { return gradients(613, 9, 4.0f); }, {1}},
        {"gradients below 1.21, HDR", [] { return gradients(64, 5, 1.2f); }, {}},
        {"negatives, NaN, +inf, -inf, signed zeros, HDR", [] { return specials(97, 31); }, {}},
        {"negatives, NaN, +inf, -inf, signed zeros, LDR", [] { return specials(97, 31); }, {1}},
        {"NaN first",
         [] {
             return viewertest::rowImage({{kNaN, 1, 1}, {0.5f, 2, 0.25f}, {1, 1, kNaN}});
         },
         {}},
        {"black, last zero -0.0",
         [] {
             return viewertest::rowImage({{0, 0, 0}, {-0.0f, 0, -0.0f}, {-0.0f, -0.0f, -0.0f}});
         },
         {}},
        {"black, last zero 0.0",
         [] {
             return viewertest::rowImage({{-0.0f, -0.0f, -0.0f}, {0, -0.0f, 0}, {-0.0f, -1, 0}});
         },
         {}},
        {"averages of tiny values round to -0.0 and 0.0",
         [] {
             return viewertest::rowImage({{-1e-45f, 0, 0}, {1e-45f, 0, 0}, {-1e-45f, 0, 0}});
         },
         {}},
        {"nothing finite",
         [] {
             return viewertest::rowImage({{kNaN, kInf, kNaN}, {kInf, kInf, kInf}});
         },
         {}},
        // Whole rows of samples whose averages are all zero of either sign
        // (a third of +-1e-45 rounds to a zero): which zero High and Low end
        // on depends on the order of the samples.
        {"rows of signed zeros and tiny values", [] { return tinyValues(37, 3); }, {}},
        // The same with a few larger averages on both sides of zero.
        {"tiny values with larger ones", [] { return tinyValues(37, 3, true); }, {}},
        {"zoom and offset, ReCalc Zoom on", [] { return gradients(301, 7, 4.0f); }, {0, 0, 1, 2.5f, -0.3f}},
        {"zoom in, offset up, ReCalc Zoom on", [] { return specials(77, 11); }, {0, 0, 1, 7.0f, 0.125f}},
        {"negative zoom, ReCalc Zoom on", [] { return gradients(101, 3, 2.0f); }, {1, 0, 1, -1.5f, 0.1f}},
        // Products between -1 and 0 (tiny values times a negative scale)
        // truncate to bin 0; larger negative ones are not counted.
        {"negative zoom, tiny values", [] { return tinyValues(37, 3, true); }, {1, 0, 1, -1.5f, 0.0f}},
        {"zoom, ReCalc Zoom off", [] { return gradients(101, 3, 2.0f); }, {0, 0, 0, 1.7f, 0.4f}},
        // 256 x 1e30 as a float is finite; the products of all values but 0
        // are too large for an int.
        {"products beyond the int range", [] { return specials(53, 7); }, {0, 0, 1, 1e30f, 0.0f}},
        // 256 x 1e38 rounds to +inf as a float: every product is +inf or NaN.
        {"zoom so large the scale is infinite", [] { return specials(53, 7); }, {0, 0, 1, 1e38f, 0.0f}},
        {"zoom 0", [] { return specials(53, 7); }, {0, 0, 1, 0.0f, 0.5f}},
        // FLT_MAX + 3e38 rounds to +inf.
        {"offset takes values to +inf", [] { return specials(53, 7); }, {0, 0, 1, 1.0f, 3e38f}},
        {"refresh pending", [] { return gradients(33, 2, 3.0f); }, {0, 0, 0, 1.0f, 0.0f, 1}},
        {"Quickhisto, 517 x 389", [] { return gradients(517, 389, 4.0f); }, {0, 1}},
        {"Quickhisto, 1000 x 300", [] { return specials(1000, 300); }, {0, 1}},
        {"Quickhisto, 127 x 255 (every pixel)", [] { return gradients(127, 255, 1.0f); }, {1, 1}},
        {"Quickhisto with ReCalc Zoom, 389 x 517", [] { return gradients(389, 517, 4.0f); }, {0, 1, 1, 3.0f, -0.5f}},
        {"one pixel",
         [] {
             return viewertest::rowImage({{0.3f, 1.7f, -2}});
         },
         {}},
        {"five pixels", [] { return gradients(5, 1, 9.0f); }, {}},
        {"no pixel", [] { return standin::FloatImage{}; }, {}},
        {"no column",
         [] {
             standin::FloatImage image;
             image.height = 3;
             return image;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v = c.view;
        ViewerState& s = gViewer.state;
        s.rangeMode = v.rangeMode;
        s.quickHisto = v.quickHisto;
        s.recalcZoom = v.recalcZoom;
        s.xZoom = v.xZoom;
        s.xOffset = v.xOffset;
        s.refreshPending = v.refreshPending;
        s.yScale = 7.0f;
        s.highValue = 123.0;  // left by another image
        s.lowValue = -5.0;
        compareOn(host.images().add(c.name, c.image()));
    }
}

// More samples of one value than a float bin can count (4097 x 4097 > 2^24),
// made up on the fly by an image list of one image.
void hugeSize(ImageEntry, int* width, int* height) {
    *width = *height = 4097;
}
void hugeRgb(ImageEntry, int, int, float rgb[3]) {
    rgb[0] = 0.5f;
    rgb[1] = 2.0f;
    rgb[2] = -1.0f;
}

TEST_F(HistogramCompare, AllInOneBinBeyondTwoToThe24) {
    ImageListServices huge = *gViewer.services.imageList;
    huge.size = hugeSize;
    huge.rgb = hugeRgb;
    gViewer.state.rangeMode = 1;  // one pass: a single read of every sample
    compareOn(reinterpret_cast<ImageEntry>(1), &huge, 0);
    EXPECT_EQ(gViewer.state.redBins[128], 16777216.0f);
    EXPECT_EQ(gViewer.state.blueBins[0], 16777216.0f);
    EXPECT_EQ(gViewer.state.peakCount, 16777216.0f);
}

}  // namespace
