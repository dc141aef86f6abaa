// The built-in image file loaders on tiny files written here by each
// format's own library, the hostile and truncated files they must refuse
// with a reason, and the `images` command.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "host/imageio/image_files.h"
#include "tests/support/host_test_support.h"
#include "tests/support/image_writers.h"

namespace {

using standin::FloatImage;
using standin::readImageFile;
using testsupport::readBytes;
using testsupport::writeBytes;

FloatImage mustRead(const std::string& path) {
    FloatImage image;
    std::string error;
    EXPECT_TRUE(readImageFile(path, &image, &error)) << error;
    return image;
}

// The pixel's four floats.
std::vector<float> pixel(const FloatImage& image, int x, int y) {
    const float* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(ImageFiles, PngKeepsTheMeaningOfEveryColourType) {
    testsupport::ScratchDir dir;
    using testsupport::PngLayout;
    struct Case {
        const char* name;
        PngLayout layout;
        std::vector<float> second;  // pixel (1, 0)
        const char* description;
    };
    const Case cases[] = {
        {"rgb.png",
         {2, 1, 2, 8, false, {0, 51, 255, 255, 128, 0}, {}, {}},
         {1, 128 / 255.0f, 0, 1},
         "PNG 8-bit RGB: R G B -> R G B, A = 1"},
        {"grey16.png", {2, 1, 0, 16, false, {0, 65535}, {}, {}}, {1, 1, 1, 1}, "PNG 16-bit grey: grey -> R G B, A = 1"},
        {"greyalpha.png",
         {2, 1, 4, 8, false, {0, 0, 51, 102}, {}, {}},
         {0.2f, 0.2f, 0.2f, 0.4f},
         "grey+alpha: grey -> R G B, alpha -> A"},
        {"grey1.png", {2, 1, 0, 1, false, {0, 1}, {}, {}}, {1, 1, 1, 1}, "PNG 1-bit grey"},
        {"palette.png",
         {2, 1, 3, 8, false, {0, 1}, {0, 0, 0, 255, 51, 0}, {255, 102}},
         {1, 0.2f, 0, 0.4f},
         "PNG 8-bit palette with transparency: palette -> R G B A"},
        {"rgba16.png", {2, 1, 6, 16, false, {0, 0, 0, 0, 65535, 0, 65535, 65535}, {}, {}}, {1, 0, 1, 1}, "16-bit RGBA"},
        {"interlaced.png", {2, 1, 2, 8, true, {0, 0, 0, 255, 0, 51}, {}, {}}, {1, 0, 0.2f, 1}, "interlaced"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writePng(dir.file(c.name), c.layout)) << c.name;
        FloatImage image = mustRead(dir.file(c.name));
        ASSERT_EQ(image.width, 2) << c.name;
        ASSERT_EQ(image.height, 1) << c.name;
        const std::vector<float> got = pixel(image, 1, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.second[i]) << c.name << " channel " << i;
        EXPECT_NE(image.description.find(c.description), std::string::npos) << image.description;
    }
}

TEST(ImageFiles, JpegTiffAndHdrBecomeFloats) {
    testsupport::ScratchDir dir;
    // A flat grey JPEG survives compression to within a few levels, baseline
    // and progressive, grey and colour.
    for (int components : {1, 3})
        for (bool progressive : {false, true}) {
            const std::string path = dir.file("g" + std::to_string(components) + (progressive ? "p" : "") + ".jpg");
            ASSERT_TRUE(testsupport::writeJpeg(path, 16, 16, components,
                                               std::vector<uint8_t>(16 * 16 * components, 100), 95, progressive));
            FloatImage image = mustRead(path);
            ASSERT_EQ(image.width, 16);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(image, 5, 2)[c], 100 / 255.0f, 3 / 255.0f) << path;
            EXPECT_EQ(pixel(image, 5, 2)[3], 1.0f);
        }

    // TIFF: 8 and 16-bit integers, 32-bit floats kept as they are (negative,
    // above one), strips and tiles, compressed or not, and a palette.
    using testsupport::TiffLayout;
    const uint16_t grey16[] = {0, 65535, 13107, 65535};  // grey, alpha per pixel
    std::vector<uint8_t> grey16Bytes(reinterpret_cast<const uint8_t*>(grey16),
                                     reinterpret_cast<const uint8_t*>(grey16) + sizeof grey16);
    struct Case {
        const char* name;
        TiffLayout layout;
        std::vector<float> second;
    };
    const Case cases[] = {
        {"rgb8.tif", {2, 1, 3, 8, false, 2, false, 1, false, {0, 0, 0, 255, 51, 0}}, {1, 0.2f, 0, 1}},
        {"greyalpha16.tif", {2, 1, 2, 16, false, 1, true, 5, false, grey16Bytes}, {0.2f, 0.2f, 0.2f, 1}},
        {"float.tif",
         {2, 1, 3, 32, true, 2, false, 8, false, floatBytes({0, 0, 0, -0.5f, 24.0f, 1e6f})},
         {-0.5f, 24.0f, 1e6f, 1}},
        {"tiled.tif", {2, 1, 3, 32, true, 2, false, 1, true, floatBytes({0, 0, 0, 2.5f, 0, 1})}, {2.5f, 0, 1, 1}},
        {"palette.tif", {2, 1, 1, 8, false, 3, false, 1, false, {0, 51}}, {0.2f, 0.2f, 0.2f, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeTiff(dir.file(c.name), c.layout)) << c.name;
        FloatImage image = mustRead(dir.file(c.name));
        ASSERT_EQ(image.width, 2) << c.name;
        const std::vector<float> got = pixel(image, 1, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.second[i]) << c.name << " channel " << i;
    }

    // Radiance HDR keeps an 8-bit mantissa per channel: 6.0, 0.25 and 1 are
    // exact, flat and run-length; 9 pixels wide so run-length applies.
    std::vector<float> rgb;
    for (int i = 0; i < 9 * 2; ++i) rgb.insert(rgb.end(), {6.0f, 0.25f, i < 9 ? 1.0f : 0.0f});
    for (bool runLengths : {false, true}) {
        const std::string path = dir.file(runLengths ? "rle.hdr" : "flat.hdr");
        ASSERT_TRUE(testsupport::writeHdr(path, 9, 2, rgb, runLengths));
        FloatImage image = mustRead(path);
        ASSERT_EQ(image.width, 9);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(pixel(image, 8, 0), (std::vector<float>{6.0f, 0.25f, 1.0f, 1.0f})) << path;
        EXPECT_EQ(pixel(image, 3, 1), (std::vector<float>{6.0f, 0.25f, 0.0f, 1.0f})) << path;
    }
}

TEST(ImageFiles, OpenExrValuesSurvive) {
    testsupport::ScratchDir dir;
    // Float OpenEXR, RGBA: negative, above one and not-finite values are kept.
    FloatImage written;
    written.width = 2;
    written.height = 1;
    const float inf = std::numeric_limits<float>::infinity();
    written.rgba = {-0.25f, 3.5f, inf, 0.5f, 0.0f, 1e6f, 1.0f, 1.0f};
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("f.exr"), written, &error)) << error;
    EXPECT_EQ(mustRead(dir.file("f.exr")).rgba, written.rgba);

