// Helpers for tests of the host's OpenGL: skipping where no EGL context can
// be made, building panels through the services a module calls, reading
// RGBA8 pixels.
#ifndef TESTS_GL_TEST_SUPPORT_H
#define TESTS_GL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/gl/gl_context.h"
#include "host/services/host.h"

// Skips the test, saying why, when this machine gives no OpenGL context.
#define REQUIRE_GL()                                                                                         \
    do {                                                                                                     \
        if (!standin::GlContext::get()) FAIL() << "no EGL context: " << standin::GlContext::failureReason(); \
    } while (0)

namespace gltest {

using Rgba = std::array<int, 4>;

inline PanelServices* panelServices() {
    return static_cast<PanelServices*>(standin::Host::lookup(kPanelService, 0));
}

inline ValueRecord integerRecord(Word value) {
    ValueRecord record{};
    record.words[0] = kValueInteger;
    record.words[1] = value;
    return record;
}

inline void setInt(Control* control, int tag, Word value) {
    ValueRecord record = integerRecord(value);
    control->set(control, tag, &record);
}

inline int getInt(Control* control, int tag) {
    ValueRecord record = integerRecord(0);
    control->get(control, tag, &record);
    return static_cast<int>(record.words[1]);
}

inline void place(Control* control, int x, int y) {
    setInt(control, kTagX, x);
    setInt(control, kTagY, y);
}

inline void setText(Control* control, const char* text) {
    ValueRecord record{};
    record.words[0] = kValueText;
    record.words[1] = reinterpret_cast<Word>(text);
    record.words[2] = 10;
    control->set(control, kTagValue, &record);
}

// An OpenGL area of width × height with a draw callback, as a module adds one.
inline Control* addArea(PanelHandle panel, int width, int height, ControlCallback draw, void* userData = nullptr) {
    ControlDescriptor descriptor{{kOpenGLControlCode, width, height, 0}};
    Control* area = panelServices()->addControl(panel, kOpenGLControl, &descriptor, "");
    setInt(area, kTagUserData, reinterpret_cast<Word>(userData));
    setInt(area, kTagCallback, reinterpret_cast<Word>(draw));
    return area;
}

inline Rgba pixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y) {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace gltest

#endif
