// The host's drawing on Mesa's software OpenGL: one repaint of a 320 x 160
// OpenGL area as heavy as the histogram viewer's (four sets of 310 bars,
// each its own two-vertex GL_LINE_STRIP, and three quads), read back into
// the area's kept pixels; and a whole-panel picture of a 14-control panel.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include "host/gl/gl_context.h"
#include "host/gl/panel_renderer.h"
#include "host/services/host.h"
#include "host/services/panels.h"

namespace {

// The area's size in pixels; the bar loop also divides by kWidth, so with a 320-pixel area one
// step of i moves a bar by 2/320 in clip space, which is exactly one pixel column.
constexpr int kWidth = 320;
constexpr int kHeight = 160;

// What the viewer draws at most: background, two shading quads, 4 x 310
// bars, a selection band.
void heavyHistogram(Control*, void*) {
    // Every colour below has an alpha between 0.1 and 0.6, so this blending is what mixes the
    // quads and bars over the grey clear.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.6f, 0.6f, 0.6f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0.3f, 0.3f, 0.3f, 0.1f);
    // Shades a narrow strip at each edge: side -1 covers x from -1.0 to -0.9, and side 1 covers x
    // from 0.9 to 1.0, both at heights up to ±0.9375.
    for (float side : {-1.0f, 1.0f}) {
        glBegin(GL_QUADS);
        glVertex2f(side * 0.9f, -0.9375f);
        glVertex2f(side * 0.9f, 0.9375f);
        glVertex2f(side, 0.9375f);
        glVertex2f(side, -0.9375f);
        glEnd();
    }
    const float colours[4][4] = {
        {0.4f, 0.4f, 0.6f, 0.2f}, {0.4f, 0.6f, 0.4f, 0.2f}, {0.6f, 0.4f, 0.4f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.6f}};
    for (int set = 0; set < 4; ++set) {
        glColor4f(colours[set][0], colours[set][1], colours[set][2], colours[set][3]);
        for (int i = 0; i < 310; ++i) {
            // For example, bar 0 sits at 10/320 - 1 = -0.96875 and bar 309 at 628/320 - 1 =
            // 0.9625.
            const float x = (10.0f + 2.0f * i) / kWidth - 1.0f;
            // The height term (i*37 + set*11) % 150 lies in 0..149, so top ranges from -0.9375 to
            // 0.925; for i = 5 and set = 1, 196 % 150 = 46 and top = -0.9375 + 0.575 = -0.3625.
            const float top = -0.9375f + static_cast<float>((i * 37 + set * 11) % 150) / 80.0f;
            // Each bar gets a begin/end pair of its own, so the 1240 separate primitives are part
            // of what is timed.
            glBegin(GL_LINE_STRIP);
            glVertex2f(x, -0.9375f);
            glVertex2f(x, top);
            glEnd();
        }
    }
    glColor4f(0.5f, 0.5f, 0.5f, 0.4f);
    glBegin(GL_QUADS);
    glVertex2f(-0.2f, -1.0f);
    glVertex2f(0.3f, -1.0f);
    glVertex2f(0.3f, 1.0f);
    glVertex2f(-0.2f, 1.0f);
    glEnd();
    glFlush();
}

PanelServices* services() {
    return static_cast<PanelServices*>(standin::Host::lookup(kPanelService, 0));
}

// Wraps the value in a record tagged as an integer and passes it through the control's own set
// entry.
void setInt(Control* control, int tag, Word value) {
    ValueRecord record{};
    record.words[0] = kValueInteger;
    record.words[1] = value;
    control->set(control, tag, &record);
}

Control* addArea(PanelHandle panel) {
    ControlDescriptor descriptor{{kOpenGLControlCode, kWidth, kHeight, 0}};
    Control* area = services()->addControl(panel, kOpenGLControl, &descriptor, "");
    // Each draw of the area calls heavyHistogram through this callback.
    setInt(area, kTagCallback, reinterpret_cast<Word>(heavyHistogram));
    return area;
}

void BM_AreaRepaint(benchmark::State& state) {
    if (!standin::GlContext::get()) {
        state.SkipWithError("no EGL context");
        return;
    }
    // The host and the installed painter must outlive the area; they are declared before it so
    // that they are destroyed after the loop.
    standin::Host host;
    standin::GlAreaPainter painter;
    painter.install(host.panels());
    Control* area = addArea(services()->create("bench", nullptr));
    for (auto _ : state) {
        area->draw(area, kDrawRedraw);
        // Keeps the read-back pixels observed, so the repaint is not treated as unused.
        benchmark::DoNotOptimize(standin::Panels::fromControl(area)->areaPixels.data());
    }
    // An iteration-invariant rate over 320 x 160 = 51200 pixels gives pixels per second, and
    // kInvert turns that into time per pixel.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AreaRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

const char* const kChannels[] = {"BW", "R", "G", "B", nullptr};
const char* const kRanges[] = {"HDR", "LDR", nullptr};
// The custom popup asks for the count and then for each name by index; index 0 is "(none)", and
// every index above 1 gives "second.png".
int countImages(void*) {
    return 3;
}
const char* nameImage(void*, int index) {
    return index == 0 ? "(none)" : index == 1 ? "first.exr" : "second.png";
}

// The viewer's panel: popup, area, options button, two choices, three drag
// buttons, two buttons, four fields; laid out as the viewer lays it out.
void BM_PanelPicture(benchmark::State& state) {
    if (!standin::GlContext::get()) {
        state.SkipWithError("no EGL context");
        return;
    }
    standin::Host host;
    standin::GlAreaPainter painter;
    painter.install(host.panels());
    PanelServices* s = services();
    PanelHandle panel = s->create("Tonescope v3.0", nullptr);
    struct Row {
        const char* type;
        ControlDescriptor descriptor;
        const char* label;
        int x, y;
    } rows[] = {
        {kCustomPopupControl,
         {{18, 100, reinterpret_cast<Word>(countImages), reinterpret_cast<Word>(nameImage)}},
         "",
         0,
         0},
        {kButtonControl, {{2, 0, 0, 0}}, "\x03(i:16) Options", 251, 0},
        {kChoiceControl, {{9, reinterpret_cast<Word>(kChannels), 0, 0}}, "", 102, 0},
        {kChoiceControl, {{9, reinterpret_cast<Word>(kRanges), 0, 0}}, "", 230, 175},
        {kDragButtonControl, {{19, -1, 0, 0}}, "", 5, 175},
        {kDragButtonControl, {{19, 0, -1, 0}}, "", 30, 175},
        {kDragButtonControl, {{19, 30, 19, 0}}, "", 55, 175},
        {kButtonControl, {{2, 0, 0, 0}}, "Reset", 140, 175},
        {kButtonControl, {{2, 0, 0, 0}}, "Selection", 80, 175},
        {kEditControl, {{1, 10, 0, 0}}, "High: ", 5, 194},
        {kEditControl, {{1, 10, 0, 0}}, "Low : ", 5, 213},
        {kEditControl, {{1, 10, 0, 0}}, "Pos: ", 129, 194},
        {kEditControl, {{1, 10, 0, 0}}, "Val: ", 248, 194},
    };
    // Every row is added with its descriptor and label, then moved to its x and y through the tag
    // values.
    for (Row& row : rows) {
        Control* control = s->addControl(panel, row.type, &row.descriptor, row.label);
        setInt(control, kTagX, row.x);
        setInt(control, kTagY, row.y);
    }
    // The area is added last and drawn once before the loop, so every panel picture includes its
    // kept pixels.
    Control* area = addArea(panel);
    setInt(area, kTagX, 5);
    setInt(area, kTagY, 20);
    area->draw(area, kDrawRedraw);
    int height = 244;
    s->set(panel, kPanelTagHeight, &height);

    standin::PanelRenderer renderer;
    standin::PanelImpl* impl = standin::Panels::fromHandle(panel);
    standin::PanelPicture picture;
    std::string error;
    for (auto _ : state) {
        // A failed render records its error and stops the loop, so no further timings are taken.
        if (!renderer.render(*impl, {}, &picture, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.rgba.data());
    }
    // Reports how many controls the rendered panel holds, the area included.
    state.counters["controls"] = static_cast<double>(impl->controls.size());
}
BENCHMARK(BM_PanelPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
