#include "host/window/host_window.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <thread>

#include "host/window/display_errors.h"
#include "host/window/window_state.h"

namespace standin {

namespace {

// The menus of the menu bar, left to right; each room adds its items to
// the menus it offers. A room with a menu of its own adds its title here.
constexpr const char* kMenuTitles[] = {"File", "View", "Viewer", "Render"};

// Waits for input or another reason to draw, without spinning: polls while
// frames are due (after an event, while input is queued or a room is busy),
// sleeps in the event wait otherwise.
void waitForInput(HostWindow::State& s) {
    const bool busy = std::any_of(s.rooms.begin(), s.rooms.end(), [](const WindowRoom* r) { return r->busy(); });
    if (s.context.framesToDraw > 0 || busy || !s.input.empty())
        glfwPollEvents();
    else
        glfwWaitEvents();
    if (s.input.takeArrived() || s.context.framesToDraw <= 0) s.context.wake();
}

// Starts an ImGui frame with the input queued for it, at the monitor's
// content scale; false, with no frame started, once the display refused the
// window (destroyed from outside: its size is no longer to be had).
bool beginFrame(HostWindow::State& s) {
    if (displayFailed()) return false;
    ImGui::SetCurrentContext(s.renderer->imguiContext());
    glfwMakeContextCurrent(s.glfw);
    if (const float scale = s.input.takeScale()) s.context.scale = std::clamp(scale, 1.0f, 4.0f);
    ImGui_ImplOpenGL2_NewFrame();
    const InputQueue::WindowKeys keys = s.input.feed();
    if (keys.screenshot) s.screenshotWanted = true;
    if (keys.quit) glfwSetWindowShouldClose(s.glfw, GLFW_TRUE);
    s.context.echo.input(keys.events);
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (displayFailed() || !(io.DisplaySize.x >= 0.0f && io.DisplaySize.y >= 0.0f)) {
        io.DisplaySize = ImVec2(0.0f, 0.0f);
        return false;
    }
    s.input.applyPointer();
    const float scale = s.context.scale;
    if (scale != 1.0f) {
        // HiDPI: everything is drawn at the monitor's content scale.
        io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
        io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
        if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    }
    ImGui::NewFrame();
    s.context.echo.beginFrame();
    return true;
}

// A window larger than the screen's work area (a high content scale on a
// small screen) is made to fit it.
void fitToWorkArea(GLFWwindow* glfw) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    int x = 0, y = 0, areaWidth = 0, areaHeight = 0, width = 0, height = 0;
    if (!monitor) return;
    glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
    glfwGetWindowSize(glfw, &width, &height);
    if (areaWidth <= 0 || areaHeight <= 0 || (width <= areaWidth && height <= areaHeight)) return;
    glfwSetWindowSize(glfw, std::min(width, areaWidth), std::min(height, areaHeight));
}

void drawMenuBar(HostWindow::State& s, FrameRequests& requests) {
    if (!ImGui::BeginMainMenuBar()) return;
    FieldEcho& echo = s.context.echo;
    for (const char* title : kMenuTitles) {
        const bool offered =
            std::any_of(s.rooms.begin(), s.rooms.end(), [&](const WindowRoom* r) { return r->offersMenu(title); });
        if (!echo.beginMenu(title, title, offered)) continue;
        for (WindowRoom* room : s.rooms)
            if (room->offersMenu(title)) room->menu(title, requests);
        if (title == std::string("File")) {
            ImGui::Separator();
            if (echo.menuItem("File/Quit", "Quit", "Ctrl+Q"))
                requests.add([glfw = s.glfw] { glfwSetWindowShouldClose(glfw, GLFW_TRUE); });
        }
        echo.endMenu(title);
    }
    ImGui::EndMainMenuBar();
}

// What follows every frame, the modal panel's too: the modules' messages,
// and with --echo-fields the viewer's layout once, its fields when they
// changed and the pointer events carried out.
void afterFrame(HostWindow::State& s) {
    s.context.framesToDraw -= 1;
    // Input still queued: frames go on until it is handed over and settled.
    if (!s.input.empty()) s.context.wake();
    s.strip.collectModuleMessages();
    s.context.echo.afterFrame(s.context.viewer, s.panels.positionOf(s.context.viewer.panel()));
}

}  // namespace

