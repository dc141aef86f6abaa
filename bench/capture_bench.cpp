// One 3840 x 2160 render captured through the shotkeep module, loaded as
// the host loads it: open, begin, every line written (one set-pixel call per
// pixel), close, which publishes the capture through the module's helper
// loader into the image list (one get-pixel call per pixel, the host's copy
// of every line). Against two baselines in the same binary that copy the
// same floats twice with memcpy: into buffers allocated once beforehand (the
// copying alone), and into two buffers allocated afresh for every frame, as
// every publication hands the image list an image of its own; and the host
// calls of a capture alone, without the module. Prints the
// medians, ns per pixel, and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "bench/median_reporter.h"
#include "host/drivers/render_driver.h"
#include "host/drivers/test_scene.h"
#include "host/services/host.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// The test scene as a renderer hands it over: four planes of floats.
struct Planes {
    std::vector<float> red, green, blue, alpha;
    Planes() : red(kPixels), green(kPixels), blue(kPixels), alpha(kPixels) {
        for (int y = 0; y < kHeight; ++y) {
            size_t row = static_cast<size_t>(y) * kWidth;
            standin::testSceneLine(y, kWidth, kHeight, 0, &red[row], &green[row], &blue[row], &alpha[row]);
        }
    }
};

const Planes& planes() {
    static Planes made;
    return made;
}

// shotkeep loaded into a host, in its fixed-name mode so that every capture
// replaces the one entry instead of piling up 133 MB entries.
struct LoadedCapture {
    standin::Host host;
    standin::RenderDriver driver{host};
    bool ready = false;
    std::string error;

    LoadedCapture() {
        ready = driver.loadModule(SHOTKEEP_MODULE, &error) && driver.createInstance(&error) &&
                driver.chooseNumbered(false, &error);
    }
};

LoadedCapture& capture() {
    static LoadedCapture loaded;
    return loaded;
}

void BM_CaptureThroughModule(benchmark::State& state) {
    const Planes& source = planes();
    LoadedCapture& loaded = capture();
    if (!loaded.ready) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    const FrameBufferRecord& record = loaded.driver.record();
    InstanceHandle instance = loaded.driver.instance();
    for (auto _ : state) {
        record.open(instance, kWidth, kHeight);
        record.begin(instance);
        for (int y = 0; y < kHeight; ++y) {
            size_t row = static_cast<size_t>(y) * kWidth;
            record.write(instance, &source.red[row], &source.green[row], &source.blue[row], &source.alpha[row]);
        }
        record.pause(instance);
        record.close(instance);
    }
    // The published entry holds the frame.
    const standin::FloatImage* published = loaded.host.images().image(loaded.host.images().first());
    if (!published || published->width != kWidth || published->rgba[(kPixels - 1) * 4] != source.red[kPixels - 1])
        state.SkipWithError("the capture was not published");
}

// The host calls of a capture with nothing else: one set-pixel call per
// pixel into an image of the host's image utility, then one get-pixel call
// per pixel into a line, as the publication makes them (without handing the
// line on).
void BM_HostCallsAlone(benchmark::State& state) {
    const Planes& source = planes();
    standin::Host host;
    ImageUtilityServices* utility = host.imageUtility().services();
    ImageHandle image = utility->create(kWidth, kHeight, kImageTypeFloatRgba);
    std::vector<float> line(static_cast<size_t>(kWidth) * 4);
    if (!image) {
        state.SkipWithError("no memory for the image");
        return;
    }
    const auto setPixel = utility->setPixel;
    const auto getPixel = utility->getPixel;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t row = static_cast<size_t>(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                // Made in a register and stored whole, as the module's
                // compiled loop does: four separate stores would make the
                // host's 16-byte load wait for them to reach the cache.
                alignas(16) float pixel[4];
                _mm_store_ps(pixel, _mm_setr_ps(source.red[row + x], source.green[row + x], source.blue[row + x],
                                                source.alpha[row + x]));
                setPixel(image, x, y, pixel);
            }
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) getPixel(image, x, y, &line[static_cast<size_t>(x) * 4]);
            benchmark::DoNotOptimize(line.data());
        }
        benchmark::ClobberMemory();
    }
    utility->destroy(image);
}

// The same floats moved twice, as the capture must at the least: the lines
// into one buffer, that buffer into another.
void copyTwice(const Planes& source, float* first, float* second) {
    for (int y = 0; y < kHeight; ++y) {
        size_t row = static_cast<size_t>(y) * kWidth;
        float* to = first + row * 4;
        std::memcpy(to, &source.red[row], kWidth * sizeof(float));
        std::memcpy(to + kWidth, &source.green[row], kWidth * sizeof(float));
        std::memcpy(to + 2 * kWidth, &source.blue[row], kWidth * sizeof(float));
        std::memcpy(to + 3 * kWidth, &source.alpha[row], kWidth * sizeof(float));
    }
    std::memcpy(second, first, kPixels * 4 * sizeof(float));
    benchmark::DoNotOptimize(second);
    benchmark::ClobberMemory();
}

void BM_BaselineTwoMemcpy(benchmark::State& state) {
    const Planes& source = planes();
    std::vector<float> first(kPixels * 4), second(kPixels * 4);
    for (auto _ : state) copyTwice(source, first.data(), second.data());
}

void BM_BaselineTwoMemcpyFreshBuffers(benchmark::State& state) {
    const Planes& source = planes();
    for (auto _ : state) {
        auto* first = static_cast<float*>(std::malloc(kPixels * 4 * sizeof(float)));
        auto* second = static_cast<float*>(std::malloc(kPixels * 4 * sizeof(float)));
        if (!first || !second) {
            std::free(first);
            std::free(second);
            state.SkipWithError("out of memory");
            return;
        }
        copyTwice(source, first, second);
        std::free(first);
        std::free(second);
    }
}

BENCHMARK(BM_CaptureThroughModule)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_HostCallsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_BaselineTwoMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_BaselineTwoMemcpyFreshBuffers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto median = [&](const char* name) { return reporter.median(name); };
    double capture = median("BM_CaptureThroughModule");
    if (capture > 0) {
        std::printf("\n%d x %d frame, medians:\n", kWidth, kHeight);
        std::printf("  capture through the module         %7.1f ms  %6.2f ns/pixel\n", capture,
                    capture * 1e6 / kPixels);
        const char* baselines[][2] = {{"BM_HostCallsAlone", "set and get calls alone"},
                                      {"BM_BaselineTwoMemcpy", "two memcpy, buffers allocated once"},
                                      {"BM_BaselineTwoMemcpyFreshBuffers", "two memcpy, fresh buffers per frame"}};
        for (const auto& baseline : baselines) {
            double time = median(baseline[0]);
            if (time <= 0) continue;
            std::printf("  %-34s %7.1f ms  %6.2f ns/pixel  capture / baseline %.2f\n", baseline[1], time,
                        time * 1e6 / kPixels, capture / time);
        }
    }
    benchmark::Shutdown();
    return 0;
}
