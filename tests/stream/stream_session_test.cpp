// Session scripts that listen for renders: a pbrt-v4 client and a
// tevclient client stream a frame, and the viewer's "High: " and "Low : "
// of each streamed entry equal those of the same frame loaded from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "host/drivers/session_script.h"
#include "host/imageio/image_files.h"
#include "tests/stream/stream_client.h"
#include "tests/support/host_test_support.h"

namespace {

using namespace streamtest;

// Runs a script in this process, its output collected.
struct ScriptRun {
    int status = -1;
    std::string out;
};

ScriptRun runScript(const std::string& text) {
    standin::Host host;
    standin::ViewerDriver viewer(host);
    standin::SessionOptions options;
    options.defaultModule = TONESCOPE_MODULE;
    options.out = std::tmpfile();
    ScriptRun run;
    run.status = standin::runSessionText("streamed.session", text, host, viewer, options);
    std::rewind(options.out);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, options.out)) > 0;) run.out.append(buffer, got);
    std::fclose(options.out);
    return run;
}

std::vector<std::string> linesStarting(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (text.compare(at, start.size(), start) == 0) lines.push_back(text.substr(at, end - at));
    return lines;
}

standin::FloatImage asImage(const Frame& frame) {
    standin::FloatImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.rgba = frame.rgba;
    return image;
}

TEST(StreamSession, StreamedRendersShowWhatTheSameFileShows) {
    testsupport::ScratchDir dir;
    const Frame frame = testFrame(300, 200);
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("frame.exr"), asImage(frame), &error)) << error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("other.exr"), asImage(testFrame(8, 8)), &error)) << error;
    const int port = freePort();
    // pbrt's and tevclient's entries may come in either order: both show the frame.
    std::thread clients([&] {
        Client pbrt(port);
        pbrt.sendAll(pbrtPattern("pbrt", frame, 2));
        pbrt.close();
        Client tev(port);
        tev.sendAll(tevclientPattern("tev", frame, dir.file("other.exr"), "other.exr"));
    });
    const ScriptRun run = runScript("image " + dir.file("frame.exr") + "\nlisten 127.0.0.1:" + std::to_string(port) +
                                    "\nwait-clients 2\nmodule\ninstance\nopen\n"
                                    "pick 1\nprint\npick 2\nprint\npick 3\nprint\n");
    clients.join();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("listening for renders on 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_EQ(linesStarting(run.out, "client ").size(), 4u) << run.out;  // two connect, two leave
    const std::vector<std::string> high = linesStarting(run.out, "High: "), low = linesStarting(run.out, "Low : ");
    ASSERT_EQ(high.size(), 3u) << run.out;
    ASSERT_EQ(low.size(), 3u) << run.out;
    // The file, pbrt's entry, tevclient's entry; other.exr was opened and closed again.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(high[i], high[0]) << run.out;
        EXPECT_EQ(low[i], low[0]) << run.out;
    }
    EXPECT_EQ(high[0], "High: 8.167664");  // the frame's pixel of 24, averaged with its G and B
}

TEST(StreamSession, ListenAndWaitClientsSayWhatWentWrong) {
    const int port = freePort();
    const std::pair<std::string, std::string> bad[] = {
        {"wait-clients 1", "streamed.session:1: not listening: a \"listen\" action goes first"},
        {"listen 127.0.0.1:" + std::to_string(port) + "\nlisten",
         "streamed.session:2: already listening on 127.0.0.1:"},
        {"listen 127.0.0.1:" + std::to_string(port) + "\nwait-clients 0",
         "streamed.session:2: client count \"0\" is not from 1 to 1000000"},
        {"listen 127.0.0.1:" + std::to_string(port) + "\nwait-clients 1 50",
         "streamed.session:2: 0 of 1 clients ended in 50 ms"},
        {"listen 127.0.0.1:99999", "streamed.session:1: listen address \"127.0.0.1:99999\""},
        {"wait-clients", "streamed.session:1: \"wait-clients\" takes: wait-clients N [MS]"},
    };
    for (const auto& [script, message] : bad) {
        testing::internal::CaptureStderr();
        const ScriptRun run = runScript(script);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, 1) << script;
        EXPECT_EQ(said.rfind(message, 0), 0u) << script << "\n" << said;
    }
}

}  // namespace
