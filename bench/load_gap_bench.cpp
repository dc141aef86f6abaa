// The window while a 7680 x 4320 half-float PIZ OpenEXR loads, opened
// through File > Open with real input: the longest gap between two frames
// shown while the file decodes on the worker thread, and the longest once
// the image joins the list and is shown (its upload included); then the
// same file written again on disk, watched: the longest gap from the write
// until the new pixels are shown. The window echoes each frame's time
// (STANDIN_ECHO_FRAMES=1 with --echo-fields).
//
// Starts its own Xvfb; xdotool drives the window.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/image_writers.h"
#include "tests/window/window_test_support.h"

namespace {

constexpr int kWidth = 7680, kHeight = 4320;
constexpr int kFramesAfterShown = 10;

// A half-float RGBA image with detail in every channel, so that PIZ has
// real work to do.
bool writeImage(const std::string& path, uint32_t seed) {
    testsupport::ExrPart part;
    part.width = kWidth;
    part.height = kHeight;
    part.compression = 4;  // PIZ
    const size_t count = static_cast<size_t>(kWidth) * kHeight;
    uint32_t state = seed;
    for (const char* name : {"A", "B", "G", "R"}) {
        testsupport::ExrChannel channel{name, true, std::vector<float>(count)};
        for (size_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            const float x = static_cast<float>(i % kWidth) / kWidth, y = static_cast<float>(i / kWidth) / kHeight;
            channel.values[i] = x * y * 4.0f + static_cast<float>(state >> 24) / 1024.0f;
        }
        part.channels.push_back(std::move(channel));
    }
    return testsupport::writeExr(path, {part});
}

// The frame times echoed from line `from` on, in milliseconds, with the
// line each came from.
struct FrameTime {
    size_t line;
    double ms;
};
std::vector<FrameTime> frameTimes(windowtest::WindowProcess& process, size_t from) {
    std::vector<FrameTime> times;
    const size_t count = process.lineCount();
    for (size_t i = from; i < count; ++i) {
        const std::string text = process.line(i);
        if (text.rfind("frame ", 0) == 0) times.push_back({i, std::stod(text.substr(6)) / 1000.0});
    }
    return times;
}

// The gaps between consecutive frames whose lines lie in [first, last),
// shortest first.
std::vector<double> gaps(const std::vector<FrameTime>& times, size_t first, size_t last) {
    std::vector<double> all;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i - 1].line >= first && times[i].line < last) all.push_back(times[i].ms - times[i - 1].ms);
    std::sort(all.begin(), all.end());
    return all;
}

void BM_FrameGapWhileLoading8kExr(benchmark::State& state) {
    windowtest::Xvfb server;
    const std::string display = server.start();
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    std::string folder = (std::filesystem::temp_directory_path() / "standin-load-gap-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string image = folder + "/eightk-piz.exr", again = folder + "/again.exr";
    if (!writeImage(image, 12345) || !writeImage(again, 54321)) {
        state.SkipWithError("cannot write the 8K OpenEXR");
        std::filesystem::remove_all(folder);
        return;
    }
    ::setenv("STANDIN_ECHO_FRAMES", "1", 1);
    for (auto _ : state) {
        windowtest::WindowProcess process(STANDIN_PROGRAM, {"window", "--echo-fields", "--module", TONESCOPE_MODULE},
                                          folder);
        windowtest::Input input;
        if (process.waitFor("layout val") < 0 || !input.find()) {
            state.SkipWithError(("the window did not start\n" + process.output()).c_str());
            break;
        }
        const windowtest::Rect menu = process.waitItem("File");
        const size_t opened = process.lineCount();
        input.click(menu.cx(), menu.cy());
        const windowtest::Rect item = process.waitItem("File/Open...", opened);
        input.click(item.cx(), item.cy());
        if (process.waitItem("Open image/path", opened).w <= 0) {
            state.SkipWithError(("no Open dialog\n" + process.output()).c_str());
            break;
        }
        input.type(image);
        const size_t entered = process.lineCount();
        input.key("Return");
        const int loaded = process.waitFor("loaded " + image, entered, "", 120);
        const int shown = loaded < 0 ? -1 : process.waitFor("view image eightk-piz.exr", entered, "", 60);
        if (shown < 0) {
            state.SkipWithError(("the image was not shown\n" + process.output()).c_str());
            break;
        }
        // Frames go on after the image is shown while the view settles; a
        // few of them, drawn, close the measurement.
        size_t after = static_cast<size_t>(shown);
        for (int i = 0; i < kFramesAfterShown; ++i) {
            const int next = process.waitFor("frame ", after + 1, "", 5);
            if (next < 0) break;
            after = static_cast<size_t>(next);
        }
        const std::vector<FrameTime> times = frameTimes(process, entered);
        const size_t loadedLine = static_cast<size_t>(loaded);
        const std::vector<double> decoding = gaps(times, entered, loadedLine);
        const std::vector<double> shownGaps = gaps(times, loadedLine, after + 1);
        state.counters["decoding_gap_ms"] = decoding.empty() ? 0.0 : decoding.back();
        state.counters["decoding_median_ms"] = decoding.empty() ? 0.0 : decoding[decoding.size() / 2];
        state.counters["shown_gap_ms"] = shownGaps.empty() ? 0.0 : shownGaps.back();
        state.counters["frames_decoding"] = static_cast<double>(
            std::count_if(times.begin(), times.end(), [&](const FrameTime& t) { return t.line < loadedLine; }));
        double decodedMs = 0.0;
        for (const FrameTime& t : times)
            if (t.line < loadedLine) decodedMs = t.ms - times.front().ms;
        state.counters["decode_s"] = decodedMs / 1000.0;

        // The file written again (renamed into place, as renderers save):
        // frames from the write until a few after the reload is shown.
        const size_t written = process.lineCount();
        std::filesystem::rename(again, image);
        // The write counts as a frame: a window that was idle and then
        // stalls on the reload shows its first frame that much later.
        const double writtenMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const int reloaded = process.waitFor("reloaded " + image, written, "", 120);
        if (reloaded < 0) {
            state.SkipWithError(("the file was not reloaded\n" + process.output()).c_str());
            break;
        }
        size_t settled = static_cast<size_t>(reloaded);
        for (int i = 0; i < kFramesAfterShown; ++i) {
            const int next = process.waitFor("frame ", settled + 1, "", 5);
            if (next < 0) break;
            settled = static_cast<size_t>(next);
        }
        std::vector<FrameTime> reloadTimes = frameTimes(process, written);
        reloadTimes.insert(reloadTimes.begin(), FrameTime{written, writtenMs});
        const std::vector<double> reloadGaps = gaps(reloadTimes, written, settled + 1);
        state.counters["reload_gap_ms"] = reloadGaps.empty() ? 0.0 : reloadGaps.back();
        state.counters["reload_median_ms"] = reloadGaps.empty() ? 0.0 : reloadGaps[reloadGaps.size() / 2];
        input.key("ctrl+q");
        process.wait();
    }
    ::unsetenv("STANDIN_ECHO_FRAMES");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FrameGapWhileLoading8kExr)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
