// Renders streamed in by renderers (pbrt-v4, tevclient...) as a tev display
// server: File > Listen for renders (or --listen at start), what clients
// send applied once a frame, the entry a client asks to show picked in the
// viewer, and a note per streamed entry for the image list (its client,
// tiles received and rate).
#ifndef HOST_WINDOW_STREAM_ROOM_H
#define HOST_WINDOW_STREAM_ROOM_H

#include <memory>
#include <string>

#include "host/stream/stream_receiver.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class StreamRoom : public WindowRoom {
public:
    explicit StreamRoom(WindowContext& context) : context_(context) {}

    // Listens on the address ("" for the default); what went wrong, or an
    // address others can reach, is a message. The window goes on either way.
    void listen(const std::string& address);
    void stop();
    // "127.0.0.1:53412, 36 tiles, receiving 1.2 GB/s" for a streamed entry, "" otherwise.
    std::string note(ImageEntry entry) const;
    // The vector graphics streamed with an entry, null for none.
    const std::vector<VectorCommand>* vectorGraphics(ImageEntry entry) const {
        return receiver_ ? receiver_->images().vectorGraphics(entry) : nullptr;
    }

    bool offersMenu(const std::string& title) const override { return title == "File"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void beforeFrame() override;

private:
    WindowContext& context_;
    std::unique_ptr<StreamReceiver> receiver_;
};

}  // namespace standin

#endif
