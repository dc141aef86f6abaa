#define GL_GLEXT_PROTOTYPES 1
#include "host/window/image_tiles.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace standin {

namespace {

// Textures are made as their first rows arrive, one between two bands: a
// software OpenGL clears a texture's memory when it makes it, which for a
// 4096 x 4096 half-float tile takes a frame's worth of time and more; one of
// 1024 x 1024 takes a few milliseconds.
constexpr int kMostTileSide = 1024;

// The display shader, one program a variant (transform x band marked or
// not): the variant is fixed by the definitions put before this text, so
// that each program holds only the code it runs. A software OpenGL runs
// every branch of a shader for every pixel, and reads a texture in a branch
// not taken too. The texel's alpha is its class; finite pixels are exposed,
// offset and encoded, the others take their own colour; outside a marked
// band everything is dimmed.
constexpr const char* kFragmentShader = R"(
uniform sampler2D pixels;
uniform float gain;
uniform float offset;

#if TRANSFORM == 0
vec3 encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(low, high, step(vec3(0.0031308), c));
}
#elif TRANSFORM == 1
uniform float inverseGamma;
vec3 encode(vec3 c) {
    return pow(clamp(c, 0.0, 1.0), vec3(inverseGamma));
}
#else
vec3 encode(vec3 c) {
    float luminance = dot(c, vec3(0.2126, 0.7152, 0.0722));
    float t = clamp((log2(max(luminance, 1.0e-6)) + 10.0) / 14.0, 0.0, 1.0) * 5.0;
    vec3 ramp0 = vec3(0.0, 0.0, 0.0);
    vec3 ramp1 = vec3(0.0, 0.0, 1.0);
    vec3 ramp2 = vec3(0.0, 0.8, 0.0);
    vec3 ramp3 = vec3(1.0, 0.5, 0.0);
    vec3 ramp4 = vec3(1.0, 0.0, 0.0);
    vec3 ramp5 = vec3(1.0, 1.0, 1.0);
    if (t < 1.0) return mix(ramp0, ramp1, t);
    if (t < 2.0) return mix(ramp1, ramp2, t - 1.0);
    if (t < 3.0) return mix(ramp2, ramp3, t - 2.0);
    if (t < 4.0) return mix(ramp3, ramp4, t - 3.0);
    return mix(ramp4, ramp5, t - 4.0);
}
#endif

#if BAND
uniform sampler2D band;
#endif

void main() {
    vec4 texel = texture2D(pixels, gl_TexCoord[0].st);
    float kind = texel.a;
    vec3 special = kind < 1.5 ? NEGATIVE_COLOUR : kind < 2.5 ? NAN_COLOUR : kind < 3.5 ? POS_INF_COLOUR : NEG_INF_COLOUR;
    vec3 colour = kind < 0.5 ? encode(texel.rgb * gain + vec3(offset)) : special;
#if BAND
    if (texture2D(band, gl_TexCoord[0].st).r < 0.5) colour *= DIM;
#endif
    gl_FragColor = vec4(colour, 1.0);
}
)";

// The definitions that pick a variant of the display shader, and fix the
// colours that do not change.
std::string variantHeader(int transform, bool band) {
    const auto colour = [](const char* name, SpecialColour c) {
        char text[120];
        std::snprintf(text, sizeof text, "#define %s vec3(%.9g, %.9g, %.9g)\n", name, c.r / 255.0f, c.g / 255.0f,
                      c.b / 255.0f);
        return std::string(text);
    };
    char dim[40];
    std::snprintf(dim, sizeof dim, "#define DIM %.9g\n", kBandDim);
    return "#version 120\n#define TRANSFORM " + std::to_string(transform) + "\n#define BAND " + (band ? "1" : "0") +
           "\n" + dim + colour("NAN_COLOUR", kNanColour) + colour("POS_INF_COLOUR", kPosInfColour) +
           colour("NEG_INF_COLOUR", kNegInfColour) + colour("NEGATIVE_COLOUR", kNegativeColour);
}

