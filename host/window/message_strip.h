// The strip at the bottom of the window: the rooms' status lines (a
// render's progress), then the latest messages.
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
    WindowContext& context_;
    const std::vector<WindowRoom*>& rooms_;
    size_t moduleMessagesShown_ = 0;
};

}  // namespace standin

#endif
