#define GL_GLEXT_PROTOTYPES 1
#include "host/window/image_tiles.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace standin {

namespace {

// Rows converted and uploaded at a time: the staging memory stays small
// whatever the image's size.
constexpr int kStripRows = 64;
// Finite values beyond what a half float holds are shown as its largest,
// never as an infinity.
constexpr float kHalfMax = 65504.0f;

// The shader: the texel's alpha is its class; finite pixels are exposed,
// offset and encoded, the others take their own colour; outside a marked
// band everything is dimmed.
constexpr const char* kFragmentShader = R"(#version 120
uniform sampler2D pixels;
uniform sampler2D band;
uniform float gain;
uniform float offset;
uniform int transform;
uniform float inverseGamma;
uniform int useBand;
uniform float dim;
uniform vec3 nanColour;
uniform vec3 posInfColour;
uniform vec3 negInfColour;
uniform vec3 negativeColour;

vec3 srgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(low, high, step(vec3(0.0031308), c));
}

vec3 falseColour(vec3 c) {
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

void main() {
    vec4 texel = texture2D(pixels, gl_TexCoord[0].st);
    int kind = int(texel.a + 0.5);
    vec3 colour;
    if (kind == 1) colour = negativeColour;
    else if (kind == 2) colour = nanColour;
    else if (kind == 3) colour = posInfColour;
    else if (kind == 4) colour = negInfColour;
    else {
        vec3 value = texel.rgb * gain + vec3(offset);
        if (transform == 0) colour = srgb(value);
        else if (transform == 1) colour = pow(clamp(value, 0.0, 1.0), vec3(inverseGamma));
        else colour = falseColour(value);
    }
    if (useBand == 1 && texture2D(band, gl_TexCoord[0].st).r < 0.5) colour *= dim;
    gl_FragColor = vec4(colour, 1.0);
}
)";

// A float's nearest half float (ties to even). The values passed are
// finite and within the half float's range, so no infinity or NaN needs
// encoding; a texture uploaded as half floats is stored as it is given.
uint16_t toHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    bits &= 0x7fffffffu;
    if (bits < (113u << 23)) {
        // Subnormal or zero: the float addition rounds the mantissa.
        constexpr uint32_t kDenormMagicBits = ((127u - 15u) + (23u - 10u) + 1u) << 23;
        float magic;
        std::memcpy(&magic, &kDenormMagicBits, sizeof magic);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        f += magic;
        std::memcpy(&bits, &f, sizeof bits);
        return static_cast<uint16_t>(sign | (bits - kDenormMagicBits));
    }
    const uint32_t odd = (bits >> 13) & 1u;
    bits += (static_cast<uint32_t>(15 - 127) << 23) + 0xfffu + odd;
    return static_cast<uint16_t>(sign | (bits >> 13));
}