    // Half OpenEXR, RGB only: alpha becomes 1; 1.5 and 1024 are exact halves.
    {
        Imf::Rgba pixels[2] = {Imf::Rgba(1.5f, -2.0f, 1024.0f, 0.0f), Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f)};
        Imf::RgbaOutputFile file(dir.file("h.exr").c_str(), 2, 1, Imf::WRITE_RGB);
        file.setFrameBuffer(pixels, 1, 2);
        file.writePixels(1);
    }
    EXPECT_EQ(pixel(mustRead(dir.file("h.exr")), 0, 0), (std::vector<float>{1.5f, -2.0f, 1024.0f, 1.0f}));
}

// A file of two parts: "beauty" (R G B A, and a "specular" layer) and "depth" (Z),
// the second with a data window inside a larger display window.
void writeLayeredExr(const std::string& path) {
    using testsupport::ExrChannel;
    testsupport::ExrPart beauty;
    beauty.name = "beauty";
    beauty.width = 2;
    beauty.channels = {ExrChannel{"R", true, {1, 2}},
                       ExrChannel{"G", true, {3, 4}},
                       ExrChannel{"B", true, {5, 6}},
                       ExrChannel{"A", true, {0.5f, 1}},
                       ExrChannel{"specular.R", false, {7, 8}},
                       ExrChannel{"specular.G", false, {9, 10}},
                       ExrChannel{"specular.B", false, {11, 12}}};
    testsupport::ExrPart depth;
    depth.name = "depth";
    depth.width = 2;
    depth.left = 3;
    depth.top = 4;
    depth.tiled = true;
    depth.channels = {ExrChannel{"depth.Z", false, {100, 200}}};
    ASSERT_TRUE(testsupport::writeExr(path, {beauty, depth}));
}

