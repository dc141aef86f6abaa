// The viewer's options menu, shown as a popup where its button was pressed;
// the item chosen is carried out through the viewer driver.
#ifndef HOST_WINDOW_OPTIONS_MENU_H
#define HOST_WINDOW_OPTIONS_MENU_H

#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

struct PanelImpl;

class OptionsMenu : public WindowRoom {
public:
    explicit OptionsMenu(WindowContext& context) : context_(context) {}

    // The options button of the viewer panel `panel` was pressed at `at`.
    void openFor(const PanelImpl* panel, ImVec2 at) {
        panel_ = panel;
        at_ = at;
    }
    void draw(FrameRequests& requests) override;

private:
    void close();

    WindowContext& context_;
    const PanelImpl* panel_ = nullptr;
    bool open_ = false;
    ImVec2 at_;
    int frames_ = 0;  // frames the menu has been on screen
};

}  // namespace standin

#endif
