#include "host/window/host_window.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <dirent.h>
#include <imgui.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "host/drivers/file_watcher.h"
#include "host/drivers/render_driver.h"
#include "host/drivers/test_scene.h"
#include "host/drivers/viewer_driver.h"
#include "host/gl/gl_context.h"
#include "host/gl/panel_renderer.h"
#include "host/imageio/image_stats.h"
#include "host/imageio/png_files.h"
#include "host/services/control_metrics.h"

namespace standin {

const char* const kNoDisplayMessage =
    "no display: DISPLAY and WAYLAND_DISPLAY are unset; use standin view or standin run for pictures";

bool displayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

namespace {

// Frames drawn after an event, so that ImGui settles (a popup opens the
// frame after its click, hover states follow the pointer).
constexpr int kFramesAfterEvent = 3;
// Height of the message strip at the bottom of the window, in lines.
constexpr int kStripLines = 4;
// Panels start this far apart, left to right.
constexpr float kPanelGap = 12.0f;
// Largest render the Render menu asks for.
constexpr int kMaxRenderSide = 4096;
constexpr int kMaxRenderFrames = 1000;

std::string fieldsLine(const ViewerDriver& viewer) {
    return "High: " + viewer.fieldText(ViewerRole::High) + "  Low : " + viewer.fieldText(ViewerRole::Low) +
           "  Pos: " + viewer.fieldText(ViewerRole::Pos) + "  Val: " + viewer.fieldText(ViewerRole::Val);
}

// Wakes the window's event wait when a watched file changes, without the
// window polling: a thread blocks on the watcher's descriptor and posts an
// empty event, then waits until the window has read what was there.
class WatchWaker {
public:
    explicit WatchWaker(int watchFd) : watchFd_(watchFd) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        if (watchFd_ >= 0 && stopFd_ >= 0) thread_ = std::thread([this] { loop(); });
    }
    ~WatchWaker() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            const uint64_t one = 1;
            if (::write(stopFd_, &one, sizeof one) < 0) {
                // The thread also wakes through the condition below.
            }
            drained_.notify_all();
            thread_.join();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
    }
    // The window read the watcher's events: the thread may wait again.
    void drained() {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_ = false;
        drained_.notify_all();
    }

private:
    void loop() {
        for (;;) {
            pollfd fds[2] = {{watchFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_) return;
            posted_ = true;
            glfwPostEmptyEvent();
            drained_.wait(lock, [this] { return !posted_ || stopping_; });
            if (stopping_) return;
        }
    }

    int watchFd_;
    int stopFd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable drained_;
    bool posted_ = false;
    bool stopping_ = false;
};

// One input event as GLFW reported it, kept until a frame hands it to ImGui.
struct InputEvent {
    enum Kind { Move, Button, Key, Char, Scroll, Enter, Focus };
    Kind kind = Move;
    int code = 0;    // button, key or character; entered or focused for Enter and Focus
    int action = 0;  // GLFW_PRESS, GLFW_RELEASE or GLFW_REPEAT
    int mods = 0;
    int scancode = 0;
    double x = 0.0, y = 0.0;  // pointer position, or scroll offsets
};

}  // namespace

struct HostWindow::State {
    State(Host& h, const WindowOptions& o)
        : host(h), options(o), viewer(h), watcher(h, [this](const std::string& text) { window->message(text); }) {}

    Host& host;
    WindowOptions options;
    HostWindow* window = nullptr;
    ViewerDriver viewer;
    ImageFileWatcher watcher;
    std::unique_ptr<WatchWaker> waker;
    std::unique_ptr<RenderDriver> render;
    GLFWwindow* glfw = nullptr;
    bool glfwStarted = false;
    bool imguiBackend = false;
    std::unique_ptr<PanelRenderer> renderer;
    std::unique_ptr<GlAreaPainter> painter;

    std::map<const PanelImpl*, PanelInput> inputs;
    std::map<const PanelImpl*, ImVec2> positions;
    float nextPanelX = kPanelGap;

    std::vector<std::string> strip;
    size_t moduleMessagesShown = 0;
    std::string lastFields;
    int framesToDraw = kFramesAfterEvent;
    bool screenshotWanted = false;
    std::vector<std::string> dropped;
    float scale = 1.0f;  // the monitor's content scale

    // The viewer's options menu, shown as a popup for one panel.
    const PanelImpl* menuPanel = nullptr;
    bool menuOpen = false;
    ImVec2 menuAt;
    // File ▸ Open.
    bool openDialog = false;
    char openPath[1024] = {0};
    // Render ▸ frames.
    bool renderDialog = false;
    int renderWidth = 640, renderHeight = 360, renderFrames = 1;
    int renderNext = 0, renderLeft = 0, renderTotal = 0, renderFirst = 0;
    bool renderOptionsWanted = false;  // Render ▸ Options..., shown between frames
    // A modal panel a module opened: shown over everything until the user
    // answers it (1 OK, 0 Cancel; -1 while open).
    PanelImpl* modal = nullptr;
    bool answersModals = false;  // the window is the panels' modal responder
    int modalAnswer = -1;
    int modalFrames = 0;
    // Menu items, buttons and modal controls on screen this frame, each as
    // "NAME x y w h" in window pixels; echoed with --echo-fields when they change.
    std::vector<std::string> shownItems, echoedItems;
    bool showImages = true;
    bool layoutShown = false;
    bool actedLastFrame = false;
    bool inputSeen = false;
    // Input not yet handed to ImGui. ImGui reads the pointer and buttons as
    // they are when a frame starts, so a press and the move after it, or a
    // key's press and release, arriving between two frames would be seen as
    // one state: the press at the wrong place, or no key at all. Each frame
    // takes the moves up to one button, key, character or scroll event.
    std::deque<InputEvent> input;
    double pointerX = 0.0, pointerY = 0.0;  // where the events handed over left the pointer
    bool buttonsDown[GLFW_MOUSE_BUTTON_LAST + 1] = {};
    std::vector<std::string> pointerEchoes;  // pointer events carried out, echoed after the fields
    int menuFrames = 0;                      // frames the options menu has been on screen
};

