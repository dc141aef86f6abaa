// The built-in image file loaders on tiny files written here, the bad files
// they must name, and the `images` command.
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "host/imageio/image_files.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::FloatImage;
using standin::readImageFile;

// Writes the first `keep` bytes of `from` to `to`.
void truncateCopy(const std::string& from, const std::string& to, size_t keep) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(to, std::ios::binary).write(bytes.data(), std::min(keep, bytes.size()));
}

TEST(ImageFiles, PngAndJpegBecomeFloatsFromZeroToOne) {
    testsupport::ScratchDir dir;
    // 2 x 1 RGB: (0, 51, 255) and (255, 128, 0). 51 / 255 = 0.2, 128 / 255 = 0.50196.
    const unsigned char rgb[] = {0, 51, 255, 255, 128, 0};
    ASSERT_TRUE(stbi_write_png(dir.file("a.png").c_str(), 2, 1, 3, rgb, 6));
    FloatImage image;
    std::string error;
    ASSERT_TRUE(readImageFile(dir.file("a.png"), &image, &error)) << error;
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    const float expected[] = {0.0f, 51 / 255.0f, 1.0f, 1.0f, 1.0f, 128 / 255.0f, 0.0f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(image.rgba[i], expected[i]) << i;

    // A flat grey JPEG survives compression to within a few levels.
    std::vector<unsigned char> grey(16 * 16 * 3, 100);
    ASSERT_TRUE(stbi_write_jpg(dir.file("g.jpg").c_str(), 16, 16, 3, grey.data(), 95));
    ASSERT_TRUE(readImageFile(dir.file("g.jpg"), &image, &error)) << error;
    EXPECT_EQ(image.width, 16);
    EXPECT_NEAR(image.rgba[4 * 37], 100 / 255.0f, 3 / 255.0f);
    EXPECT_EQ(image.rgba[4 * 37 + 3], 1.0f);
}

TEST(ImageFiles, HighDynamicRangeValuesSurvive) {
    testsupport::ScratchDir dir;
    // Radiance HDR keeps an 8-bit mantissa per channel: 6.0 and 0.25 are exact.
    const float hdr[] = {6.0f, 0.25f, 1.0f};
    ASSERT_TRUE(stbi_write_hdr(dir.file("sun.hdr").c_str(), 1, 1, 3, hdr));
    FloatImage image;
    std::string error;
    ASSERT_TRUE(readImageFile(dir.file("sun.hdr"), &image, &error)) << error;
    EXPECT_EQ(image.rgba[0], 6.0f);
    EXPECT_EQ(image.rgba[1], 0.25f);

    // Float OpenEXR, RGBA: negative, above one and not-finite values are kept.
    FloatImage written;
    written.width = 2;
    written.height = 1;
    const float inf = std::numeric_limits<float>::infinity();
    written.rgba = {-0.25f, 3.5f, inf, 0.5f, 0.0f, 1e6f, 1.0f, 1.0f};
    ASSERT_TRUE(standin::writeExrFile(dir.file("f.exr"), written, &error)) << error;
    ASSERT_TRUE(readImageFile(dir.file("f.exr"), &image, &error)) << error;
    EXPECT_EQ(image.rgba, written.rgba);

    // Half OpenEXR, RGB only: alpha becomes 1; 1.5 and 1024 are exact halves.
    {
        Imf::Rgba pixels[2] = {Imf::Rgba(1.5f, -2.0f, 1024.0f, 0.0f), Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f)};
        Imf::RgbaOutputFile file(dir.file("h.exr").c_str(), 2, 1, Imf::WRITE_RGB);
        file.setFrameBuffer(pixels, 1, 2);
        file.writePixels(1);
    }
    ASSERT_TRUE(readImageFile(dir.file("h.exr"), &image, &error)) << error;
    EXPECT_EQ(image.rgba[0], 1.5f);
    EXPECT_EQ(image.rgba[1], -2.0f);
    EXPECT_EQ(image.rgba[2], 1024.0f);
    EXPECT_EQ(image.rgba[3], 1.0f);
}

TEST(ImageFiles, BadFilesAreNamedWithTheirReason) {
    testsupport::ScratchDir dir;
    std::vector<unsigned char> grey(64 * 64 * 3, 100);
    ASSERT_TRUE(stbi_write_png(dir.file("ok.png").c_str(), 64, 64, 3, grey.data(), 64 * 3));
    FloatImage big;
    big.width = 64;
    big.height = 64;
    big.rgba.assign(64 * 64 * 4, 0.5f);
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("ok.exr"), big, &error)) << error;
    truncateCopy(dir.file("ok.png"), dir.file("cut.png"), 60);
    truncateCopy(dir.file("ok.exr"), dir.file("cut.exr"), 400);
    std::ofstream(dir.file("empty.png"));
    // A PNG whose header claims 17000 x 17000 pixels (2.89e8, over the host's
    // limit of 2^28 = 2.68e8, though within what the PNG reader itself
    // would take): refused from the header, before any pixel memory.
    {
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0, 0, 0x42, 0x68, 0, 0, 0x42, 0x68, 8, 2, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream(dir.file("huge.png"), std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    }
    std::ofstream(dir.file("text.exr")) << "hello, not an image";
    std::ofstream(dir.file("junk.exr"), std::ios::binary) << std::string("\x76\x2f\x31\x01", 4) << "junk junk junk";

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("missing.exr"), "no such file"},
        {dir.path(), "not a regular file"},
        {dir.file("empty.png"), "empty file"},
        {dir.file("text.exr"), "unsupported image format"},
        {dir.file("cut.png"), "corrupt PNG file"},
        {dir.file("cut.exr"), "OpenEXR file"},
        {dir.file("junk.exr"), "corrupt OpenEXR file"},
        {dir.file("huge.png"), "image too large (17000 x 17000)"},
    };
    for (const Case& c : cases) {
        FloatImage image;
        std::string reason;
        EXPECT_FALSE(readImageFile(c.path, &image, &reason)) << c.path;
        EXPECT_EQ(reason.rfind(c.path + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(ImagesCommand, PrintsStatisticsAndNamesTheFilesThatFail) {
    testsupport::ScratchDir dir;
    FloatImage image;
    image.width = 2;
    image.height = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    image.rgba = {-0.5f, 0.5f, 2.0f, 1.0f,  1.5f, 0.0f, 0.25f, 1.0f,
                  nan,   0.5f, 0.5f, 1.0f,  0.0f, 3.0f, 0.5f, 1.0f};
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("stats.exr"), image, &error)) << error;
    testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " images " +
                                                     dir.file("stats.exr") + " " + dir.file("gone.png"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("stats.exr  2 x 2"), std::string::npos) << result.out;
    // R: -0.5, 1.5, NaN, 0 -> min -0.5, max 1.5, one negative, one above 1, one not finite.
    EXPECT_NE(result.out.find("R  min -0.5         max 1.5          negative 1  above 1 1  not finite 1"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("G  min 0            max 3            negative 0  above 1 1  not finite 0"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(dir.file("gone.png") + ": no such file"), std::string::npos) << result.out;
}

}  // namespace
