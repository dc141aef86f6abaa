// `standin window --listen` under Xvfb: a client streams tiles and the
// viewer, on Autoupdate, follows each batch; File > Listen for renders
// stops and starts the server; a port already taken is one message and the
// window goes on; vector graphics a client sends are drawn over the image.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/imageio/image_files.h"
#include "host/window/stream_room.h"
#include "tests/stream/stream_client.h"
#include "tests/support/host_test_support.h"
#include "tests/window/window_test_support.h"

namespace {

using windowtest::Fields;
using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

class StreamWindow : public ::testing::Test {
protected:
    void start(const std::string& listen) {
        process_ = std::make_unique<windowtest::WindowProcess>(
            STANDIN_PROGRAM,
            std::vector<std::string>{"window", "--echo-fields", "--listen=" + listen, "--module", TONESCOPE_MODULE},
            dir_.path());
        ASSERT_GE(process_->waitFor("layout val"), 0) << process_->output();
        ASSERT_TRUE(input_.find()) << "the window is not on the display";
    }
    void TearDown() override {
        if (!process_) return;
        input_.key("ctrl+q");
        EXPECT_EQ(process_->wait(), 0) << process_->output();
    }
    // A menu item by its echoed place.
    void chooseMenu(const std::string& menu, const std::string& item) {
        ASSERT_TRUE(windowtest::chooseMenu(*process_, input_, menu, item));
    }
    // Switches the viewer's Autoupdate on through its options menu.
    void autoupdateOn() {
        const Rect options = process_->control("options");
        size_t from = process_->lineCount();
        input_.click(options.cx(), options.cy());
        ASSERT_GE(process_->waitFor("menu: ", from), 0) << process_->output();
        const int rowHeight = 19 + 4;  // the menu opens at the click: padding, then one row per item
        input_.click(options.cx() + 30, options.cy() + 8 + rowHeight + 9);
        from = process_->lineCount();
        input_.click(options.cx(), options.cy());
        ASSERT_GE(process_->waitFor("menu: Info | [x] Autoupdate", from), 0) << process_->output();
        input_.key("Escape");
    }
    // Waits for fields after line `from` with the High and Low given.
    void expectFields(size_t from, const std::string& high, const std::string& low) {
        Fields f;
        EXPECT_TRUE(process_->waitFields(
            from, [&](const Fields& f) { return f.high == high && f.low == low; }, &f))
            << "High " << high << ", Low " << low << "\n"
            << process_->output();
    }

