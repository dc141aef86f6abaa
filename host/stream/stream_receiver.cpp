/*
 * Drives a StreamServer from the owner's thread. pump() takes the queued events, reports them
 * through the messages and applies packets to StreamImages. It hands each packet's buffer and held
 * bytes back to the server, then ends the batch so written entries are notified and a requested
 * focus is passed on.
 */
#include "host/stream/stream_receiver.h"

namespace standin {

StreamReceiver::StreamReceiver(ImageList& images, Message message, StreamServerOptions options)
    : server_(options), images_(images, options.limits, message), message_(std::move(message)) {}

bool StreamReceiver::listen(const std::string& address, std::string* error) {
    std::string warning;
    if (!server_.listen(address, error, &warning)) return false;
    if (!warning.empty()) message_("warning: " + warning);
    message_("listening for renders on " + server_.address());
    return true;
}

size_t StreamReceiver::pump() {
    std::vector<StreamEvent> events = server_.take();
    for (StreamEvent& event : events) {
        switch (event.kind) {
        case StreamEvent::kConnected:
            ++connected_;
            message_("client " + event.client + " connected");
            break;
        case StreamEvent::kRefused: message_("client " + event.client + " refused: " + event.reason); break;
        case StreamEvent::kLeft:
            ++ended_;
            closed_.erase(event.connection);
            message_("client " + event.client + (event.reason.empty() ? " left" : " closed: " + event.reason));
            break;
        case StreamEvent::kPacket: {
            std::string error;
            // Once the owner has closed a connection, its remaining queued packets are skipped
            // until its kLeft erases the id.
            if (!closed_.count(event.connection) && !images_.apply(event.client, event.packet, &error)) {
                closed_.insert(event.connection);
                server_.closeConnection(event.connection, error);
            }
            // The packet's buffer and queue room go back before the next one is applied.
            server_.recycle(std::move(event.packet.bytes));
            event.packet = StreamPacket{};
            server_.release(event.heldBytes);
            break;
        }
        }
    }
    const ImageEntry focus = images_.finishBatch();
    if (focus && focus_) focus_(focus);
    return events.size();
}

bool StreamReceiver::waitForEndedClients(int clients, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pump();
        if (ended_ >= clients) return true;
        // At the deadline, one last pump applies whatever arrived meanwhile before the count is
        // judged.
        if (!server_.waitForEvents(deadline)) {
            pump();
            return ended_ >= clients;
        }
    }
}

}  // namespace standin
