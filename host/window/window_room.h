// One room of the window: a concern with its own state (the panels, a
// dialog, the image list, renders...). The window asks every room, in
// order, for its menu items and its windows each frame, collects what the
// user asked for as requests and carries them out after the frame is on
// screen. A new room derives from WindowRoom, overrides what it takes part
// in and is added to the window's list of rooms.
#ifndef HOST_WINDOW_WINDOW_ROOM_H
#define HOST_WINDOW_WINDOW_ROOM_H

#include <string>

#include "host/window/frame_requests.h"

namespace standin {

class WindowRoom {
public:
    virtual ~WindowRoom() = default;
    // True when the menu `title` of the menu bar has items of this room
    // (a menu no room offers is shown disabled).
    virtual bool offersMenu(const std::string& /*title*/) const { return false; }
    // This room's items of the open menu `title`.
    virtual void menu(const std::string& /*title*/, FrameRequests& /*requests*/) {}
    // This room's windows and dialogs for this frame.
    virtual void draw(FrameRequests& /*requests*/) {}
    // Lines of the status strip above the messages (a progress bar).
    virtual void status() {}
    // Work between two frames of the main loop (never while a modal panel
    // waits for its answer): files, render frames.
    virtual void beforeFrame() {}
    virtual void afterFrame() {}
    // True while the room needs frames drawn without input (a render runs).
    virtual bool busy() const { return false; }
};

}  // namespace standin

#endif
