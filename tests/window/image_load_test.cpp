// Images reaching the view of `standin window` under a real X server: a
// watched file written again is decoded on the worker while frames go on,
// a reload that fails keeps the picture on show and names the file, and
// pixels written in place (tiles streamed into an existing render) reach
// the F12 picture.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/imageio/image_files.h"
#include "host/window/image_tiles.h"
#include "tests/stream/stream_client.h"
#include "tests/support/host_test_support.h"
#include "tests/support/image_writers.h"
#include "tests/support/picture_test_support.h"
#include "tests/window/window_test_support.h"

namespace {

using windowtest::Rect;

::testing::Environment* const gXServer = ::testing::AddGlobalTestEnvironment(new windowtest::XServer);

// The screen value of a grey at exposure 0 in sRGB.
int screenGrey(float value) {
    return static_cast<int>(std::lround(standin::srgbEncode(value) * 255.0f));
}

// A half-float PIZ OpenEXR of `value` with a little noise in every pixel,
// so that decoding it takes real work; written in `staging` (a folder
// nobody watches) and renamed into place, as a renderer saves: the window
// sees one change, when the file is complete.
void writeGreyExr(const std::string& path, int width, int height, float value, const std::string& staging) {
    testsupport::ExrPart part;
    part.width = width;
    part.height = height;
    part.compression = 4;  // PIZ
    const size_t count = static_cast<size_t>(width) * height;
    uint32_t state = 7;
    for (const char* name : {"B", "G", "R"}) {
        testsupport::ExrChannel channel{name, true, std::vector<float>(count)};
        for (float& v : channel.values) {
            state = state * 1664525u + 1013904223u;
            v = value + static_cast<float>(state >> 24) / 262144.0f;
        }
        part.channels.push_back(std::move(channel));
    }
    const std::string written = staging + "/next.exr";
    ASSERT_TRUE(testsupport::writeExr(written, {part}));
    ASSERT_EQ(std::rename(written.c_str(), path.c_str()), 0);
}

class ImageLoad : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"window", "--echo-fields", "--module", TONESCOPE_MODULE};
        all.insert(all.end(), args.begin(), args.end());
        ::setenv("STANDIN_ECHO_FRAMES", "1", 1);
        process_ = std::make_unique<windowtest::WindowProcess>(STANDIN_PROGRAM, all, dir_.path());
        ::unsetenv("STANDIN_ECHO_FRAMES");
        ASSERT_GE(process_->waitFor("layout val"), 0) << process_->output();
        ASSERT_TRUE(input_.find()) << "the window is not on the display";
    }
    void TearDown() override {
        if (!process_) return;
        input_.key("ctrl+q");
        EXPECT_EQ(process_->wait(), 0) << process_->output();
    }

    // Waits for the view to place the image it shows after line `from`.
    void waitPlaced(size_t from) {
        image_ = process_->waitItem("view-image", from);
        ASSERT_GT(image_.w, 0) << process_->output();
    }
    // The screen colour of the F12 picture at a fraction of the way across
    // and down the image where the view placed it.
    std::vector<int> colourAt(float across, float down) {
        const size_t from = process_->lineCount();
        input_.key("F12");
        const int at = process_->waitFor("screenshot: ", from);
        EXPECT_GE(at, 0) << process_->output();
        if (at < 0) return {};
        const testsupport::Picture picture =
            testsupport::readPicture(dir_.file(process_->line(static_cast<size_t>(at)).substr(12)));
        EXPECT_TRUE(picture.error.empty()) << picture.error;
        const int x = image_.x + static_cast<int>(image_.w * across);
        const int y = image_.y + static_cast<int>(image_.h * down);
        if (picture.rgba.empty() || x < 0 || y < 0 || x >= picture.width || y >= picture.height) return {};
        const unsigned char* p = picture.pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    // The colour at that place is the grey `value` shows as.
    void expectGreyAt(float across, float down, float value) {
        const std::vector<int> colour = colourAt(across, down);
        ASSERT_EQ(colour.size(), 3u);
        for (int c : colour) EXPECT_NEAR(c, screenGrey(value), 1) << "at " << across << ", " << down;
    }

    testsupport::ScratchDir dir_, staging_;
    std::unique_ptr<windowtest::WindowProcess> process_;
    windowtest::Input input_;
    Rect image_;
};

