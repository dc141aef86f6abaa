// OpenGL areas drawn by Mesa through the host's EGL context: the pixels a
// draw callback produces, the state it is promised (context current, area
// bound, viewport = area, identity matrices), calls made through the system
// libGL as the modules make them, and redraws without a driver.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdlib.h>

#include "host/services/panels.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_test_support.h"

namespace {

using gltest::Rgba;
using standin::ControlImpl;
using standin::GlAreaPainter;
using standin::Host;
using standin::Panels;

void vertex(float x, float y) {
    glVertex2f(x, y);
}

// Blue background; a red quad over the top-right quarter; a green vertical
// line through the centre of pixel column 5.
void drawScene(Control* control, void*) {
    ControlImpl* area = Panels::fromControl(control);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    vertex(0.0f, 0.0f);
    vertex(1.0f, 0.0f);
    vertex(1.0f, 1.0f);
    vertex(0.0f, 1.0f);
    glEnd();
    // Column c's centre lies at x = -1 + 2 (c + 0.5) / width.
    const float x = -1.0f + 2.0f * 5.5f / area->width;
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    vertex(x, -1.0f);
    vertex(x, 1.0f);
    glEnd();
    glFlush();
}

TEST(GlArea, MesaDrawsBackgroundQuadAndLineWherePut) {
    REQUIRE_GL();
    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("areas", nullptr);
    Control* control = gltest::addArea(panel, 40, 20, drawScene);
    control->draw(control, kDrawRedraw);

    ControlImpl* area = Panels::fromControl(control);
    ASSERT_EQ(area->areaPixels.size(), 40u * 20u * 4u);
    auto at = [&](int x, int y) { return gltest::pixelAt(area->areaPixels, 40, x, y); };
    const Rgba blue{0, 0, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Rows are top first: the quad (x 0..1, y 0..1) covers columns 20..39 of
    // rows 0..9; the lower half and the left half stay background.
    EXPECT_EQ(at(20, 0), red);
    EXPECT_EQ(at(39, 9), red);
    EXPECT_EQ(at(19, 0), blue);
    EXPECT_EQ(at(39, 10), blue);
    EXPECT_EQ(at(0, 19), blue);
    // The line: column 5 only, top to bottom (its end rows aside).
    for (int y = 1; y < 19; ++y) {
        EXPECT_EQ(at(5, y), green) << "row " << y;
        EXPECT_EQ(at(4, y), blue) << "row " << y;
        EXPECT_EQ(at(6, y), blue) << "row " << y;
    }
}

struct SeenState {
    EGLContext context = EGL_NO_CONTEXT;
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat modelView[16] = {};
    GLfloat projection[16] = {};
    GLboolean blend = GL_TRUE;
    int calls = 0;
};

// Records the state it was given, then leaves a mess behind: other
// matrices, viewport, blending and colour, as a careless module might.
void recordAndMessUp(Control*, void* userData) {
    SeenState* seen = static_cast<SeenState*>(userData);
    seen->calls += 1;
    seen->context = eglGetCurrentContext();
    glGetIntegerv(0x8CA6 /* GL_FRAMEBUFFER_BINDING */, &seen->framebuffer);
    glGetIntegerv(GL_VIEWPORT, seen->viewport);
    glGetFloatv(GL_MODELVIEW_MATRIX, seen->modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, seen->projection);
    seen->blend = glIsEnabled(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 10, 0, 10, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.5f, 0.5f, 0.0f);
    glViewport(3, 3, 1, 1);
    glEnable(GL_BLEND);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
}

TEST(GlArea, CallbackSeesAreaViewportAndIdentityMatricesEveryTime) {
    REQUIRE_GL();
    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("areas", nullptr);
    struct Case {
        int width, height;
    } cases[] = {{320, 160}, {33, 7}, {1, 1}};
    const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Case& c : cases) {
        SeenState seen;
        Control* control = gltest::addArea(panel, c.width, c.height, recordAndMessUp, &seen);
        // Twice: the second call must not inherit the first one's mess.
        for (int round = 0; round < 2; ++round) {
            control->draw(control, kDrawRedraw);
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " round " + std::to_string(round));
            EXPECT_EQ(seen.calls, round + 1);
            EXPECT_NE(seen.context, EGL_NO_CONTEXT);
            EXPECT_NE(seen.framebuffer, 0);  // the area's own framebuffer, not a window
            EXPECT_EQ(seen.viewport[0], 0);
            EXPECT_EQ(seen.viewport[1], 0);
            EXPECT_EQ(seen.viewport[2], c.width);
            EXPECT_EQ(seen.viewport[3], c.height);
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(seen.modelView[i], identity[i]) << "model-view element " << i;
                EXPECT_EQ(seen.projection[i], identity[i]) << "projection element " << i;
            }
            EXPECT_EQ(seen.blend, GL_FALSE);
        }
        EXPECT_EQ(Panels::fromControl(control)->areaPixels.size(), static_cast<size_t>(c.width) * c.height * 4);
    }
}