HostWindow::HostWindow(Host& host, const WindowOptions& options) : state_(new State(host, options)) {
    // Frames as slow as a large image on a slow machine draws them, for
    // tests of what must not depend on the frame rate.
    if (const char* delay = std::getenv("STANDIN_WINDOW_FRAME_DELAY_MS"))
        state_->frameDelay = std::chrono::milliseconds(std::clamp(std::atoi(delay), 0, 2000));
}

HostWindow::~HostWindow() {
    close();
}

void HostWindow::message(const std::string& text) {
    state_->context.message(text);
}

void HostWindow::dropFiles(const std::vector<std::string>& paths) {
    state_->images.load(paths);
}

bool HostWindow::open(std::string* error, bool* noDisplay) {
    State& s = *state_;
    if (noDisplay) *noDisplay = false;
    if (!displayNamed()) *error = kNoDisplayMessage;
    if (!displayNamed() || !startGlfw(error)) {
        if (noDisplay) *noDisplay = true;
        return false;
    }
    catchDisplayErrors();
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    s.glfw = glfwCreateWindow(s.context.options.width, s.context.options.height, "standin", nullptr, nullptr);
    if (!s.glfw) {
        *error = "cannot open a window with an OpenGL context on this display" +
                 (glfwStartError().empty() ? std::string() : " (" + glfwStartError() + ")");
        return false;
    }
    reportGlfwErrors();
    fitToWorkArea(s.glfw);
    glfwMakeContextCurrent(s.glfw);
    glfwSwapInterval(0);
    GLFWwindow* glfw = s.glfw;
    if (!GlContext::adopt(
            [glfw] {
                if (glfwGetCurrentContext() != glfw) glfwMakeContextCurrent(glfw);
                return true;
            },
            glfwGetProcAddress, error))
        return false;
    float scaleX = 1.0f, scaleY = 1.0f;
    glfwGetWindowContentScale(s.glfw, &scaleX, &scaleY);
    s.context.scale = std::clamp(std::max(scaleX, scaleY), 1.0f, 4.0f);

    s.renderer = std::make_unique<PanelRenderer>();
    if (!s.renderer->available(error)) return false;
    s.context.renderer = s.renderer.get();
    s.painter = std::make_unique<GlAreaPainter>();
    s.painter->install(s.context.host.panels());
    // A modal panel a module opens is shown to the user, who answers it.
    // Only input and drawing go on meanwhile; dropped and rewritten files
    // and renders wait for the answer.
    s.context.host.panels().setModalResponder([this](PanelImpl& panel) {
        State& state = *state_;
        return state.modal.run(
            panel,
            [this, &state] {
                waitForInput(state);
                drawFrame();
                afterFrame(state);
            },
            [&state] { return glfwWindowShouldClose(state.glfw) || displayFailed(); });
    });
    s.answersModals = true;

    // Every input event is queued and handed to ImGui by the frames that
    // follow; dropped files are loaded between frames.
    s.input.install(s.glfw);
    ImGui::SetCurrentContext(s.renderer->imguiContext());
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The window's fixed parts draw no background of their own: each frame
    // is cleared to that colour first, and a software OpenGL pays for every
    // pixel filled twice. Panels, which the user may move over others, keep
    // theirs (PanelRoom).
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 0.0f;
    ImGui_ImplGlfw_InitForOpenGL(s.glfw, false);
    s.imguiBackend = true;

    const WindowOptions& options = s.context.options;
    if (!options.renderModule.empty()) s.render.loadModule(options.renderModule);
    ViewerDriver& viewer = s.context.viewer;
    std::string why;
    if (!viewer.loadModule(options.viewerModule, &why) || !viewer.createInstance(&why) || !viewer.openInterface(&why)) {
        s.context.error("no viewer: " + why);
    }
    s.images.load(options.images);
    if (options.renderAtStart) s.render.renderAtStart();
    const std::vector<ImageEntry> entries = s.context.host.images().entries();
    if (viewer.hasPanel() && !entries.empty()) {
        // The first image given, or the render.
        const size_t shown = options.images.empty() ? entries.size() : 1;
        viewer.pickImage(static_cast<int>(shown), &why);
        message(std::string("viewing \"") + s.context.host.images().name(entries[shown - 1]) + "\"");
    }
    s.images.start();
    if (options.listen) s.stream.listen(options.listenAddress);
    return true;
}

