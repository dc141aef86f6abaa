// A modal panel a module opened (the framebuffer's options): shown over
// everything as an ImGui modal window, its controls drawn by the panel
// renderer, OK and Cancel below them (Escape cancels). The module's call
// returns when the user answers; the window's frames run meanwhile.
#ifndef HOST_WINDOW_MODAL_ROOM_H
#define HOST_WINDOW_MODAL_ROOM_H

#include <functional>

#include "host/window/panel_room.h"

namespace standin {

class ModalRoom : public WindowRoom {
public:
    ModalRoom(WindowContext& context, PanelRoom& panels) : context_(context), panels_(panels) {}

    // Shows `panel` and runs `frame` (one turn of the window: wait, draw)
    // until the user answers it: non-zero for OK, 0 for Cancel, Escape or
    // when `closing` says the window is going away.
    int run(PanelImpl& panel, const std::function<void()>& frame, const std::function<bool()>& closing);

    void draw(FrameRequests& requests) override;

private:
    // The answer given in this frame, or -1.
    int drawPanel();

    WindowContext& context_;
    PanelRoom& panels_;
    PanelImpl* panel_ = nullptr;
    int answer_ = -1;  // 1 OK, 0 Cancel; -1 while open
    int frames_ = 0;
};

}  // namespace standin

#endif
