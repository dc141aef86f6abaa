// Writes the seed corpora of the fuzz targets: small valid files of every
// kind each decoder reads, made by the formats' own libraries, and a few
// session scripts. Usage: make_seeds FOLDER (writes FOLDER/<target>/...).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/image_writers.h"

using namespace testsupport;

namespace {

// Root folder of all seeds, set once from argv[1] in main before any call to place builds a path
// on it.
std::string gRoot;

// Builds gRoot/target/name and creates the target subfolder first, so place("png", "grey1.png")
// under root "seeds" gives "seeds/png/grey1.png". The mkdir result is ignored: an existing folder
// is fine, and a folder that cannot be made shows up only when the later write fails.
std::string place(const std::string& target, const std::string& name) {
    const std::string folder = gRoot + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

// A ramp of w x h x channels samples from 0 to `top`.
std::vector<uint16_t> ramp(int w, int h, int channels, int top) {
    // One sample per channel of every pixel, w * h * channels in all.
    std::vector<uint16_t> values(size_t(w) * h * channels);
    // Steps of 37 wrapped at top + 1: top 255 gives 0, 37, 74, ...; top 1 gives 0, 1, 0, 1, ...
    // because 37 is odd, so even one-bit images get both values.
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t((i * 37) % (size_t(top) + 1));
    return values;
}

// Packs samples for a writer: depth 8 keeps each value's low byte, and any other depth stores two
// bytes per value in the machine's own byte order.
std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& values, int bits) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        if (bits == 8) {
            bytes.push_back(uint8_t(v));
        } else {
            bytes.resize(bytes.size() + 2);
            std::memcpy(&bytes[bytes.size() - 2], &v, 2);
        }
    }
    return bytes;
}

std::vector<float> floats(size_t count, float scale) {
    std::vector<float> values(count);
    // A sine of the index, so values span -scale..scale, begin at 0 and include negatives.
    for (size_t i = 0; i < count; ++i) values[i] = std::sin(float(i)) * scale;
    return values;
}

}  // namespace