void HostWindow::drawFrame() {
    State& s = *state_;
    if (!beginFrame(s)) return;
    // What the user asks for in the menu bar, the panels, the dialogs and
    // the strip is gathered while they are drawn...
    FrameRequests requests;
    drawMenuBar(s, requests);
    for (WindowRoom* room : s.rooms) room->draw(requests);
    // ...the frame is shown...
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.glfw, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // The picture is taken from a frame that shows everything done so far:
    // not while the last frame's input is still being carried out, nor
    // while the view's picture is still filling in.
    if (s.screenshotWanted && s.input.empty() && !s.actedLastFrame && s.context.framesToDraw <= 1 && !s.view.busy()) {
        s.screenshotWanted = false;
        saveScreenshot(nullptr);
    }
    glfwSwapBuffers(s.glfw);
    s.renderer->finishAreas();
    if (s.frameDelay.count() > 0) std::this_thread::sleep_for(s.frameDelay);
    // ...and what was asked for is carried out.
    s.actedLastFrame = requests.carryOut();
    if (s.actedLastFrame) s.context.wake();
    s.context.echo.endFrame();
}

bool HostWindow::pointerOverArea(int x, int y, bool held) {
    ViewerDriver& viewer = state_->context.viewer;
    std::string error;
    if (!viewer.hasPanel() || !viewer.pointerMove(x, y, held, &error)) return false;
    drawFrame();
    glFinish();
    return true;
}

int HostWindow::run() {
    State& s = *state_;
    if (!s.glfw) return 1;
    while (!glfwWindowShouldClose(s.glfw) && !displayFailed()) {
        waitForInput(s);
        const std::vector<std::string> dropped = s.input.takeDropped();
        if (!dropped.empty()) s.images.load(dropped);
        for (WindowRoom* room : s.rooms) room->beforeFrame();
        drawFrame();
        afterFrame(s);
        for (WindowRoom* room : s.rooms) room->afterFrame();
    }
    const bool failed = displayFailed() || s.images.anyFailed();
    close();
    return failed ? 1 : 0;
}

void HostWindow::close() {
    State& s = *state_;
    if (s.answersModals) s.context.host.panels().setModalResponder(ModalResponder());
    s.answersModals = false;
    s.images.stop();
    s.stream.stop();
    s.context.viewer.destroyInstances();
    s.render.stop();
    if (s.imguiBackend) {
        ImGui::SetCurrentContext(s.renderer->imguiContext());
        ImGui_ImplGlfw_Shutdown();
        s.imguiBackend = false;
    }
    if (s.glfw) glfwMakeContextCurrent(s.glfw);
    if (s.glfw) s.view.release();
    s.painter.reset();
    s.context.renderer = nullptr;
    s.renderer.reset();
    GlContext::releaseAdopted();
    if (s.glfw) {
        glfwDestroyWindow(s.glfw);
        s.glfw = nullptr;
    }
    // GLFW stays initialised until the process ends: terminating it
    // unloads the OpenGL driver, whose own leftovers would then show up as
    // leaks nobody can name, and a later window would load it again.
}

}  // namespace standin
