// Images large enough to be decoded in several bands on several threads read
// back exactly as written (OpenEXR layouts and TIFF strips), a block that
// fails late is still refused, and statistics counted in parts add up.
#include <gtest/gtest.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/imageio/image_files.h"
#include "host/imageio/image_stats.h"
#include "tests/support/host_test_support.h"
#include "tests/support/image_writers.h"

namespace {

using standin::FloatImage;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A value for each pixel and channel, every one different in half
// precision, with not-finite and negative values sprinkled in.
float sample(int x, int y, int channel) {
    const int n = (x * 7 + y * 13 + channel * 3) % 4096;
    if (n == 5) return kNaN;
    if (n == 6) return kInf;
    if (n == 7) return -kInf;
    return float(n - 2000) / 64.0f;  // exact in half
}

struct ExrChannelLayout {
    const char* name;
    Imf::PixelType type;
    int sampling;  // 1, or 2 for a chroma-like channel at half resolution
};

struct ExrLayout {
    const char* name;
    Imf::Compression compression;
    bool tiled;
    Imf::LineOrder order;
    int left, top, width, height;
    std::vector<ExrChannelLayout> channels;
};

// The value a channel stores for `value`.
float stored(Imf::PixelType type, float value) {
    if (type == Imf::HALF) return float(Imath::half(value));
    if (type == Imf::UINT) return std::isfinite(value) ? float(uint32_t(std::fabs(value) * 1000)) : 7.0f;
    return value;
}

void writeExr(const std::string& path, const ExrLayout& layout) {
    Imf::Header header(
        Imath::Box2i({0, 0}, {layout.width - 1, layout.height - 1}),
        Imath::Box2i({layout.left, layout.top}, {layout.left + layout.width - 1, layout.top + layout.height - 1}));
    header.compression() = layout.compression;
    header.lineOrder() = layout.order;
    if (layout.tiled) header.setTileDescription(Imf::TileDescription(64, 48, Imf::ONE_LEVEL));
    // Each channel's samples as the file stores them.
    std::vector<std::vector<char>> samples;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const ExrChannelLayout& channel = layout.channels[c];
        header.channels().insert(channel.name, Imf::Channel(channel.type, channel.sampling, channel.sampling));
        const size_t bytes = channel.type == Imf::HALF ? 2 : 4, rowBytes = bytes * layout.width;
        samples.emplace_back(rowBytes * layout.height);
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                const float value = stored(channel.type, sample(x, y, int(c)));
                char* at = &samples[c][y * rowBytes + x * bytes];
                const Imath::half half(value);
                const uint32_t uint = uint32_t(value);
                std::memcpy(at,
                            channel.type == Imf::HALF   ? static_cast<const void*>(&half)
                            : channel.type == Imf::UINT ? static_cast<const void*>(&uint)
                                                        : static_cast<const void*>(&value),
                            bytes);
            }
        }
        // A subsampled channel (data window at 0, 0) takes every second
        // sample of every second row of the full-size samples.
        const int s = channel.sampling;
        frame.insert(channel.name,
                     Imf::Slice(channel.type, samples[c].data() - (layout.left * bytes + layout.top * rowBytes),
                                bytes * s, rowBytes * s, s, s));
    }
    if (layout.tiled) {
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(layout.height);
    }
}

// Equal floats, NaN equal to NaN.
bool same(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LargeImages, OpenExrLayoutsReadExactlyAcrossBandsAndThreads) {
    testsupport::ScratchDir dir;
    const ExrLayout layouts[] = {
        // 1200 x 900 float RGBA is two bands of rows.
        {"zip-rgba",
         Imf::ZIP_COMPRESSION,
         false,
         Imf::INCREASING_Y,
         0,
         0,
         1200,
         900,
         {{"A", Imf::HALF, 1}, {"B", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"R", Imf::HALF, 1}}},
        {"piz-decreasing-offset",
         Imf::PIZ_COMPRESSION,
         false,
         Imf::DECREASING_Y,
         -5,
         -3,
         700,
         500,
         {{"B", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"R", Imf::HALF, 1}}},
        // Edge tiles at the right and bottom; Z and an identifier skipped.
        {"tiled-offset",
         Imf::ZIP_COMPRESSION,
         true,
         Imf::INCREASING_Y,
         17,
         9,
         1000,
         700,
         {{"B", Imf::FLOAT, 1},
          {"G", Imf::FLOAT, 1},
          {"R", Imf::FLOAT, 1},
          {"Z", Imf::FLOAT, 1},
          {"id", Imf::UINT, 1}}},
        // One line a block: 500 blocks.
        {"none-grey", Imf::NO_COMPRESSION, false, Imf::INCREASING_Y, 0, 0, 700, 500, {{"Y", Imf::FLOAT, 1}}},
        // Half-resolution channels between the full ones, skipped.
        {"subsampled",
         Imf::ZIPS_COMPRESSION,
         false,
         Imf::INCREASING_Y,
         0,
         0,
         640,
         480,
         {{"B", Imf::HALF, 1}, {"BY", Imf::HALF, 2}, {"G", Imf::HALF, 1}, {"R", Imf::HALF, 1}, {"RY", Imf::HALF, 2}}},
        {"rle-uint", Imf::RLE_COMPRESSION, false, Imf::INCREASING_Y, 0, 0, 600, 400, {{"id", Imf::UINT, 1}}},
    };
    for (const ExrLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = dir.file(std::string(layout.name) + ".exr");
        ASSERT_NO_THROW(writeExr(path, layout));
        FloatImage image;
        std::string error;
        ASSERT_TRUE(standin::readImageFile(path, &image, &error)) << error;
        ASSERT_EQ(image.width, layout.width);
        ASSERT_EQ(image.height, layout.height);
        // Which channel of the file fills R, G, B and A (-1: A is 1).
        int slot[4] = {-1, -1, -1, -1};
        for (size_t c = 0; c < layout.channels.size(); ++c) {
            const std::string name = layout.channels[c].name;
            const int at = name == "R" ? 0 : name == "G" ? 1 : name == "B" ? 2 : name == "A" ? 3 : -1;
            if (at >= 0) slot[at] = int(c);
        }
        if (slot[0] < 0) slot[0] = slot[1] = slot[2] = 0;  // a lone channel is grey
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                for (int k = 0; k < 4; ++k) {
                    const float want =
                        slot[k] < 0 ? 1.0f : stored(layout.channels[size_t(slot[k])].type, sample(x, y, slot[k]));
                    const float got = image.rgba[(size_t(y) * layout.width + x) * 4 + k];
                    ASSERT_TRUE(same(got, want))
                        << "pixel " << x << "," << y << " channel " << k << ": " << got << " for " << want;
                }
            }
        }
    }
}

