// The image view on Mesa's software OpenGL (llvmpipe) under an X server,
// with a 7680 x 4320 image shown: the time to redraw the window after an
// exposure step, a zoom step and a pan step (the transform runs in the
// shader, nothing is uploaded again), the one upload when the image is
// first shown, and the window's peak memory against the image's float
// pixels. The CPU column is the whole process's (llvmpipe's threads do
// the drawing), the median the wall clock's.
//
// Runs on the display in DISPLAY, or starts its own Xvfb when there is none.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "host/drivers/test_scene.h"
#include "host/services/host.h"
#include "host/window/host_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 7680, kHeight = 4320;

// The process's peak resident memory so far, in megabytes.
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// One image shown in a window, 8K or (the baseline: the rest of the
// window's frame) 240 x 135; each iteration one kind of step.
void BM_RedrawImage(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));  // 0 exposure, 1 zoom, 2 pan
    const int divisor = state.range(1) ? 1 : 32;
    const int width = kWidth / divisor, height = kHeight / divisor;
    benchsupport::ensureDisplay();
    standin::Host host;
    host.images().add("scene", standin::demoSceneImage(width, height, 0));
    FILE* quiet = std::fopen("/dev/null", "w");
    standin::WindowOptions options;
    options.viewerModule = TONESCOPE_MODULE;
    options.out = quiet;
    standin::HostWindow window(host, options);
    std::string error;
    if (!window.open(&error)) {
        state.SkipWithError(error.c_str());
        std::fclose(quiet);
        return;
    }
    // The first frames lay the window out and upload the image once.
    const auto uploadStart = Clock::now();
    window.adjustView(0.0f, 1.0f, 0.0f, 0.0f);
    const double uploadMs = std::chrono::duration<double, std::milli>(Clock::now() - uploadStart).count();
    window.adjustView(0.0f, 1.0f, 0.0f, 0.0f);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const float sign = (step++ / 8) % 2 ? -1.0f : 1.0f;
        const auto start = Clock::now();
        if (kind == 0)
            window.adjustView(0.25f * sign, 1.0f, 0.0f, 0.0f);
        else if (kind == 1)
            window.adjustView(0.0f, sign > 0 ? 1.25f : 0.8f, 0.0f, 0.0f);
        else
            window.adjustView(0.0f, 1.0f, 7.0f * sign, 3.0f * sign);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["p95_ms"] = times.empty() ? 0.0 : times[times.size() * 95 / 100];
    state.counters["upload_ms"] = uploadMs;
    const double imageMb = static_cast<double>(width) * height * 16 / (1024.0 * 1024.0);
    state.counters["peak_to_image"] = peakMegabytes() / imageMb;
    window.close();
    std::fclose(quiet);
}
BENCHMARK(BM_RedrawImage)
    ->ArgNames({"exposure0_zoom1_pan2", "eightK"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(64);

}  // namespace

BENCHMARK_MAIN();