    testsupport::ScratchDir dir_;
    std::unique_ptr<windowtest::WindowProcess> process_;
    windowtest::Input input_;
};

// A 64 x 32 render of two 32 x 32 tiles, each one grey value.
streamtest::Bytes greyTile(int x, float value) {
    return streamtest::updateImageV2(false, "render", {"R", "G", "B"}, x, 0, 32, 32,
                                     std::vector<float>(32 * 32 * 3, value));
}

TEST_F(StreamWindow, TheViewerFollowsTilesAsTheyArrive) {
    const int port = streamtest::freePort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    start(address);
    ASSERT_GE(process_->waitFor("listening for renders on " + address), 0) << process_->output();

    streamtest::Client client(port);
    size_t from = process_->lineCount();
    ASSERT_TRUE(client.send(streamtest::createImage(true, "render", 64, 32, {"R", "G", "B"})));
    // Focus asked for: the viewer shows the new entry.
    ASSERT_GE(process_->waitFor("viewing \"render\"", from), 0) << process_->output();
    EXPECT_GE(process_->waitFor("client 127.0.0.1:"), 0) << process_->output();
    autoupdateOn();
    from = process_->lineCount();
    ASSERT_TRUE(client.send(greyTile(0, 0.5f)));
    expectFields(from, "0.500000", "0.000000");
    from = process_->lineCount();
    ASSERT_TRUE(client.send(greyTile(32, 2.0f)));
    expectFields(from, "2.000000", "0.500000");
    from = process_->lineCount();
    client.close();
    EXPECT_GE(process_->waitFor("client 127.0.0.1:", from, " left"), 0) << process_->output();

    // File > Listen for renders stops the server, and starts it again (at the default address).
    from = process_->lineCount();
    chooseMenu("File", "Listen for renders");
    EXPECT_GE(process_->waitFor("stopped listening for renders on " + address, from), 0) << process_->output();
}

// A rectangle stroked in green over a black render: the F12 picture is green
// on the rectangle's edge, where the image view places it, and black inside.
TEST_F(StreamWindow, VectorGraphicsAreDrawnOverTheImage) {
    const int port = streamtest::freePort();
    start("127.0.0.1:" + std::to_string(port));
    streamtest::Client client(port);
    size_t from = process_->lineCount();
    ASSERT_TRUE(client.send(streamtest::createImage(true, "render", 64, 32, {"R", "G", "B"})));
    ASSERT_GE(process_->waitFor("viewing \"render\"", from), 0) << process_->output();
    from = process_->lineCount();
    ASSERT_TRUE(
        client.sendAll({greyTile(0, 0.0f), greyTile(32, 0.0f),
                        streamtest::vectorGraphics(false, "render", false,
                                                   {{4, {0, 1, 0, 1}}, {6, {}}, {18, {8, 8, 48, 16}}, {5, {}}})}));
    client.close();
    ASSERT_GE(process_->waitFor("client 127.0.0.1:", from, " left"), 0) << process_->output();

    // Where the image lies, as the view last said.
    int x = 0, y = 0, w = 0, h = 0;
    for (size_t i = process_->lineCount(); i > 0 && w == 0; --i) {
        std::istringstream in(process_->line(i - 1));
        std::string word, name;
        if (!(in >> word >> name >> x >> y >> w >> h) || word != "item" || name != "view-image") w = 0;
    }
    ASSERT_GT(w, 64) << process_->output();
    const double zoom = w / 64.0;
    from = process_->lineCount();
    input_.key("F12");
    const int at = process_->waitFor("screenshot: ", from);
    ASSERT_GE(at, 0) << process_->output();
    standin::FloatImage picture;
    std::string error;
    ASSERT_TRUE(standin::readImageFile(dir_.file(process_->line(static_cast<size_t>(at)).substr(12)), &picture, &error))
        << error;
    const auto colour = [&](double ix, double iy) {
        const int px = x + static_cast<int>(std::lround(ix * zoom)), py = y + static_cast<int>(std::lround(iy * zoom));
        const float* p = &picture.rgba[(static_cast<size_t>(py) * picture.width + px) * 4];
        return std::vector<long>{std::lround(p[0] * 255), std::lround(p[1] * 255), std::lround(p[2] * 255)};
    };
    const std::vector<long> green{0, 255, 0}, black{0, 0, 0};
    EXPECT_EQ(colour(8, 16), green) << "left edge";
    EXPECT_EQ(colour(56, 16), green) << "right edge";
    EXPECT_EQ(colour(32, 8), green) << "top edge";
    EXPECT_EQ(colour(32, 24), green) << "bottom edge";
    EXPECT_EQ(colour(32, 16), black) << "inside";
    EXPECT_EQ(colour(4, 4), black) << "outside";
}

TEST_F(StreamWindow, APortAlreadyTakenIsOneMessage) {
    // A tev, say, listening already.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&at), &size);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    start(address);
    EXPECT_GE(process_->waitFor("not listening for renders: " + address +
                                " is taken (another display server, tev say, may be listening there)"),
              0)
        << process_->output();
    ::close(taken);
}

// The image list's note of a streamed entry, from the room alone (no frames drawn).
TEST(StreamRoom, NotesEachStreamedEntrysClientTilesAndRate) {
    standin::Host host;
    standin::WindowOptions options;
    options.out = std::tmpfile();
    standin::WindowContext context(host, options);
    standin::StreamRoom room(context);
    const int port = streamtest::freePort();
    room.listen("127.0.0.1:" + std::to_string(port));
    streamtest::Client client(port);
    ASSERT_TRUE(client.sendAll(
        {streamtest::createImage(false, "render", 64, 32, {"R", "G", "B"}), greyTile(0, 1), greyTile(32, 1)}));
    client.close();
    // Between frames the room applies what arrived; until the client has left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto left = [&] {
        for (size_t i = 0; i < context.log.size(); ++i)
            if (context.log[i].text.find(" left") != std::string::npos) return true;
        return false;
    };
    while (!left() && std::chrono::steady_clock::now() < deadline) room.beforeFrame();
    ASSERT_TRUE(left());
    const ImageEntry entry = host.images().first();
    const std::string note = room.note(entry);
    EXPECT_EQ(note.rfind("127.0.0.1:", 0), 0u) << note;
    EXPECT_NE(note.find(", 2 tiles, "), std::string::npos) << note;
    EXPECT_EQ(room.note(nullptr), "");
    room.stop();
    EXPECT_EQ(context.log[context.log.size() - 1].text,
              "stopped listening for renders on 127.0.0.1:" + std::to_string(port));
    std::fclose(options.out);
}

TEST(StreamWindowCommand, ListenTakesItsAddressAfterAnEqualsSign) {
    const testsupport::RunResult help = testsupport::run(std::string(STANDIN_PROGRAM) + " help window");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("[--size WxH] [--listen[=ADDR]]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  --listen[=ADDR]\n"), std::string::npos) << help.out;
}

TEST(StreamWindowCommand, ABadListenAddressIsAUsageError) {
    const testsupport::RunResult run =
        testsupport::run(std::string(STANDIN_PROGRAM) + " window --listen=127.0.0.1:70000");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "standin window: listen address \"127.0.0.1:70000\": port \"70000\" is not from 0 to 65535\n");
}

}  // namespace
