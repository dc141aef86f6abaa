// The histogram computation on a 3840 x 2160 float RGBA image with HDR
// content, read through the host's image list one pixel per call, "Quickhisto"
// off and on. In the same binary: the straightforward routine of the tests
// (one sample at a time, float bins and running peaks, as the module computed
// before) through the same host, and a plain two-pass loop over the same
// pixels in memory (largest clamped channel, then the bins with the same
// truncation rule), without and with a software prefetch 4 KiB ahead; and
// computeHistogram with each of its kernels. Prints the medians in ns per
// pixel and their ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/median_reporter.h"
#include "host/services/host.h"
#include "tests/viewer/histogram_reference.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr double kPixels = static_cast<double>(kWidth) * kHeight;
// Quickhisto steps 3840/128 = 30 and 2160/128 = 16: 128 columns in 135 rows.
constexpr double kQuickSamples = 128.0 * 135.0;

// Smooth gradients from 0 to about 4 with a few negative pixels: an HDR render.
standin::FloatImage hdrImage() {
    standin::FloatImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
            p[0] = 4.0f * x / kWidth;
            p[1] = 2.0f * y / kHeight;
            p[2] = ((x ^ y) & 255) / 200.0f - 0.05f;
            p[3] = 1.0f;
        }
    }
    return image;
}

// The viewer opened in this process: handler, instance, interface with its panel.
struct OpenViewer {
    standin::Host host;
    InstanceOps ops{};
    MasterHandlerRecord handler{};
    InstanceHandle instance = nullptr;
    ImageEntry entry = nullptr;

    OpenViewer() {
        handler.instanceOps = &ops;
        activateViewerHandler(4, &standin::Host::lookup, &handler, 0);
        instance = ops.create(ops.hostPrivate, nullptr, nullptr);
        InterfaceRecord record{instance, nullptr, nullptr, nullptr};
        activateViewerInterface(4, &standin::Host::lookup, &record, 0);
        entry = host.images().add("hdr", hdrImage());
    }
    ~OpenViewer() { ops.destroy(instance); }
};

OpenViewer& viewer() {
    static OpenViewer opened;
    return opened;
}

void setPerPixel(benchmark::State& state, double pixels) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ModuleThroughHost(benchmark::State& state) {
    OpenViewer& v = viewer();
    gViewer.state.currentImage = v.entry;
    gViewer.state.quickHisto = static_cast<int>(state.range(0));
    for (auto _ : state) {
        computeHistogram();
        benchmark::DoNotOptimize(gViewer.state.redBins);
    }
    setPerPixel(state, state.range(0) ? kQuickSamples : kPixels);
}

// computeHistogram with each kernel in turn (0 scalar, 1 SSE2, 2 AVX2).
void BM_Kernel(benchmark::State& state) {
    const HistogramKernel kernel = static_cast<HistogramKernel>(state.range(0));
    if (!histogramKernelAvailable(kernel)) {
        state.SkipWithError("not run by this build or processor");
        return;
    }
    OpenViewer& v = viewer();
    gViewer.state.currentImage = v.entry;
    gViewer.state.quickHisto = 0;
    for (auto _ : state) {
        computeHistogramWith(kernel);
        benchmark::DoNotOptimize(gViewer.state.redBins);
    }
    setPerPixel(state, kPixels);
}

void BM_ReferenceThroughHost(benchmark::State& state) {
    OpenViewer& v = viewer();
    ViewerState copy = gViewer.state;
    copy.currentImage = v.entry;
    copy.quickHisto = static_cast<int>(state.range(0));
    const ImageListServices& list = *standin::ImageList::services();
    for (auto _ : state) {
        viewertest::referenceHistogram(copy, list, gViewer.controls.highField, gViewer.controls.lowField);
        benchmark::DoNotOptimize(copy.redBins);
    }
    setPerPixel(state, state.range(0) ? kQuickSamples : kPixels);
}

// The host calls alone: two passes of one rgb per pixel into a row buffer,
// as computeHistogram makes them, with no work on the samples. What the
// module adds to the host's share is the difference.
void BM_HostCallsAlone(benchmark::State& state) {
    OpenViewer& v = viewer();
    const ImageListServices& list = *standin::ImageList::services();
    static float row[kWidth][3];
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) list.rgb(v.entry, x, y, row[x]);
                benchmark::ClobberMemory();
            }
        }
    }
    setPerPixel(state, kPixels);
}

