// `standin view` end to end: the picture and the fields it prints, and one
// clear line with a non-zero status for every kind of bad input.
#include "host/gl/panel_renderer.h"
#include "host/imageio/png_files.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_test_support.h"
#include "tests/support/picture_test_support.h"

namespace {

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// An 8 x 4 PNG whose pixels are all (r, g, b), written by the host.
std::string writeImage(const testsupport::ScratchDir& dir, const std::string& name, int r, int g, int b) {
    // 8 x 4 = 32 pixels, each four bytes, with alpha always 255.
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 8 * 4; ++i)
        rgba.insert(rgba.end(),
                    {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b), 255});
    std::string error;
    const std::string path = dir.file(name);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a value; a
    // failed save is recorded and the path is still returned, so later steps fail on the missing
    // file.
    EXPECT_TRUE(standin::savePng(path, 8, 4, rgba, &error)) << error;
    return path;
}

TEST(ViewCommand, SavesThePanelAndPrintsTheFields) {
    REQUIRE_GL();
    testsupport::ScratchDir dir;
    // 255 x 0.5 rounds to 128: the first image is 128/255 = 0.501961 grey.
    const std::string first = writeImage(dir, "grey.png", 128, 128, 128);
    const std::string second = writeImage(dir, "black.png", 0, 0, 0);
    const std::string out = dir.file("panel.png");
    // --pick 1 chooses the grey image and --channel r limits the fields to red, whose value is
    // 128/255 in every pixel.
    testsupport::RunResult result =
        testsupport::run(std::string(STANDIN_PROGRAM) + " view " + quoted(first) + " " + quoted(second) +
                         " --pick 1 --channel r --out " + quoted(out) + " --module " + quoted(TONESCOPE_MODULE));
    // The "activation result 2" message is checked before the status, so a viewer that built no
    // panel is reported as that, not as a bare status mismatch.
    if (result.out.find("activation result 2") != std::string::npos)
        FAIL() << "the viewer built no panel: " << result.out;
    ASSERT_EQ(result.status, 0) << result.out;
    // Every pixel is the same, so High and Low both read 0.501961.
    EXPECT_NE(result.out.find("High: 0.501961"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Low : 0.501961"), std::string::npos) << result.out;
    const testsupport::Picture picture = testsupport::readPicture(out);
    ASSERT_FALSE(picture.rgba.empty()) << picture.error;
    // The minimums only bound the picture from below; its exact size is not checked.
    EXPECT_GT(picture.width, 320);  // the 320-pixel area and the margins
    EXPECT_GT(picture.height, 160);

    // The second image: all zero.
    result = testsupport::run(std::string(STANDIN_PROGRAM) + " view " + quoted(first) + " " + quoted(second) +
                              " --pick 2 --out " + quoted(out) + " --module " + quoted(TONESCOPE_MODULE));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("High: 0.000000"), std::string::npos) << result.out;
}

// Session scripts keep no area pixels between redraws; "save" repaints the
// area, so the picture shows the histogram as it is at that line.
TEST(ViewCommand, SessionSaveShowsTheAreaAsItIsNow) {
    REQUIRE_GL();
    testsupport::ScratchDir dir;
    const std::string image = writeImage(dir, "grey.png", 128, 128, 128);
    const std::string out = dir.file("session.png");
    const std::string script = dir.file("session.txt");
    FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The script opens the viewer, picks the image and saves last, so the saved picture is the
    // area after the pick.
    std::fprintf(file, "image %s\nmodule %s\ninstance\nopen\npick 1\nsave %s\n", image.c_str(), TONESCOPE_MODULE,
                 out.c_str());
    std::fclose(file);
    testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " run " + quoted(script));
    if (result.out.find("activation result 2") != std::string::npos)
        FAIL() << "the viewer built no panel: " << result.out;
    ASSERT_EQ(result.status, 0) << result.out;
    const testsupport::Picture picture = testsupport::readPicture(out);
    ASSERT_FALSE(picture.rgba.empty()) << picture.error;
    // The panel's origin lies at (8, 8 + 19) below the title bar; the viewer
    // puts its area at (5, 20), cleared to grey 0.6 = 153. Two pixels into it:
    const int x = 8 + 5 + 2, y = 27 + 20 + 2;
    ASSERT_GT(picture.width, x);
    ASSERT_GT(picture.height, y);
    // pixel() gives the RGBA bytes at (x, y); the size checks above keep the point inside the
    // picture.
    const unsigned char* p = picture.pixel(x, y);
    // 0.6 x 255 = 153 exactly; alpha 255 shows the area pixel is opaque.
    EXPECT_EQ((gltest::Rgba{p[0], p[1], p[2], p[3]}), (gltest::Rgba{153, 153, 153, 255}));
}