namespace {

// Hands the queued input to ImGui for the frame about to start: the moves up
// to the next button, key, character or scroll event, and that event. A
// press is so seen where it happened, with the moves after it in the frames
// that follow, and a key's press and release in two frames. The window's own
// keys (F12, Ctrl+Q) are taken here too, in their order among the rest.
void feedInput(HostWindow::State& s) {
    while (!s.input.empty()) {
        const InputEvent event = s.input.front();
        const bool discrete = event.kind == InputEvent::Button || event.kind == InputEvent::Key ||
                              event.kind == InputEvent::Char || event.kind == InputEvent::Scroll;
        s.input.pop_front();
        switch (event.kind) {
        case InputEvent::Move:
            s.pointerX = event.x;
            s.pointerY = event.y;
            break;
        case InputEvent::Button:
            if (event.code >= 0 && event.code <= GLFW_MOUSE_BUTTON_LAST)
                s.buttonsDown[event.code] = event.action == GLFW_PRESS;
            ImGui_ImplGlfw_MouseButtonCallback(s.glfw, event.code, event.action, event.mods);
            break;
        case InputEvent::Key:
            if (event.code == GLFW_KEY_F12 && event.action == GLFW_PRESS) s.screenshotWanted = true;
            if (event.code == GLFW_KEY_Q && event.action == GLFW_PRESS && (event.mods & GLFW_MOD_CONTROL))
                glfwSetWindowShouldClose(s.glfw, GLFW_TRUE);
            ImGui_ImplGlfw_KeyCallback(s.glfw, event.code, event.scancode, event.action, event.mods);
            break;
        case InputEvent::Char: ImGui_ImplGlfw_CharCallback(s.glfw, static_cast<unsigned>(event.code)); break;
        case InputEvent::Scroll: ImGui_ImplGlfw_ScrollCallback(s.glfw, event.x, event.y); break;
        case InputEvent::Enter: ImGui_ImplGlfw_CursorEnterCallback(s.glfw, event.code); break;
        case InputEvent::Focus: ImGui_ImplGlfw_WindowFocusCallback(s.glfw, event.code); break;
        }
        // Whatever follows a discrete event waits for the next frame.
        if (discrete) break;
    }
}

// Notes a rectangle of ImGui coordinates on screen under `name`, in window
// pixels, for whoever drives the window from outside.
void noteRect(HostWindow::State& s, const std::string& name, ImVec2 min, ImVec2 max) {
    auto px = [&](float v) { return std::to_string(static_cast<int>(std::lround(v * s.scale))); };
    s.shownItems.push_back(name + " " + px(min.x) + " " + px(min.y) + " " + px(max.x - min.x) + " " +
                           px(max.y - min.y));
}

// After the back end's NewFrame, which reads the pointer and buttons as they
// are now: the pointer and buttons as the events handed over left them.
void applyPointer(HostWindow::State& s) {
    ImGuiIO& io = ImGui::GetIO();
    if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(static_cast<float>(s.pointerX), static_cast<float>(s.pointerY));
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown) && b <= GLFW_MOUSE_BUTTON_LAST; ++b)
        io.MouseDown[b] = s.buttonsDown[b];
}

}  // namespace

HostWindow::HostWindow(Host& host, const WindowOptions& options) : state_(new State(host, options)) {
    state_->window = this;
}

HostWindow::~HostWindow() {
    close();
}

void HostWindow::message(const std::string& text) {
    State& s = *state_;
    s.strip.push_back(text);
    std::fprintf(s.options.out, "%s\n", text.c_str());
    std::fflush(s.options.out);
    s.framesToDraw = kFramesAfterEvent;
}

namespace {

// Tab in the path entry: completes the last path component as far as the
// folder's names agree, adding "/" after a folder.
void completePath(ImGuiInputTextCallbackData* data) {
    const std::string text(data->Buf, data->BufTextLen);
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? text : text.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> matches;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (name.compare(0, prefix.size(), prefix) == 0) matches.push_back(name);
    }
    ::closedir(dir);
    if (matches.empty()) return;
    std::string common = matches[0];
    for (const std::string& match : matches) {
        size_t n = 0;
        while (n < common.size() && n < match.size() && common[n] == match[n]) ++n;
        common.resize(n);
    }
    std::string completed = (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + common;
    struct stat info {};
    if (matches.size() == 1 && ::stat(completed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) completed += "/";
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, completed.c_str());
}

// The X server refused a request: after our window was destroyed from
// outside, every further request fails. Noted, and the window closes,
// instead of Xlib's default of ending the program.
std::atomic<bool> gDisplayFailed{false};

int onXError(Display*, XErrorEvent* event) {
    if (!gDisplayFailed.exchange(true)) {
        char text[128] = {0};
        XGetErrorText(event->display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "standin window: the display refused a request (%s); closing the window\n", text);
    }
    return 0;
}

// The connection to the display is gone: Xlib ends the process after this
// returns, so say what happened first. Image files were never written by
// the window, so nothing is lost.
int onXIOError(Display*) {
    std::fprintf(stderr, "standin window: the display closed; ending (no file was changed)\n");
    std::fflush(stdout);
    std::_Exit(1);
}

// What GLFW said when it could not start; empty otherwise.
std::string gGlfwStartError;

// Why no window can be opened when GLFW cannot reach a display. GLFW here
// speaks X11 only: a session that offers Wayland alone is named as such.
std::string noDisplayReason(const std::string& glfwSaid) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && wayland && *wayland)
        return std::string("no X display: WAYLAND_DISPLAY is set (\"") + wayland +
               "\") but DISPLAY is not, and this window needs X11; run it under XWayland with DISPLAY set, or use "
               "standin view or standin run for pictures";
    return "cannot open the display \"" + std::string(x ? x : "") + "\"" +
           (glfwSaid.empty() ? std::string() : " (" + glfwSaid + ")");
}