TEST(LargeImages, AnOpenExrBlockFailingLateIsRefused) {
    testsupport::ScratchDir dir;
    const ExrLayout layout{"late", Imf::ZIP_COMPRESSION, false, Imf::INCREASING_Y, 0, 0, 1200,
                           900,    {{"Y", Imf::HALF, 1}}};
    const std::string path = dir.file("late.exr");
    ASSERT_NO_THROW(writeExr(path, layout));
    std::vector<uint8_t> bytes = testsupport::readBytes(path);
    // Scribbles over the compressed data of a block near the end, in the
    // second band of rows.
    for (size_t i = bytes.size() - 3000; i < bytes.size() - 2000; ++i) bytes[i] ^= 0x5a;
    testsupport::writeBytes(path, bytes);
    FloatImage image;
    std::string error;
    EXPECT_FALSE(standin::readImageFile(path, &image, &error));
    EXPECT_NE(error.find("corrupt OpenEXR file"), std::string::npos) << error;
}

TEST(LargeImages, TiffStripsReadExactlyAcrossThreadsAndABadOneIsRefused) {
    testsupport::ScratchDir dir;
    constexpr int kWidth = 400, kHeight = 300;
    std::vector<float> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kWidth + x) * 3 + c] = sample(x, y, c);
    testsupport::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.bits = 32;
    layout.floats = true;
    layout.compression = 8;
    layout.samples.resize(rgb.size() * 4);
    std::memcpy(layout.samples.data(), rgb.data(), layout.samples.size());
    ASSERT_TRUE(testsupport::writeTiff(dir.file("f.tif"), layout));
    FloatImage image;
    std::string error;
    ASSERT_TRUE(standin::readImageFile(dir.file("f.tif"), &image, &error)) << error;
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(same(image.rgba[i * 4 + c], rgb[i * 3 + c])) << "pixel " << i << " channel " << c;
        ASSERT_EQ(image.rgba[i * 4 + 3], 1.0f) << "pixel " << i;
    }
    // Strips near the end scribbled over (the directory after them kept):
    // refused, whichever thread meets them.
    std::vector<uint8_t> bytes = testsupport::readBytes(dir.file("f.tif"));
    for (size_t i = bytes.size() * 8 / 10; i < bytes.size() * 85 / 100; ++i) bytes[i] ^= 0x5a;
    testsupport::writeBytes(dir.file("bad.tif"), bytes);
    EXPECT_FALSE(standin::readImageFile(dir.file("bad.tif"), &image, &error));
    EXPECT_NE(error.find("corrupt TIFF file"), std::string::npos) << error;
}

// Statistics counted in parts on several threads: the extremes and counts
// sit in different parts, first and last pixels included.
TEST(LargeImages, StatisticsAddUpOverParts) {
    constexpr int kWidth = 2048, kHeight = 1537;  // three million pixels: a part a core, up to three
    FloatImage image = testsupport::uniformImage(kWidth, kHeight, 0.5f, 0.5f, 0.5f);
    const size_t last = size_t(kWidth) * kHeight - 1;
    auto at = [&](size_t pixel, int channel) -> float& { return image.rgba[pixel * 4 + channel]; };
    at(0, 0) = kNaN;
    at(last, 0) = -3.0f;
    at(last / 2, 1) = kInf;
    at(last / 2 + 1, 1) = -kInf;
    at(1 << 20, 2) = 7.0f;
    at(last, 2) = 2.0f;
    at(3, 3) = -0.25f;
    const standin::ImageStats stats = standin::imageStats(image);
    const long long pixels = static_cast<long long>(last) + 1;
    const standin::ChannelStats& r = stats.channels[0];
    EXPECT_EQ(r.minimum, -3.0f);
    EXPECT_EQ(r.maximum, 0.5f);
    EXPECT_EQ(r.notFinite, 1);
    EXPECT_EQ(r.finite, pixels - 1);
    EXPECT_EQ(r.negative, 1);
    const standin::ChannelStats& g = stats.channels[1];
    EXPECT_EQ(g.minimum, 0.5f);
    EXPECT_EQ(g.maximum, 0.5f);
    EXPECT_EQ(g.notFinite, 2);
    EXPECT_EQ(g.negative, 0);
    EXPECT_EQ(g.aboveOne, 0);
    const standin::ChannelStats& b = stats.channels[2];
    EXPECT_EQ(b.maximum, 7.0f);
    EXPECT_EQ(b.aboveOne, 2);
    const standin::ChannelStats& a = stats.channels[3];
    EXPECT_EQ(a.minimum, -0.25f);
    EXPECT_EQ(a.maximum, 1.0f);
    EXPECT_EQ(a.negative, 1);
    EXPECT_EQ(a.aboveOne, 0);
}

}  // namespace
