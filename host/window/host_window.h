// The host's desktop window: every open panel as a movable window drawn by
// the panel renderer (the one that draws pictures), OpenGL areas painted
// live by their module on the window's OpenGL context, and the user's mouse
// and keyboard carried out through the viewer driver, the user-action layer
// the session scripts use. Around the panels: a menu bar (File, Viewer,
// Render), the image list with statistics, and a strip of messages, which
// also go to stdout.
//
// A modal panel a module opens is shown over the rest as a modal window with
// OK and Cancel, and the module's call returns with the user's answer.
//
// The window waits for events and draws only after something happened:
// input, a watched image file written again, a render in progress. Images
// loaded from files are watched and reloaded when they change on disk.
#ifndef HOST_WINDOW_HOST_WINDOW_H
#define HOST_WINDOW_HOST_WINDOW_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/services/host.h"

namespace standin {

struct WindowOptions {
    std::vector<std::string> images;  // loaded at start; the viewer shows the first
    std::string viewerModule;         // the histogram viewer module file
    std::string renderModule;         // the float framebuffer module file; "" for none
    bool echoFields = false;          // print the viewer's four fields after every change
    bool renderAtStart = false;       // render one frame of the built-in scene first and view it
    bool listen = false;              // serve renders as a tev display server from the start
    std::string listenAddress;        // where; "" for 127.0.0.1:14158
    int width = 1000;
    int height = 700;
    FILE* out = stdout;
};

// The line said when there is no display to open a window on.
extern const char* const kNoDisplayMessage;

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool displayNamed();

class HostWindow {
public:
    HostWindow(Host& host, const WindowOptions& options);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Opens the window, loads the images and modules and opens one viewer;
    // false with the reason when there is no window, and `noDisplay` set
    // when that is because no display could be reached. Problems with
    // images or modules are messages, not failures.
    bool open(std::string* error, bool* noDisplay = nullptr);
    // Handles events until the window is closed; then closes everything.
    // The exit status: 0, or 1 when an image file did not load or the
    // window was lost (destroyed from outside).
    int run();
    // Closes the viewers and the window (also done by the destructor).
    void close();

    // What the window does for its events, callable directly.
    void dropFiles(const std::vector<std::string>& paths);  // files dropped onto the window
    bool saveScreenshot(std::string* path);                 // F12: the whole window as PNG
    void drawFrame();                                       // one frame, input carried out
    // A pointer event over the first viewer's OpenGL area at panel (x, y),
    // carried out and drawn as a mouse move would be. For measurements.
    bool pointerOverArea(int x, int y, bool held);
    // The image view's exposure raised by `stops`, its zoom multiplied by
    // `zoom` about its centre and its picture moved by (`panX`, `panY`),
    // then one frame drawn and finished (more while the picture is still
    // being sent to its textures). For measurements.
    void adjustView(float stops, float zoom, float panX, float panY);

    void message(const std::string& text);  // to the strip and stdout

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace standin

#endif