TEST(ImageFiles, OpenExrPartsAndLayersAreChosenByName) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("layers.exr");
    writeLayeredExr(path);
    struct Case {
        std::string select;
        std::vector<float> first;
        const char* description;
    };
    const Case cases[] = {
        {"",
         {1, 3, 5, 0.5f},
         "OpenEXR part 0 \"beauty\" of 2, unnamed layer: R G B -> R G B, A -> A; also in the file: "
         "parts 1 \"depth\"; layers specular"},
        {"#0", {1, 3, 5, 0.5f}, "part 0 \"beauty\""},
        {"#specular",
         {7, 9, 11, 1},
         "part 0 \"beauty\" of 2, layer \"specular\": specular.R specular.G specular.B -> R G B, A = 1"},
        {"#beauty/specular", {7, 9, 11, 1}, "layer \"specular\""},
        {"#depth", {100, 100, 100, 1}, "layer \"depth\": depth.Z -> R G B, A = 1; data window (3,4)-(4,4) read"},
        {"#1", {100, 100, 100, 1}, "part 1 \"depth\""},
    };
    for (const Case& c : cases) {
        FloatImage image = mustRead(path + c.select);
        ASSERT_EQ(image.width, 2) << c.select;
        EXPECT_EQ(pixel(image, 0, 0), c.first) << c.select;
        EXPECT_NE(image.description.find(c.description), std::string::npos) << c.select << ": " << image.description;
    }
    // The unnamed layer of part 1 has no colours: the reason names what there is.
    const std::pair<std::string, std::string> refused[] = {
        {"#2", "no part 2 in the file (it has 2 parts, 0 to 1)"},
        {"#nothing",
         "no part, layer or channel named \"nothing\" in the file (parts 0 \"beauty\", 1 \"depth\"; layers of "
         "part 0: specular)"},
        {"#1/specular", "no layer or channel \"specular\" in part 1 \"depth\""},
        {"#", "nothing after '#'"},
    };
    for (const auto& [select, reason] : refused) {
        FloatImage image;
        std::string error;
        EXPECT_FALSE(readImageFile(path + select, &image, &error)) << select;
        EXPECT_EQ(error, path + select + ": " + error.substr(path.size() + select.size() + 2));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

// Every compression OpenEXR writes reads back: the lossless ones exactly,
// the lossy ones (PXR24 rounds floats, B44 and DWA are lossy for halves) to
// the same size and close to the values written.
TEST(ImageFiles, OpenExrReadsEveryCompression) {
    testsupport::ScratchDir dir;
    constexpr int kWidth = 64, kHeight = 32;
    std::vector<float> ramp(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) ramp[i] = float(i % kWidth) / 16;  // 0 .. 3.9375, exact in half
    const struct {
        Imf::Compression compression;
        bool lossless;
    } cases[] = {{Imf::NO_COMPRESSION, true},   {Imf::RLE_COMPRESSION, true},   {Imf::ZIPS_COMPRESSION, true},
                 {Imf::ZIP_COMPRESSION, true},  {Imf::PIZ_COMPRESSION, true},   {Imf::PXR24_COMPRESSION, true},
                 {Imf::B44_COMPRESSION, false}, {Imf::B44A_COMPRESSION, false}, {Imf::DWAA_COMPRESSION, false},
                 {Imf::DWAB_COMPRESSION, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.compression));
        testsupport::ExrPart part;
        part.width = kWidth;
        part.height = kHeight;
        part.compression = int(c.compression);
        for (const char* name : {"R", "G", "B"}) part.channels.push_back(testsupport::ExrChannel{name, true, ramp});
        const std::string path = dir.file("c" + std::to_string(int(c.compression)) + ".exr");
        ASSERT_TRUE(testsupport::writeExr(path, {part}));
        FloatImage image;
        std::string error;
        ASSERT_TRUE(readImageFile(path, standin::ImageReadOptions{}, &image, &error)) << error;
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i) {
            if (c.lossless)
                ASSERT_EQ(image.rgba[4 * i + 1], ramp[i]) << "pixel " << i;
            else
                ASSERT_NEAR(image.rgba[4 * i + 1], ramp[i], 0.1f) << "pixel " << i;
        }
    }
}

