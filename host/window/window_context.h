// What every room of the window shares: the host, the options, the viewer
// driver user actions go through, the panel renderer, the content scale,
// the messages said, the echo for whoever drives the window from outside, and
// the count of frames still to draw.
#ifndef HOST_WINDOW_WINDOW_CONTEXT_H
#define HOST_WINDOW_WINDOW_CONTEXT_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/drivers/viewer_driver.h"
#include "host/window/field_echo.h"
#include "host/window/host_window.h"
#include "host/window/message_log.h"
#include "host/window/upload_pixels.h"
#include "host/window/window_layout.h"

namespace standin {

class PanelRenderer;

// Frames drawn after an event, so that ImGui settles (a popup opens the
// frame after its click, hover states follow the pointer).
constexpr int kFramesAfterEvent = 3;
// Space between panels, and between the menu bar and what lies below it.
constexpr float kPanelGap = 12.0f;

struct WindowContext {
    WindowContext(Host& h, const WindowOptions& o) : host(h), options(o), viewer(h), echo(o.out, o.echoFields, scale) {}

    Host& host;
    const WindowOptions options;
    float scale = 1.0f;  // the monitor's content scale
    ViewerDriver viewer;
    FieldEcho echo;
    PanelRenderer* renderer = nullptr;
    MessageLog log;
    int framesToDraw = kFramesAfterEvent;
    // Where the window's parts go this frame (set by the image view, the
    // first room laid out after the panels).
    WindowLayout layout;
    float stripHeight = 0.0f;  // of the strip along the bottom, as last drawn
    // Set by the image view: show an image as a click in the image list
    // asks; follow a viewer action (a press or release in the histogram's
    // area, "Reset").
    std::function<void(ImageEntry)> showImage;
    std::function<void(ViewerRole, bool)> viewerActed;
    // Pixels converted for the view along with a file decoded in the
    // background, until the view shows that entry.
    UploadStash uploads;

    // Something changed: draw the frames that show it.
    void wake() { framesToDraw = kFramesAfterEvent; }
    // A message to the log and stdout; an error is marked in the log.
    void message(const std::string& text) { say(text, false); }
    void error(const std::string& text) { say(text, true); }
    void say(const std::string& text, bool isError) {
        log.add(text, isError);
        std::fprintf(options.out, "%s\n", text.c_str());
        std::fflush(options.out);
        wake();
    }
};

}  // namespace standin

#endif