unsigned compileShader(unsigned kind, const std::string& header, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(kind);
    const char* parts[] = {header.c_str(), source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string("the display shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::string noRoom(int width, int height) {
    return "the OpenGL driver has no room for a " + std::to_string(width) + " x " + std::to_string(height) +
           " half-float texture";
}

void nearestTexture(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

float srgbEncode(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

int ImageTiles::variantOf(const DisplaySettings& settings, bool band) {
    const int transform = std::clamp(static_cast<int>(settings.transform), 0, kTransformCount - 1);
    return transform * 2 + (band ? 1 : 0);
}

const ImageTiles::Program* ImageTiles::program(int variant, std::string* error) {
    Program& program = programs_[static_cast<size_t>(variant)];
    if (program.id) return &program;
    if (program.failed) {
        *error = "the display shader is not available";
        return nullptr;
    }
    program.failed = true;
    const GLuint fragment =
        compileShader(GL_FRAGMENT_SHADER, variantHeader(variant / 2, variant % 2 == 1), kFragmentShader, error);
    if (!fragment) return nullptr;
    const GLuint id = glCreateProgram();
    glAttachShader(id, fragment);
    glLinkProgram(id);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(id, sizeof log, nullptr, log);
        *error = std::string("the display shader does not link: ") + log;
        glDeleteProgram(id);
        return nullptr;
    }
    // The samplers' units never change: set once.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(id);
    glUniform1i(glGetUniformLocation(id, "pixels"), 0);
    glUniform1i(glGetUniformLocation(id, "band"), 1);
    glUseProgram(static_cast<GLuint>(current));
    program.id = id;
    program.failed = false;
    program.gain = glGetUniformLocation(id, "gain");
    program.offset = glGetUniformLocation(id, "offset");
    program.inverseGamma = glGetUniformLocation(id, "inverseGamma");
    return &program;
}

bool ImageTiles::layOutTiles(int side, std::string* error) {
    // The driver's answer for the largest tile, before any memory is taken:
    // textures are only made as their first rows arrive.
    const int width = std::min(side, width_), height = std::min(side, height_);
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth == 0) {
        *error = noRoom(width, height);
        return false;
    }
    for (int ty = 0; ty < height_; ty += side) {
        for (int tx = 0; tx < width_; tx += side) {
            Tile tile;
            tile.x = tx;
            tile.y = ty;
            tile.width = std::min(side, width_ - tx);
            tile.height = std::min(side, height_ - ty);
            tiles_.push_back(tile);
        }
    }
    return true;
}

bool ImageTiles::makeTexture(Tile& tile, std::string* error) {
    glGenTextures(1, &tile.texture);
    nearestTexture(tile.texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, tile.width, tile.height, 0, GL_RGBA, GL_FLOAT, nullptr);
    if (glGetError() == GL_NO_ERROR) return true;
    glDeleteTextures(1, &tile.texture);
    tile.texture = 0;
    *error = noRoom(tile.width, tile.height);
    return false;
}

bool ImageTiles::upload(const FloatImage& image, UploadBands converted, int tileSide, std::string* error) {
    // The variant last drawn is made ready here, so that a GL that cannot
    // run the display shader is told when the image is first shown; the
    // others are made when first drawn.
    if (!program(lastVariant_, error)) {
        release();
        return false;
    }
    if (image.width <= 0 || image.height <= 0) {
        release();
        return true;
    }
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const int side = std::max(1, std::min({tileSide, static_cast<int>(limit), kMostTileSide}));
    if (tiles_.empty() || image.width != width_ || image.height != height_ || side != side_) {
        // Another size: new textures, drawn as their rows arrive.
        release();
        width_ = image.width;
        height_ = image.height;
        side_ = side;
        if (!layOutTiles(side, error)) {
            release();
            return false;
        }
        filled_.assign(static_cast<size_t>(uploadBandCount(height_)), 0);
        next_ = 0;
    }
    // Every row waits; the picture on show stays until its rows are replaced.
    dirty_.assign(filled_.size(), 1);
    waiting_ = static_cast<int>(dirty_.size());
    converted_ = converted.fits(image) ? std::move(converted) : UploadBands{};
    return true;
}

void ImageTiles::sendBand(const FloatImage& image, int band) {
    const int y0 = band * kUploadBandRows;
    const int rows = std::min(kUploadBandRows, height_ - y0);
    const uint16_t* pixels = nullptr;
    std::vector<uint16_t>* kept = converted_.bands.empty() ? nullptr : &converted_.bands[static_cast<size_t>(band)];
    if (kept && !kept->empty()) {
        pixels = kept->data();
    } else {
        staging_.resize(static_cast<size_t>(rows) * width_ * 4);
        convertRows(image, y0, rows, staging_.data());
        pixels = staging_.data();
    }
    for (const Tile& tile : tiles_) {
        const int from = std::max(y0, tile.y), to = std::min(y0 + rows, tile.y + tile.height);
        if (from >= to) continue;
        glBindTexture(GL_TEXTURE_2D, tile.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, from - tile.y, tile.width, to - from, GL_RGBA, GL_HALF_FLOAT,
                        pixels + (static_cast<size_t>(from - y0) * width_ + tile.x) * 4);
    }
    // A band sent is let go at once: the converted copy shrinks as it goes.
    if (kept) std::vector<uint16_t>().swap(*kept);
}

bool ImageTiles::advance(const FloatImage& image, std::chrono::microseconds budget, std::string* error) {
    if (waiting_ <= 0) return true;
    if (image.width != width_ || image.height != height_ ||
        image.rgba.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {
        // Not the image the textures were laid out for: nothing of it is
        // sent, and nothing keeps frames coming for it.
        waiting_ = 0;
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width_);
    const int bands = static_cast<int>(dirty_.size());
    bool ok = true;
    do {
        int band = next_ % bands;
        while (!dirty_[static_cast<size_t>(band)]) band = (band + 1) % bands;
        // A texture the band needs is made first, one a step: making one
        // takes about as long as sending a band.
        const int y0 = band * kUploadBandRows, y1 = std::min(height_, y0 + kUploadBandRows);
        const auto missing = std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& tile) {
            return !tile.texture && tile.y < y1 && tile.y + tile.height > y0;
        });
        if (missing != tiles_.end()) {
            ok = makeTexture(*missing, error);
            if (!ok) break;
            continue;
        }
        sendBand(image, band);
        dirty_[static_cast<size_t>(band)] = 0;
        filled_[static_cast<size_t>(band)] = 1;
        --waiting_;
        next_ = (band + 1) % bands;
    } while (waiting_ > 0 && std::chrono::steady_clock::now() - start < budget);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!ok) release();
    if (waiting_ == 0) converted_ = UploadBands{};
    return ok;
}

