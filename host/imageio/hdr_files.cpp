// Radiance HDR (RGBE), read by a strict reader of our own: the header lines,
// the size line, then flat or run-length scanlines. Every read is bounded by
// the end of the file and every step consumes input, so a short or corrupt
// file ends the read with a reason, never with a loop or zeros.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"

namespace standin {

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    size_t left() const { return size_t(end_ - at_); }
    // The next line without its '\n'; false when the file ends first.
    bool line(std::string* text, size_t most) {
        const void* newline = std::memchr(at_, '\n', left() < most ? left() : most);
        if (!newline) return false;
        const uint8_t* stop = static_cast<const uint8_t*>(newline);
        text->assign(reinterpret_cast<const char*>(at_), size_t(stop - at_));
        at_ = stop + 1;
        return true;
    }
    const uint8_t* take(size_t count) {
        if (count > left()) return nullptr;
        const uint8_t* start = at_;
        at_ += count;
        return start;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Header lines longer than this are not Radiance headers.
constexpr size_t kMaxLine = 4096;

bool fail(std::string* reason, const std::string& what) {
    *reason = "corrupt Radiance HDR file (" + what + ")";
    return false;
}

// A whole number of at most 9 digits.
bool parseCount(const std::string& word, long* value) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::stol(word);
    return true;
}

// "-Y 480 +X 640" (rows top first) or "+Y 480 +X 640" (bottom first).
bool parseSizeLine(const std::string& text, long* width, long* height, bool* bottomUp) {
    std::istringstream words(text);
    std::string y, h, x, w, extra;
    if (!(words >> y >> h >> x >> w) || (words >> extra)) return false;
    if ((y != "-Y" && y != "+Y") || x != "+X") return false;
    if (!parseCount(h, height) || !parseCount(w, width)) return false;
    *bottomUp = y == "+Y";
    return true;
}

void rgbeToFloat(const uint8_t* rgbe, float* out) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
    } else {
        const float scale = std::ldexp(1.0f, int(rgbe[3]) - (128 + 8));
        out[0] = rgbe[0] * scale;
        out[1] = rgbe[1] * scale;
        out[2] = rgbe[2] * scale;
    }
    out[3] = 1.0f;
}

}  // namespace

bool decodeHdr(const uint8_t* data, size_t size, const ImageReadOptions& options, FloatImage* image,
               std::string* reason) {
    DecodeClock clock(size, options);
    Reader in(data, size);
    std::string text;
    if (!in.line(&text, kMaxLine) || (text != "#?RADIANCE" && text != "#?RGBE"))
        return fail(reason, "no \"#?RADIANCE\" first line");
    for (;;) {
        if (!in.line(&text, kMaxLine)) return fail(reason, "the header does not end");
        if (text.empty()) break;
        if (text.rfind("FORMAT=", 0) == 0 && text != "FORMAT=32-bit_rle_rgbe") {
            *reason = "unsupported Radiance HDR format \"" + text.substr(7) + "\" (32-bit_rle_rgbe is read)";
            return false;
        }
    }
    long width = 0, height = 0;
    bool bottomUp = false;
    if (!in.line(&text, kMaxLine) || !parseSizeLine(text, &width, &height, &bottomUp))
        return fail(reason, "no size line such as \"-Y 480 +X 640\"");
    // Run-length scanlines exist only for widths from 8 to 32767; the
    // shortest one takes 4 bytes plus two a channel per 127 pixels.
    const bool runLengths = width >= 8 && width < 32768;
    const uint64_t flatRow = uint64_t(width) * 4;
    const uint64_t shortestRow = runLengths ? std::min<uint64_t>(flatRow, 4 + 8 * ((width + 126) / 127)) : flatRow;
    if (uint64_t(height) * shortestRow > in.left()) {
        *reason =
            "Radiance HDR file too short for its size of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    if (!checkImageSize(width, height, options, reason)) return false;
    clock.allowPixels(uint64_t(width) * uint64_t(height));

    FloatImage result;
    // Four bytes a pixel, run-length coded, become four floats.
    RowCollector rows(&result, int(width), int(height), uint64_t(size) * 16);
    std::vector<uint8_t> line(size_t(width) * 4);
    for (long y = 0; y < height; ++y) {
        if (clock.expired()) {
            *reason = kTooLongToDecode;
            return false;
        }
        const uint8_t* head = in.left() >= 4 ? data + (size - in.left()) : nullptr;
        if (runLengths && head && head[0] == 2 && head[1] == 2 && !(head[2] & 0x80)) {
            in.take(4);
            if (((head[2] << 8) | head[3]) != width)
                return fail(reason, "scanline " + std::to_string(y) + " has the wrong width");
            // Four channel planes, each a sequence of runs and literals.
            for (int c = 0; c < 4; ++c) {
                long x = 0;
                while (x < width) {
                    const uint8_t* count = in.take(1);
                    if (!count) return fail(reason, "the file ends in scanline " + std::to_string(y));
                    const bool run = *count > 128;
                    const long n = run ? *count - 128 : *count;
                    if (n == 0 || n > width - x) return fail(reason, "bad run length in scanline " + std::to_string(y));
                    const uint8_t* bytes = in.take(run ? 1 : size_t(n));
                    if (!bytes) return fail(reason, "the file ends in scanline " + std::to_string(y));
                    for (long i = 0; i < n; ++i, ++x) line[size_t(x) * 4 + c] = bytes[run ? 0 : i];
                }
            }
        } else {
            const uint8_t* bytes = in.take(line.size());
            if (!bytes) return fail(reason, "the file ends in scanline " + std::to_string(y));
            std::memcpy(line.data(), bytes, line.size());
        }
        float* out = rows.addRow();
        for (long x = 0; x < width; ++x) rgbeToFloat(&line[size_t(x) * 4], out + x * 4);
    }
    if (bottomUp) {
        const size_t rowFloats = size_t(width) * 4;
        for (long top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(result.rgba.begin() + top * rowFloats, result.rgba.begin() + (top + 1) * rowFloats,
                             result.rgba.begin() + bottom * rowFloats);
    }
    result.description =
        std::string("Radiance HDR (RGBE") + (bottomUp ? ", rows bottom first" : "") + "): R G B -> R G B, A = 1";
    *image = std::move(result);
    return true;
}

}  // namespace standin