HostWindow* windowOf(GLFWwindow* glfw) {
    return static_cast<HostWindow*>(glfwGetWindowUserPointer(glfw));
}

}  // namespace

namespace {
int runModal(HostWindow& window, HostWindow::State& s, PanelImpl& panel);
}  // namespace

bool HostWindow::open(std::string* error, bool* noDisplay) {
    State& s = *state_;
    if (noDisplay) *noDisplay = false;
    if (!displayNamed()) {
        *error = kNoDisplayMessage;
        if (noDisplay) *noDisplay = true;
        return false;
    }
    // While starting, GLFW's complaint becomes part of our one message.
    gGlfwStartError.clear();
    glfwSetErrorCallback([](int, const char* text) {
        if (gGlfwStartError.empty()) gGlfwStartError = text ? text : "no reason given";
    });
    if (!glfwInit()) {
        *error = noDisplayReason(gGlfwStartError);
        if (noDisplay) *noDisplay = true;
        return false;
    }
    s.glfwStarted = true;
    gDisplayFailed = false;
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    s.glfw = glfwCreateWindow(s.options.width, s.options.height, "standin", nullptr, nullptr);
    if (!s.glfw) {
        *error = "cannot open a window with an OpenGL context on this display" +
                 (gGlfwStartError.empty() ? std::string() : " (" + gGlfwStartError + ")");
        return false;
    }
    glfwSetErrorCallback([](int code, const char* text) {
        std::fprintf(stderr, "standin window: GLFW error 0x%x: %s\n", code, text ? text : "");
    });
    glfwSetWindowUserPointer(s.glfw, this);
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
    s.scale = std::clamp(std::max(scaleX, scaleY), 1.0f, 4.0f);

    s.renderer = std::make_unique<PanelRenderer>();
    std::string reason;
    if (!s.renderer->available(&reason)) {
        *error = reason;
        return false;
    }
    s.painter = std::make_unique<GlAreaPainter>();
    s.painter->install(s.host.panels());
    // A modal panel a module opens is shown to the user, who answers it.
    s.host.panels().setModalResponder([this](PanelImpl& panel) { return runModal(*this, *state_, panel); });
    s.answersModals = true;

    // Every input event is queued and handed to ImGui by the frames that
    // follow (feedInput); dropped files are loaded between frames.
    glfwSetDropCallback(s.glfw, [](GLFWwindow* w, int count, const char** paths) {
        std::vector<std::string> files(paths, paths + count);
        windowOf(w)->state_->dropped.insert(windowOf(w)->state_->dropped.end(), files.begin(), files.end());
    });
    // Queues one event of the window `w`, its fields in InputEvent's order.
    static const auto queueEvent = [](GLFWwindow* w, InputEvent::Kind kind, int code = 0, int action = 0, int mods = 0,
                                      int scancode = 0, double x = 0.0, double y = 0.0) {
        State& state = *windowOf(w)->state_;
        state.input.push_back(InputEvent{kind, code, action, mods, scancode, x, y});
        state.inputSeen = true;
    };
    glfwSetKeyCallback(s.glfw, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        queueEvent(w, InputEvent::Key, key, action, mods, scancode);
    });
    glfwSetCursorPosCallback(
        s.glfw, [](GLFWwindow* w, double x, double y) { queueEvent(w, InputEvent::Move, 0, 0, 0, 0, x, y); });
    glfwSetMouseButtonCallback(s.glfw, [](GLFWwindow* w, int button, int action, int mods) {
        queueEvent(w, InputEvent::Button, button, action, mods);
    });
    glfwSetScrollCallback(
        s.glfw, [](GLFWwindow* w, double x, double y) { queueEvent(w, InputEvent::Scroll, 0, 0, 0, 0, x, y); });
    glfwSetCharCallback(s.glfw,
                        [](GLFWwindow* w, unsigned c) { queueEvent(w, InputEvent::Char, static_cast<int>(c)); });
    glfwSetCursorEnterCallback(s.glfw, [](GLFWwindow* w, int entered) { queueEvent(w, InputEvent::Enter, entered); });
    glfwSetWindowFocusCallback(s.glfw, [](GLFWwindow* w, int focused) { queueEvent(w, InputEvent::Focus, focused); });
    glfwGetCursorPos(s.glfw, &s.pointerX, &s.pointerY);
    glfwSetWindowContentScaleCallback(s.glfw, [](GLFWwindow* w, float x, float y) {
        windowOf(w)->state_->scale = std::clamp(std::max(x, y), 1.0f, 4.0f);
    });
    ImGui::SetCurrentContext(s.renderer->imguiContext());
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplGlfw_InitForOpenGL(s.glfw, false);
    s.imguiBackend = true;

    if (!s.options.renderModule.empty()) {
        auto render = std::make_unique<RenderDriver>(s.host);
        std::string why;
        if (render->loadModule(s.options.renderModule, &why) && render->createInstance(&why))
            s.render = std::move(render);
        else
            message("no live renders: " + why);
    }
    std::string why;
    if (!s.viewer.loadModule(s.options.viewerModule, &why) || !s.viewer.createInstance(&why) ||
        !s.viewer.openInterface(&why)) {
        message("no viewer: " + why);
    }
    dropFiles(s.options.images);
    if (s.options.renderAtStart && s.render) {
        if (s.render->render(s.renderWidth, s.renderHeight, s.renderNext++, 1, &why))
            message("rendered the built-in HDR scene at " + std::to_string(s.renderWidth) + " x " +
                    std::to_string(s.renderHeight) + " through shotkeep");
        else
            message("no render: " + why);
    }
    const std::vector<ImageEntry> entries = s.host.images().entries();
    if (s.viewer.hasPanel() && !entries.empty()) {
        // The first image given, or the render.
        const size_t shown = s.options.images.empty() ? entries.size() : 1;
        s.viewer.pickImage(static_cast<int>(shown), &why);
        message(std::string("viewing \"") + s.host.images().name(entries[shown - 1]) + "\"");
    }
    s.waker = std::make_unique<WatchWaker>(s.watcher.fd());
    return true;
}