unsigned compileShader(unsigned kind, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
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

void setColour(GLuint program, const char* name, SpecialColour c) {
    glUniform3f(glGetUniformLocation(program, name), c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
}

void nearestTexture(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

PixelClass pixelClass(const float* rgba) {
    bool posInf = false, negInf = false, negative = false;
    for (int c = 0; c < 3; ++c) {
        const float v = rgba[c];
        if (std::isnan(v)) return PixelClass::Nan;
        posInf |= std::isinf(v) && v > 0.0f;
        negInf |= std::isinf(v) && v < 0.0f;
        negative |= v < 0.0f;
    }
    if (posInf) return PixelClass::PosInf;
    if (negInf) return PixelClass::NegInf;
    return negative ? PixelClass::Negative : PixelClass::Finite;
}

float srgbEncode(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

bool ImageTiles::ensureProgram(std::string* error) {
    if (program_) return true;
    if (programFailed_) {
        *error = "the display shader is not available";
        return false;
    }
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!fragment) {
        programFailed_ = true;
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *error = std::string("the display shader does not link: ") + log;
        glDeleteProgram(program);
        programFailed_ = true;
        return false;
    }
    program_ = program;
    return true;
}

bool ImageTiles::upload(const FloatImage& image, int tileSide, std::string* error) {
    release();
    if (!ensureProgram(error)) return false;
    if (image.width <= 0 || image.height <= 0) return true;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const int side = std::max(1, std::min(tileSide, static_cast<int>(limit)));
    std::vector<uint16_t> staging;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int ty = 0; ty < image.height; ty += side) {
        for (int tx = 0; tx < image.width; tx += side) {
            Tile tile;
            tile.x = tx;
            tile.y = ty;
            tile.width = std::min(side, image.width - tx);
            tile.height = std::min(side, image.height - ty);
            glGenTextures(1, &tile.texture);
            nearestTexture(tile.texture);
            while (glGetError() != GL_NO_ERROR) {
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, tile.width, tile.height, 0, GL_RGBA, GL_FLOAT, nullptr);
            if (glGetError() != GL_NO_ERROR) {
                glDeleteTextures(1, &tile.texture);
                release();
                *error = "the OpenGL driver has no room for a " + std::to_string(tile.width) + " x " +
                         std::to_string(tile.height) + " half-float texture";
                return false;
            }
            for (int y0 = 0; y0 < tile.height; y0 += kStripRows) {
                const int rows = std::min(kStripRows, tile.height - y0);
                staging.resize(static_cast<size_t>(rows) * tile.width * 4);
                uint16_t* out = staging.data();
                for (int y = 0; y < rows; ++y) {
                    const float* in = &image.rgba[(static_cast<size_t>(ty + y0 + y) * image.width + tx) * 4];
                    for (int x = 0; x < tile.width; ++x, in += 4, out += 4) {
                        const PixelClass kind = pixelClass(in);
                        for (int c = 0; c < 3; ++c)
                            out[c] = toHalf(std::isfinite(in[c]) ? std::clamp(in[c], -kHalfMax, kHalfMax) : 0.0f);
                        out[3] = toHalf(static_cast<float>(kind));
                    }
                }
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, tile.width, rows, GL_RGBA, GL_HALF_FLOAT, staging.data());
            }
            tiles_.push_back(tile);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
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
        glDeleteTextures(1, &tile.texture);
        if (tile.mask) glDeleteTextures(1, &tile.mask);
    }
    tiles_.clear();
}

void ImageTiles::releaseAll() {
    release();
    if (program_) glDeleteProgram(program_);
    program_ = 0;
}

void ImageTiles::draw(float x, float y, float scale, const DisplaySettings& settings, float clipX0, float clipY0,
                      float clipX1, float clipY1) {
    if (!program_ || tiles_.empty()) return;
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "pixels"), 0);
    glUniform1i(glGetUniformLocation(program_, "band"), 1);
    glUniform1f(glGetUniformLocation(program_, "gain"), std::exp2(settings.exposure));
    glUniform1f(glGetUniformLocation(program_, "offset"), settings.offset);
    glUniform1i(glGetUniformLocation(program_, "transform"), static_cast<int>(settings.transform));
    glUniform1f(glGetUniformLocation(program_, "inverseGamma"), 1.0f / std::max(settings.gamma, 0.05f));
    glUniform1f(glGetUniformLocation(program_, "dim"), kBandDim);
    setColour(program_, "nanColour", kNanColour);
    setColour(program_, "posInfColour", kPosInfColour);
    setColour(program_, "negInfColour", kNegInfColour);
    setColour(program_, "negativeColour", kNegativeColour);
    for (const Tile& tile : tiles_) {
        const float x0 = x + tile.x * scale, y0 = y + tile.y * scale;
        const float x1 = x0 + tile.width * scale, y1 = y0 + tile.height * scale;
        if (x1 < clipX0 || y1 < clipY0 || x0 > clipX1 || y0 > clipY1) continue;
        const bool band = settings.band && tile.mask;
        glUniform1i(glGetUniformLocation(program_, "useBand"), band ? 1 : 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, band ? tile.mask : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tile.texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x0, y0);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x1, y0);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(x0, y1);
        glEnd();
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
}

}  // namespace standin