// The same two passes written as a plain loop over the pixels in memory;
// with `prefetch`, each pass asks for the pixel 4 KiB ahead of the one read.
template <bool prefetch>
void BM_PlainLoop(benchmark::State& state) {
    const standin::FloatImage& image = *viewer().host.images().image(viewer().entry);
    const float* pixels = image.rgba.data();
    const size_t count = static_cast<size_t>(image.width) * image.height;
    constexpr size_t kAhead = 4096 / sizeof(float);
    static float bins[3][binCount];
    for (auto _ : state) {
        float peak = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            const float* p = pixels + i * 4;
            if (prefetch) __builtin_prefetch(p + kAhead);
            for (int c = 0; c < 3; ++c) {
                const float value = p[c] < 0.0f ? 0.0f : p[c];
                if (value >= peak) peak = value;
            }
        }
        const double scale = peak > 1.21f ? static_cast<float>(static_cast<double>(1.21f) / peak) : 1.0f;
        std::memset(bins, 0, sizeof bins);
        for (size_t i = 0; i < count; ++i) {
            const float* p = pixels + i * 4;
            if (prefetch) __builtin_prefetch(p + kAhead);
            for (int c = 0; c < 3; ++c) {
                const float value = p[c] < 0.0f ? 0.0f : p[c];
                const double product = static_cast<double>(value) * scale * 256.0;
                int index;
                if (product >= 0.0 && product < binCount)
                    index = static_cast<int>(product);
                else if (!std::isfinite(product) || (product > -1.0 && product < 0.0))
                    index = 0;
                else
                    continue;
                bins[c][index] += 1.0f;
            }
        }
        benchmark::DoNotOptimize(bins);
    }
    setPerPixel(state, kPixels);
}

}  // namespace

BENCHMARK(BM_ModuleThroughHost)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_ModuleThroughHost)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_Kernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ReferenceThroughHost)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_ReferenceThroughHost)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_HostCallsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK_TEMPLATE(BM_PlainLoop, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK_TEMPLATE(BM_PlainLoop, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Medians in ns per sample; the benchmarks report in ms (whole frame) or us (Quickhisto).
    const double module = reporter.median("BM_ModuleThroughHost/0") * 1e6 / kPixels;
    const struct {
        const char* name;
        const char* label;
    } rows[] = {
        {"BM_ModuleThroughHost/0", "computeHistogram through the host"},
        {"BM_ReferenceThroughHost/0", "straightforward routine, same host"},
        {"BM_HostCallsAlone", "two passes of host calls, no work"},
        {"BM_PlainLoop<false>", "(a) plain two-pass loop in memory"},
        {"BM_PlainLoop<true>", "(b) the same, prefetch 4 KiB ahead"},
    };
    std::printf("\n%d x %d HDR, Quickhisto off, medians:\n", kWidth, kHeight);
    for (const auto& row : rows) {
        const double ns = reporter.median(row.name) * 1e6 / kPixels;
        if (ns <= 0) continue;
        std::printf("  %-36s %6.2f ns/pixel", row.label, ns);
        if (module > 0) std::printf("  computeHistogram / this %.2f", module / ns);
        std::printf("\n");
    }
    std::printf("kernels:");
    const struct {
        const char* name;
        const char* label;
    } kernels[] = {{"BM_Kernel/0", "scalar"}, {"BM_Kernel/1", "SSE2"}, {"BM_Kernel/2", "AVX2"}};
    for (const auto& kernel : kernels) {
        const double ns = reporter.median(kernel.name) * 1e6 / kPixels;
        if (ns > 0) std::printf("  %s %.2f ns/pixel", kernel.label, ns);
    }
    std::printf("\n");
    const double quick = reporter.median("BM_ModuleThroughHost/1");
    const double quickBefore = reporter.median("BM_ReferenceThroughHost/1");
    if (quick > 0) std::printf("Quickhisto on: computeHistogram %.1f us", quick);
    if (quickBefore > 0) std::printf(", straightforward routine %.1f us", quickBefore);
    if (quick > 0 || quickBefore > 0) std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
