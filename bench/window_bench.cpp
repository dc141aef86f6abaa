// The host's window on Mesa's software OpenGL (llvmpipe) under an X server:
// the time from a pointer event over the viewer's OpenGL area to the
// finished frame (the module's readout and area repaint, the whole window
// drawn and finished), with a 3840 x 2160 image shown; and the processor
// time an open window takes over ten seconds of doing nothing.
//
// Runs on the display in DISPLAY, or starts its own Xvfb when there is none.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/bench_display.h"
#include "host/drivers/test_scene.h"
#include "host/imageio/png_files.h"
#include "host/services/host.h"
#include "host/window/host_window.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_PointerEventToFinishedFrame(benchmark::State& state) {
    benchsupport::ensureDisplay();
    standin::Host host;
    host.images().add("4K scene", standin::testSceneImage(3840, 2160, 0));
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
    window.drawFrame();
    std::vector<double> times;
    int x = 20;
    for (auto _ : state) {
        const auto start = Clock::now();
        window.pointerOverArea(x, 60, false);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        x = x >= 300 ? 20 : x + 7;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["p95_ms"] = times.empty() ? 0.0 : times[times.size() * 95 / 100];
    window.close();
    std::fclose(quiet);
}
BENCHMARK(BM_PointerEventToFinishedFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

// User plus system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads the child's output until a line starts with `prefix`; false when
// the output ends first.
bool readUntil(FILE* out, const std::string& prefix) {
    char line[4096];
    while (std::fgets(line, sizeof line, out))
        if (std::string(line).rfind(prefix, 0) == 0) return true;
    return false;
}

// Waits until the process has taken no processor time for `quiet`, at most
// `limit`: the window has drawn its frames after start and waits for events.
void waitUntilIdle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    double last = cpuSeconds(pid);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(quiet);
        const double now = cpuSeconds(pid);
        if (now == last) return;
        last = now;
    }
}

void BM_IdleWindowCpuOverTenSeconds(benchmark::State& state) {
    benchsupport::ensureDisplay();
    std::string folder = (std::filesystem::temp_directory_path() / "standin-window-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string image = folder + "/grey.png";
    std::vector<unsigned char> rgba(512 * 256 * 4, 128);
    std::string error;
    if (!standin::savePng(image, 512, 256, rgba, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl(STANDIN_PROGRAM, STANDIN_PROGRAM, "window", image.c_str(), "--module", TONESCOPE_MODULE,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE* out = ::fdopen(fds[0], "r");
        // Started once it views the image; settled once it takes no time.
        const bool started = readUntil(out, "viewing ");
        // Whatever it says later is read and dropped, so it never blocks.
        std::thread drain([out] {
            char line[4096];
            while (std::fgets(line, sizeof line, out)) {
            }
        });
        if (started) waitUntilIdle(pid, std::chrono::milliseconds(300), std::chrono::seconds(20));
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double after = cpuSeconds(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        drain.join();
        std::fclose(out);
        if (!started) {
            state.SkipWithError("the window did not start");
            break;
        }
        state.counters["idle_cpu_percent"] = (after - before) / 10.0 * 100.0;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleWindowCpuOverTenSeconds)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
