// computeHistogram on tiny synthetic images in the host's image list. The
// panel is built first, so the view is the initial one: xZoom 1, xOffset 0,
// recalcZoom off, HDR.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/viewer/core_support.h"

namespace {

using testsupport::uniformImage;
using viewertest::rowImage;
using viewertest::ViewerCore;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

int countedSamples(const float* bins) {
    double total = 0;
    for (int i = 0; i < binCount; ++i) total += bins[i];
    return static_cast<int>(total);
}

TEST_F(ViewerCore, BrightestChannelExactly121IsNotNormalised) {
    // Peak 1.21f (1.2100000381469727) is not above the float threshold: scale 1.
    // red 1.21f * 256 = 309.76 -> 309; 0.5 * 256 = 128; green 0 -> 0, 0.25 * 256 = 64.
    compute(host.images().add("a", rowImage({{1.21f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.0f}})));
    const ViewerState& s = gViewer.state;
    EXPECT_EQ(s.valueScale, 1.0f);
    EXPECT_EQ(s.peakValue, static_cast<double>(1.21f));
    EXPECT_EQ(s.redBins[309], 1.0f);
    EXPECT_EQ(s.redBins[128], 1.0f);
    EXPECT_EQ(s.greenBins[0], 1.0f);
    EXPECT_EQ(s.greenBins[64], 1.0f);
    EXPECT_EQ(s.blueBins[0], 2.0f);
    EXPECT_EQ(countedSamples(s.redBins), 2);
    // Tallest bin 2 (blue 0): yScale = 256 / 2.
    EXPECT_EQ(s.peakCount, 2.0f);
    EXPECT_EQ(s.yScale, 128.0f);
    // Averages: 1.21f / 3 = 0.403333..., (0.5 + 0.25) / 3 = 0.25.
    EXPECT_EQ(s.highValue, static_cast<double>(static_cast<float>(static_cast<double>(1.21f) / 3.0)));
    EXPECT_EQ(s.lowValue, 0.25);
    EXPECT_EQ(field(gViewer.controls.highField), "0.403333");
    EXPECT_EQ(field(gViewer.controls.lowField), "0.250000");
}

TEST_F(ViewerCore, BrightestChannel242HalvesTheScale) {
    // 2.42f is exactly 2 * 1.21f, so valueScale = 1.21f / 2.42f = 0.5:
    // red 2.42 * 0.5 * 256 = 309.76 -> 309; green 1.21 * 0.5 * 256 = 154.88 -> 154.
    compute(host.images().add("a", rowImage({{2.42f, 1.21f, 0.0f}})));
    EXPECT_EQ(gViewer.state.valueScale, 0.5f);
    EXPECT_EQ(gViewer.state.redBins[309], 1.0f);
    EXPECT_EQ(gViewer.state.greenBins[154], 1.0f);
    EXPECT_EQ(gViewer.state.blueBins[0], 1.0f);
}

TEST_F(ViewerCore, NegativeValuesCountInBinZeroButLowerTheAverage) {
    // (-0.9, 0, 0): red clamps to bin 0, average -0.3 becomes "Low : ".
    // (0.6, 0.6, 0.6): average 0.6 becomes "High: ".
    compute(host.images().add("a", rowImage({{-0.9f, 0.0f, 0.0f}, {0.6f, 0.6f, 0.6f}})));
    const ViewerState& s = gViewer.state;
    EXPECT_EQ(s.redBins[0], 1.0f);
    EXPECT_EQ(s.redBins[153], 1.0f);  // 0.6f * 256 = 153.6
    EXPECT_EQ(s.peakValue, static_cast<double>(0.6f));
    EXPECT_EQ(s.lowValue, static_cast<double>(static_cast<float>(static_cast<double>(-0.9f) / 3.0)));
    EXPECT_EQ(field(gViewer.controls.lowField), "-0.300000");
    EXPECT_EQ(field(gViewer.controls.highField), "0.600000");
}

// The bins of one channel that are not empty, as (bin, count).
using Bins = std::vector<std::pair<int, float>>;

Bins filledBins(const float* bins) {
    Bins filled;
    for (int i = 0; i < binCount; ++i) {
        if (bins[i] != 0.0f) filled.emplace_back(i, bins[i]);
    }
    return filled;
}

TEST_F(ViewerCore, NotFiniteValuesCountInBinZeroAndTakeNoPartInPeakHighOrLow) {
    struct Case {
        const char* name;
        standin::FloatImage image;
        double peakValue;
        float valueScale;
        Bins red, green, blue;
        const char* high;
        const char* low;
    };
    const Case cases[] = {
        // Peak 2.42 (inf is skipped): valueScale 1.21f / 2.42f = 0.5, 128 bins per unit.
        // Red 2.42 * 128 = 309.76 -> 309, inf * 128 not finite -> 0, 0.6 * 128 = 76.8 -> 76.
        // Green 0.5 -> 64, 1.0 -> 128, 0.6 -> 76. Blue 0 -> 0, 0.25 -> 32, 0.6 -> 76.
        // Averages (2.42 + 0.5 + 0) / 3 = 0.973333 and 0.6; the inf pixel's is skipped.
        {"one +inf",
         rowImage({{2.42f, 0.5f, 0.0f}, {kInf, 1.0f, 0.25f}, {0.6f, 0.6f, 0.6f}}),
         static_cast<double>(2.42f),
         0.5f,
         {{0, 1.0f}, {76, 1.0f}, {309, 1.0f}},
         {{64, 1.0f}, {76, 1.0f}, {128, 1.0f}},
         {{0, 1.0f}, {32, 1.0f}, {76, 1.0f}},
         "0.973333",
         "0.600000"},
        // Peak 1.0: valueScale 1, 256 bins per unit. NaN and -inf (clamped to 0) land in bin 0.
        // Red NaN, 0.25, 1, -inf, 0.75 -> 0, 64, 256, 0, 192. Green 0.5, 0.25, NaN, 0.5, 0.75
        // -> 128, 64, 0, 128, 192. Blue 0.5, 0.25, 1, 0, 0.75 -> 128, 64, 256, 0, 192.
        // Finite averages 0.25 and 0.75 only: NaN first, NaN and -inf later are skipped.
        {"NaN first and elsewhere, -inf",
         rowImage({{kNaN, 0.5f, 0.5f},
                   {0.25f, 0.25f, 0.25f},
                   {1.0f, kNaN, 1.0f},
                   {-kInf, 0.5f, 0.0f},
                   {0.75f, 0.75f, 0.75f}}),
         1.0,
         1.0f,
         {{0, 2.0f}, {64, 1.0f}, {192, 1.0f}, {256, 1.0f}},
         {{0, 1.0f}, {64, 1.0f}, {128, 2.0f}, {192, 1.0f}},
         {{0, 1.0f}, {64, 1.0f}, {128, 1.0f}, {192, 1.0f}, {256, 1.0f}},
         "0.750000",
         "0.250000"},
        // No finite average at all: nothing to show. Peak 0 (inf skipped, NaN never >= 0).
        {"nothing finite",
         rowImage({{kNaN, 0.0f, 0.0f}, {kInf, kInf, kInf}}),
         0.0,
         1.0f,
         {{0, 2.0f}},
         {{0, 2.0f}},
         {{0, 2.0f}},
         "-",
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compute(host.images().add(c.name, c.image));
        const ViewerState& s = gViewer.state;
        EXPECT_EQ(s.peakValue, c.peakValue);
        EXPECT_EQ(s.valueScale, c.valueScale);
        EXPECT_EQ(filledBins(s.redBins), c.red);
        EXPECT_EQ(filledBins(s.greenBins), c.green);
        EXPECT_EQ(filledBins(s.blueBins), c.blue);
        EXPECT_EQ(field(gViewer.controls.highField), c.high);
        EXPECT_EQ(field(gViewer.controls.lowField), c.low);
    }
}

TEST_F(ViewerCore, ProductsOf310OrMoreAreNotCounted) {
    // LDR: no normalisation, a value v lands in bin trunc(256 v).
    gViewer.state.rangeMode = 1;
    const float justBelow = std::nextafter(310.0f / 256.0f, 0.0f);
    compute(host.images().add(
        "a", rowImage({{310.0f / 256.0f, justBelow, std::numeric_limits<float>::max()}, {1e30f, 1.0f, kInf}})));
    const ViewerState& s = gViewer.state;
    EXPECT_EQ(s.valueScale, 1.0f);
    EXPECT_EQ(countedSamples(s.redBins), 0);  // 310 exactly and 2.56e32: dropped
    EXPECT_EQ(s.greenBins[309], 1.0f);        // 309.99998 -> 309
    EXPECT_EQ(s.greenBins[256], 1.0f);
    EXPECT_EQ(s.blueBins[0], 1.0f);            // +inf: product not finite -> bin 0
    EXPECT_EQ(countedSamples(s.blueBins), 1);  // FLT_MAX * 256: finite, far past 309
    // LDR makes no scan: the fields keep their dash.
    EXPECT_EQ(field(gViewer.controls.highField), "-");
}

TEST_F(ViewerCore, QuickhistoSamplesAGridOfAbout128By128) {
    struct Case {
        int width, height, stepX, stepY, samples;
    };
    // 100 x 50: 100 / 128 and 50 / 128 truncate to 0, raised to 1: every pixel.
    // 1000 x 300: steps 7 and 2: columns 0, 7, ..., 994 (143) in rows 0, 2, ..., 298 (150).
    for (const Case& c : {Case{100, 50, 1, 1, 5000}, Case{1000, 300, 7, 2, 143 * 150}}) {
        SCOPED_TRACE(c.width);
        // Sampled pixels are 0.5 (bin 128), all others 1.0 (bin 256).
        standin::FloatImage image = uniformImage(c.width, c.height, 1.0f, 1.0f, 1.0f);
        for (int y = 0; y < c.height; y += c.stepY) {
            for (int x = 0; x < c.width; x += c.stepX) {
                float* pixel = &image.rgba[(static_cast<size_t>(y) * c.width + x) * 4];
                pixel[0] = pixel[1] = pixel[2] = 0.5f;
            }
        }
        gViewer.state.quickHisto = 1;
        compute(host.images().add("grid", std::move(image)));
        EXPECT_EQ(gViewer.state.redBins[128], static_cast<float>(c.samples));
        EXPECT_EQ(gViewer.state.redBins[256], 0.0f);  // no unsampled pixel was read
        EXPECT_EQ(countedSamples(gViewer.state.blueBins), c.samples);
    }
}

TEST_F(ViewerCore, RecalcZoomShiftsValuesByTheOffsetAndKeepsTheScale) {
    // Red 0.25, 0.49, 0.5, 0.75, 1.0 shifted by -0.5 and clamped: 0, 0, 0, 0.25, 0.5
    // -> bins 0 (3), 64, 128. Green 0 shifts to -0.5 -> bin 0 for all five.
    gViewer.state.recalcZoom = 1;
    gViewer.state.xOffset = -0.5f;
    gViewer.state.yScale = 7.0f;
    compute(host.images().add(
        "a",
        rowImage(
            {{0.25f, 0.0f, 0.0f}, {0.49f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.75f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}})));
    const ViewerState& s = gViewer.state;
    EXPECT_EQ(s.redBins[0], 3.0f);
    EXPECT_EQ(s.redBins[64], 1.0f);
    EXPECT_EQ(s.redBins[128], 1.0f);
    EXPECT_EQ(s.greenBins[0], 5.0f);
    EXPECT_EQ(s.valueScale, 1.0f);  // not multiplied by xZoom in this mode
    EXPECT_EQ(s.yScale, 7.0f);

    // With zoom 2 the multiplier is 512: 0.25 -> 128, 0.5 -> 256.
    gViewer.state.xZoom = 2.0f;
    computeHistogram();
    EXPECT_EQ(s.redBins[128], 1.0f);
    EXPECT_EQ(s.redBins[256], 1.0f);
}

TEST_F(ViewerCore, NormalModeFoldsZoomIntoValueScaleAndRefreshKeepsTheScale) {
    gViewer.state.xZoom = 2.0f;
    gViewer.state.yScale = 3.0f;
    gViewer.state.refreshPending = 1;
    compute(host.images().add("a", rowImage({{0.25f, 0.25f, 0.25f}})));
    EXPECT_EQ(gViewer.state.valueScale, 2.0f);
    EXPECT_EQ(gViewer.state.redBins[128], 1.0f);  // 0.25 * 2 * 256
    EXPECT_EQ(gViewer.state.yScale, 3.0f);        // refresh: not refitted
    EXPECT_EQ(gViewer.state.refreshPending, 0);
    computeHistogram();
    EXPECT_EQ(gViewer.state.yScale, 256.0f);  // tallest bin 1: fitted to 256 / 1
}

TEST_F(ViewerCore, HighAndLowDescribeTheImagePickedLast) {
    // Bright: every pixel (50, 40, 30), average 40; peak 50 scales by 1.21f / 50.
    // Dark: (0.1, 0.2, 0.3), average 0.2; peak 0.3 is not scaled.
    pick("bright", uniformImage(2, 2, 50.0f, 40.0f, 30.0f));
    EXPECT_EQ(field(gViewer.controls.highField), "40.000000");
    EXPECT_EQ(field(gViewer.controls.lowField), "40.000000");
    EXPECT_EQ(gViewer.state.redBins[309], 4.0f);  // 50 * 0.0242 * 256 = 309.76
    pick("dark", uniformImage(2, 2, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(gViewer.state.highValue, static_cast<double>(0.2f));
    EXPECT_EQ(field(gViewer.controls.highField), "0.200000");
    EXPECT_EQ(field(gViewer.controls.lowField), "0.200000");
    EXPECT_EQ(gViewer.state.blueBins[76], 4.0f);  // 0.3 * 256 = 76.8
    // Picked again, the bright image shows its own values again.
    host.panels().pickItem(viewertest::impl(gViewer.controls.imagePopup), 1);
    EXPECT_EQ(field(gViewer.controls.highField), "40.000000");
    // "LDR" makes no scan: High and Low stay those of the last scan.
    gViewer.state.rangeMode = 1;
    host.panels().pickItem(viewertest::impl(gViewer.controls.imagePopup), 2);
    EXPECT_EQ(gViewer.state.blueBins[76], 4.0f);
    EXPECT_EQ(field(gViewer.controls.highField), "40.000000");
    EXPECT_EQ(gViewer.state.highValue, 40.0);
    gViewer.state.rangeMode = 0;

    // All black: nothing is scaled and everything lands in bin 0.
    compute(host.images().add("black", uniformImage(3, 1, 0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(gViewer.state.peakValue, 0.0);
    EXPECT_EQ(gViewer.state.valueScale, 1.0f);
    EXPECT_EQ(gViewer.state.redBins[0], 3.0f);
    EXPECT_EQ(gViewer.state.lowValue, 0.0);
    EXPECT_EQ(gViewer.state.highValue, 0.0);
}

// A 1 x 3 image made up on the fly (row 0 NaN, row 1 0.25, row 2 0.75 grey)
// that notes what "High: " and "Low : " show when the scan reaches each row.
std::vector<std::string> fieldsSeen;
void rowsSize(ImageEntry, int* width, int* height) {
    *width = 1;
    *height = 3;
}
void rowsRgb(ImageEntry, int, int y, float rgb[3]) {
    if (fieldsSeen.size() < 6) {  // the scan's reads; binning reads them again
        fieldsSeen.push_back(viewertest::impl(gViewer.controls.highField).text);
        fieldsSeen.push_back(viewertest::impl(gViewer.controls.lowField).text);
    }
    const float values[3] = {std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.75f};
    rgb[0] = rgb[1] = rgb[2] = values[y];
}

TEST_F(ViewerCore, FieldsFollowTheScanRowByRow) {
    ImageListServices fake = *gViewer.services.imageList;
    fake.size = rowsSize;
    fake.rgb = rowsRgb;
    gViewer.services.imageList = &fake;
    fieldsSeen.clear();
    compute(reinterpret_cast<ImageEntry>(1));
    gViewer.services.imageList = standin::ImageList::services();
    // Before row 0 the panel's dashes; after row 0 (NaN) still nothing
    // finite; after row 1 both 0.25; at the end High 0.75.
    EXPECT_EQ(fieldsSeen, (std::vector<std::string>{"-", "-", "-", "-", "0.250000", "0.250000"}));
    EXPECT_EQ(field(gViewer.controls.highField), "0.750000");
    EXPECT_EQ(field(gViewer.controls.lowField), "0.250000");
}

TEST_F(ViewerCore, ZeroSizeImageClearsTheBins) {
    compute(host.images().add("a", uniformImage(4, 4, 0.5f, 0.5f, 0.5f)));
    ASSERT_EQ(gViewer.state.redBins[128], 16.0f);
    gViewer.state.xZoom = 1.5f;
    compute(host.images().add("empty", standin::FloatImage{}));
    EXPECT_EQ(gViewer.state.imageWidth, 0);
    EXPECT_EQ(field(gViewer.controls.highField), "-");  // not the other image's 0.5
    EXPECT_EQ(field(gViewer.controls.lowField), "-");
    EXPECT_EQ(countedSamples(gViewer.state.redBins), 0);
    EXPECT_EQ(gViewer.state.peakCount, 0.0f);
    EXPECT_EQ(gViewer.state.valueScale, 1.5f);  // 1.0 times xZoom
    EXPECT_EQ(gViewer.state.yScale, 1.0f);
}

TEST_F(ViewerCore, NoCurrentImageChangesNothing) {
    gViewer.state.yScale = 5.0f;
    gViewer.state.refreshPending = 1;
    compute(nullptr);
    EXPECT_EQ(gViewer.state.yScale, 5.0f);
    EXPECT_EQ(gViewer.state.refreshPending, 1);
}

}  // namespace

TEST_F(ViewerCore, RangeChoiceRecountsTheShownImage) {
    // HDR: the peak 2.42 halves the scale; red 2.42 * 0.5 * 256 = 309.76 -> 309,
    // green 1.21 * 0.5 * 256 = 154.88 -> 154. LDR: scale 1; red 2.42 * 256 =
    // 619.52 is past the last bin and not counted, green 1.21 * 256 = 309.76 -> 309.
    // LDR makes no scan, so High and Low keep what the HDR scan showed.
    pick("a", viewertest::rowImage({{2.42f, 1.21f, 0.0f}}));
    ViewerState& s = gViewer.state;
    ASSERT_EQ(s.valueScale, 0.5f);
    const std::string high = field(gViewer.controls.highField);

    host.panels().pickItem(viewertest::impl(gViewer.controls.rangeChoice), 1);
    EXPECT_EQ(s.rangeMode, 1);
    EXPECT_EQ(s.valueScale, 1.0f);
    float counted = 0.0f;
    for (float bin : s.redBins) counted += bin;
    EXPECT_EQ(counted, 0.0f);
    EXPECT_EQ(s.greenBins[309], 1.0f);
    EXPECT_EQ(field(gViewer.controls.highField), high);

    host.panels().pickItem(viewertest::impl(gViewer.controls.rangeChoice), 0);
    EXPECT_EQ(s.rangeMode, 0);
    EXPECT_EQ(s.valueScale, 0.5f);
    EXPECT_EQ(s.redBins[309], 1.0f);
    EXPECT_EQ(s.greenBins[154], 1.0f);
}
