// The strip at the bottom of the window: the rooms' status lines (a
// render's progress), then the message log, scrolled to the latest
// messages until the user scrolls it, errors marked, with the count of
// errors not yet on screen.
#ifndef HOST_WINDOW_MESSAGE_STRIP_H
#define HOST_WINDOW_MESSAGE_STRIP_H

#include <vector>

#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class MessageStrip : public WindowRoom {
public:
    MessageStrip(WindowContext& context, const std::vector<WindowRoom*>& rooms) : context_(context), rooms_(rooms) {}

    // Messages the modules showed since the last call, to the strip.
    void collectModuleMessages();
    void draw(FrameRequests& requests) override;

private:
    void drawLog();

    WindowContext& context_;
    const std::vector<WindowRoom*>& rooms_;
    size_t moduleMessagesShown_ = 0;
    size_t shownCount_ = 0;  // messages in the log when it was last drawn
};

}  // namespace standin

#endif