// A part or layer of one channel reads as grey, and any channel can be
// chosen by name, alone or after its part; channels named for a layer only in
// part leave the unnamed R G B as they are. OpenEXR unsigned integers (object
// IDs) stay unscaled.
TEST(ImageFiles, OpenExrLoneChannelsAreGreyAndEachChannelCanBeChosen) {
    testsupport::ScratchDir dir;
    using testsupport::ExrChannel;
    auto onePart = [&](const std::string& name, std::vector<ExrChannel> channels) {
        testsupport::ExrPart part;
        part.width = 2;
        part.channels = std::move(channels);
        ASSERT_TRUE(testsupport::writeExr(dir.file(name), {part}));
    };
    onePart("g.exr", {ExrChannel{"G", true, {0.25f, 4}}});
    onePart("z.exr", {ExrChannel{"Z", false, {7, 9}}});
    onePart("mixed.exr", {ExrChannel{"R", true, {1, 2}}, ExrChannel{"G", true, {3, 4}}, ExrChannel{"B", true, {5, 6}},
                          ExrChannel{"Bonus", false, {10, 20}}, ExrChannel{"depth.Z", false, {30, 40}}});
    {
        // An unsigned integer channel, as renderers write object IDs.
        Imf::Header header(2, 1);
        header.channels().insert("id", Imf::Channel(Imf::UINT));
        Imf::OutputFile file(dir.file("ids.exr").c_str(), header);
        uint32_t ids[2] = {3, 4294967295u};
        Imf::FrameBuffer frame;
        frame.insert("id", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids), sizeof ids[0], sizeof ids));
        file.setFrameBuffer(frame);
        file.writePixels(1);
    }
    struct Case {
        std::string file;
        std::vector<float> second;  // pixel (1, 0)
        const char* description;
    };
    const Case cases[] = {
        {"g.exr", {4, 4, 4, 1}, "unnamed layer: G -> R G B, A = 1"},
        {"z.exr", {9, 9, 9, 1}, "unnamed layer: Z -> R G B, A = 1"},
        {"mixed.exr",
         {2, 4, 6, 1},
         "unnamed layer: R G B -> R G B, A = 1; also in the file: layers depth; channels Bonus"},
        {"mixed.exr#Bonus", {20, 20, 20, 1}, "channel \"Bonus\": Bonus -> R G B, A = 1"},
        {"mixed.exr#0/Bonus", {20, 20, 20, 1}, "channel \"Bonus\""},
        {"mixed.exr#depth.Z", {40, 40, 40, 1}, "channel \"depth.Z\""},
        {"mixed.exr#depth", {40, 40, 40, 1}, "layer \"depth\": depth.Z -> R G B"},
        {"mixed.exr#G", {4, 4, 4, 1}, "channel \"G\""},
        {"ids.exr", {4294967295.0f, 4294967295.0f, 4294967295.0f, 1}, "id -> R G B"},
    };
    for (const Case& c : cases) {
        FloatImage image = mustRead(dir.file(c.file));
        ASSERT_EQ(image.width, 2) << c.file;
        EXPECT_EQ(pixel(image, 1, 0), c.second) << c.file;
        EXPECT_NE(image.description.find(c.description), std::string::npos) << c.file << ": " << image.description;
    }
    FloatImage image;
    std::string error;
    EXPECT_FALSE(readImageFile(dir.file("mixed.exr#0/nothing"), &image, &error));
    EXPECT_NE(error.find("no layer or channel \"nothing\" in part 0"), std::string::npos) << error;

    // Entries are named after the file and the selector, so that two files'
    // layers of one name differ.
    testsupport::RunResult result = testsupport::run(std::string(STANDIN_PROGRAM) + " images '" +
                                                     dir.file("mixed.exr#0/depth") + "' " + dir.file("z.exr#Z"));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.rfind("mixed.exr#0/depth  2 x 1\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\nz.exr#Z  2 x 1\n"), std::string::npos) << result.out;
}

