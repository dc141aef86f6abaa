// A 3840 x 2160 RGBA float frame streamed over loopback as 128 x 128
// UpdateImageV3 tiles (interleaved channels, offsets 0..3, stride 4), as
// tevclient sends it. Three ways in the same run: the display server
// applying it to the image list (reader threads, the queue, one pump after
// another on this thread), the same with a tonescope viewer on the entry
// with "Autoupdate" on and its area repainted through EGL (a pump stands
// for a drawn frame: the pumps per second are the frame rate the window
// would keep), and the floor: a plain socket reading the same bytes and
// doing nothing with them. Prints the medians and the ratios.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/median_reporter.h"
#include "host/drivers/viewer_driver.h"
#include "host/gl/gl_context.h"
#include "host/services/host.h"
#include "host/stream/stream_receiver.h"
#include "tests/stream/stream_client.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// The tiles of the frame, without tevclient's CreateImage (sent once
// beforehand, as a renderer does before its passes) and tile marks.
const std::vector<streamtest::Bytes>& framePackets() {
    static const std::vector<streamtest::Bytes> packets = [] {
        std::vector<streamtest::Bytes> all =
            streamtest::tevclientPattern("bench", streamtest::testFrame(kWidth, kHeight), "", "");
        std::vector<streamtest::Bytes> kept;
        for (streamtest::Bytes& p : all)
            if (p[4] == 6) kept.push_back(std::move(p));
        return kept;
    }();
    return packets;
}

uint64_t frameBytes() {
    uint64_t total = 0;
    for (const streamtest::Bytes& p : framePackets()) total += p.size();
    return total;
}

// Pumps per second of the last run of each streaming benchmark: without a
// viewer, and with one on Autoupdate.
double gPumpsPerSecond[2];

// Sends the frame from a client thread of its own.
std::thread sendFrame(int port) {
    return std::thread([port] {
        streamtest::Client client(port);
        client.sendAll(framePackets());
    });
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes()));
}

void BM_ReadBytesOnly(benchmark::State& state) {
    framePackets();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<uint8_t> buffer(size_t(4) << 20);
    for (auto _ : state) {
        std::thread sender = sendFrame(ntohs(address.sin_port));
        const int fd = ::accept(listener, nullptr, nullptr);
        uint64_t got = 0;
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) got += uint64_t(n);
        ::close(fd);
        sender.join();
        if (got != frameBytes()) state.SkipWithError("bytes lost");
    }
    ::close(listener);
    setBytes(state);
}

// Streams frames into the host's image list, pumping as the window does;
// `viewer` adds tonescope on "Autoupdate". Counts the pumps per second.
void streamFrames(benchmark::State& state, bool viewer) {
    framePackets();
    standin::Host host;
    standin::GlAreaPainter painter;
    standin::ViewerDriver driver(host);
    standin::StreamReceiver receiver(host.images(), [](const std::string&) {});
    std::string error;
    if (!receiver.listen("127.0.0.1:0", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        streamtest::Client client(receiver.port());
        client.send(streamtest::createImage(false, "bench", kWidth, kHeight, {"R", "G", "B", "A"}));
    }
    receiver.waitForEndedClients(1, 60000);
    if (viewer) {
        if (!standin::GlContext::get()) {
            state.SkipWithError("no EGL context");
            return;
        }
        painter.install(host.panels());
        if (!driver.loadModule(TONESCOPE_MODULE, &error) || !driver.createInstance(&error) ||
            !driver.openInterface(&error) || !driver.pickImage(1, &error) || !driver.chooseOption(1, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    uint64_t pumps = 0;
    double seconds = 0;
    for (auto _ : state) {
        const int ended = receiver.endedClients();
        const auto start = std::chrono::steady_clock::now();
        std::thread sender = sendFrame(receiver.port());
        while (receiver.endedClients() <= ended) {
            receiver.pump();
            ++pumps;
            receiver.waitForEvents(16);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sender.join();
    }
    state.counters["pumps_per_s"] = gPumpsPerSecond[viewer] = double(pumps) / seconds;
    setBytes(state);
}

void BM_StreamApplied(benchmark::State& state) {
    streamFrames(state, false);
}

void BM_StreamAppliedAutoupdateViewer(benchmark::State& state) {
    streamFrames(state, true);
}

BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_StreamApplied)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_StreamAppliedAutoupdateViewer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double read = reporter.median("BM_ReadBytesOnly");
    const double applied = reporter.median("BM_StreamApplied");
    const double viewed = reporter.median("BM_StreamAppliedAutoupdateViewer");
    if (read > 0) {
        std::printf("\n%d x %d RGBA float frame, %.1f MB of 128 x 128 tiles over loopback, medians:\n", kWidth, kHeight,
                    double(frameBytes()) / 1e6);
        std::printf("  reading the bytes only              %7.1f ms\n", read);
        if (applied > 0)
            std::printf("  applied to the image list           %7.1f ms  applied / read %.2f\n", applied,
                        applied / read);
        if (viewed > 0)
            std::printf("  applied, viewer on Autoupdate       %7.1f ms  applied / read %.2f\n", viewed, viewed / read);
    }
    benchmark::Shutdown();
    return 0;
}
