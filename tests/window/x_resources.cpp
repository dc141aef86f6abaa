/*
 * Replaces the root window's RESOURCE_MANAGER property through its own Xlib connection and closes
 * that connection only on destruction.
 */
#include "tests/window/x_resources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace windowtest {

XResources::XResources(const std::string& display, const std::string& resources) {
    Display* x = XOpenDisplay(display.c_str());
    // When the display cannot be opened, connection_ stays null and ok() is false.
    if (!x) return;
    XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    // XSync waits until the server has applied the property, so a client started next reads it.
    XSync(x, False);
    connection_ = x;
}

XResources::~XResources() {
    if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
}

}  // namespace windowtest