// ---- hostile and truncated files ------------------------------------------

void putBigEndian(std::vector<uint8_t>* bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) (*bytes)[at + i] = uint8_t(value >> (8 * (size - 1 - i)));
}

// The PNG's IHDR size set to width x height, its checksum made right again.
std::vector<uint8_t> pngClaiming(std::vector<uint8_t> bytes, uint32_t width, uint32_t height) {
    putBigEndian(&bytes, 16, width, 4);
    putBigEndian(&bytes, 20, height, 4);
    putBigEndian(&bytes, 29, uint32_t(crc32(0, &bytes[12], 17)), 4);
    return bytes;
}

// The JPEG's frame header size set to width x height.
std::vector<uint8_t> jpegClaiming(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
            putBigEndian(&bytes, i + 5, height, 2);
            putBigEndian(&bytes, i + 7, width, 2);
            break;
        }
    }
    return bytes;
}

// The OpenEXR header's data window set to width x height.
std::vector<uint8_t> exrClaiming(std::vector<uint8_t> bytes, int32_t width, int32_t height) {
    const std::string key("dataWindow\0box2i\0", 17);
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    if (at == bytes.end()) return {};
    const size_t box = size_t(at - bytes.begin()) + key.size() + 4;
    const int32_t corners[4] = {0, 0, width - 1, height - 1};
    std::memcpy(&bytes[box], corners, sizeof corners);
    return bytes;
}

// The OpenEXR header's "compression" attribute claiming 2 GB of value.
std::vector<uint8_t> exrAttributeClaiming(std::vector<uint8_t> bytes) {
    const std::string key("compression\0compression\0", 24);
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    if (at == bytes.end()) return {};
    const int32_t huge = 0x7ffffff0;
    std::memcpy(&bytes[size_t(at - bytes.begin()) + key.size()], &huge, 4);
    return bytes;
}

// The tiled OpenEXR file's tile size set to x by y pixels.
std::vector<uint8_t> exrTiledClaiming(std::vector<uint8_t> bytes, uint32_t x, uint32_t y) {
    const std::string key("tiles\0tiledesc\0", 15);
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    if (at == bytes.end()) return {};
    const uint32_t sides[2] = {x, y};
    std::memcpy(&bytes[size_t(at - bytes.begin()) + key.size() + 4], sides, sizeof sides);
    return bytes;
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, size_t keep) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(keep, bytes.size()));
}

std::vector<uint8_t> text(const std::string& content) {
    return std::vector<uint8_t>(content.begin(), content.end());
}

// A little-endian TIFF by hand: one directory of single-valued tags (sizes
// and offsets as LONG, the rest as SHORT), then `body` as its one strip
// (offset and byte count filled in unless given).
using TiffTags = std::map<uint16_t, uint32_t>;
std::vector<uint8_t> tiffBytes(TiffTags tags, const std::vector<uint8_t>& body) {
    tags.emplace(279, uint32_t(body.size()));
    tags.emplace(273, 0);
    const uint32_t bodyAt = uint32_t(8 + 2 + 12 * tags.size() + 4);
    if (tags[273] == 0) tags[273] = bodyAt;
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    };
    put(uint32_t(tags.size()), 2);
    for (const auto& [tag, value] : tags) {
        const bool isLong = tag == 256 || tag == 257 || tag == 273 || tag == 278 || tag == 279;
        put(tag, 2);
        put(isLong ? 4 : 3, 2);
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);
    bytes.resize(bodyAt, 0);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Width x height 8-bit RGB in one strip that claims a million bytes, with
// 166 in the file.
std::vector<uint8_t> tiffClaiming(uint32_t width, uint32_t height, uint16_t compression) {
    return tiffBytes(
        {{256, width}, {257, height}, {258, 8}, {259, compression}, {262, 2}, {277, 3}, {278, height}, {279, 1000000}},
        std::vector<uint8_t>(300 - 134, 0x55));
}