int ImageTiles::filledRows() const {
    const auto gap = std::find(filled_.begin(), filled_.end(), 0);
    return std::min(height_, static_cast<int>(gap - filled_.begin()) * kUploadBandRows);
}

void ImageTiles::mark(const FloatImage& image, const std::function<bool(const float*)>& inBand) {
    std::vector<unsigned char> marks;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (Tile& tile : tiles_) {
        if (!inBand) {
            if (tile.mask) glDeleteTextures(1, &tile.mask);
            tile.mask = 0;
            continue;
        }
        marks.resize(static_cast<size_t>(tile.width) * tile.height);
        unsigned char* out = marks.data();
        for (int y = 0; y < tile.height; ++y) {
            const float* in = &image.rgba[(static_cast<size_t>(tile.y + y) * image.width + tile.x) * 4];
            for (int x = 0; x < tile.width; ++x, in += 4) *out++ = inBand(in) ? 255 : 0;
        }
        if (!tile.mask) {
            glGenTextures(1, &tile.mask);
            nearestTexture(tile.mask);
        } else {
            glBindTexture(GL_TEXTURE_2D, tile.mask);
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, tile.width, tile.height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     marks.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ImageTiles::release() {
    for (Tile& tile : tiles_) {
        if (tile.texture) glDeleteTextures(1, &tile.texture);
        if (tile.mask) glDeleteTextures(1, &tile.mask);
    }
    tiles_.clear();
    width_ = height_ = side_ = 0;
    dirty_.clear();
    filled_.clear();
    waiting_ = 0;
    next_ = 0;
    converted_ = UploadBands{};
    std::vector<uint16_t>().swap(staging_);
}

void ImageTiles::releaseAll() {
    release();
    for (Program& program : programs_) {
        if (program.id) glDeleteProgram(program.id);
        program = Program{};
    }
}

void ImageTiles::draw(float x, float y, float scale, const DisplaySettings& settings, float clipX0, float clipY0,
                      float clipX1, float clipY1) {
    if (tiles_.empty()) return;
    // Rows not sent yet are left out: the picture fills in from the top.
    const int filled = filledRows();
    int bound = -1;
    for (const Tile& tile : tiles_) {
        const int rows = std::min(tile.height, filled - tile.y);
        if (rows <= 0 || !tile.texture) continue;
        const float shown = static_cast<float>(rows) / static_cast<float>(tile.height);
        const float x0 = x + tile.x * scale, y0 = y + tile.y * scale;
        const float x1 = x0 + tile.width * scale, y1 = y0 + rows * scale;
        if (x1 < clipX0 || y1 < clipY0 || x0 > clipX1 || y0 > clipY1) continue;
        const bool band = settings.band && tile.mask;
        const int variant = variantOf(settings, band);
        if (variant != bound) {
            std::string error;
            const Program* shader = program(variant, &error);
            // A variant the GL refuses leaves its tiles out; the first one
            // made has told why when the image was shown.
            if (!shader) continue;
            glUseProgram(shader->id);
            glUniform1f(shader->gain, std::exp2(settings.exposure));
            glUniform1f(shader->offset, settings.offset);
            if (shader->inverseGamma >= 0) glUniform1f(shader->inverseGamma, 1.0f / std::max(settings.gamma, 0.05f));
            bound = variant;
            lastVariant_ = variant;
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, band ? tile.mask : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tile.texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x0, y0);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x1, y0);
        glTexCoord2f(1.0f, shown);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, shown);
        glVertex2f(x0, y1);
        glEnd();
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
}

}  // namespace standin