// The modules link the system libGL and call OpenGL by name. Resolve the
// calls the same way, from libGL itself, and check they land in the area.
TEST(GlArea, CallsThroughSystemLibGlReachTheHostContext) {
    REQUIRE_GL();
    void* libGL = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(libGL, nullptr) << dlerror();
    struct Calls {
        void (*clearColor)(float, float, float, float);
        void (*clear)(unsigned);
        void (*color4f)(float, float, float, float);
        void (*begin)(unsigned);
        void (*vertex2f)(float, float);
        void (*end)();
    } calls;
    calls.clearColor = reinterpret_cast<void (*)(float, float, float, float)>(dlsym(libGL, "glClearColor"));
    calls.clear = reinterpret_cast<void (*)(unsigned)>(dlsym(libGL, "glClear"));
    calls.color4f = reinterpret_cast<void (*)(float, float, float, float)>(dlsym(libGL, "glColor4f"));
    calls.begin = reinterpret_cast<void (*)(unsigned)>(dlsym(libGL, "glBegin"));
    calls.vertex2f = reinterpret_cast<void (*)(float, float)>(dlsym(libGL, "glVertex2f"));
    calls.end = reinterpret_cast<void (*)()>(dlsym(libGL, "glEnd"));
    ASSERT_TRUE(calls.clearColor && calls.clear && calls.color4f && calls.begin && calls.vertex2f && calls.end);

    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("libGL", nullptr);
    Control* control = gltest::addArea(
        panel, 8, 8,
        [](Control*, void* data) {
            const Calls* gl = static_cast<const Calls*>(data);
            // Grey 0.6 background (153 of 255), as the viewer clears; white
            // quad over the left half (x -1..0 is columns 0..3).
            gl->clearColor(0.6f, 0.6f, 0.6f, 0.0f);
            gl->clear(GL_COLOR_BUFFER_BIT);
            gl->color4f(1, 1, 1, 1);
            gl->begin(GL_QUADS);
            gl->vertex2f(-1, -1);
            gl->vertex2f(0, -1);
            gl->vertex2f(0, 1);
            gl->vertex2f(-1, 1);
            gl->end();
        },
        &calls);
    control->draw(control, kDrawRedraw);
    const auto& pixels = Panels::fromControl(control)->areaPixels;
    ASSERT_EQ(pixels.size(), 8u * 8u * 4u);
    EXPECT_EQ(gltest::pixelAt(pixels, 8, 7, 7), (Rgba{153, 153, 153, 0}));
    EXPECT_EQ(gltest::pixelAt(pixels, 8, 3, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(gltest::pixelAt(pixels, 8, 4, 0), (Rgba{153, 153, 153, 0}));
    dlclose(libGL);
}

int gPlainCalls = 0;
void countPlain(Control*, void*) {
    ++gPlainCalls;
}

TEST(GlArea, AreasWithoutCallbackOrSizeAreHarmless) {
    REQUIRE_GL();
    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("odd", nullptr);
    // No callback: the area is cleared and kept, nothing is called.
    Control* silent = gltest::addArea(panel, 4, 2, nullptr);
    silent->draw(silent, kDrawRedraw);
    EXPECT_EQ(Panels::fromControl(silent)->areaPixels, std::vector<unsigned char>(4 * 2 * 4, 0));
    // Zero by zero, and negative: the callback still runs, no pixels are kept.
    gPlainCalls = 0;
    Control* empty = gltest::addArea(panel, 0, 0, countPlain);
    empty->draw(empty, kDrawRedraw);
    Control* negative = gltest::addArea(panel, -5, 10, countPlain);
    negative->draw(negative, kDrawRedraw);
    EXPECT_EQ(gPlainCalls, 2);
    EXPECT_TRUE(Panels::fromControl(empty)->areaPixels.empty());
    EXPECT_TRUE(Panels::fromControl(negative)->areaPixels.empty());
    // Resized by the module after a first paint: a new buffer of the new size.
    Control* grown = gltest::addArea(panel, 4, 4, countPlain);
    grown->draw(grown, kDrawRedraw);
    gltest::setInt(grown, kTagWidth, 6);
    grown->draw(grown, kDrawRedraw);
    EXPECT_EQ(Panels::fromControl(grown)->areaPixels.size(), 6u * 4u * 4u);
}

// A test of how the process-wide context is first made needs a process in
// which none was made yet: under ctest it has one; when the whole program
// runs as one process, it runs itself again in a child for this test alone.
void runInOwnProcess() {
    char self[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    testsupport::RunResult result = testsupport::run(std::string(self) + " --gtest_filter=" + filter);
    EXPECT_EQ(result.status, 0) << result.out;
}

// Runs in a process of its own under ctest: the fallback, the default
// display with a 1 x 1 pbuffer current, draws areas just the same.
TEST(GlArea, PbufferFallbackDrawsToo) {
    if (standin::GlContext::attempted()) return runInOwnProcess();
    setenv("STANDIN_EGL_PBUFFER", "1", 1);
    setenv("EGL_PLATFORM", "surfaceless", 0);  // the default display without an X server
    REQUIRE_GL();
    EXPECT_STREQ(standin::GlContext::get()->platform(), "pbuffer");
    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("pbuffer", nullptr);
    Control* control = gltest::addArea(panel, 40, 20, drawScene);
    control->draw(control, kDrawRedraw);
    const auto& pixels = Panels::fromControl(control)->areaPixels;
    ASSERT_EQ(pixels.size(), 40u * 20u * 4u);
    EXPECT_EQ(gltest::pixelAt(pixels, 40, 30, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(pixels, 40, 5, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(pixels, 40, 0, 19), (Rgba{0, 0, 255, 255}));
}

// Runs in a process of its own under ctest: with no EGL vendor to load,
// there is no context, the reason names the packages to install, and a
// redraw just runs the module's callback.
TEST(GlArea, WithoutADriverRedrawsOnlyRunTheCallback) {
    if (standin::GlContext::attempted()) return runInOwnProcess();
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no-vendor.json", 1);
    standin::GlContext::setQuiet(true);
    EXPECT_EQ(standin::GlContext::get(), nullptr);
    EXPECT_NE(standin::GlContext::failureReason().find("libegl-mesa0 libgl1-mesa-dri"), std::string::npos)
        << standin::GlContext::failureReason();

    Host host;
    GlAreaPainter painter;
    painter.install(host.panels());
    PanelHandle panel = gltest::panelServices()->create("no driver", nullptr);
    gPlainCalls = 0;
    Control* control = gltest::addArea(panel, 16, 16, countPlain);
    control->draw(control, kDrawRedraw);
    control->draw(control, kDrawRedraw);
    EXPECT_EQ(gPlainCalls, 2);
    EXPECT_TRUE(Panels::fromControl(control)->areaPixels.empty());
}

}  // namespace
