// `standin images` on a 3840 x 2160 image of each format it reads fastest
// to slowest: the file read and decoded into float RGBA (readImageFile,
// which spreads OpenEXR blocks and TIFF strips over all cores), and the
// statistics `images` prints. The files are written once, with noise over a
// gradient so that the codecs have real work to do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/imageio/image_files.h"
#include "host/imageio/image_stats.h"
#include "tests/support/image_writers.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2160;

// R, G and B of pixel i: a gradient with noise.
float value(size_t i, int channel, uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    const float x = float(i % kWidth) / kWidth, y = float(i / kWidth) / kHeight;
    return x * (1.0f + float(channel)) * 0.5f + y * 0.4f + float(*state >> 24) / 5120.0f;
}

// The test files, written on first use into a folder removed at exit.
const std::string& folder() {
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() / "standin-decode-bench-XXXXXX").string();
        if (!mkdtemp(made.data())) std::abort();
        const size_t pixels = size_t(kWidth) * kHeight;
        std::vector<float> rgb(pixels * 3);
        uint32_t state = 7;
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = value(i, c, &state);
        for (int compression : {3, 4}) {  // ZIP, PIZ
            testsupport::ExrPart part;
            part.width = kWidth;
            part.height = kHeight;
            part.compression = compression;
            for (int c = 0; c < 3; ++c) {
                testsupport::ExrChannel channel{c == 0 ? "B" : c == 1 ? "G" : "R", true, std::vector<float>(pixels)};
                for (size_t i = 0; i < pixels; ++i) channel.values[i] = rgb[i * 3 + 2 - c];
                part.channels.push_back(std::move(channel));
            }
            if (!testsupport::writeExr(made + "/" + std::to_string(compression) + ".exr", {part})) std::abort();
        }
        testsupport::TiffLayout tiff;
        tiff.width = kWidth;
        tiff.height = kHeight;
        tiff.bits = 32;
        tiff.floats = true;
        tiff.compression = 8;
        tiff.samples.resize(rgb.size() * sizeof(float));
        std::memcpy(tiff.samples.data(), rgb.data(), tiff.samples.size());
        if (!testsupport::writeTiff(made + "/float.tif", tiff)) std::abort();
        testsupport::PngLayout png;
        png.width = kWidth;
        png.height = kHeight;
        png.samples.resize(rgb.size());
        for (size_t i = 0; i < rgb.size(); ++i) png.samples[i] = uint16_t(std::min(rgb[i], 1.0f) * 255.0f);
        if (!testsupport::writePng(made + "/8-bit.png", png)) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return path;
}

void readFile(benchmark::State& state, const char* name) {
    const std::string path = folder() + "/" + name;
    for (auto _ : state) {
        standin::FloatImage image;
        std::string error;
        if (!standin::readImageFile(path, &image, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(readFile, half_zip_exr, "3.exr")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readFile, half_piz_exr, "4.exr")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readFile, float_deflate_tiff, "float.tif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readFile, rgb_8bit_png, "8-bit.png")->Unit(benchmark::kMillisecond)->UseRealTime();

void imageStatistics(benchmark::State& state) {
    standin::FloatImage image;
    std::string error;
    if (!standin::readImageFile(folder() + "/3.exr", &image, &error)) state.SkipWithError(error.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(standin::imageStats(image));
}
BENCHMARK(imageStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