// Exits 2 on a wrong argument count, 1 if any seed failed, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    gRoot = argv[1];
    ::mkdir(gRoot.c_str(), 0755);
    // Each write is put before `&& ok`, so a failure does not stop the later seeds from being
    // written.
    bool ok = true;

    // PNG: every colour type and depth the reader maps, interlaced too.
    const struct {
        const char* name;
        int colourType, bitDepth, channels;
        bool interlaced;
    } pngs[] = {{"grey1", 0, 1, 1, false},  {"grey4", 0, 4, 1, false},      {"grey8", 0, 8, 1, false},
                {"grey16", 0, 16, 1, true}, {"greyalpha8", 4, 8, 2, false}, {"rgb8", 2, 8, 3, false},
                {"rgb16", 2, 16, 3, false}, {"rgba8", 6, 8, 4, true},       {"rgba16", 6, 16, 4, false},
                {"palette", 3, 8, 1, false}};
    for (const auto& p : pngs) {
        // The layout is 9 x 7 pixels.
        PngLayout layout{9,
                         7,
                         p.colourType,
                         p.bitDepth,
                         p.interlaced,
                         ramp(9, 7, p.channels, p.colourType == 3 ? 3 : (1 << p.bitDepth) - 1),
                         {},
                         {}};
        if (p.colourType == 3) {
            layout.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
            // Only the first two palette entries get an alpha value.
            layout.paletteAlpha = {255, 128};
        }
        ok = writePng(place("png", std::string(p.name) + ".png"), layout) && ok;
    }

    // JPEG: grey and colour, baseline and progressive.
    for (int components : {1, 3})
        for (bool progressive : {false, true}) {
            std::vector<uint8_t> samples = bytesOf(ramp(24, 16, components, 255), 8);
            // Four files: grey.jpg, grey-progressive.jpg, rgb.jpg, rgb-progressive.jpg.
            ok = writeJpeg(place("jpeg", std::string(components == 1 ? "grey" : "rgb") +
                                             (progressive ? "-progressive" : "") + ".jpg"),
                           24, 16, components, samples, 80, progressive) &&
                 ok;
        }

    // TIFF: 8 and 16-bit, float, alpha, strips and tiles, compressed or not,
    // a palette (read through libtiff's RGBA interface).
    const struct {
        const char* name;
        int spp, bits;
        bool floats;
        int photometric;
        bool alpha;
        int compression;
        bool tiled;
    } tiffs[] = {{"rgb8", 3, 8, false, 2, false, 1, false},        {"rgb8-lzw", 3, 8, false, 2, false, 5, false},
                 {"greyalpha16", 2, 16, false, 1, true, 8, false}, {"rgba16-tiled", 4, 16, false, 2, true, 1, true},
                 {"float", 3, 32, true, 2, false, 8, false},       {"float-tiled", 1, 32, true, 1, false, 1, true},
                 {"palette", 1, 8, false, 3, false, 1, false}};
    for (const auto& t : tiffs) {
        TiffLayout layout{20, 18, t.spp, t.bits, t.floats, t.photometric, t.alpha, t.compression, t.tiled, {}};
        // Samples per image, before any is turned into bytes.
        const size_t count = size_t(20) * 18 * t.spp;
        if (t.floats) {
            std::vector<float> values = floats(count, 4.0f);
            // Float samples are four bytes each, and the memcpy copies the whole buffer.
            layout.samples.resize(count * 4);
            std::memcpy(layout.samples.data(), values.data(), layout.samples.size());
        } else {
            // Integer TIFFs here are 8 or 16 bits, so the ramp tops out at 255 or 65535.
            layout.samples = bytesOf(ramp(20, 18, t.spp, (1 << t.bits) - 1), t.bits);
        }
        ok = writeTiff(place("tiff", std::string(t.name) + ".tif"), layout) && ok;
    }

    // Radiance HDR: flat and run-length.
    const std::vector<float> rgb = floats(size_t(40) * 6 * 3, 8.0f);
    std::vector<float> bright(rgb.size());
    // Radiance's shared-exponent pixels carry no sign, so the sine values are folded to their
    // magnitude.
    for (size_t i = 0; i < rgb.size(); ++i) bright[i] = std::fabs(rgb[i]);
    ok = writeHdr(place("hdr", "flat.hdr"), 40, 6, bright, false) && ok;
    ok = writeHdr(place("hdr", "rle.hdr"), 40, 6, bright, true) && ok;
    // A 3 x 2 image takes 3 * 2 * 3 = 18 values, all 0.5.
    ok = writeHdr(place("hdr", "tiny.hdr"), 3, 2, std::vector<float>(18, 0.5f), false) && ok;

    // OpenEXR: half and float, scanline and tiled, compressions, a data
    // window off the origin, two parts with layers.
    auto channels = [](std::vector<std::string> names, bool half, size_t count) {
        std::vector<ExrChannel> list;
        // Channel i is scaled by i + 1, so no two channels of a part hold the same values.
        for (size_t i = 0; i < names.size(); ++i) list.push_back({names[i], half, floats(count, float(i + 1))});
        return list;
    };
    const size_t pixels = 12 * 10;
    ExrPart rgbaHalf{"", 12, 10, 0, 0, false, 3, channels({"R", "G", "B", "A"}, true, pixels)};
    ExrPart rgbFloat{"", 12, 10, 0, 0, true, 0, channels({"R", "G", "B"}, false, pixels)};
    ExrPart grey{"", 12, 10, 5, -3, false, 4, channels({"Y"}, true, pixels)};
    ExrPart beauty{
        "beauty", 12,    10, 0,
        0,        false, 3,  channels({"R", "G", "B", "A", "specular.R", "specular.G", "specular.B"}, true, pixels)};
    ExrPart depth{"depth", 12, 10, 2, 2, true, 3, channels({"depth.Z"}, false, pixels)};
    ok = writeExr(place("exr", "rgba-half-zip.exr"), {rgbaHalf}) && ok;
    ok = writeExr(place("exr", "rgb-float-tiled.exr"), {rgbFloat}) && ok;
    ok = writeExr(place("exr", "grey-piz-window.exr"), {grey}) && ok;
    // Two parts in one file, one with layered channel names and one holding only depth.Z. This
    // gives the EXR target's selection of part "1" and channel "Z" something to find.
    ok = writeExr(place("exr", "parts-layers.exr"), {beauty, depth}) && ok;

    // Session scripts.
    const char* scripts[][2] = {
        {"readme.txt",
         "# Choose an image, zoom to a selection, reset.\nscene 320x180\nmodule\ninstance\nopen\npick 1\nprint\n"
         "down 8 100\nhold 22 100\nup 22 100\npress selection\nmove 100 100\nprint\nsave zoomed.png\npress "
         "reset\nprint\n"},
        {"images.txt",
         "image a.exr\nimage b.png#0\nreplace 1 c.hdr\nremove 2\nedit 1 0 0 1 2 3\nedit 1 1 1 0.5 0.5 0.5 1\n"},
        {"controls.txt",
         "module lib/tonescope.so\ninstance\nopen\npick 0\nchannel r\nrange ldr\ndrag zoom 3\ndrag scale -2\n"
         "drag offset 1\noption info\noption autoupdate\noption recalc\noption quickhisto\noption dismiss\n"},
    };
    for (const auto& script : scripts) {
        // Binary mode, so each newline in a script is written as is.
        std::ofstream out(place("session", script[0]), std::ios::binary);
        out << script[1];
        ok = ok && bool(out);
    }
    // Command lines: words separated by NUL bytes.
    const std::vector<std::pair<const char*, std::vector<std::string>>> commandLines = {
        {"files-and-options", {"a.exr", "--out", "x.png", "--size=64x32", "b.png", "--fixed"}},
        {"limits-and-dash", {"--max-pixels", "4096", "--memory-budget=1G", "--", "-x.png", "--help"}},
        {"repeated-and-typo", {"--module", "a.so", "--module=b.so", "--chanel", "r"}},
    };
    for (const auto& commandLine : commandLines) {
        std::ofstream out(place("command_line", commandLine.first), std::ios::binary);
        // Words are joined with one NUL between them and none after the last. A std::string is
        // needed for the NUL, since a "\0" literal streamed as a char pointer writes nothing.
        for (size_t i = 0; i < commandLine.second.size(); ++i)
            out << (i ? std::string(1, '\0') : "") << commandLine.second[i];
        ok = ok && bool(out);
    }
    if (!ok) std::fprintf(stderr, "make_seeds: some seeds could not be written\n");
    return ok ? 0 : 1;
}
