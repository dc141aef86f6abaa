#include "host/imageio/image_files.h"

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>


namespace standin {

namespace {

enum class Format { Unknown, Exr, Hdr, Png, Jpeg };

Format sniff(const unsigned char* magic, size_t length) {
    auto starts = [&](const char* text, size_t n) { return length >= n && std::memcmp(magic, text, n) == 0; };
    if (starts("\x76\x2f\x31\x01", 4)) return Format::Exr;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (starts("\xff\xd8\xff", 3)) return Format::Jpeg;
    if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6)) return Format::Hdr;
    return Format::Unknown;
}

bool fail(const std::string& path, const std::string& reason, std::string* error) {
    if (error) *error = path + ": " + reason;
    return false;
}

bool readExr(const std::string& path, FloatImage* image, std::string* error) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
        const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0) return fail(path, "empty data window", error);
        if (static_cast<unsigned long long>(width * height) > kMaxImagePixels)
            return fail(path, "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")",
                        error);
        const Imf::ChannelList& channels = file.header().channels();
        const bool hasR = channels.findChannel("R"), hasG = channels.findChannel("G"),
                   hasB = channels.findChannel("B"), hasA = channels.findChannel("A");
        const bool hasY = channels.findChannel("Y");
        if (!(hasR && hasG && hasB) && !hasY) return fail(path, "no R, G, B (or Y) channels", error);

        FloatImage result;
        result.width = static_cast<int>(width);
        result.height = static_cast<int>(height);
        result.rgba.assign(static_cast<size_t>(width * height) * 4, 0.0f);
        // Point the frame buffer at our interleaved floats; the library
        // converts half to float. The base is offset by the data window.
        float* base = result.rgba.data() - (static_cast<long long>(window.min.y) * width + window.min.x) * 4;
        const size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(width);
        Imf::FrameBuffer frame;
        if (hasR && hasG && hasB) {
            frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 0), xStride, yStride));
            frame.insert("G", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 1), xStride, yStride));
            frame.insert("B", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 2), xStride, yStride));
        } else {
            frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 0), xStride, yStride));
        }
        frame.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 3), xStride, yStride, 1, 1,
                                     hasA ? 0.0 : 1.0));
        file.setFrameBuffer(frame);
        if (!file.isComplete()) return fail(path, "truncated OpenEXR file", error);
        file.readPixels(window.min.y, window.max.y);
        if (!(hasR && hasG && hasB)) {
            for (size_t i = 0; i < result.rgba.size(); i += 4) result.rgba[i + 1] = result.rgba[i + 2] = result.rgba[i];
        }
        *image = std::move(result);
        return true;
    } catch (const std::exception& e) {
        return fail(path, std::string("corrupt OpenEXR file (") + e.what() + ")", error);
    } catch (...) {
        return fail(path, "corrupt OpenEXR file", error);
    }
}

bool readWithStb(const std::string& path, Format format, FloatImage* image, std::string* error) {
    int width = 0, height = 0, channels = 0;
    // The header's size is checked before any pixel memory is taken.
    if (stbi_info(path.c_str(), &width, &height, &channels) && width > 0 && height > 0 &&
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > kMaxImagePixels)
        return fail(path, "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")", error);
    FloatImage result;
    if (format == Format::Hdr) {
        float* pixels = stbi_loadf(path.c_str(), &width, &height, &channels, 4);
        if (!pixels) return fail(path, std::string("corrupt Radiance HDR file (") + stbi_failure_reason() + ")", error);
        result.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        stbi_image_free(pixels);
    } else {
        const char* kind = format == Format::Png ? "PNG" : "JPEG";
        if (stbi_is_16_bit(path.c_str())) {
            stbi_us* pixels = stbi_load_16(path.c_str(), &width, &height, &channels, 4);
            if (!pixels) return fail(path, std::string("corrupt ") + kind + " file (" + stbi_failure_reason() + ")", error);
            result.rgba.resize(static_cast<size_t>(width) * height * 4);
            for (size_t i = 0; i < result.rgba.size(); ++i) result.rgba[i] = pixels[i] / 65535.0f;
            stbi_image_free(pixels);
        } else {
            stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
            if (!pixels) return fail(path, std::string("corrupt ") + kind + " file (" + stbi_failure_reason() + ")", error);
            result.rgba.resize(static_cast<size_t>(width) * height * 4);
            for (size_t i = 0; i < result.rgba.size(); ++i) result.rgba[i] = pixels[i] / 255.0f;
            stbi_image_free(pixels);
        }
    }
    result.width = width;
    result.height = height;
    *image = std::move(result);
    return true;
}

}  // namespace

static bool readImageFileUnguarded(const std::string& path, FloatImage* image, std::string* error);

bool readImageFile(const std::string& path, FloatImage* image, std::string* error) {
    try {
        return readImageFileUnguarded(path, image, error);
    } catch (const std::bad_alloc&) {
        return fail(path, "not enough memory to load it", error);
    }
}

static bool readImageFileUnguarded(const std::string& path, FloatImage* image, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(path, "no such file", error);
    if (!S_ISREG(info.st_mode)) return fail(path, "not a regular file", error);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return fail(path, "cannot be read", error);
    unsigned char magic[16] = {};
    stream.read(reinterpret_cast<char*>(magic), sizeof magic);
    const size_t got = static_cast<size_t>(stream.gcount());
    if (got == 0) return fail(path, "empty file", error);
    switch (sniff(magic, got)) {
    case Format::Exr: return readExr(path, image, error);
    case Format::Hdr:
    case Format::Png:
    case Format::Jpeg: return readWithStb(path, sniff(magic, got), image, error);
    case Format::Unknown: break;
    }
    return fail(path, "unsupported image format (OpenEXR, Radiance HDR, PNG and JPEG are read)", error);
}

bool writeExrFile(const std::string& path, const FloatImage& image, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return fail(path, "no image to write", error);
    try {
        Imf::Header header(image.width, image.height);
        for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frame;
        char* base = const_cast<char*>(reinterpret_cast<const char*>(image.rgba.data()));
        const size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(image.width);
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(image.height);
        return true;
    } catch (const std::exception& e) {
        return fail(path, std::string("cannot write OpenEXR file (") + e.what() + ")", error);
    }
}

}  // namespace standin
