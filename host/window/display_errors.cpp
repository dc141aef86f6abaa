#include "host/window/display_errors.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/window/host_window.h"

namespace standin {

const char* const kNoDisplayMessage =
    "no display: DISPLAY and WAYLAND_DISPLAY are unset; use standin view or standin run for pictures";

bool displayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

namespace {

// What GLFW said when it could not start; empty otherwise.
std::string gGlfwStartError;

// The X server refused a request: after our window was destroyed from
// outside, every further request fails.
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

}  // namespace

bool startGlfw(std::string* reason) {
    // While starting, GLFW's complaint becomes part of our one message.
    gGlfwStartError.clear();
    glfwSetErrorCallback([](int, const char* text) {
        if (gGlfwStartError.empty()) gGlfwStartError = text ? text : "no reason given";
    });
    if (glfwInit()) return true;
    *reason = noDisplayReason(gGlfwStartError);
    return false;
}

const std::string& glfwStartError() {
    return gGlfwStartError;
}

void reportGlfwErrors() {
    glfwSetErrorCallback([](int code, const char* text) {
        // Once the display refused the window, what fails after follows from it: said once already.
        if (!gDisplayFailed) std::fprintf(stderr, "standin window: GLFW error 0x%x: %s\n", code, text ? text : "");
    });
}

void catchDisplayErrors() {
    gDisplayFailed = false;
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
}

bool displayFailed() {
    return gDisplayFailed;
}

}  // namespace standin