void HostWindow::dropFiles(const std::vector<std::string>& paths) {
    State& s = *state_;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            message(path + ": cannot be opened (" + std::strerror(errno) + ")");
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            message(path + ": a folder, not an image file");
            continue;
        }
        std::string error;
        ImageEntry entry = s.host.images().load(path, &error);
        if (!entry) {
            message("not loaded: " + error);
            continue;
        }
        int width = 0, height = 0;
        s.host.images().size(entry, &width, &height);
        message("loaded " + path + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        if (!s.watcher.watch(entry, path, &error)) message("not watched: " + error);
    }
    s.framesToDraw = kFramesAfterEvent;
}

bool HostWindow::saveScreenshot(std::string* path) {
    State& s = *state_;
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.glfw, &width, &height);
    if (width <= 0 || height <= 0) {
        message("no screenshot: the window has no size");
        return false;
    }
    std::vector<unsigned char> bottomFirst(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    std::vector<unsigned char> rgba(bottomFirst.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba.data() + row * y, bottomFirst.data() + row * (height - 1 - y), row);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string name = std::string("standin-") + stamp + ".png";
    struct stat info {};
    for (int n = 2; ::stat(name.c_str(), &info) == 0; ++n)
        name = std::string("standin-") + stamp + "-" + std::to_string(n) + ".png";
    std::string error;
    if (!savePng(name, width, height, rgba, &error)) {
        message("no screenshot: " + error);
        return false;
    }
    message("screenshot: " + name);
    if (path) *path = name;
    return true;
}

