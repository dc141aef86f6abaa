// A display server for the thread that owns the image list: listens, and
// applies what clients sent when pump() is called (once per drawn frame in
// the window, in a loop in session scripts). One pump notifies each entry
// written in it once, however many tiles arrived.
#ifndef HOST_STREAM_STREAM_RECEIVER_H
#define HOST_STREAM_STREAM_RECEIVER_H

#include <functional>
#include <set>
#include <string>

#include "host/services/image_list.h"
#include "host/stream/stream_images.h"
#include "host/stream/stream_server.h"

namespace standin {

class StreamReceiver {
public:
    using Message = std::function<void(const std::string&)>;
    // Messages (clients connecting and leaving, what was wrong, warnings)
    // go to `message` on the owner's thread.
    StreamReceiver(ImageList& images, Message message, StreamServerOptions options = {});

    // Listens on the address ("" for 127.0.0.1:14158); false with one
    // message when it cannot. An address other than a loopback one is
    // taken with a warning through the messages.
    bool listen(const std::string& address, std::string* error);
    bool listening() const { return server_.listening(); }
    const std::string& address() const { return server_.address(); }
    int port() const { return server_.port(); }

    // Applies everything received so far. Returns the number of events
    // (connections, packets, departures) taken.
    size_t pump();
    // Pumps until `clients` connections have ended since listening and all
    // they sent is applied; false when `milliseconds` pass first.
    bool waitForEndedClients(int clients, int milliseconds);
    // Waits up to `milliseconds` for something to arrive; true when it did.
    bool waitForEvents(int milliseconds) {
        return server_.waitForEvents(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
    }
    int endedClients() const { return ended_; }
    int connectedClients() const { return connected_ - ended_; }

    // Called from a reader thread when something arrives for the next
    // pump; set it before listen().
    void setWakeHandler(std::function<void()> wake) { server_.setWakeHandler(std::move(wake)); }
    // Called with the entry a client asked to show, at most once a pump.
    void setFocusHandler(std::function<void(ImageEntry)> handler) { focus_ = std::move(handler); }

    const StreamImages& images() const { return images_; }
    uint64_t heldBytes() { return server_.heldBytes(); }
    size_t queuedEvents() { return server_.queuedEvents(); }

private:
    StreamServer server_;
    StreamImages images_;
    Message message_;
    std::function<void(ImageEntry)> focus_;
    int connected_ = 0;
    int ended_ = 0;
    std::set<int> closed_;  // connections closed by the owner: their queued packets are skipped
};

}  // namespace standin

#endif