TEST(ViewCommand, BadInputGetsOneClearLine) {
    testsupport::ScratchDir dir;
    const std::string image = writeImage(dir, "grey.png", 128, 128, 128);
    const std::string module = std::string(" --module ") + quoted(TONESCOPE_MODULE);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"", "give at least one image file"},
        {quoted(dir.file("missing.png")) + " --out " + quoted(dir.file("panel.png")) + module, dir.file("missing.png")},
        {quoted(image) + " --pick 2" + module, "--pick 2: past the list of 1 image"},
        {quoted(image) + " --pick 0" + module, "--pick \"0\": expected an image number from 1"},
        {quoted(image) + " --pick x1" + module, "--pick \"x1\": expected an image number from 1"},
        {quoted(image) + " --channel rgb" + module, "--channel \"rgb\": expected bw, r, g or b"},
        {quoted(image) + " --channel" + module, "--channel \"--module\": expected bw, r, g or b"},
        {quoted(image) + " --out", "--out: missing value"},
        {quoted(image) + " --zoom 2" + module, "unknown option \"--zoom\""},
        {quoted(image) + " --module " + quoted(dir.file("none.so")), dir.file("none.so")},
        {quoted(image) + " --out " + quoted(dir.file("no-folder/panel.png")) + module,
         dir.file("no-folder/panel.png") + ": cannot write"},
        {quoted(image) + " --out " + quoted(dir.path()) + module, dir.path() + ": cannot write (it is a folder)"},
    };
    // Each case must fail with a non-zero status and a line carrying both the "standin view: "
    // prefix and its own message.
    for (const Case& c : cases) {
        testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " view " + c.args);
        SCOPED_TRACE("standin view " + c.args);
        EXPECT_NE(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("standin view: "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        // One line of complaint.
        size_t complaints = result.out.rfind("standin", 0) == 0 ? 1 : 0;
        // The search resumes at at + 1, so the same match is not found again.
        for (size_t at = result.out.find("\nstandin"); at != std::string::npos;
             at = result.out.find("\nstandin", at + 1))
            ++complaints;
        EXPECT_EQ(complaints, 1u) << result.out;
    }
}

// No REQUIRE_GL here: EGL is pointed at a vendor file that does not exist, so no driver loads and
// the test runs with or without a GPU.
TEST(ViewCommand, WithoutADriverTheFieldsStillPrintAndTheReasonNamesThePackages) {
    testsupport::ScratchDir dir;
    const std::string image = writeImage(dir, "grey.png", 128, 128, 128);
    testsupport::RunResult result = testsupport::run(
        "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/no-vendor.json " + std::string(STANDIN_PROGRAM) + " view " +
        quoted(image) + " --out " + quoted(dir.file("panel.png")) + " --module " + quoted(TONESCOPE_MODULE));
    if (result.out.find("activation result 2") != std::string::npos)
        FAIL() << "the viewer built no panel: " << result.out;
    // Status 1, not 2: the command line was right but drawing failed, and the fields still come
    // from the image itself.
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("High: 0.501961"), std::string::npos) << result.out;
    // The reason given names the driver packages to install.
    EXPECT_NE(result.out.find("libegl-mesa0 libgl1-mesa-dri"), std::string::npos) << result.out;
}

}  // namespace