namespace {

// With --echo-fields: notes a pointer event carried out, to be echoed after
// the fields it led to.
void echoPointer(HostWindow::State& s, const PanelInteraction& what, const char* state) {
    if (s.options.echoFields)
        s.pointerEchoes.push_back("pointer " + std::to_string(what.x) + " " + std::to_string(what.y) + " " + state);
}

void carryOut(HostWindow::State& s, PanelImpl& panel, const PanelInteraction& what, ImVec2 mouse) {
    std::string error;
    Panels& panels = s.host.panels();
    if (what.kind == PanelInteraction::MovePanel) {
        ImVec2& at = s.positions[&panel];
        at.x += what.x;
        at.y += what.y;
        return;
    }
    ControlImpl* control = what.control;
    if (!control || !control->alive) return;
    ViewerRole role = ViewerRole::Area;
    const bool viewer = s.viewer.usePanel(&panel) && s.viewer.roleOf(*control, &role);
    bool ok = true;
    switch (what.kind) {
    case PanelInteraction::PickItem:
        if (viewer && role == ViewerRole::ImagePopup)
            ok = s.viewer.pickImage(what.value, &error);
        else if (viewer && (role == ViewerRole::Channel || role == ViewerRole::Range))
            ok = s.viewer.choose(role, what.value, &error);
        else
            panels.pickItem(*control, what.value);
        break;
    case PanelInteraction::SetBool: panels.setBool(*control, what.value); break;
    case PanelInteraction::Press:
        if (viewer && role == ViewerRole::Options) {
            // The menu opens as a popup; the choice is carried out when made.
            s.menuPanel = &panel;
            s.menuAt = mouse;
        } else if (viewer) {
            ok = s.viewer.press(role, &error);
        } else {
            panels.press(*control);
        }
        break;
    case PanelInteraction::DragSteps:
        if (s.options.echoFields) {
            std::fprintf(s.options.out, "drag %s %+d\n", viewer ? viewerRoleName(role) : control->label.c_str(),
                         what.value);
            std::fflush(s.options.out);
        }
        if (viewer)
            ok = s.viewer.stepDrag(role, what.value, &error);
        else
            for (int i = 0; i != what.value; i += what.value < 0 ? -1 : 1)
                panels.stepDrag(*control, what.value < 0 ? -1 : 1);
        break;
    case PanelInteraction::PointerMove:
        echoPointer(s, what, what.value ? "held" : "up");
        if (viewer)
            ok = s.viewer.pointerMove(what.x, what.y, what.value != 0, &error);
        else
            panels.pointerMove(panel, what.x, what.y, what.value != 0);
        break;
    case PanelInteraction::PointerButton:
        echoPointer(s, what, what.value ? "pressed" : "released");
        if (viewer)
            ok = s.viewer.pointerButton(what.x, what.y, what.value != 0, &error);
        else
            panels.pointerButton(panel, what.x, what.y, what.value != 0);
        break;
    case PanelInteraction::MovePanel: break;
    case PanelInteraction::PopupShown:
        if (s.options.echoFields) {
            std::string items;
            void* data = reinterpret_cast<void*>(control->userData);
            for (int i = 0; i < what.value; ++i) {
                const char* name = control->nameFunction ? control->nameFunction(data, i) : nullptr;
                items += (i ? " | " : "") + std::string(name ? name : "");
            }
            std::fprintf(s.options.out, "popup: %s\n", items.c_str());
            std::fflush(s.options.out);
        }
        return;
    }
    if (!ok) s.window->message(error);
}

// Notes the item just drawn under `name`, once its window has been laid
// out (ImGui places a window unseen in its first frame).
void noteItem(HostWindow::State& s, const std::string& name) {
    if (!s.options.echoFields || ImGui::IsWindowAppearing()) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    noteRect(s, name, min, max);
}

// Draws the modal panel a module opened: its controls by the panel
// renderer in an ImGui modal window, which keeps the rest of the window from
// input, and OK and Cancel below them (Escape cancels). Returns the answer
// given in this frame, or -1.
int drawModal(HostWindow::State& s) {
    PanelImpl& panel = *s.modal;
    const std::string name = displayText(panel.title) + "###modal panel";
    if (s.modalFrames++ == 0) ImGui::OpenPopup("###modal panel");
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2.0f, io.DisplaySize.y / 2.0f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(name.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return s.modalFrames > 1 ? 0 : -1;
    const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(panel);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushID(&panel);
    s.renderer->layoutControls(panel, origin.x, origin.y, &s.inputs[&panel]);
    ImGui::PopID();
    if (s.options.echoFields && !ImGui::IsWindowAppearing()) {
        for (const auto& control : panel.controls) {
            if (!control->alive) continue;
            const ImVec2 min(origin.x + control->x, origin.y + control->y);
            noteRect(s, "modal/" + labelAsText(control->label), min,
                     ImVec2(min.x + std::max(control->width, 1), min.y + std::max(control->height, 1)));
        }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(static_cast<float>(frame.width - 2 * frame.originX),
                        static_cast<float>(frame.height - frame.originY - frame.originX)));
    ImGui::Separator();
    int answer = -1;
    if (ImGui::Button("OK", ImVec2(80.0f, 0.0f))) answer = 1;
    noteItem(s, "modal/OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80.0f, 0.0f)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        answer = 0;
    noteItem(s, "modal/Cancel");
    if (answer >= 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer;
}

}  // namespace

void HostWindow::drawFrame() {
    State& s = *state_;
    ImGui::SetCurrentContext(s.renderer->imguiContext());
    glfwMakeContextCurrent(s.glfw);
    ImGui_ImplOpenGL2_NewFrame();
    feedInput(s);
    ImGui_ImplGlfw_NewFrame();
    applyPointer(s);
    ImGuiIO& io = ImGui::GetIO();
    if (s.scale != 1.0f) {
        // HiDPI: everything is drawn at the monitor's content scale.
        io.DisplaySize = ImVec2(io.DisplaySize.x / s.scale, io.DisplaySize.y / s.scale);
        io.DisplayFramebufferScale =
            ImVec2(io.DisplayFramebufferScale.x * s.scale, io.DisplayFramebufferScale.y * s.scale);
        if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / s.scale, io.MousePos.y / s.scale);
    }
    ImGui::NewFrame();

    // Menu bar.
    bool quit = false;
    bool newViewer = false;
    std::vector<ImageEntry> toReload, toRemove;
    bool renderOne = false;
    s.shownItems.clear();
    if (ImGui::BeginMainMenuBar()) {
        const bool fileMenu = ImGui::BeginMenu("File");
        noteItem(s, "File");
        if (fileMenu) {
            if (ImGui::MenuItem("Open...")) s.openDialog = true;
            noteItem(s, "File/Open...");
            const std::vector<ImageEntry> entries = s.host.images().entries();
            if (ImGui::BeginMenu("Reload", !entries.empty())) {
                for (ImageEntry entry : entries)
                    if (ImGui::MenuItem(displayText(s.host.images().name(entry)).c_str())) toReload.push_back(entry);
                ImGui::EndMenu();
            }
            if (ImGui::BeginMenu("Remove", !entries.empty())) {
                for (ImageEntry entry : entries)
                    if (ImGui::MenuItem(displayText(s.host.images().name(entry)).c_str())) toRemove.push_back(entry);
                ImGui::EndMenu();
            }
            ImGui::Separator();
            if (ImGui::MenuItem("Quit", "Ctrl+Q")) quit = true;
            ImGui::EndMenu();
        }
        const bool viewerMenu = ImGui::BeginMenu("Viewer");
        noteItem(s, "Viewer");
        if (viewerMenu) {
            if (ImGui::MenuItem("New viewer")) newViewer = true;
            noteItem(s, "Viewer/New viewer");
            ImGui::MenuItem("Image list", nullptr, &s.showImages);
            ImGui::EndMenu();
        }
        const bool renderMenu = ImGui::BeginMenu("Render", s.render != nullptr);
        noteItem(s, "Render");
        if (renderMenu) {
            if (ImGui::MenuItem("One frame", nullptr, false, s.renderLeft == 0)) renderOne = true;
            noteItem(s, "Render/One frame");
            if (ImGui::MenuItem("Frames...", nullptr, false, s.renderLeft == 0)) s.renderDialog = true;
            noteItem(s, "Render/Frames...");
            ImGui::Separator();
            // The framebuffer's own options panel, shown as it opens it.
            if (ImGui::MenuItem("Options...", nullptr, false, s.renderLeft == 0)) s.renderOptionsWanted = true;
            noteItem(s, "Render/Options...");
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    const float top = ImGui::GetFrameHeight() + kPanelGap;

    // Panels.
    std::vector<PanelImpl*> panels;
    for (PanelImpl* panel : s.host.panels().live())
        if (panel->open && !(panel->openFlags & kPanelOpenModal)) panels.push_back(panel);
    for (PanelImpl* panel : panels) {
        s.renderer->prepareAreas(*panel);
        if (!s.positions.count(panel)) {
            s.positions[panel] = ImVec2(s.nextPanelX, top);
            s.nextPanelX += PanelRenderer::panelFrame(*panel).width + kPanelGap;
        }
    }
    for (PanelImpl* panel : panels) {
        const ImVec2 at = s.positions[panel];
        PanelInput& input = s.inputs[panel];
        input.interactions.clear();
        s.renderer->layoutPanel(*panel, at.x, at.y, &input);
    }

    // A modal panel over everything.
    int modalAnswer = -1;
    if (s.modal) {
        s.renderer->prepareAreas(*s.modal);
        s.inputs[s.modal].interactions.clear();
        modalAnswer = drawModal(s);
        panels.push_back(s.modal);  // its controls' input is carried out below
    }

    // The viewer's options menu.
    const ImVec2 mouse = io.MousePos;
    if (s.menuPanel && !s.menuOpen) {
        ImGui::OpenPopup("##options");
        ImGui::SetNextWindowPos(s.menuAt);
        s.menuOpen = true;
    }
    int chosen = -2;
    if (s.menuOpen) {
        if (ImGui::BeginPopup("##options")) {
            std::vector<std::string> items;
            if (s.viewer.usePanel(s.menuPanel)) items = s.viewer.optionItems();
            for (size_t i = 0; i < items.size(); ++i)
                if (PanelRenderer::menuItem(items[i], static_cast<int>(i))) chosen = static_cast<int>(i);
            // Said once the menu is on screen: ImGui lays a popup out
            // unseen in its first frame.
            if (++s.menuFrames == 2 && s.options.echoFields) {
                std::string shown;
                for (const std::string& item : items) shown += (shown.empty() ? "" : " | ") + labelAsText(item);
                std::fprintf(s.options.out, "menu: %s\n", shown.c_str());
                std::fflush(s.options.out);
            }
            if (chosen >= 0) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            chosen = -1;  // closed without a choice
        }
    }

    // Image list with statistics.
    const float stripHeight = kStripLines * ImGui::GetTextLineHeightWithSpacing() + 2 * 8.0f;
    if (s.showImages) {
        const float width = 520.0f;
        // At the right edge, but never over the panels opened at start: in
        // a narrow window the list would hide the viewer's area.
        ImGui::SetNextWindowPos(ImVec2(std::max(io.DisplaySize.x - width - kPanelGap, s.nextPanelX), top),
                                ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(width, 300.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Images", &s.showImages)) {
            const std::vector<ImageEntry> entries = s.host.images().entries();
            if (entries.empty()) ImGui::TextUnformatted("No images: File > Open, or drop files here.");
            for (ImageEntry entry : entries) {
                const FloatImage* image = s.host.images().image(entry);
                if (!image) continue;
                const std::string title = displayText(s.host.images().name(entry)) + "  " +
                                          std::to_string(image->width) + " x " + std::to_string(image->height);
                ImGui::PushID(entry);
                if (ImGui::TreeNode("##entry", "%s", title.c_str())) {
                    const ImageStats stats = imageStats(*image);
                    for (int c = 0; c < 4; ++c) ImGui::TextUnformatted(channelStatsLine(stats, c).c_str());
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
        }
        ImGui::End();
    }

    // File ▸ Open: a path entry, Tab completes.
    std::vector<std::string> toOpen;
    if (s.openDialog) {
        ImGui::OpenPopup("Open image");
        s.openDialog = false;
    }
    if (ImGui::BeginPopupModal("Open image", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Image file (Tab completes):");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(420.0f);
        const bool entered =
            ImGui::InputText("##path", s.openPath, sizeof s.openPath,
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion,
                             [](ImGuiInputTextCallbackData* data) {
                                 completePath(data);
                                 return 0;
                             });
        noteItem(s, "Open image/path");
        const bool clicked = ImGui::Button("Open");
        noteItem(s, "Open image/Open");
        if ((entered || clicked) && s.openPath[0]) {
            toOpen.push_back(s.openPath);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        const bool cancelled = ImGui::Button("Cancel");
        noteItem(s, "Open image/Cancel");
        if (cancelled || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // Render ▸ Frames: size and count.
    if (s.renderDialog) {
        ImGui::OpenPopup("Render frames");
        s.renderDialog = false;
    }
    bool renderMany = false;
    if (ImGui::BeginPopupModal("Render frames", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputInt("width", &s.renderWidth);
        ImGui::InputInt("height", &s.renderHeight);
        ImGui::InputInt("frames", &s.renderFrames);
        noteItem(s, "Render frames/frames");
        s.renderWidth = std::clamp(s.renderWidth, 1, kMaxRenderSide);
        s.renderHeight = std::clamp(s.renderHeight, 1, kMaxRenderSide);
        s.renderFrames = std::clamp(s.renderFrames, 1, kMaxRenderFrames);
        const bool clicked = ImGui::Button("Render");
        noteItem(s, "Render frames/Render");
        if (clicked) {
            renderMany = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // Message strip, with the render's progress.
    ImGui::SetNextWindowPos(ImVec2(0.0f, io.DisplaySize.y - stripHeight));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, stripHeight));
    ImGui::Begin("##strip", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (s.renderLeft > 0) {
        const int done = s.renderTotal - s.renderLeft;
        ImGui::ProgressBar(static_cast<float>(done) / s.renderTotal, ImVec2(-1.0f, 0.0f),
                           ("frame " + std::to_string(done + 1) + " of " + std::to_string(s.renderTotal)).c_str());
    }
    const size_t first = s.strip.size() > kStripLines ? s.strip.size() - kStripLines : 0;
    for (size_t i = first; i < s.strip.size(); ++i) ImGui::TextUnformatted(displayText(s.strip[i]).c_str());
    ImGui::End();

    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.glfw, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.16f, 0.17f, 0.19f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // The picture is taken from a frame that shows everything done so far:
    // not while the last frame's input is still being carried out.
    if (s.screenshotWanted && s.input.empty() && !s.actedLastFrame && s.framesToDraw <= 1) {
        s.screenshotWanted = false;
        saveScreenshot(nullptr);
    }
    glfwSwapBuffers(s.glfw);
    s.renderer->finishAreas();

    // What the user did, carried out now that the frame is drawn.
    // Taken out of the panels' input first: carrying one out may show a
    // modal panel, whose frames collect input of their own.
    std::vector<std::pair<PanelImpl*, PanelInteraction>> actions;
    for (PanelImpl* panel : panels) {
        PanelInput& input = s.inputs[panel];
        for (const PanelInteraction& what : input.interactions) actions.emplace_back(panel, what);
        input.interactions.clear();
    }
    bool acted = !actions.empty();
    for (const auto& action : actions) carryOut(s, *action.first, action.second, mouse);
    if (chosen >= -1) {
        std::string error;
        if (s.viewer.usePanel(s.menuPanel) && !s.viewer.chooseOption(chosen, &error)) message(error);
        s.menuPanel = nullptr;
        s.menuOpen = false;
        s.menuFrames = 0;
        acted = true;
    }
    for (ImageEntry entry : toReload) {
        const std::string source = s.host.images().source(entry);
        std::string error;
        if (source.empty())
            message(std::string(s.host.images().name(entry)) + ": not loaded from a file, nothing to reload");
        else if (s.host.images().replace(entry, source, &error))
            message("reloaded " + source);
        else
            message("not reloaded: " + error + "; the image keeps its last pixels");
        acted = true;
    }
    for (ImageEntry entry : toRemove) {
        message(std::string("removed \"") + s.host.images().name(entry) + "\"");
        s.watcher.forget(entry);
        s.host.images().remove(entry);
        acted = true;
    }
    if (!toOpen.empty()) dropFiles(toOpen);
    if (newViewer) {
        std::string error;
        if (s.viewer.createInstance(&error) && s.viewer.openInterface(&error))
            message("opened another viewer");
        else
            message("no new viewer: " + error);
        acted = true;
    }
    if (modalAnswer >= 0) {
        s.modalAnswer = modalAnswer;
        acted = true;
    }
    if (renderOne || renderMany) {
        s.renderTotal = s.renderLeft = renderOne ? 1 : s.renderFrames;
        if (renderOne) {
            s.renderWidth = std::clamp(s.renderWidth, 1, kMaxRenderSide);
            s.renderHeight = std::clamp(s.renderHeight, 1, kMaxRenderSide);
        }
        s.renderFirst = s.renderNext;
    }
    if (quit) glfwSetWindowShouldClose(s.glfw, GLFW_TRUE);
    if (acted) s.framesToDraw = kFramesAfterEvent;
    s.actedLastFrame = acted;
    if (s.options.echoFields && s.shownItems != s.echoedItems) {
        for (const std::string& item : s.shownItems)
            if (std::find(s.echoedItems.begin(), s.echoedItems.end(), item) == s.echoedItems.end())
                std::fprintf(s.options.out, "item %s\n", item.c_str());
        std::fflush(s.options.out);
        s.echoedItems = s.shownItems;
    }
}

bool HostWindow::pointerOverArea(int x, int y, bool held) {
    State& s = *state_;
    std::string error;
    if (!s.viewer.hasPanel() || !s.viewer.pointerMove(x, y, held, &error)) return false;
    drawFrame();
    glFinish();
    return true;
}

namespace {

// Waits for input or another reason to draw, without spinning: polls while
// frames are due (after an event, while input is queued or a render runs),
// sleeps in the event wait otherwise.
void waitForInput(HostWindow::State& s) {
    if (s.framesToDraw > 0 || s.renderLeft > 0 || !s.input.empty())
        glfwPollEvents();
    else
        glfwWaitEvents();
    if (s.inputSeen || s.framesToDraw <= 0) s.framesToDraw = kFramesAfterEvent;
    s.inputSeen = false;
}

// What follows every frame: the modules' messages, and with --echo-fields
// the viewer's layout once, its fields when they changed and the pointer
// events carried out.
void afterFrame(HostWindow& window, HostWindow::State& s) {
    s.framesToDraw -= 1;
    // Input still queued: frames go on until it is handed over and settled.
    if (!s.input.empty()) s.framesToDraw = kFramesAfterEvent;

    // Messages the modules showed.
    const std::vector<InfoMessage>& all = s.host.messages().all();
    for (; s.moduleMessagesShown < all.size(); ++s.moduleMessagesShown) {
        const InfoMessage& m = all[s.moduleMessagesShown];
        window.message(m.kind + ": " + m.text1 + (m.text2.empty() ? "" : " | " + m.text2));
    }
    if (s.options.echoFields && s.viewer.hasPanel() && !s.layoutShown) {
        // Where the first viewer's controls are, in window pixels, for
        // whoever drives the window from outside.
        s.layoutShown = true;
        const PanelImpl* panel = s.viewer.panel();
        const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(*panel);
        const ImVec2 at = s.positions[panel];
        for (int r = 0; r <= static_cast<int>(ViewerRole::Val); ++r) {
            const ViewerRole role = static_cast<ViewerRole>(r);
            const ControlImpl* c = s.viewer.control(role);
            if (!c) continue;
            auto px = [&](float v) { return static_cast<int>(std::lround(v * s.scale)); };
            std::fprintf(s.options.out, "layout %s %d %d %d %d\n", viewerRoleName(role),
                         px(at.x + frame.originX + c->x), px(at.y + frame.originY + c->y), px(c->width), px(c->height));
        }
        std::fprintf(s.options.out, "panel origin %d %d\n",
                     static_cast<int>(std::lround((at.x + frame.originX) * s.scale)),
                     static_cast<int>(std::lround((at.y + frame.originY) * s.scale)));
        std::fflush(s.options.out);
    }
    if (s.options.echoFields && s.viewer.hasPanel()) {
        const std::string line = fieldsLine(s.viewer);
        if (line != s.lastFields) {
            s.lastFields = line;
            std::fprintf(s.options.out, "%s\n", line.c_str());
            std::fflush(s.options.out);
        }
    }
    if (!s.pointerEchoes.empty()) {
        // After the fields they changed: whoever reads a pointer line has
        // the fields it led to.
        for (const std::string& echo : s.pointerEchoes) std::fprintf(s.options.out, "%s\n", echo.c_str());
        std::fflush(s.options.out);
        s.pointerEchoes.clear();
    }
}

// Shows a modal panel a module opened and runs the window until the user
// answers it: non-zero for OK, 0 for Cancel, Escape, closing the window or
// losing the display. Only input and drawing go on meanwhile; dropped and
// rewritten files and renders wait for the answer.
int runModal(HostWindow& window, HostWindow::State& s, PanelImpl& panel) {
    PanelImpl* outer = s.modal;
    s.modal = &panel;
    s.modalAnswer = -1;
    s.modalFrames = 0;
    s.framesToDraw = kFramesAfterEvent;
    while (s.modalAnswer < 0) {
        if (glfwWindowShouldClose(s.glfw) || gDisplayFailed || !panel.alive) {
            s.modalAnswer = 0;
            break;
        }
        waitForInput(s);
        window.drawFrame();
        afterFrame(window, s);
    }
    const int answer = s.modalAnswer;
    s.modal = outer;
    s.modalAnswer = -1;
    s.modalFrames = 0;
    s.framesToDraw = kFramesAfterEvent;
    window.message("\"" + displayText(panel.title) + (answer ? "\": OK" : "\": cancelled"));
    return answer;
}

}  // namespace

void HostWindow::run() {
    State& s = *state_;
    if (!s.glfw) return;
    while (!glfwWindowShouldClose(s.glfw) && !gDisplayFailed) {
        waitForInput(s);
        // Files dropped, and watched files written again.
        if (!s.dropped.empty()) {
            std::vector<std::string> dropped;
            dropped.swap(s.dropped);
            dropFiles(dropped);
        }
        if (s.watcher.applyChanges() > 0) s.framesToDraw = kFramesAfterEvent;
        if (s.waker) s.waker->drained();

        // One frame of a render in progress per turn, so the window stays live.
        if (s.renderLeft > 0 && s.render) {
            std::string error;
            const int frame = s.renderNext++;
            if (!s.render->render(s.renderWidth, s.renderHeight, frame, 1, &error)) {
                message("render stopped: " + error);
                s.renderLeft = 0;
            } else {
                s.renderLeft -= 1;
                if (s.renderLeft == 0)
                    message("rendered " + std::to_string(s.renderTotal) + (s.renderTotal == 1 ? " frame" : " frames") +
                            " at " + std::to_string(s.renderWidth) + " x " + std::to_string(s.renderHeight));
            }
        }

        drawFrame();
        afterFrame(*this, s);

        // The framebuffer's options panel, opened between frames: it is
        // modal, and its own frames run until it is answered.
        if (s.renderOptionsWanted) {
            s.renderOptionsWanted = false;
            std::string error;
            if (s.render && !s.render->showOptions(&error)) message("no render options: " + error);
        }
    }
    close();
}

void HostWindow::close() {
    State& s = *state_;
    if (s.answersModals) s.host.panels().setModalResponder(ModalResponder());
    s.answersModals = false;
    s.waker.reset();
    s.viewer.destroyInstances();
    s.render.reset();
    if (s.imguiBackend) {
        ImGui::SetCurrentContext(s.renderer->imguiContext());
        ImGui_ImplGlfw_Shutdown();
        s.imguiBackend = false;
    }
    if (s.glfw) glfwMakeContextCurrent(s.glfw);
    s.painter.reset();
    s.renderer.reset();
    GlContext::releaseAdopted();
    if (s.glfw) {
        glfwDestroyWindow(s.glfw);
        s.glfw = nullptr;
    }
    // GLFW stays initialised until the process ends: terminating it
    // unloads the OpenGL driver, whose own leftovers would then show up as
    // leaks nobody can name, and a later window would load it again.
    s.glfwStarted = false;
}

}  // namespace standin