// A 4K file written again while the window shows it: frames keep coming
// while it decodes, the old picture stays until the new one is ready, and
// then the view shows the new pixels.
TEST_F(ImageLoad, AWatchedReloadDecodesOnTheWorkerWhileFramesGoOn) {
    const std::string path = dir_.file("big.exr");
    writeGreyExr(path, 3840, 2160, 0.25f, staging_.path());
    start({path});
    const int shown = process_->waitFor("view image big.exr");
    ASSERT_GE(shown, 0) << process_->output();
    waitPlaced(static_cast<size_t>(shown));
    expectGreyAt(0.5f, 0.5f, 0.25f);

    // Frames are echoed with the time they were shown, on the clock this
    // process reads too: those after the file changed and before it was
    // reloaded were drawn while it decoded.
    const size_t from = process_->lineCount();
    writeGreyExr(path, 3840, 2160, 0.75f, staging_.path());
    const long long changed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const int reloaded = process_->waitFor("reloaded " + path + " (3840 x 2160)", from, "", 60);
    ASSERT_GE(reloaded, 0) << process_->output();
    int frames = 0;
    for (size_t i = from; i < static_cast<size_t>(reloaded); ++i) {
        const std::string line = process_->line(i);
        frames += line.rfind("frame ", 0) == 0 && std::stoll(line.substr(6)) > changed ? 1 : 0;
    }
    EXPECT_GE(frames, 3) << "the window stopped drawing while the file decoded\n" << process_->output();
    expectGreyAt(0.5f, 0.5f, 0.75f);
    expectGreyAt(0.5f, 0.95f, 0.75f);
}

// A file rewritten with bytes that do not decode: the message names the
// file, the image keeps its pixels on screen and in the list, and the next
// good write is picked up.
TEST_F(ImageLoad, AFailedReloadKeepsTheOldImageAndNamesTheFile) {
    const std::string path = dir_.file("grey.exr");
    writeGreyExr(path, 64, 48, 0.25f, staging_.path());
    start({path});
    const int shown = process_->waitFor("view image grey.exr");
    ASSERT_GE(shown, 0) << process_->output();
    waitPlaced(static_cast<size_t>(shown));
    expectGreyAt(0.5f, 0.5f, 0.25f);

    size_t from = process_->lineCount();
    {
        // An OpenEXR header cut short.
        const std::string bytes = "\x76\x2f\x31\x01\x02\x00\x00\x00channels";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ASSERT_GE(process_->waitFor("not reloaded: " + path, from, "keeps its last pixels"), 0) << process_->output();
    EXPECT_GT(process_->waitItem("Images/grey.exr").w, 0) << process_->output();
    expectGreyAt(0.5f, 0.5f, 0.25f);

    from = process_->lineCount();
    writeGreyExr(path, 64, 48, 0.75f, staging_.path());
    ASSERT_GE(process_->waitFor("reloaded " + path, from), 0) << process_->output();
    expectGreyAt(0.5f, 0.5f, 0.75f);
}

// One grey 32 x 32 tile of the streamed render "render" at column `x`.
streamtest::Bytes greyTile(int x, float value) {
    return streamtest::updateImageV2(false, "render", {"R", "G", "B"}, x, 0, 32, 32,
                                     std::vector<float>(32 * 32 * 3, value));
}

// Tiles streamed into a render already on show are written into its pixels
// in place, with no new image: the F12 picture shows each tile as it lands.
TEST_F(ImageLoad, PixelsWrittenInPlaceReachThePicture) {
    const int port = streamtest::freePort();
    start({"--listen=127.0.0.1:" + std::to_string(port)});
    size_t from = process_->lineCount();
    {
        streamtest::Client client(port);
        ASSERT_TRUE(client.sendAll({streamtest::createImage(true, "render", 64, 32, {"R", "G", "B"}),
                                    greyTile(0, 0.25f), greyTile(32, 0.25f)}));
        client.close();
        ASSERT_GE(process_->waitFor("client 127.0.0.1:", from, " left"), 0) << process_->output();
    }
    const int shown = process_->waitFor("view image render", from);
    ASSERT_GE(shown, 0) << process_->output();
    waitPlaced(static_cast<size_t>(shown));
    expectGreyAt(0.25f, 0.5f, 0.25f);
    expectGreyAt(0.75f, 0.5f, 0.25f);

    from = process_->lineCount();
    {
        streamtest::Client client(port);
        ASSERT_TRUE(client.send(greyTile(0, 0.75f)));
        client.close();
        ASSERT_GE(process_->waitFor("client 127.0.0.1:", from, " left"), 0) << process_->output();
    }
    expectGreyAt(0.25f, 0.5f, 0.75f);
    expectGreyAt(0.75f, 0.5f, 0.25f);
}

}  // namespace