// The 243-byte file fuzzing found: 8 x 11270 pixels of 1281 8-bit samples,
// no photometric tag, a compression number no codec has, and a strip of
// the 133 bytes after the directory. libtiff's RGBA path expanded it to 115 million samples, which took
// 8 seconds.
std::vector<uint8_t> tiffOf1281Samples() {
    std::vector<uint8_t> body;
    for (int i = 0; i < 133; ++i) body.push_back(i % 2 ? 0x00 : 0x80);
    return tiffBytes({{256, 8}, {257, 11270}, {258, 8}, {259, 12345}, {277, 1281}, {278, 11270}}, body);
}

TEST(ImageFiles, HostileAndTruncatedFilesAreRefusedWithTheirReason) {
    testsupport::ScratchDir dir;
    std::vector<uint16_t> grey(64 * 64 * 3, 100);
    testsupport::PngLayout layout{64, 64, 2, 8, false, grey, {}, {}};
    ASSERT_TRUE(testsupport::writePng(dir.file("ok.png"), layout));
    ASSERT_TRUE(
        testsupport::writeJpeg(dir.file("ok.jpg"), 64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 90), 90, false));
    ASSERT_TRUE(
        testsupport::writeJpeg(dir.file("okp.jpg"), 64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 90), 90, true));
    std::vector<float> ramp(64 * 64 * 3);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 7) * 0.25f;
    ASSERT_TRUE(testsupport::writeHdr(dir.file("ok.hdr"), 64, 64, ramp, true));
    ASSERT_TRUE(testsupport::writeTiff(
        dir.file("ok.tif"), {64, 64, 3, 8, false, 2, false, 5, false, std::vector<uint8_t>(64 * 64 * 3, 7)}));
    FloatImage big = testsupport::uniformImage(64, 64, 0.5f, 0.5f, 0.5f);
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("ok.exr"), big, &error)) << error;
    {
        // 76 x 10 in 16 x 16 tiles, as a renderer writes tiled files; it reads.
        std::vector<Imf::Rgba> pixels(76 * 10, Imf::Rgba(0.5f, 0.25f, 2.0f, 1.0f));
        Imf::TiledRgbaOutputFile file(dir.file("tiled.exr").c_str(), 76, 10, 16, 16, Imf::ONE_LEVEL);
        file.setFrameBuffer(pixels.data(), 1, 76);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    }
    EXPECT_EQ(pixel(mustRead(dir.file("tiled.exr")), 75, 9), (std::vector<float>{0.5f, 0.25f, 2.0f, 1.0f}));
    const std::vector<uint8_t> tiled = readBytes(dir.file("tiled.exr"));
    const std::vector<uint8_t> png = readBytes(dir.file("ok.png")), jpg = readBytes(dir.file("ok.jpg")),
                               jpgp = readBytes(dir.file("okp.jpg")), hdr = readBytes(dir.file("ok.hdr")),
                               tif = readBytes(dir.file("ok.tif")), exr = readBytes(dir.file("ok.exr"));
    const std::string hdrHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"empty.png", {}, "empty file"},
        {"text.exr", text("hello, not an image"), "unsupported image format"},
        // PNG
        {"cut-header.png", cut(png, 30), "corrupt PNG file"},
        {"cut-data.png", cut(png, png.size() - 30), "corrupt PNG file"},
        {"no-end.png", cut(png, png.size() - 12), "corrupt PNG file"},
        {"huge.png", pngClaiming(png, 16384, 16384), "PNG file too short for its size of 16384 x 16384"},
        {"zero.png", pngClaiming(png, 0, 64), "corrupt PNG file"},
        // JPEG
        {"cut.jpg", cut(jpg, jpg.size() / 2), "corrupt JPEG file (Premature end of JPEG file)"},
        {"cut-progressive.jpg", cut(jpgp, jpgp.size() / 2), "corrupt JPEG file (Premature end of JPEG file)"},
        {"huge.jpg", jpegClaiming(jpg, 16384, 16384), "JPEG file too short for its size of 16384 x 16384"},
        {"huge-progressive.jpg", jpegClaiming(jpgp, 16384, 16384), "JPEG file too short for its size of 16384"},
        {"zero.jpg", jpegClaiming(jpg, 64, 0), "corrupt JPEG file"},
        {"header-only.jpg", cut(jpg, 20), "corrupt JPEG file"},
        // Radiance HDR
        {"cut.hdr", cut(hdr, hdr.size() - 5), "corrupt Radiance HDR file (the file ends in scanline 63)"},
        {"huge.hdr", text(hdrHeader + "-Y 16384 +X 16384\n" + std::string(900, '\x80')),
         "Radiance HDR file too short for its size of 16384 x 16384"},
        {"zero.hdr", text(hdrHeader + "-Y 0 +X 5\n"), "no pixels (5 x 0)"},
        {"no-size.hdr", text(hdrHeader + "-Y 5\n"), "no size line"},
        {"rotated.hdr", text(hdrHeader + "+X 5 -Y 5\n"), "no size line"},
        {"endless.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "the header does not end"},
        {"xyze.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\nabcd"), "unsupported Radiance HDR format"},
        // A run-length scanline whose runs stop early, then one whose run
        // passes the end of the scanline.
        {"short-run.hdr",
         text(hdrHeader + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x83\x01", 6) + std::string(8, '\0')),
         "corrupt Radiance HDR file"},
        {"long-run.hdr",
         text(hdrHeader + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x8f\x01", 6) + std::string(8, '\0')),
         "bad run length in scanline 0"},
        {"zero-run.hdr",
         text(hdrHeader + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x00\x01", 6) + std::string(32, '\0')),
         "bad run length in scanline 0"},
        // TIFF
        {"cut.tif", cut(tif, tif.size() / 2), "TIFF file"},
        {"huge.tif", tiffClaiming(16384, 16384, 1), "TIFF file too short for its size of 16384 x 16384"},
        {"huge-lzw.tif", tiffClaiming(16384, 16384, 5),
         "TIFF file too short for its size of 16384 x 16384 (768 MiB of LZW data cannot come from 288 bytes)"},
        {"huge-deflate.tif", tiffClaiming(4096, 4096, 8), "(48 MiB of Deflate data cannot come from 288 bytes)"},
        // Group 4 fax codes a plain row in one bit: 100000 rows need more.
        {"fax.tif",
         tiffBytes({{256, 8}, {257, 100000}, {258, 1}, {259, 4}, {262, 0}, {278, 100000}}, std::vector<uint8_t>(50)),
         "(1 MiB of CCITT Group 4 data cannot come from 160 bytes)"},
        {"1281-samples.tif", tiffOf1281Samples(),
         "unsupported TIFF layout (1281 samples a pixel, no photometric tag: at most 7 are read)"},
        {"grey-with-extras.tif",
         tiffBytes({{256, 8}, {257, 8}, {258, 8}, {262, 0}, {277, 6}}, std::vector<uint8_t>(8 * 8 * 6)),
         "(6 samples a pixel, grey (white is zero): at most 5 are read)"},
        {"12-bit.tif", tiffBytes({{256, 4}, {257, 4}, {258, 12}, {262, 1}}, std::vector<uint8_t>(24)),
         "unsupported TIFF sample format (12-bit integer; 1, 2, 4, 8 and 16-bit integers and 32-bit floats are read)"},
        {"codec.tif", tiffBytes({{256, 4}, {257, 4}, {258, 8}, {259, 12345}, {262, 1}}, std::vector<uint8_t>(16)),
         "unsupported TIFF compression (12345)"},
        {"zero.tif", tiffClaiming(0, 16, 1), "corrupt TIFF file"},
        // OpenEXR
        {"cut.exr", cut(exr, 400), "OpenEXR file"},
        {"cut-header.exr", cut(exr, 40), "corrupt OpenEXR file"},
        {"huge.exr", exrClaiming(exr, 16384, 16384), "OpenEXR file"},
        // As wide as 8192 pixels in the same four chunks of 16 rows.
        {"wide.exr", exrClaiming(exr, 8192, 64), "OpenEXR file too short for its size of 8192 x 64"},
        // Twice as wide, well inside the expansion bound: each block decodes
        // to half the bytes its lines need, the rest would be stale memory.
        {"short-blocks.exr", exrClaiming(exr, 128, 64), "a pixel block does not decode to the bytes its pixels need"},
        // The last column of tiles claims 16 pixels where it holds 12.
        {"short-tiles.exr", exrClaiming(tiled, 80, 10), "a pixel block does not decode to the bytes its pixels need"},
        {"attribute.exr", exrAttributeClaiming(exr), "attribute \"compression\" claims 2147483632 bytes"},
        // Tiles of 458768 x 528 pixels: gigabytes of buffers for a tiny image.
        {"tiles.exr", exrTiledClaiming(tiled, 458768, 528), "tiles of 458768 x 528 pixels for a 76 x 10 image"},
        {"junk.exr", text(std::string("\x76\x2f\x31\x01", 4) + "junk junk junk"), "corrupt OpenEXR file"},
    };
    std::string command = std::string(STANDIN_PROGRAM) + " images " + dir.file("ok.png");
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        FloatImage image;
        std::string reason;
        EXPECT_FALSE(readImageFile(path, &image, &reason)) << c.name;
        EXPECT_EQ(reason.rfind(path + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        command += " " + path;
    }
    // The program: one line per refused file, the good ones still read.
    testsupport::RunResult result = testsupport::run(command + " " + dir.file("ok.hdr") + " " + dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("ok.png  64 x 64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ok.hdr  64 x 64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(dir.path() + ": not a regular file\n"), std::string::npos) << result.out;
    for (const Case& c : cases) {
        const std::string line = dir.file(c.name) + ": ";
        const size_t at = result.out.find(line);
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.reason, at), std::string::npos) << c.name;
    }
}

// Every decoder checks its clock while it works: with no time at all, each
// layout stops with the reason; with the default time, the same files read.
TEST(ImageFiles, EveryDecoderStopsWhenItsTimeIsUp) {
    testsupport::ScratchDir dir;
    using testsupport::PngLayout;
    using testsupport::TiffLayout;
    const std::vector<uint16_t> rgb(32 * 32 * 3, 100);
    ASSERT_TRUE(testsupport::writePng(dir.file("a.png"), PngLayout{32, 32, 2, 8, false, rgb, {}, {}}));
    ASSERT_TRUE(testsupport::writePng(dir.file("interlaced.png"), PngLayout{32, 32, 2, 8, true, rgb, {}, {}}));
    for (bool progressive : {false, true})
        ASSERT_TRUE(testsupport::writeJpeg(dir.file(progressive ? "p.jpg" : "a.jpg"), 32, 32, 3,
                                           std::vector<uint8_t>(32 * 32 * 3, 90), 90, progressive));
    ASSERT_TRUE(testsupport::writeHdr(dir.file("a.hdr"), 32, 32, std::vector<float>(32 * 32 * 3, 0.5f), true));
    ASSERT_TRUE(testsupport::writeTiff(
        dir.file("a.tif"), TiffLayout{32, 32, 3, 8, false, 2, false, 5, false, std::vector<uint8_t>(3072)}));
    ASSERT_TRUE(testsupport::writeTiff(dir.file("tiled.tif"),
                                       TiffLayout{32, 32, 3, 8, false, 2, false, 8, true, std::vector<uint8_t>(3072)}));
    ASSERT_TRUE(testsupport::writeTiff(
        dir.file("palette.tif"), TiffLayout{32, 32, 1, 8, false, 3, false, 1, false, std::vector<uint8_t>(1024)}));
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(dir.file("a.exr"), testsupport::uniformImage(32, 32, 0.5f, 0.5f, 0.5f), &error));
    for (const char* name :
         {"a.png", "interlaced.png", "a.jpg", "p.jpg", "a.hdr", "a.tif", "tiled.tif", "palette.tif", "a.exr"}) {
        standin::ImageReadOptions options;
        FloatImage image;
        EXPECT_TRUE(readImageFile(dir.file(name), options, &image, &error)) << error;
        options.decodeSeconds = 0;
        EXPECT_FALSE(readImageFile(dir.file(name), options, &image, &error)) << name;
        EXPECT_EQ(error, dir.file(name) + ": the file takes too long to decode");
    }
}

}  // namespace
